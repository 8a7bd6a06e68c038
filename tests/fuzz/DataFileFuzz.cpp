// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the data-file reader and the fit that follows it.
//
// The input up to its first NUL is written to a file and read as a data file (the reader
// refuses a NUL with text after it, which the engine tests hold). When it reads, the input's
// bytes choose a formula, the fitting options and the first guesses, and a few steps are run.
// Bytes after the first NUL are taken first for these choices; the rest come from a hash of the
// input, so every plain data file also tries some options.
//
// Every failure of the engine is an exception derived from Exception and is expected. A crash,
// a sanitizer report, another kind of exception or a broken invariant is a fault: the target
// aborts with a message on standard error.
#include "MemoryStringGrid.h"
#include "nlscf.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <span>
#include <vector>

namespace {

[[noreturn]] void Fault(const char *what)
{
    std::fprintf(stderr, "DataFileFuzz: %s\n", what);
    std::abort();
}

void Check(bool condition, const char *what)
{
    if (!condition)
        Fault(what);
}

// The choices of one run: bytes after the first NUL, then a stream seeded by a hash of the
// whole input.
class TChoices
{
public:
    TChoices(const std::uint8_t *data, std::size_t size)
    {
        std::uint64_t hash = 1469598103934665603ULL; // FNV-1a
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 1099511628211ULL;
        FState = hash;
        // An empty input may come as a null pointer, which memchr must not be given.
        const auto *nul
            = size > 0 ? static_cast<const std::uint8_t *>(std::memchr(data, 0, size)) : nullptr;
        if (nul) {
            FTail = nul + 1;
            FTailEnd = data + size;
        }
    }

    std::uint8_t Byte()
    {
        if (FTail < FTailEnd)
            return *FTail++;
        // splitmix64
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<std::uint8_t>(z ^ (z >> 31));
    }

    // A value in 0 .. count - 1.
    int Below(int count) { return Byte() % count; }

private:
    std::uint64_t FState = 0;
    const std::uint8_t *FTail = nullptr;
    const std::uint8_t *FTailEnd = nullptr;
};

// One in-memory file for the whole process, rewritten for each input: the reader needs a
// regular file by name, and memory spares the disk.
struct TInputFile
{
    int fd;
    std::string name;
};

const TInputFile &InputFile()
{
    static const TInputFile file = [] {
        const int fd = memfd_create("kurvalo-fuzz", 0);
        if (fd < 0)
            Fault("memfd_create failed");
        return TInputFile { fd, "/proc/self/fd/" + std::to_string(fd) };
    }();
    return file;
}

void WriteInputFile(const std::uint8_t *data, std::size_t size)
{
    const int fd = InputFile().fd;
    if (ftruncate(fd, 0) != 0)
        Fault("ftruncate failed");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            Fault("pwrite failed");
        done += static_cast<std::size_t>(n);
    }
}

// Everything a table holds that a failed fill or step must leave alone.
struct TTableState
{
    std::vector<std::string> lines;
    std::vector<std::vector<double>> rows;
    bool operator==(const TTableState &) const = default;
};

TTableState StateOf(const TArray &table)
{
    TTableState state;
    for (int i = 0; i < table.Count(); ++i)
        state.lines.emplace_back(table.Line(i));
    for (int i = 0; i < table.Count(); ++i) {
        const std::span<const double> row = table.GetRow(i);
        state.rows.emplace_back(row.begin(), row.end());
    }
    return state;
}

// Everything the parameter table holds, each number to the bit.
std::vector<std::array<std::uint64_t, 4>> StateOf(const TParameterTable &table)
{
    std::vector<std::array<std::uint64_t, 4>> state;
    for (const TParameter &parameter : table)
        state.push_back({ std::bit_cast<std::uint64_t>(parameter.value),
            std::bit_cast<std::uint64_t>(parameter.error), std::bit_cast<std::uint64_t>(parameter.p),
            parameter.held });
    return state;
}

