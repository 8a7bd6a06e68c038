// SPDX-License-Identifier: GPL-3.0-or-later
// kurvalo-batch: fits without the window, for scripts and for reproducing a report.
#include "Convergence.h"
#include "CurveFile.h"
#include "FamilyRun.h"
#include "FitOptions.h"
#include "FitResults.h"
#include "Formulas.h"
#include "NumberText.h"
#include "OutputFiles.h"
#include "Parallel.h"
#include "ProfileIntervals.h"
#include "Limits.h"
#include "ReportSpool.h"
#include "StandardStreams.h"
#include "SystemCalls.h"
#include "TypedFormula.h"
#include "VersionLine.h"
#include "nlscf.h"

#ifdef KURVALO_WITH_GRAPHS
#include "ChartExport.h"
#include "FitCharts.h"
#include "PaintGuard.h"

#include <QApplication>
#include <QByteArray>
#endif

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const kUsage = R"(Usage:
  kurvalo-batch --data FILE (--formula N | --model "TEXT")
                [--params FILE | --values "V1 V2 ..."]
                [--lower "L1 L2 ..."] [--upper "U1 U2 ..."]
                [--sey MODE] [--ytrans CODE] [--xtrans "C1 C2 C3 C4 C5 C6 C7 C8"]
                [--least-abs] [--percentile P] [--relax F] [--tab]
                [--derivatives auto|forward|exact] [--hold "N ..."] [--exclude "ROWS"]
                [--iterations K | --converge [--method lm|gn] [--max-iterations K]]
                [--sey-known] [--profile]
                [--report FILE] [--save-params FILE] [--results FILE]
                [--curve FILE [--curve-points N] [--curve-range "X1 X2"]]
                [--graph-bmp|wmf|emf|png|svg|pdf FILE] [--graph-size WxH] [--graph-dpi N]
                [--graph-prediction]
  kurvalo-batch (--data FILE|FOLDER ... | --data FILE --group COLUMN)
                (--formula N | --model "TEXT") [the options of a fit above]
                [--table FILE] [--report-dir DIR] [--graph-dir DIR]
                [--start previous] [--shard K/N] [--shared "NAME ..."]
  kurvalo-batch --list-formulas
  kurvalo-batch --help
  kurvalo-batch --version

Loads the data file, selects formula N (0 to 14, see --list-formulas) or the formula TEXT
(such as "a * exp(-b * x) + c"; its parameters in the natural order of their names), takes
the first guesses from the parameter file or from --values (in the parameters' order;
standard errors and p set to 0), applies
the options, performs K iterations (default 1) or iterates until converged (--converge)
and prints the last report. --report writes
the report with CR LF line ends, --save-params the parameter table, --results the results
as JSON and --curve the fitted curve as CSV. The files are written
all or none: on an error, every file stays as it was. The last report waits in an unnamed
temporary file (in TMPDIR, else /tmp; in memory where there is no room) until every step
has succeeded.

  --lower "0 -inf 0", --upper "inf 10 1"
                   each parameter's lower and upper limit, in the parameters' order ("inf"
                   and "-inf" for none; they replace the parameter file's): the steps keep
                   every parameter within them. A start outside its limits starts on the
                   nearest one, a step that would pass a limit stops on it, and either is
                   told on standard error. A parameter that ends on a limit the fit pulls
                   it past is held there: the report marks it (at lower limit) or (at
                   upper limit), with no standard error, and it counts as held for the
                   degrees of freedom
  --sey MODE       standard error of y: 0 Equal, 1 Relative, 2 Counts, 3 Data, 4 Replicates
  --sey-known      the standard errors of y are the points' true errors (--sey 2, 3 or 4
                   only; not with --least-abs): the parameters' errors, covariance and bands
                   are not scaled by the RMS error, the intervals, bands and p take the normal
                   distribution, and --results gives the chi-square and its probability
  --ytrans CODE    transformation of y: 0 none, 1 ln, 2 sqrt, 3 reciprocal
  --xtrans "..."   transformation codes of x1..x8
  --least-abs      least-absolute-value fitting; --percentile P (0 to 100, default 50) per
                   cent below
  --relax F        fractional adjustment factor, above 0 and at most 1 (default 1.0)
  --tab            tab-delimited report instead of the spaced one
  --derivatives R  the derivatives of the model: auto (the default: exact for a typed
                   formula, forward differences for a catalogue formula), forward
                   (differences) or exact (of the formula itself, catalogue or typed alike)
  --hold "2 3"     parameters (1-based) held at their first guesses, left out of the fit
  --exclude "3 7 10-12"
                   data rows (1-based) left out of the fit, listed in the report as excluded;
                   --hold and --exclude may be given more than once, and their lists add up
  --converge       iterate until the parameters stop changing, at most --max-iterations K
                   steps (K from 1; --iterations 0 takes no step); how the run ended goes to
                   standard error, as
                   "Converged after 7 steps" or "Stopped after 200 steps: not converged";
                   for a failed step "Stopped after 2 steps: the next step failed" and
                   the step's message on the next line
  --method M       how --converge steps: lm (the default), Levenberg-Marquardt steps with a
                   damping that adapts, without reports, until a step moves every parameter
                   by at most 1e-10 of its value or lowers the sum of squares by at most
                   1e-15 of it (default at most 1000 steps), then one ordinary step at the
                   values reached for the report, counted among the steps; or gn,
                   Gauss-Newton steps, each as --iterations makes them, until each parameter
                   moves within 1e-10 of its value and the RMS error within 1e-12 (default
                   at most 200 steps). Least-absolute-value fits always take gn
  --results FILE   the results of the last step as JSON: the parameters with their
                   standard errors, 95 % intervals and p, their covariance matrix, the
                   statistics of the fit and how the run ended (needs a step)
  --profile        the profile-likelihood 95 % interval of every free parameter, found by
                   refitting the others with it held (needs a step; not with --least-abs):
                   printed after the report, and in --results; an end that cannot be
                   found is "open" with the reason
  --curve FILE     the fitted curve as CSV, "x,y,lower,upper,predictionLower,
                   predictionUpper" with the 95 % band of the curve and of a new
                   observation (empty before a step, where a value is not defined, and the
                   prediction band for --sey 3 and 4 and --least-abs), on
                   --curve-points N points (2 to 1000000, default 200) evenly over the x
                   range of the data, or from X1 to X2 with --curve-range "X1 X2" (X1
                   below X2); formulas of one variable only
  --graph-bmp FILE, --graph-wmf FILE, --graph-emf FILE,
  --graph-png FILE, --graph-svg FILE, --graph-pdf FILE
                   the data chart after the last iteration, with the 95 % band of the
                   curve once a step has succeeded and the rows left out as hollow
                   points, as a bitmap, a metafile, an enhanced metafile, PNG, SVG or PDF
  --graph-size WxH the pictures' size in pixels (default 519x259, as the window saves
                   them; 16 to 20000 a side)
  --graph-dpi N    the resolution of the PNG and PDF pictures (24 to 2400; default the
                   screen's): their texts, lines and points are larger by N / the screen's,
                   so that a picture printed at N dots per inch looks like the screen's
  --graph-prediction
                   the pictures (and those of --graph-dir) show the 95 % prediction band of
                   a new observation too, as dashed lines (not for --sey 3 and 4 and
                   --least-abs, which have none)
  --help, -h       this text, on standard output
  --version        the program's name and version, on standard output

Many data sets: every data set is fitted with the same formula, start values and options,
each fit on one thread, on as many threads as KURVALO_THREADS gives (default: every
processor), into one table with a line per data set in input order (docs/many-data-sets.md).
  --data FILE|FOLDER
                   given more than once, or naming a folder (its files in the order of
                   their names) or a quoted pattern ("runs/*.txt"), one data set per file,
                   named by its file name
  --group COLUMN   one long table split into data sets by its column COLUMN (its name in
                   the line of names, or its number from 1), which may hold text ("A1");
                   the sets come in the order of their first rows, named by that text
  --table FILE     the table, CSV (tab-separated for a name ending in .tsv): name, rows,
                   end, steps, each parameter's value, error, lower and upper 95 % limit,
                   the statistics of --results and the message of a failed fit; on
                   standard output, line by line, without --table
  --report-dir DIR the last report of each fit, DIR/NAME.txt with CR LF
  --graph-dir DIR  the data chart of each fit, DIR/NAME.png (--graph-size, --graph-dpi);
                   NAME is the data set's name with every byte but letters, digits, ".",
                   "-" and "_" turned into "_"
  --start previous each fit starts from the values the fit before reached: one fit after
                   another (KURVALO_THREADS above 1 and --shard are refused)
  --shard K/N      fits the K-th of N contiguous parts of the data sets; only part 1
                   writes the header, so the parts' tables one after another are the
                   table of one run, byte for byte
  --shared "b c"   one global fit of all data sets (needs --converge): the parameters
                   named shared by every set, the others each set's own; the table holds
                   each set's parameters, the shared ones repeated, with the joint fit's
                   statistics; the shared parameters, the joint degrees of freedom, the
                   RMS error and the F test against the independent fits go to standard
                   error
--report, --save-params, --results, --curve, the pictures' files and --exclude are for one
fit and are refused with many data sets.

Every option but --hold, --exclude and --data may be given once. No file written may be the
data file, the parameter file (but for --save-params, which may update it) or another file
written.

The data file holds one point per line, the values separated by blanks, tabs or ";", with
"." or "," as the decimal point; blank lines, lines starting with "#" and a first line of
column names are skipped. It is 8-bit, UTF-8 or UTF-16 text, with or without a byte-order
mark; NULs that pad its end end it, and a NUL with text after it is refused.

Exit status: 0 success, 1 an error of the fit or of a file, 2 bad usage, 3 --converge
stopped at its step limit without converging (the report and the files are written), 4 the
fit of a data set failed (its line in the table says why; the table and the files are
written).
)";

struct UsageError
{
    std::string message;
};

// Numbers from `first` to `last`, 1-based: one number, or a range "10-12".
struct TNumberRange
{
    int first;
    int last;
};

struct Arguments
{
    std::string dataFile;
    std::optional<int> formula;
    std::optional<std::string> model; // a formula's text
    std::string paramsFile;
    std::optional<std::vector<double>> values;
    std::optional<std::vector<double>> lower; // limits, one per parameter
    std::optional<std::vector<double>> upper;
    TFitOptions options;
    double relax = 1.0;
    int iterations = 1;
    bool iterationsGiven = false;
    bool converge = false;
    std::optional<TConvergeMethod> method;
    std::optional<int> maxIterations;
    std::string reportFile;
    std::string saveParamsFile;
    std::string resultsFile;
    std::string curveFile;
    std::optional<int> curvePoints;
    std::optional<TCurveRange> curveRange; // --curve-range; the data's x range without it
    bool profile = false;
    std::vector<TNumberRange> hold; // parameter numbers, 1-based
    std::vector<TNumberRange> exclude; // data rows, 1-based
    std::string graphBmp, graphWmf, graphEmf, graphPng, graphSvg, graphPdf;
    std::optional<std::pair<int, int>> graphSize; // pixels of the pictures
    int graphDpi = 0; // resolution of the PNG and PDF pictures; 0: the screen's
    bool graphPrediction = false; // the pictures show the prediction band