// The file reader finds each line's values as it finds the line's end: each row must be what
// the line's text gives read on its own, to the bit, and no line may hold a line end.
void CheckRowsMatchTheirLines(const TArray &data)
{
    std::vector<double> row;
    for (int i = 0; i < data.Count(); ++i) {
        const std::string_view line = data.Line(i);
        Check(line.find_first_of("\r\n") == std::string_view::npos, "a line holds a line end");
        row.clear();
        try {
            TArray::ParseLine(line, row);
        } catch (const Exception &) {
            Fault("a line of a file that read does not read on its own");
        }
        const std::span<const double> values = data.GetRow(i);
        Check(row.size() == values.size()
                && std::memcmp(row.data(), values.data(), row.size() * sizeof(double)) == 0,
            "a row differs from its line read on its own");
    }
}

// Values written as lines must read back: same shape, each value within the 6-digit rounding.
void CheckLinesRoundTrip(const TArray &data)
{
    TArray copy = data;
    copy.ValuesToLines();
    try {
        copy.LinesToValues();
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fault("values written as lines do not read back");
    }
    Check(copy.Count() == data.Count() && copy.ColumnCount() == data.ColumnCount(),
        "values written as lines read back in another shape");
    for (int i = 0; i < data.Count(); ++i) {
        const std::span<const double> before = data.GetRow(i);
        const std::span<const double> after = copy.GetRow(i);
        for (std::size_t j = 0; j < before.size(); ++j)
            Check(std::fabs(after[j] - before[j]) <= 5e-6 * std::fabs(before[j]) + 1e-300,
                "a value written as a line reads back as another value");
    }
}

// First guesses as grid texts, some with a decimal comma.
constexpr std::array<const char *, 16> kGuesses = { "0", "1", "-1", "0.5", "2", "10", "0,001",
    "1000", "-3.5", "1E-5", "100", "1e10", "0,25", "-0.01", "7", "3.14159" };

constexpr std::array<double, 4> kRelaxFactors = { 1.0, 0.5, 0.25, 0.9 };

// Sets the first guesses read from their texts; now and then with a wrong number of values,
// which must fail and leave the table as it was.
void SetGuesses(TNonlinearLeastSquaresCurveFitter &fitter, TChoices &choices)
{
    const int p = fitter.ParameterCount();
    const bool wrongShape = choices.Below(16) == 0;
    const int rows = wrongShape ? p + 1 : p;
    std::vector<double> values;
    for (int r = 1; r <= rows; ++r)
        values.push_back(*TArray::ReadValue(kGuesses[choices.Below(kGuesses.size())]));
    const auto before = StateOf(fitter.Parameters());
    try {
        fitter.SetValues(values);
        Check(!wrongShape, "a parameter grid of the wrong shape was taken");
    } catch (const Exception &) {
        Check(wrongShape, "a well-formed parameter grid was refused");
        Check(StateOf(fitter.Parameters()) == before, "a refused parameter grid changed the table");
    }
}

// The selectable formulas whose variables fit the data's columns under the SEy mode.
std::vector<int> SuitableFormulas(TNonlinearLeastSquaresCurveFitter &fitter)
{
    std::vector<int> suitable;
    for (int f = 0; f < fitter.Formulas().Count(); ++f) {
        fitter.SelectFormula(f);
        if (fitter.IsSuitable())
            suitable.push_back(f);
    }
    return suitable;
}

// A few presses of Iterate, going on after a failed one as the user may (the first step from
// zeros often fails, and the next relies on what it handed on); after each the fitter must show
// the step's result or exactly the previous one.
void RunSteps(TNonlinearLeastSquaresCurveFitter &fitter, TChoices &choices)
{
    const int steps = 1 + choices.Below(5);
    for (int s = 0; s < steps; ++s) {
        const TStringList report = fitter.Report();
        const int iterations = fitter.Iterations();
        const double rms = fitter.RMSError();
        const auto parameters = StateOf(fitter.Parameters());
        try {
            fitter.Iterate();
        } catch (const Exception &) {
            Check(fitter.Report() == report, "a failed step changed the report");
            Check(fitter.Iterations() == iterations, "a failed step changed the count");
            Check(fitter.RMSError() == rms, "a failed step changed the RMS error");
            Check(
                StateOf(fitter.Parameters()) == parameters, "a failed step changed the parameters");
            continue;
        }
        Check(fitter.Iterations() == iterations + 1, "a step did not count");
        const int p = fitter.ParameterCount();
        const int n = fitter.Data().Count();
        // Formula and headings, one line per point, the fit, the parameters, the covariance
        // terms and the blank lines between them.
        Check(fitter.Report().Count() == n + 10 + p + p * (p + 1) / 2,
            "a step's report has another number of lines");
        Check(fitter.Report()[0] == "y = " + fitter.Formulas().Line(fitter.FormulaIndex()),
            "a step's report does not start with the formula");
        Check(fitter.Parameters().size() == static_cast<std::size_t>(p),
            "a step changed the shape of the parameter table");
        Check(std::isfinite(fitter.RMSError()) && fitter.RMSError() >= 0,
            "a step gave an RMS error that is no finite non-negative number");
        for (const TParameter &parameter : fitter.Parameters())
            Check(std::isfinite(parameter.value) && std::isfinite(parameter.error)
                    && std::isfinite(parameter.p),
                "a step gave a parameter that is no finite number");
    }
}