    bool AnyGraph() const
    {
        return !graphBmp.empty() || !graphWmf.empty() || !graphEmf.empty() || !graphPng.empty()
            || !graphSvg.empty() || !graphPdf.empty();
    }
    TFamilyOptions family; // a run over many data sets
    bool listFormulas = false;
    bool help = false;
    bool version = false;
};

// The options that name a file, and where each name goes.
struct TFileOption
{
    std::string_view name;
    std::string Arguments::*field;
};
const TFileOption kFileOptions[] = {
    { "--data", &Arguments::dataFile },
    { "--params", &Arguments::paramsFile },
    { "--report", &Arguments::reportFile },
    { "--save-params", &Arguments::saveParamsFile },
    { "--results", &Arguments::resultsFile },
    { "--curve", &Arguments::curveFile },
    { "--graph-bmp", &Arguments::graphBmp },
    { "--graph-wmf", &Arguments::graphWmf },
    { "--graph-emf", &Arguments::graphEmf },
    { "--graph-png", &Arguments::graphPng },
    { "--graph-svg", &Arguments::graphSvg },
    { "--graph-pdf", &Arguments::graphPdf },
};

int ParseInt(std::string_view option, std::string_view text, int low, int high)
{
    std::optional<int> value = ParseIntegerText(text);
    if (!value)
        throw UsageError { std::string(option) + ": not a valid number: '" + std::string(text)
            + "'" };
    if (*value < low || *value > high)
        throw UsageError { std::string(option) + ": " + std::to_string(*value) + " is outside "
            + std::to_string(low) + " to " + std::to_string(high) };
    return *value;
}

std::vector<double> ParseList(std::string_view option, const std::string &text)
{
    std::vector<double> values;
    try {
        TArray::ParseLine(text, values);
    } catch (const Exception &e) {
        throw UsageError { std::string(option) + ": " + e.what() };
    }
    return values;
}

// The limits of --lower or --upper: numbers, "inf" or "-inf" (no limit), separated by blanks.
std::vector<double> ParseLimits(std::string_view option, const std::string &text)
{
    TLimitWords words = ReadLimitWords(text);
    if (!words.bad.empty())
        throw UsageError { std::string(option) + ": limit "
            + std::to_string(words.limits.size() + 1) + " is not a number: '" + words.bad + "'" };
    return std::move(words.limits);
}

// The names as a list: "a, b and c".
std::string JoinedNames(const std::vector<std::string> &names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// The number of a catalogue formula: 0 to 14.
int ParseFormulaNumber(std::string_view text)
{
    const int count = TFormulaList().Count();
    const int number = ParseInt("--formula", text, INT32_MIN, INT32_MAX);
    if (number < 0 || number >= count)
        throw UsageError { "--formula: " + std::to_string(number) + " is outside 0 to "
            + std::to_string(count - 1) + " (see --list-formulas)" };
    return number;
}

// Numbers 1 and up, and ranges "10-12", separated by blanks: "3 7 10-12", appended to
// `ranges`. A range is kept as its ends, so that its size takes no memory and no time.
void ParseNumbers(
    std::string_view option, const std::string &text, std::vector<TNumberRange> &ranges)
{
    std::size_t at = 0;
    bool any = false;
    const auto refuse = [&] {
        return UsageError { std::string(option) + ": not a list of numbers: '" + text + "'" };
    };
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t') {
            ++at;
            continue;
        }
        std::size_t end = text.find_first_of(" \t", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view item = std::string_view(text).substr(at, end - at);
        const std::size_t dash = item.find('-', 1);
        const std::optional<int> first = ParseIntegerText(item.substr(0, dash));
        const std::optional<int> last
            = dash == std::string_view::npos ? first : ParseIntegerText(item.substr(dash + 1));
        if (!first || !last || *first < 1 || *last < *first)
            throw refuse();
        ranges.push_back({ *first, *last });
        any = true;
        at = end;
    }
    if (!any)
        throw refuse();
}

// The first number of `ranges` above `count`, or 0 when every one is within 1 to `count`.
int FirstAbove(const std::vector<TNumberRange> &ranges, int count)
{
    int first = 0;
    for (const TNumberRange &range : ranges)
        if (range.last > count) {
            const int outside = std::max(range.first, count + 1);
            first = first == 0 ? outside : std::min(first, outside);
        }
    return first;
}

// Whether two names are one file: the same path once links are followed, or, where both
// exist, the same file of the system (a hard link, a folder reached by another way).
bool SameFile(const std::string &a, const std::string &b)
{
    namespace fs = std::filesystem;
    const auto resolved = [](const std::string &name) {
        std::error_code error;
        fs::path path = fs::absolute(name, error);
        // A link, even one that points nowhere yet, is the file it points to: that is where a
        // file written to it goes.
        for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++hop) {
            const fs::path target = fs::read_symlink(path, error);
            if (error)
                break;
            path = target.is_absolute() ? target : path.parent_path() / target;
        }
        return fs::weakly_canonical(path, error).lexically_normal();
    };
    std::error_code error;
    return resolved(a) == resolved(b) || fs::equivalent(a, b, error);
}

// Refuses a file written that is the data file, the parameter file (which --save-params may
// update) or another file written: the run would replace its own input, or one output with
// another.
void RefuseSharedFiles(const Arguments &args)
{
    std::vector<std::pair<std::string_view, const std::string *>> written;
    for (const TFileOption &file : kFileOptions)
        if (file.name != "--data" && file.name != "--params" && !(args.*(file.field)).empty())
            written.emplace_back(file.name, &(args.*(file.field)));
    const auto refuse = [](std::string_view a, std::string_view b, const std::string &name) {
        return UsageError { std::string(a) + " and " + std::string(b)
            + " name the same file: " + name };
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto &[option, name] = written[i];
        if (!args.dataFile.empty() && SameFile(*name, args.dataFile))
            throw refuse("--data", option, *name);
        if (!args.paramsFile.empty() && option != "--save-params"
            && SameFile(*name, args.paramsFile))
            throw refuse("--params", option, *name);
        for (std::size_t j = 0; j < i; ++j)
            if (SameFile(*name, *written[j].second))
                throw refuse(written[j].first, option, *name);
    }
}

// Refuses the options of one fit in a run over many data sets: their files would hold one fit
// of many, and rows to leave out differ from one data set to the next.
void RefuseSingleFitOptions(const Arguments &args)
{
    const std::pair<std::string_view, bool> single[] = {
        { "--report", !args.reportFile.empty() },
        { "--save-params", !args.saveParamsFile.empty() },
        { "--results", !args.resultsFile.empty() },
        { "--curve", !args.curveFile.empty() },
        { "--profile", args.profile },
        { "--graph-png and the other pictures", args.AnyGraph() },
        { "--exclude", !args.exclude.empty() },
    };
    for (const auto &[option, given] : single)
        if (given)
            throw UsageError { std::string(option)
                + " belongs to one fit: with many data sets see --table, --report-dir and "
                  "--graph-dir" };
}