// A transformation: mostly none, since every other one narrows the data that fit.
TTransformation TransformCode(TChoices &choices)
{
    return choices.Below(2) == 0 ? TTransformation::None
                                 : static_cast<TTransformation>(choices.Below(4));
}

void Fit(TNonlinearLeastSquaresCurveFitter &fitter, TChoices &choices)
{
    // The SEy mode first: it decides which formulas fit the columns.
    TFitOptions options;
    options.SEy = choices.Below(2) == 0 ? TStandardError::Equal
                                        : static_cast<TStandardError>(choices.Below(5));
    fitter.SetOptions(options, 1.0);

    // Mostly a formula that fits the columns; now and then any formula, stepped even when it
    // does not fit, which must fail with an engine error at worst.
    const std::vector<int> suitable = SuitableFormulas(fitter);
    const bool anyFormula = suitable.empty() || choices.Below(8) == 0;
    const int formula = anyFormula ? choices.Below(fitter.Formulas().Count())
                                   : suitable[choices.Below(static_cast<int>(suitable.size()))];
    fitter.SelectFormula(formula);
    if (!anyFormula)
        Check(fitter.IsSuitable(), "a suitable formula is no longer suitable");
    else if (!fitter.IsSuitable() && choices.Below(2) == 0)
        return;

    // The transformations of the formula's own variables (the others hold zeros, which most
    // transformations refuse), and the rest of the options.
    options.YTrans = TransformCode(choices);
    for (int k = 0; k < fitter.VariableCount(); ++k)
        options.XTrans[k] = TransformCode(choices);
    options.LeastAbs = choices.Below(4) == 0;
    options.Percentile = choices.Below(101);
    options.ReportForm = choices.Below(2) == 0 ? TReportForm::TabDelimited : TReportForm::Spaced;
    fitter.SetOptions(options, kRelaxFactors[choices.Below(kRelaxFactors.size())]);
    Check(fitter.Iterations() == 0 && fitter.Report().Empty(), "SetOptions did not start anew");

    // The first guesses: zeros as selected, values read from texts, or the input read as a parameter file.
    switch (choices.Below(4)) {
    case 0:
        break;
    case 1: {
        const auto before = StateOf(fitter.Parameters());
        try {
            fitter.LoadParameters(InputFile().name);
        } catch (const Exception &) {
            Check(StateOf(fitter.Parameters()) == before,
                "a parameter file that did not read changed the table");
        }
        break;
    }
    default:
        SetGuesses(fitter, choices);
        break;
    }
    RunSteps(fitter, choices);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *nul
        = size > 0 ? static_cast<const std::uint8_t *>(std::memchr(data, 0, size)) : nullptr;
    WriteInputFile(data, nul ? static_cast<std::size_t>(nul - data) : size);
    TChoices choices(data, size);
    TNonlinearLeastSquaresCurveFitter fitter;
    // A table that already holds rows: a file that does not read must leave them.
    fitter.Data().ResetRows(2);
    const TTableState before = StateOf(fitter.Data());
    try {
        fitter.Data().LoadFromFile(InputFile().name);
    } catch (const Exception &) {
        Check(StateOf(fitter.Data()) == before, "a file that did not read changed the table");
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fault("an exception that is no engine error");
    }
    CheckRowsMatchTheirLines(fitter.Data());
    CheckLinesRoundTrip(fitter.Data());
    try {
        Fit(fitter, choices);
    } catch (const Exception &) {
        // Expected: the engine reports every failure by throwing.
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fault("an exception that is no engine error");
    }
    return 0;
}