Arguments ParseArguments(int argc, char **argv)
{
    Arguments args;
    args.options.Percentile = 50;
    std::vector<std::string_view> given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Another value of an option would silently win over the first; the lists of --hold
        // and --exclude add up instead.
        if (option != "--hold" && option != "--exclude" && option != "--data"
            && option.starts_with("-")) {
            if (std::find(given.begin(), given.end(), option) != given.end() && option != "--help"
                && option != "-h")
                throw UsageError { std::string(option) + " given twice" };
            given.push_back(option);
        }
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError { std::string(option) + ": missing value" };
            return argv[++i];
        };
        auto fileName = [&]() -> std::string {
            std::string name = value();
            if (name.empty())
                throw UsageError { std::string(option) + ": empty file name" };
            return name;
        };
        if (option == "--data") {
            args.family.dataNames.push_back(fileName());
            args.dataFile = args.family.dataNames.front();
        } else if (const auto file = std::find_if(std::begin(kFileOptions), std::end(kFileOptions),
                       [&](const TFileOption &o) { return option == o.name; });
                   file != std::end(kFileOptions))
            args.*(file->field) = fileName();
        else if (option == "--formula")
            args.formula = ParseFormulaNumber(value());
        else if (option == "--model")
            args.model = value();
        else if (option == "--values")
            args.values = ParseList(option, value());
        else if (option == "--lower")
            args.lower = ParseLimits(option, value());
        else if (option == "--upper")
            args.upper = ParseLimits(option, value());
        else if (option == "--sey")
            args.options.SEy = StandardErrorOfCode(ParseInt(option, value(), 0, 255));
        else if (option == "--ytrans")
            args.options.YTrans = TransformationOfCode(ParseInt(option, value(), 0, 255));
        else if (option == "--xtrans") {
            const std::string text = value();
            std::vector<double> codes = ParseList(option, text);
            if (codes.size() != kMaxVariables)
                throw UsageError { "--xtrans: eight codes expected" };
            for (int k = 0; k < kMaxVariables; ++k) {
                if (codes[k] < 0 || codes[k] > 255 || codes[k] != static_cast<int>(codes[k]))
                    throw UsageError { "--xtrans: not a valid code: '" + text + "'" };
                args.options.XTrans[k] = TransformationOfCode(static_cast<int>(codes[k]));
            }
        } else if (option == "--sey-known")
            args.options.ErrorsKnown = true;
        else if (option == "--profile")
            args.profile = true;
        else if (option == "--least-abs")
            args.options.LeastAbs = true;
        else if (option == "--percentile")
            args.options.Percentile = ParseInt(option, value(), kMinPercentile, kMaxPercentile);
        else if (option == "--relax") {
            const std::string text = value();
            std::optional<double> factor = ParseFloatText(text);
            if (!factor)
                throw UsageError { "--relax: not a valid number: '" + text + "'" };
            if (!IsRelaxFactor(*factor))
                throw UsageError { std::string("--relax: ")
                    + EConversionError::RelaxFactor(text).what() };
            args.relax = *factor;
        } else if (option == "--tab")
            args.options.ReportForm = TReportForm::TabDelimited;
        else if (option == "--hold")
            ParseNumbers(option, value(), args.hold);
        else if (option == "--exclude")
            ParseNumbers(option, value(), args.exclude);
        else if (option == "--derivatives") {
            const std::string rule = value();
            if (rule != "auto" && rule != "forward" && rule != "exact")
                throw UsageError { "--derivatives: auto, forward or exact expected: '" + rule
                    + "'" };
            args.options.Derivatives = rule == "exact" ? TDerivativeRule::Exact
                : rule == "forward"                    ? TDerivativeRule::Forward
                                                       : TDerivativeRule::Automatic;
        } else if (option == "--iterations") {
            args.iterations = ParseInt(option, value(), 0, INT32_MAX);
            args.iterationsGiven = true;
        } else if (option == "--converge")
            args.converge = true;
        else if (option == "--method") {
            const std::string method = value();
            args.method = FindFitMethod(method);
            if (!args.method)
                throw UsageError { "--method: " + FitMethodKeys() + " expected: '" + method + "'" };
        } else if (option == "--graph-size") {
            const std::string size = value();
            const std::size_t x = size.find('x');
            if (x == std::string::npos)
                throw UsageError { "--graph-size: WIDTHxHEIGHT expected: '" + size + "'" };
            args.graphSize
                = std::pair(ParseInt(option, size.substr(0, x), kMinPictureSide, kMaxPictureSide),
                    ParseInt(option, size.substr(x + 1), kMinPictureSide, kMaxPictureSide));
        } else if (option == "--graph-dpi")
            args.graphDpi = ParseInt(option, value(), kMinPictureDpi, kMaxPictureDpi);
        else if (option == "--graph-prediction")
            args.graphPrediction = true;
        else if (option == "--curve-range") {
            const std::vector<double> ends = ParseList(option, value());
            if (ends.size() != 2 || !std::isfinite(ends[0]) || !std::isfinite(ends[1])
                || !(ends[0] < ends[1]))
                throw UsageError { std::string(option)
                    + ": two numbers expected, the first below the second" };
            args.curveRange = TCurveRange { ends[0], ends[1] };
        } else if (option == "--curve-points")
            args.curvePoints = ParseInt(option, value(), kMinCurvePoints, kMaxCurvePoints);
        else if (option == "--max-iterations")
            args.maxIterations = ParseInt(option, value(), 1, INT32_MAX);
        else if (option == "--list-formulas")
            args.listFormulas = true;
        else if (option == "--help" || option == "-h") {
            // Asked for help, the user gets it whatever else the line holds.
            args.help = true;
            return args;
        } else if (option == "--version") {
            // The version too, at the first option that asks for it.
            args.version = true;
            return args;
        } else if (!ParseFamilyOption(option, value, args.family))
            throw UsageError { "unknown option: " + std::string(option) };
    }
    if (args.listFormulas)
        return args;
    if (args.dataFile.empty())
        throw UsageError { "--data is required" };
    if (!args.formula && !args.model)
        throw UsageError { "--formula or --model is required" };
    if (args.formula && args.model)
        throw UsageError { "--formula and --model exclude each other" };
    if (!args.paramsFile.empty() && args.values)
        throw UsageError { "--params and --values exclude each other" };
    if (args.converge && args.iterationsGiven)
        throw UsageError { "--iterations and --converge exclude each other" };
    if (args.maxIterations && !args.converge)
        throw UsageError { "--max-iterations needs --converge" };
    if (args.method && !args.converge)
        throw UsageError { "--method needs --converge" };
    if (args.curvePoints && args.curveFile.empty())
        throw UsageError { "--curve-points needs --curve" };
    if (args.curveRange && args.curveFile.empty())
        throw UsageError { "--curve-range needs --curve" };
    if (!args.resultsFile.empty() && !args.converge && args.iterations == 0)
        throw UsageError { "--results needs a step: --iterations 0 takes none" };
    if (args.options.ErrorsKnown && !KnowsPointErrors(args.options.SEy))
        throw UsageError { "--sey-known: the weighting gives no errors of its own; known errors "
                           "need --sey 2 (counts), 3 (data) or 4 (replicates)" };
    if (args.options.ErrorsKnown && args.options.LeastAbs)
        throw UsageError { "--sey-known and --least-abs exclude each other" };
    if (args.profile && !args.converge && args.iterations == 0)
        throw UsageError { "--profile needs a step: --iterations 0 takes none" };
    if (args.profile && args.options.LeastAbs)
        throw UsageError { "--profile and --least-abs exclude each other" };
    if (args.family.Any())
        RefuseSingleFitOptions(args);
    if ((args.graphSize || args.graphDpi > 0) && !args.AnyGraph() && args.family.graphDir.empty())
        throw UsageError { "--graph-size and --graph-dpi need a picture to draw" };
    if (args.graphPrediction && !args.AnyGraph() && args.family.graphDir.empty())
        throw UsageError { "--graph-prediction needs a picture to draw" };
#if !defined(KURVALO_WITH_GRAPHS) && !defined(KURVALO_PICTURES_PROGRAM)
    if (args.AnyGraph() || !args.family.graphDir.empty())
        throw UsageError { "this build draws no charts" };
#endif
    RefuseSharedFiles(args);
    return args;
}

// Starts the output file `fileName`; nullptr when no such file was asked for.
TSafeFileWriter *AddOutput(TOutputFiles &outputs, const std::string &fileName)
{
    return fileName.empty() ? nullptr : &outputs.Add(fileName);
}

// The data chart, as the window's Graph page shows it, drawn without a display, as further
// outputs.
void AddGraphs([[maybe_unused]] TOutputFiles &outputs, [[maybe_unused]] const Arguments &args,
    [[maybe_unused]] const TNonlinearLeastSquaresCurveFitter &fitter)
{
#ifdef KURVALO_WITH_GRAPHS
    if (!args.AnyGraph())
        return;
    SystemCalls::SetEnvironmentVariable("QT_QPA_PLATFORM", "offscreen");
    // The platform's remarks about a missing display are no concern of a batch run; standard
    // error is kept for the errors of the fit.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    static int argc = 1;
    static char name[] = "kurvalo-batch";
    static char *argv[] = { name, nullptr };
    // Qt's start and the charts' widgets, then their first drawing, crash rather than fail
    // where memory runs out inside them: each begins only with room for what it takes. The
    // series between them are filled by code of ours, which reports a shortage.
    RequireMemory(kQtStartRoom);
    QApplication application(argc, argv);
    TFitCharts charts;
    DrawFitForPictures(charts, fitter, args.graphPrediction);
    QCustomPlot &chart = charts.Data().Plot();
    const QSize size = args.graphSize ? QSize(args.graphSize->first, args.graphSize->second)
                                      : kDefaultPictureSize;
    const int dpi = args.graphDpi;
    const std::pair<const std::string &, std::function<QByteArray()>> pictures[] = {
        { args.graphBmp, [&] { return ChartBitmapData(chart, size); } },
        { args.graphWmf, [&] { return ChartMetafileData(chart, size); } },
        { args.graphEmf, [&] { return ChartEnhancedMetafileData(chart, size); } },
        { args.graphPng, [&] { return ChartPngData(chart, 1, size, dpi); } },
        { args.graphSvg, [&] { return ChartSvgData(chart, size); } },
        { args.graphPdf, [&] { return ChartPdfData(chart, size, dpi); } },
    };
    for (const auto &[fileName, draw] : pictures)
        if (!fileName.empty())
            AddChartFile(outputs, fileName, draw());
#endif
}

// Writes every byte of `text` to standard output, checking every write: a full disk behind a
// redirection, a reader that closed its end of the pipe, or an output that was closed at the
// start is an error as any other. Throws when the output refuses any byte.
void WriteToStandardOutput(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = SystemCalls::WriteFile(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw Exception("Cannot write to standard output");
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A pipe on standard output takes a megabyte at a time where the system allows it, rather
// than 64 KB: a report of a million lines then goes out in far fewer turns between this
// program and its reader. Where the size cannot be changed the pipe stays as it is.
void WidenStandardOutputPipe()
{
    struct stat status
    {
    };
    if (SystemCalls::OpenFileStatus(STDOUT_FILENO, status) == 0 && S_ISFIFO(status.st_mode))
        SystemCalls::SetPipeSize(STDOUT_FILENO, 1 << 20);
}

// Closes standard output, whose close may report a write the system had not done yet.
void CloseStandardOutput()
{
    if (SystemCalls::CloseFile(STDOUT_FILENO) != 0 && errno != EINTR)
        throw Exception("Cannot write to standard output");
}

// Writes the lines, each followed by a line feed, and closes standard output.
void WriteStandardOutput(const TStringList &lines)
{
    lines.WriteInPieces("\n", WriteToStandardOutput);
    CloseStandardOutput();
}

// Takes the reports of steps that are not the last and keeps nothing of them.
class TNoReport : public TReportWriter
{
public:
    void Begin() override { }
    void Write(const TStringList &) override { }
};

// A failed step's error with the advice on it (StepAdvice) on the lines after its message.
[[noreturn]] void ThrowWithAdvice(const TNonlinearLeastSquaresCurveFitter &fitter,
    const std::exception_ptr &error, bool gaussNewton)
{
    try {
        std::rethrow_exception(error);
    } catch (const EOutOfMemory &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        const std::string text = WithStepAdvice(fitter, e.what(), gaussNewton);
        if (text == e.what())
            throw;
        throw ENlscfException(text);
    }
}

// The steps asked for: K single steps, or a run until converged whose ending is returned. A
// failed step throws its error, as a single step does. Only the last step's report is printed,
// so the steps before it keep none, and the last one's goes to the spool.

std::optional<TConvergenceResult> RunSteps(
    TNonlinearLeastSquaresCurveFitter &fitter, const Arguments &args, TReportSpool &spool)
{
    if (!args.converge) {
        TNoReport none;
        for (int k = 0; k < args.iterations; ++k) {
            fitter.SetReportWriter(
                k + 1 < args.iterations ? static_cast<TReportWriter *>(&none) : &spool);
            try {
                fitter.Iterate();
            } catch (...) {
                ThrowWithAdvice(fitter, std::current_exception(), true);
            }
            if (!fitter.LimitNotice().empty())
                std::cerr << fitter.LimitNotice() << '\n';
        }
        fitter.SetReportWriter(nullptr);
        return std::nullopt;
    }
    // Which step is the last is known only after it: every step writes its report over the
    // one before.
    fitter.SetReportWriter(&spool);
    const std::atomic<bool> stop = false;
    const TConvergeMethod method
        = MethodOfRun(args.method.value_or(FitMethodAt(0)), fitter.Options());
    const TConvergenceResult result
        = Converge(fitter, method, args.maxIterations.value_or(DefaultMaxSteps(method)), stop);
    fitter.SetReportWriter(nullptr);
    if (result.end == TConvergenceEnd::Failed) {
        // How far the run got; the failed step's own message follows on the next line.
        std::cerr << ConvergenceEndText(result) << '\n';
        ThrowWithAdvice(fitter, result.error, method == TConvergeMethod::GaussNewton);
    }
    return result;
}

// What the results file tells of the run: the data file, the converging method and how the
// run ended, or the count of single steps.
TResultsRun ResultsRun(const Arguments &args, const TNonlinearLeastSquaresCurveFitter &fitter,
    const std::optional<TConvergenceResult> &run)
{
    TResultsRun results;
    results.dataFile = args.dataFile;
    if (run) {
        const TConvergeMethod method
            = MethodOfRun(args.method.value_or(FitMethodAt(0)), fitter.Options());
        results.method = FitMethodOf(method).Key;
        results.end = RunEndKey(run->end);
        results.steps = run->steps;
    } else {
        results.end = "iterations";
        results.steps = args.iterations;
    }
    return results;
}

// Gives the parameters the limits of --lower and --upper, each list one limit per parameter;
// a parameter whose lower limit is above its upper one is refused, by its name.
void SetLimits(TNonlinearLeastSquaresCurveFitter &fitter, const Arguments &args)
{
    if (!args.lower && !args.upper)
        return;
    const std::vector<std::string> names = fitter.ParameterNames();
    TParameterTable table = fitter.Parameters();
    for (const bool lower : { true, false }) {
        const std::optional<std::vector<double>> &limits = lower ? args.lower : args.upper;
        if (!limits)
            continue;
        const std::string option = lower ? "--lower" : "--upper";
        if (limits->size() != table.size())
            throw UsageError { option + ": " + std::to_string(table.size())
                + " limits expected, one for each of " + JoinedNames(names) + "; "
                + std::to_string(limits->size()) + " given" };
        for (std::size_t i = 0; i < table.size(); ++i)
            (lower ? table[i].lower : table[i].upper) = (*limits)[i];
    }
    const std::string fault = LimitsFault(table, names);
    if (!fault.empty())
        throw UsageError { "--lower, --upper: " + fault };
    fitter.SetParameters(std::move(table));
}

int Run(const Arguments &args)
{
    if (args.help) {
        WriteToStandardOutput(kUsage);
        CloseStandardOutput();
        return 0;
    }
    if (args.version) {
        WriteToStandardOutput(VersionLine("kurvalo-batch") + '\n');
        CloseStandardOutput();
        return 0;
    }
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SetThreadCount(ThreadCountSetting(SystemCalls::EnvironmentVariable("KURVALO_THREADS")));
    if (args.listFormulas) {
        TStringList lines;
        for (int i = 0; i < fitter.Formulas().Count(); ++i)
            lines.Add(std::to_string(i) + '\t' + fitter.Formulas().Line(i));
        WriteStandardOutput(lines);
        return 0;
    }
    if (!args.family.Any())
        fitter.Data().LoadFromFile(args.dataFile);
    if (args.model) {
        std::shared_ptr<const TModel> model;
        try {
            model = CompileFormula(*args.model);
        } catch (const ENlscfException &e) {
            throw UsageError { std::string("--model: ") + e.what() };
        }
        fitter.SelectFormula(fitter.AddFormula(std::move(model)));
    } else
        fitter.SelectFormula(*args.formula);
    if (!args.curveFile.empty() && fitter.VariableCount() != 1)
        throw UsageError { "--curve: the formula has " + std::to_string(fitter.VariableCount())
            + " variables; the curve is drawn for formulas of one variable only" };
    if (args.values) {
        if (static_cast<int>(args.values->size()) != fitter.ParameterCount())
            throw UsageError { "--values: " + std::to_string(fitter.ParameterCount())
                + " values expected for "
                + (args.model ? "the model" : "formula " + std::to_string(*args.formula)) };
        fitter.SetValues(*args.values);
    } else if (!args.paramsFile.empty())
        fitter.LoadParameters(args.paramsFile);
    SetLimits(fitter, args);
    fitter.SetOptions(args.options, args.relax);
    // Every number is checked before any is marked: a range's size costs nothing.
    if (const int number = FirstAbove(args.hold, fitter.ParameterCount()))
        throw UsageError { "--hold: parameter " + std::to_string(number)
            + " is not one of the formula's " + std::to_string(fitter.ParameterCount()) };
    std::array<bool, kMaxParameters> held {};
    for (const TNumberRange &range : args.hold)
        std::fill(held.begin() + (range.first - 1), held.begin() + range.last, true);
    fitter.SetHeld(held);
    if (args.family.Any()) {
        const TConvergeMethod method
            = MethodOfRun(args.method.value_or(FitMethodAt(0)), fitter.Options());
        const TFamilyRun run { .converge = args.converge,
            .method = args.method.value_or(FitMethodAt(0)),
            .maxSteps = args.maxIterations.value_or(DefaultMaxSteps(method)),
            .iterations = args.iterations,
            .startPrevious = args.family.startPrevious };
        WidenStandardOutputPipe();
        const int status = RunFamily(fitter, args.family, run,
            TFamilyPictures { args.graphSize, args.graphDpi, args.graphPrediction },
            SystemCalls::EnvironmentVariable("KURVALO_THREADS"), WriteToStandardOutput);
        CloseStandardOutput();
        return status;
    }
    if (!args.exclude.empty()) {
        if (const int row = FirstAbove(args.exclude, fitter.Data().Count()))
            throw UsageError { "--exclude: row " + std::to_string(row) + " is outside the data ("
                + std::to_string(fitter.Data().Count()) + " rows)" };
        std::vector<std::uint8_t> active(static_cast<std::size_t>(fitter.Data().Count()), 1);
        for (const TNumberRange &range : args.exclude)
            std::fill(active.begin() + (range.first - 1), active.begin() + range.last, 0);
        fitter.SetActiveRows(std::move(active));
    }
    if (!fitter.IsSuitable())
        throw ENlscfException("The formula is not suitable for the data.");
    TReportSpool spool;
    const std::optional<TConvergenceResult> run = RunSteps(fitter, args, spool);
    // The last step's report, or the fitter's empty one when no step was asked for.
    const bool stepped = args.converge || args.iterations > 0;
    const auto copyReport
        = [&](std::string_view lineEnd, const std::function<void(std::string_view)> &write) {
              if (stepped)
                  spool.CopyOut(lineEnd, write);
              else
                  fitter.Report().WriteInPieces(lineEnd, write);
          };
    // Every file complete and synced before the report is printed and before any file is put
    // in place: an error up to the renames leaves every file as it was.
    TOutputFiles outputs;
    if (TSafeFileWriter *file = AddOutput(outputs, args.reportFile))
        copyReport("\r\n", [file](std::string_view piece) { file->Write(piece); });
    if (TSafeFileWriter *file = AddOutput(outputs, args.saveParamsFile))
        WriteLines(*file, fitter.ParameterLines());
    // The profiles refit from the last step's values; the run's steps and report stay as they are.
    std::optional<TProfileIntervals> profile;
    if (args.profile) {
        const std::atomic<bool> stopProfile = false;
        profile = ProfileIntervals(fitter, stopProfile);
    }
    if (TSafeFileWriter *file = AddOutput(outputs, args.resultsFile)) {
        TFitResults results = FitResults(fitter);
        if (profile)
            AddProfileIntervals(results, *profile);
        file->Write(ResultsJson(results, ResultsRun(args, fitter, run)));
    }
    if (TSafeFileWriter *file = AddOutput(outputs, args.curveFile))
        WriteCurveFile(fitter, args.curvePoints.value_or(kDefaultCurvePoints),
            [file](std::string_view piece) { file->Write(piece); }, args.curveRange);
    AddGraphs(outputs, args, fitter);
    outputs.PrepareAll();
    WidenStandardOutputPipe();
    copyReport("\n", WriteToStandardOutput);
    if (profile)
        ProfileIntervalLines(*profile).WriteInPieces("\n", WriteToStandardOutput);
    CloseStandardOutput();
    outputs.CommitAll();
    if (!run)
        return 0;
    std::cerr << ConvergenceEndText(*run) << '\n';
    return run->end == TConvergenceEnd::StepLimit ? 3 : 0;
}

#if defined(KURVALO_PICTURES_PROGRAM) && !defined(KURVALO_WITH_GRAPHS)
// The program that draws the pictures: this program built with the charts, which load the
// window's libraries. It lies next to this one in the build tree, and in the folder of
// KURVALO_PICTURES_INSTALLED (relative to this one's) once installed.
std::string PicturesProgram()
{
    std::string self;
    if (SystemCalls::ReadLink("/proc/self/exe", self) != 0)
        throw Exception("Cannot find the program that draws the pictures");
    const std::filesystem::path folder = std::filesystem::path(self).parent_path();
    std::string installed;
    for (const std::filesystem::path &candidate :
        { folder / KURVALO_PICTURES_PROGRAM,
            folder / KURVALO_PICTURES_INSTALLED / KURVALO_PICTURES_PROGRAM }) {
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        installed = candidate.lexically_normal().string();
    }
    throw Exception("Cannot find the program that draws the pictures: " + installed);
}

// Whether the process's address space or data is capped (ulimit -v, -d).
bool MemoryIsCapped()
{
    for (const int resource : { RLIMIT_AS, RLIMIT_DATA }) {
        struct rlimit limit
        {
        };
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            return true;
    }
    return false;
}

// Whether the program that draws the pictures starts under this process's limits: a run of it
// that only tells its version, its output thrown away. Its libraries, Qt's among them, take
// far more address space than this program's, and where a cap leaves no room for them the
// system's loader fails before the program could say why.
bool PicturesProgramStarts(const std::string &program)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    for (const int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen(
            &actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    std::string path = program;
    char version[] = "--version";
    char *const arguments[] = { path.data(), version, nullptr };
    pid_t child = 0;
    const int error = posix_spawn(&child, path.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the program that draws the pictures in this one's place, with the same arguments: it
// makes the same fit, files and messages, and draws the pictures too. Returns only where it
// could not be started. Under a cap on memory that leaves its libraries no room, the run ends
// as any run that runs out of memory, with nothing written.
void RunPicturesProgram(char **argv)
{
    const std::string program = PicturesProgram();
    if (MemoryIsCapped() && !PicturesProgramStarts(program))
        throw std::bad_alloc();
    execv(program.c_str(), argv);
    throw Exception("Cannot start " + program + ": " + std::strerror(errno));
}
#endif

} // namespace

int main(int argc, char **argv)
{
    // No file may take the place of a closed standard stream: the report would be printed into
    // it. A closed standard output becomes one that refuses every write.
    if (!OpenStandardStreams()) {
        std::cerr << kStreamsText << '\n';
        return 1;
    }
    // A reader that stops early (`| head`) makes the next write fail instead of ending the
    // program silently: the run then ends as for any output that fails, with its message and
    // status 1, and no file is put in place.
    SystemCalls::IgnoreSignal(SIGPIPE);
    try {
        const Arguments args = ParseArguments(argc, argv);
#if defined(KURVALO_PICTURES_PROGRAM) && !defined(KURVALO_WITH_GRAPHS)
        // The pictures are drawn by the program built with the charts, so that a run without
        // them starts without the window's libraries.
        if (args.AnyGraph() || !args.family.graphDir.empty())
            RunPicturesProgram(argv);
#endif
        return Run(args);
    } catch (const UsageError &e) {
        std::cerr << "kurvalo-batch: " << e.message << "\nTry 'kurvalo-batch --help'.\n";
        return 2;
    } catch (const TFamilyUsageError &e) {
        std::cerr << "kurvalo-batch: " << e.message << "\nTry 'kurvalo-batch --help'.\n";
        return 2;
    } catch (const std::bad_alloc &) {
        std::cerr << kOutOfMemoryText << '\n';
        return 1;
    } catch (const std::exception &e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
