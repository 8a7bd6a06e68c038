// SPDX-License-Identifier: GPL-3.0-or-later
// One iteration: what a failed step leaves behind and what it hands to the next press, the
// 95 % band of the curve among it. The computed figures themselves are checked against the
// golden reports.
#include "MemoryStringGrid.h"
#include "NumberText.h"
#include "TestFiles.h"
#include "Convergence.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

void SetGrid(TMemoryStringGrid &grid, const std::vector<std::vector<const char *>> &rows)
{
    grid.SetRowCount(static_cast<int>(rows.size()) + 1);
    grid.SetColCount(static_cast<int>(rows.front().size()) + 1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            grid.SetCell(static_cast<int>(c) + 1, static_cast<int>(r) + 1, rows[r][c]);
}

void LoadData(
    TNonlinearLeastSquaresCurveFitter &fitter, const std::vector<std::vector<const char *>> &rows)
{
    TMemoryStringGrid grid(1, 1);
    SetGrid(grid, rows);
    fitter.Data().LoadFromGrid(grid);
}

void SetValues(TNonlinearLeastSquaresCurveFitter &fitter, const std::vector<const char *> &values)
{
    std::vector<double> numbers;
    for (const char *v : values)
        numbers.push_back(TArray::ReadValue(v).value());
    fitter.SetValues(numbers);
}

std::vector<double> Values(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    std::vector<double> values;
    for (int r = 0; r < static_cast<int>(fitter.Parameters().size()); ++r)
        values.push_back(fitter.Parameters()[r].value);
    return values;
}

std::string Line(const TNonlinearLeastSquaresCurveFitter &fitter, int index)
{
    return std::string(fitter.Report()[index]);
}

class IterateTest : public ::testing::Test
{
protected:
    // "a*x + b" through (1, 1), (2, 3), (3, 5) from a = b = 0: one step reaches a = 2, b = -1.
    void SetUp() override
    {
        fitter.SelectFormula(1);
        LoadData(fitter, { { "1", "1" }, { "2", "3" }, { "3", "5" } });
        TFitOptions options;
        options.Percentile = 50;
        fitter.SetOptions(options, 1.0);
        fitter.Iterate();
        ASSERT_EQ(Values(fitter), (std::vector<double> { 2, -1 }));
    }

    TNonlinearLeastSquaresCurveFitter fitter;
};

// A writer that refuses the report (a full disk) fails the step with its error, and the step
// changes nothing; without the writer the next step keeps its report again.
TEST_F(IterateTest, RefusedReportWriterFailsTheStep)
{
    struct TRefusingWriter : TReportWriter
    {
        void Begin() override { }
        void Write(const TStringList &) override { throw EFileCreateError("report.txt"); }
    } writer;
    const TStringList report = fitter.Report();
    fitter.SetReportWriter(&writer);
    EXPECT_THROW(fitter.Iterate(), EFileCreateError);
    EXPECT_TRUE(fitter.Report() == report);
    EXPECT_EQ(fitter.Iterations(), 1);
    EXPECT_EQ(Values(fitter), (std::vector<double> { 2, -1 }));
    fitter.SetReportWriter(nullptr);
    fitter.Iterate();
    EXPECT_EQ(fitter.Report().Count(), report.Count());
}

// Steps in a run build each report in the room of the one before when no reader holds it: a
// report a reader keeps stays as it was through the steps after it, a failed step leaves the
// last report whole, and every report is the one a fitter that keeps no room makes.
TEST(IterateRoomTest, ReportsAReaderHoldsStayAsTheyWere)
{
    TNonlinearLeastSquaresCurveFitter reusing;
    TNonlinearLeastSquaresCurveFitter plain;
    for (TNonlinearLeastSquaresCurveFitter *fitter : { &reusing, &plain }) {
        fitter->SelectFormula(0); // ( a - c ) * exp( - b * x ) + c
        LoadData(*fitter,
            { { "0", "4.02" }, { "1", "2.79" }, { "2", "2.09" }, { "3", "1.67" }, { "4", "1.40" },
                { "5", "1.25" }, { "6", "1.15" }, { "7", "1.09" } });
        SetValues(*fitter, { "4", "0.4", "1.2" });
        TFitOptions options;
        options.Percentile = 50;
        fitter->SetOptions(options, 1.0);
    }
    const TNonlinearLeastSquaresCurveFitter::TStepRun run(reusing);
    std::shared_ptr<const TStringList> held;
    TStringList heldCopy;
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        reusing.Iterate();
        plain.Iterate();
        ASSERT_TRUE(reusing.Report() == plain.Report());
        if (step == 2) {
            held = reusing.SharedReport();
            heldCopy = *held;
        }
    }
    EXPECT_TRUE(*held == heldCopy);
    EXPECT_FALSE(*held == reusing.Report());

    const TStringList last = reusing.Report();
    // exp(-b * x) overflows at x = -2000.
    LoadData(reusing, { { "-2000", "0" }, { "2", "0" }, { "3", "1" } });
    EXPECT_THROW(reusing.Iterate(), Exception);
    EXPECT_TRUE(reusing.Report() == last);
}

// A failed step leaves the last good report, RMS error, parameters and count; the weighted
// mean of the fitted values is the one thing it hands on, once the points are all done.
TEST_F(IterateTest, FailedStepKeepsResultsButPassesOnWeightedMean)
{
    const TStringList report = fitter.Report();
    const double rms = fitter.RMSError();
    EXPECT_DOUBLE_EQ(rms, std::sqrt(35.0));

    // Residuals 1, 3, 4.5 about a total of 0.25: GenR2 < 0 after the last point.
    LoadData(fitter, { { "1", "0" }, { "2", "0" }, { "3", "0.5" } });
    try {
        fitter.Iterate();
        FAIL() << "no error";
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), "The value GenR2 is negative");
    }
    EXPECT_TRUE(fitter.Report() == report);
    EXPECT_EQ(fitter.RMSError(), rms);
    EXPECT_EQ(fitter.Iterations(), 1);
    EXPECT_EQ(Values(fitter), (std::vector<double> { 2, -1 }));

    // The next press takes its total sum of squares about the failed step's mean of 3:
    // 1 - 1/13, where the mean 0 of the first step would give 1 - 1/46.
    LoadData(fitter, { { "1", "1" }, { "2", "3" }, { "3", "6" } });
    fitter.Iterate();
    EXPECT_EQ(Line(fitter, 6), "Corr. Coeff. =       0.960769;  r*r =       0.923077");
    EXPECT_EQ(fitter.Iterations(), 2);
}

TEST_F(IterateTest, FaultsEndTheStepWithTheirMessage)
{
    struct Case
    {
        const char *name;
        int formula;
        std::vector<std::vector<const char *>> data;
        std::vector<const char *> values;
        std::uint8_t yTrans;
        const char *message;
    };
    const Case cases[] = {
        // With x2 = 1 throughout, c multiplies ln x2 = 0 and moves nothing: a zero pivot.
        { "zero_pivot", 12,
            { { "1", "1", "1", "0", "1" }, { "2", "1", "1", "1", "2" }, { "3", "1", "1", "0", "4" },
                { "4", "1", "1", "1", "3" }, { "5", "1", "1", "2", "7" } },
            { "0", "1", "1", "0.5" }, 0, "Invalid floating point operation" },
        // exp(b/x) at x = 0 in the third row.
        { "model_fails", 8, { { "1", "1" }, { "2", "3" }, { "0", "5" } }, { "1", "1" }, 0,
            "Calculation error at data row 3" },
        // The reciprocal of y = 0.
        { "transform_fails", 1, { { "1", "1" }, { "2", "0" }, { "3", "5" } }, { "1", "1" }, 3,
            "Floating point division by zero at data row 2" },
        // b = 1.7976931348623157E308 gives a value at x = 0, but its forward difference moves
        // it past the largest Double.
        { "moved_parameter_overflows", 1, { { "0", "1" }, { "2", "3" }, { "3", "5" } },
            { "1", "1.7976931348623157E308" }, 0, "Floating point overflow at data row 1" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TNonlinearLeastSquaresCurveFitter other;
        other.SelectFormula(c.formula);
        LoadData(other, c.data);
        SetValues(other, c.values);
        TFitOptions options;
        options.YTrans = static_cast<TTransformation>(c.yTrans);
        other.SetOptions(options, 1.0);
        const std::vector<double> before = Values(other);
        try {
            other.Iterate();
            FAIL() << "no error";
        } catch (const Exception &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(Values(other), before);
        EXPECT_EQ(other.Iterations(), 0);
        EXPECT_EQ(other.Report().Count(), 0);
    }
}

// Sound fits whose statistics lack what they divide by: data whose y are all equal (no spread
// for r^2 to explain) and as many rows as free parameters (no degrees of freedom for p and the
// band). Each step succeeds, and the report says "undefined" where a figure has no value; the
// parameter file keeps numbers only. Fewer rows than free parameters, or none, are refused with
// a sentence that says what to do.
TEST_F(IterateTest, FitsWithoutSpreadOrDegreesOfFreedomAreSound)
{
    // Exact derivatives, so that the line is reached to the bit.
    const auto ExactOptions = [] {
        TFitOptions options;
        options.Derivatives = TDerivativeRule::Exact;
        return options;
    };
    // y = 5 throughout, from the solution and from a start off it.
    for (const char *a : { "0", "0.3" }) {
        SCOPED_TRACE(a);
        TNonlinearLeastSquaresCurveFitter flat;
        flat.SelectFormula(1);
        flat.SetOptions(ExactOptions(), 1.0);
        LoadData(flat, { { "1", "5" }, { "2", "5" }, { "3", "5" }, { "4", "5" } });
        SetValues(flat, { a, "5" });
        for (int i = 0; i < 3; ++i)
            flat.Iterate();
        EXPECT_EQ(Values(flat), (std::vector<double> { 0, 5 }));
        EXPECT_EQ(Line(flat, 7), "Corr. Coeff. =      undefined;  r*r =      undefined");
        EXPECT_EQ(Line(flat, 8), "RMS Error =       0.000000;  d.f = 2");
        const std::atomic<bool> stop = false;
        SetValues(flat, { a, "4" });
        const TConvergenceResult run = Converge(flat, TConvergeMethod::LevenbergMarquardt, 1000, stop);
        EXPECT_EQ(run.end, TConvergenceEnd::Converged) << ConvergenceEndText(run) << ": " << [&] {
            try {
                if (run.error)
                    std::rethrow_exception(run.error);
            } catch (const std::exception &e) {
                return std::string(e.what());
            }
            return std::string();
        }();
        EXPECT_NEAR(flat.Parameters()[1].value, 5, 1e-12);
    }

    // Two points, two parameters: the line through them, p and the band without a value.
    TNonlinearLeastSquaresCurveFitter exact;
    exact.SelectFormula(1);
    exact.SetOptions(ExactOptions(), 1.0);
    LoadData(exact, { { "1", "1" }, { "2", "3" } });
    SetValues(exact, { "1", "1" });
    exact.Iterate();
    exact.Iterate();
    EXPECT_NEAR(Values(exact)[0], 2, 1e-14);
    EXPECT_NEAR(Values(exact)[1], -1, 1e-14);
    const auto endsWith = [](const std::string &line, const std::string &end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(endsWith(Line(exact, 2), "  undefined  undefined")) << Line(exact, 2);
    EXPECT_TRUE(endsWith(Line(exact, 6), ";  d.f = 0")) << Line(exact, 6);
    EXPECT_TRUE(endsWith(Line(exact, 9), "; p=  undefined")) << Line(exact, 9);
    EXPECT_TRUE(std::isnan(exact.CriticalT()));
    EXPECT_TRUE(std::isnan(exact.Parameters()[0].p));
    EXPECT_TRUE(endsWith(std::string(exact.ParameterLines()[0]), " 0"));

    // Fewer rows than free parameters, and none at all.
    TNonlinearLeastSquaresCurveFitter few;
    few.SelectFormula(0);
    LoadData(few, { { "1", "1" }, { "2", "3" }, { "3", "4" } });
    SetValues(few, { "1", "1", "1" });
    few.SetActiveRows({ 1, 0, 1 });
    try {
        few.Iterate();
        FAIL() << "no error";
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(),
            "Fewer data rows take part than parameters are free (2 rows, 3 free parameters): "
            "take back rows left out or hold parameters");
    }
    few.SetActiveRows({ 0, 0, 0 });
    try {
        few.Iterate();
        FAIL() << "no error";
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), kNoActiveRowsText);
    }
    EXPECT_EQ(few.Iterations(), 0);
}

// A failed step's advice: the operation of the formula that fails at the row its message names,
// with the operand that makes it fail (a typed formula's and a catalogue formula's alike), what
// "GenR2 is negative" says of the values, and after a Gauss-Newton step that
// Levenberg-Marquardt may get there; nothing of the kind after a run that was not one.
TEST_F(IterateTest, FailedStepsSayWhatToDo)
{
    const auto failure = [](TNonlinearLeastSquaresCurveFitter &f) {
        try {
            f.Iterate();
        } catch (const std::exception &e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    TNonlinearLeastSquaresCurveFitter logistic;
    logistic.SelectFormula(logistic.AddFormula(CompileFormula("a/(1+exp(-(x-b)/c))")));
    logistic.SetOptions(TFitOptions {}, 1.0);
    LoadData(logistic, { { "1", "1" }, { "2", "3" }, { "3", "5" }, { "4", "6" } });
    SetValues(logistic, { "6", "2", "0" });
    const std::string message = failure(logistic);
    EXPECT_EQ(message, "Calculation error at data row 1");
    EXPECT_EQ(StepAdvice(logistic, message, true),
        "At data row 1 the formula divides by zero where c = 0.\n"
        + std::string(kTryLevenbergMarquardtText));
    EXPECT_EQ(StepAdvice(logistic, message, false),
        "At data row 1 the formula divides by zero where c = 0.");

    // The catalogue's exp(b/x) at x = 0 in the third row; a square root of a negative value.
    TNonlinearLeastSquaresCurveFitter catalogue;
    catalogue.SelectFormula(8);
    catalogue.SetOptions(TFitOptions {}, 1.0);
    LoadData(catalogue, { { "1", "1" }, { "2", "3" }, { "0", "5" } });
    SetValues(catalogue, { "1", "1" });
    const std::string atZero = failure(catalogue);
    EXPECT_EQ(StepAdvice(catalogue, atZero, false),
        "At data row 3 the formula is not defined for x = 0.") << atZero;
    TNonlinearLeastSquaresCurveFitter root;
    root.SelectFormula(root.AddFormula(CompileFormula("a*sqrt(x - b)")));
    root.SetOptions(TFitOptions {}, 1.0);
    LoadData(root, { { "1", "1" }, { "2", "3" }, { "3", "5" } });
    SetValues(root, { "1", "2" });
    EXPECT_EQ(StepAdvice(root, failure(root), false),
        "At data row 1 the formula takes the square root of a value -1 (below 0).");

    // The curve farther from the data than their mean.
    LoadData(fitter, { { "1", "0" }, { "2", "0" }, { "3", "0.5" } });
    const std::string negative = failure(fitter);
    EXPECT_EQ(negative, kGenR2NegativeText);
    EXPECT_EQ(StepAdvice(fitter, negative, true),
        "The curve at these values lies farther from the data than their mean: the values are far "
        "from the solution.\n"
        + std::string(kTryLevenbergMarquardtText));
    EXPECT_EQ(StepAdvice(fitter, "Every parameter is held: free one to fit", true), "");

    // Normal equations without a single solution: a parameter the curve does not depend on, and
    // two that change it alike.
    const std::vector<std::vector<const char *>> line { { "1", "1" }, { "2", "3" }, { "3", "5" },
        { "4", "6" } };
    TNonlinearLeastSquaresCurveFitter flat;
    flat.SelectFormula(flat.AddFormula(CompileFormula("a*x + 0*c")));
    flat.SetOptions(TFitOptions {}, 1.0);
    LoadData(flat, line);
    SetValues(flat, { "1", "1" });
    const std::string singular = failure(flat);
    EXPECT_TRUE(singular == kZeroDivideText || singular == kInvalidOperationText) << singular;
    EXPECT_EQ(StepAdvice(flat, singular, false),
        "At these values the curve does not change with c at any point that takes part: give "
        "other first guesses, or hold it.");
    TNonlinearLeastSquaresCurveFitter alike;
    alike.SelectFormula(alike.AddFormula(CompileFormula("a*x + b + c")));
    alike.SetOptions(TFitOptions {}, 1.0);
    LoadData(alike, line);
    SetValues(alike, { "1", "1", "1" });
    EXPECT_EQ(StepAdvice(alike, failure(alike), false),
        "At these values some parameters change the curve alike and cannot be told apart: give "
        "other first guesses, or hold one of them.");
}

// The critical t is kept between steps only while the degrees of freedom stay: a step on more
// points after one on fewer gives the report of a fitter that never saw the fewer.
TEST_F(IterateTest, NewDegreesOfFreedomGetTheirOwnCriticalT)
{
    const std::vector<std::vector<const char *>> four { { "1", "1" }, { "2", "3.5" }, { "3", "5" },
        { "4", "7.25" } };
    TFitOptions options;
    options.Percentile = 50;
    TNonlinearLeastSquaresCurveFitter fresh;
    fresh.SelectFormula(1);
    LoadData(fresh, four);
    SetValues(fresh, { "1", "0.5" });
    fresh.SetOptions(options, 1.0);
    fresh.Iterate();
    fresh.Iterate(); // the second step's band uses the critical t

    LoadData(fitter, four);
    SetValues(fitter, { "1", "0.5" });
    fitter.SetOptions(options, 1.0);
    fitter.Iterate();
    // Residuals at a = 1, b = 0.5: -0.5, 1, 1.5, 2.75; sqrt(11.0625 / 2) = 2.351861.
    EXPECT_EQ(Line(fitter, 8), "RMS Error =       2.351861;  d.f = 2");
    fitter.Iterate();
    EXPECT_TRUE(fitter.Report() == fresh.Report());
}

TEST_F(IterateTest, UnselectedCodesFailEveryStep)
{
    // Code 255 stands for a transformation box left without a selection; unused x positions
    // hold 0 and are transformed too, so a logarithm there fails as well.
    for (auto [name, yTrans, x8] :
        { std::tuple { "y_code_255", 255, 0 }, std::tuple { "ln_of_unused_x8", 0, 1 } }) {
        SCOPED_TRACE(name);
        TFitOptions options;
        options.YTrans = static_cast<TTransformation>(yTrans);
        options.XTrans[7] = static_cast<TTransformation>(x8);
        fitter.SetOptions(options, 1.0);
        EXPECT_THROW(fitter.Iterate(), Exception);
        EXPECT_EQ(fitter.Iterations(), 0);
    }
}

// Memory that runs out midway through a step ends it as any other failure: the program's own
// text, and the fitter as it was. A fresh process (the test program started again for this
// test alone) loads the points, then gets a ceiling on its address space just above what it
// holds, so the step's report cannot be allocated. Address sanitizer needs far more address
// space than any ceiling leaves, so the test stays out of that build.
class IterateMemoryTest : public TempDirTest
{
};

// Exit status: 0 the text and the state as expected; 3 no ceiling could be set; 4 the step
// found enough memory after all; 5 the text or the state were wrong; 6 another error.
[[noreturn, maybe_unused]] void StepUnderMemoryCeiling(const std::string &path)
{
    // One thread: another thread's memory arena would hold reserved room the ceiling does not
    // see, and serve the step from it.
    std::string text;
    for (int i = 0; i < 300000; ++i)
        text += std::to_string(i) + " " + std::to_string(2 * i + 1) + "\n";
    std::ofstream(path, std::ios::binary) << text;
    text = std::string();
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SetThreadCount(1);
    fitter.Data().LoadFromFile(path);
    fitter.SelectFormula(1);
    TFitOptions options;
    options.Percentile = 50;
    fitter.SetOptions(options, 1.0);

    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t ceiling = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (4 << 20);
    const rlimit limit { ceiling, ceiling };
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(3);
    try {
        fitter.Iterate();
        _exit(4);
    } catch (const EOutOfMemory &e) {
        const bool unchanged = fitter.Iterations() == 0 && fitter.Report().Count() == 0
            && fitter.Parameters()[0].value == 0;
        _exit(std::strcmp(e.what(), "Out of memory") == 0 && unchanged ? 0 : 5);
    } catch (...) {
        _exit(6);
    }
}

TEST_F(IterateMemoryTest, OutOfMemoryEndsTheStepWithItsOwnText)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space ceiling does not combine with a sanitizer's shadow memory";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StepUnderMemoryCeiling(Dir() + "/line.txt"), ::testing::ExitedWithCode(0), "");
#endif
}

// 100,000 points spread over threads give the step of one thread byte for byte, and a step
// that fails in the middle fails with the message of one thread: the first fault in point order,
// also where a sum overflows at the last point of one block and the model fails at the first
// point of the next (points 32767 and 32768 lie in two blocks on two threads).
class IterateThreadsTest : public TempDirTest
{
};

// Keeps what a step writes, as a file would.
class TCollectedReport : public TReportWriter
{
public:
    void Begin() override { text.clear(); }
    void Write(const TStringList &lines) override
    {
        for (int i = 0; i < lines.Count(); ++i)
            text.append(lines[i]).append("\n");
    }
    std::string text;
};

// Lets every report go without taking its lines; counts the reports begun.
class TNoLinesReport : public TReportWriter
{
public:
    void Begin() override { ++begun; }
    void Write(const TStringList &) override { ADD_FAILURE() << "lines written"; }
    bool TakesLines() const override { return false; }
    int begun = 0;
};

TEST_F(IterateThreadsTest, ThreadsGiveTheStepOfOneThread)
{
    struct Case
    {
        const char *name;
        int formula;
        std::vector<const char *> values;
        std::uint8_t sey;
        int badPoint; // -1: none
        const char *badLine; // replaces the point's line
        const char *nextLine; // replaces the line after it, when given
        const char *message; // nullptr: the step succeeds
    };
    const Case cases[] = {
        { "decay_counts", 0, { "4", "0.4", "1.2" }, 2, -1, nullptr, nullptr, nullptr },
        { "model_fails_midway", 8, { "2", "0.5" }, 0, 61234, "0 3", nullptr,
            "Calculation error at data row 61235" },
        { "sum_overflows_before_model_fails", 8, { "2", "0.5" }, 0, 32767, "1 1e200", "0 3",
            "Floating point overflow at data row 32768" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int n = 0; n < 100000; ++n) {
            const double x = 1 + n * 1e-4;
            if (n == c.badPoint)
                text += c.badLine;
            else if (n == c.badPoint + 1 && c.nextLine)
                text += c.nextLine;
            else
                text += FormatGeneral(x) + " "
                    + FormatGeneral(3 * std::exp(-0.5 * x) + 1 + (n % 7) * 0.01);
            text += "\n";
        }
        const std::string data = WriteFile(std::string(c.name) + ".txt", text);
        std::vector<std::string> reports;
        std::vector<std::string> parameterLines;
        // The report kept, on 1, 2 and 7 threads; then written out as it goes, on 1 and 2; then
        // to a writer that takes no lines, on 1 and 2: the same parameters, or the same error.
        const struct
        {
            int threads;
            bool written;
            bool lines = true;
        } runs[] = { { 1, false }, { 2, false }, { 7, false }, { 1, true }, { 2, true },
            { 1, true, false }, { 2, true, false } };
        for (const auto &run : runs) {
            SCOPED_TRACE(std::to_string(run.threads) + " threads" + (run.written ? ", written" : "")
                + (run.lines ? "" : ", no lines"));
            TCollectedReport written;
            TNoLinesReport noLines;
            TNonlinearLeastSquaresCurveFitter fitter;
            fitter.SetThreadCount(run.threads);
            if (run.written)
                fitter.SetReportWriter(run.lines ? static_cast<TReportWriter *>(&written) : &noLines);
            fitter.Data().LoadFromFile(data);
            fitter.SelectFormula(c.formula);
            SetValues(fitter, c.values);
            TFitOptions options;
            options.Percentile = 50;
            options.SEy = static_cast<TStandardError>(c.sey);
            fitter.SetOptions(options, 1.0);
            std::string report;
            try {
                fitter.Iterate();
                fitter.Iterate();
                EXPECT_EQ(c.message, nullptr) << "no error";
            } catch (const Exception &e) {
                ASSERT_NE(c.message, nullptr) << e.what();
                EXPECT_STREQ(e.what(), c.message);
            }
            for (int i = 0; i < fitter.Report().Count(); ++i)
                report.append(fitter.Report()[i]).append("\n");
            if (run.written) {
                // A written report is not kept; a failed step wrote only whole lines, fewer
                // than those up to its failing point, and kept nothing.
                EXPECT_TRUE(report.empty());
                if (!c.message)
                    report = written.text;
                else
                    EXPECT_LT(
                        std::count(written.text.begin(), written.text.end(), '\n'), c.badPoint + 2);
                EXPECT_TRUE(written.text.empty() || written.text.back() == '\n');
            }
            std::string parameters;
            for (int r = 0; r < static_cast<int>(fitter.Parameters().size()); ++r)
                parameters.append(fitter.ParameterLines()[r]).append("\n");
            parameterLines.push_back(parameters);
            if (!run.lines) {
                EXPECT_TRUE(report.empty());
                EXPECT_GE(noLines.begun, 1);
                continue;
            }
            reports.push_back(report + parameters);
        }
        for (std::size_t k = 1; k < reports.size(); ++k)
            EXPECT_TRUE(reports[k] == reports[0]) << "run " << k;
        for (std::size_t k = 1; k < parameterLines.size(); ++k)
            EXPECT_EQ(parameterLines[k], parameterLines[0]) << "run " << k;
    }
}

// The numbers of a tab-delimited report line.
std::vector<double> Fields(std::string_view line)
{
    std::vector<double> fields;
    std::istringstream in { std::string(line) };
    std::string field;
    while (std::getline(in, field, '\t')) {
        const std::optional<double> value = ParseFloatText(field);
        EXPECT_TRUE(value) << field;
        fields.push_back(value.value_or(0));
    }
    return fields;
}

// The band drawn after a step is the band that the next step's report prints at the data
// points: the next step starts from the same values and the same covariance terms. With a y
// transformation the point's se enters the report's derivatives and SEest and cancels there
// only up to rounding; without one, and with equal weights, se is 1 and the digits agree.
TEST(ConfidenceBandTest, AtTheDataPointsIsWhatTheNextReportPrints)
{
    struct Case
    {
        const char *name;
        int yTrans;
        int xTrans;
        int sey;
        double tolerance; // relative, on the 15 printed digits
    };
    const Case cases[] = {
        { "no_transformation", 0, 0, 0, 0 },
        { "ln_y", 1, 0, 0, 1e-13 },
        { "sqrt_y", 2, 0, 0, 1e-13 },
        { "reciprocal_y", 3, 0, 0, 1e-13 },
        { "ln_x_relative_weights", 0, 1, 1, 1e-13 },
        { "ln_x_and_ln_y", 1, 1, 0, 1e-13 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFitOptions options;
        options.ReportForm = TReportForm::TabDelimited;
        options.YTrans = static_cast<TTransformation>(c.yTrans);
        options.XTrans[0] = static_cast<TTransformation>(c.xTrans);
        options.SEy = static_cast<TStandardError>(c.sey);
        // Transformed y = 3 exp(-0.5 x') + 1 with a little noise, x' the transformed x: the
        // formula "( a - c ) * exp( - b * x ) + c" fits every case from the same guesses.
        std::vector<std::vector<std::string>> rows;
        std::vector<double> xs;
        for (int k = 1; k <= 8; ++k) {
            const double x = 0.5 * k;
            const double xt = TransformValue(options.XTrans[0], x);
            const double yt = 3 * std::exp(-0.5 * xt) + 1 + 0.03 * std::sin(3.0 * k);
            const double y = c.yTrans == 1 ? std::exp(yt)
                : c.yTrans == 2            ? yt * yt
                : c.yTrans == 3            ? 1 / yt
                                           : yt;
            xs.push_back(x);
            rows.push_back({ FormatGeneralDigits(x, 17), FormatGeneralDigits(y, 17) });
        }
        std::vector<std::vector<const char *>> cells;
        for (const auto &row : rows)
            cells.push_back({ row[0].c_str(), row[1].c_str() });
        TNonlinearLeastSquaresCurveFitter fitter;
        fitter.SelectFormula(0);
        LoadData(fitter, cells);
        SetValues(fitter, { "3.8", "0.45", "1.1" });
        fitter.SetOptions(options, 1.0);
        EXPECT_FALSE(fitter.HasConfidenceBand());
        fitter.Iterate();
        fitter.Iterate();
        ASSERT_TRUE(fitter.HasConfidenceBand());
        std::vector<TBandValues> bands;
        for (const double x : xs)
            bands.push_back(ConfidenceBand(fitter, x));
        fitter.Iterate();
        for (std::size_t n = 0; n < xs.size(); ++n) {
            const std::string_view line = fitter.Report()[static_cast<int>(n) + 2];
            const std::vector<double> printed = Fields(line); // x y yc y-yc SEest YcLo YcHi
            ASSERT_EQ(printed.size(), 7u);
            EXPECT_NE(bands[n].ycLo, bands[n].ycHi);
            if (c.tolerance == 0) {
                EXPECT_EQ(line.substr(line.rfind('\t', line.rfind('\t') - 1) + 1),
                    FormatGeneral(bands[n].ycLo) + "\t" + FormatGeneral(bands[n].ycHi));
                continue;
            }
            EXPECT_NEAR(bands[n].ycLo, printed[5], c.tolerance * std::fabs(printed[5]));
            EXPECT_NEAR(bands[n].ycHi, printed[6], c.tolerance * std::fabs(printed[6]));
        }
    }
}

// The band exists from a successful step until the options are set again; where its limits
// cannot be computed it throws, and the chart leaves a gap there.
TEST(ConfidenceBandTest, ExistsAfterAStepAndFailsWhereUndefined)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SelectFormula(1);
    LoadData(fitter, { { "1", "2.7" }, { "2", "7.5" }, { "3", "20.3" }, { "4", "54" } });
    SetValues(fitter, { "1", "0" });
    TFitOptions options;
    options.YTrans = TTransformation::Ln;
    fitter.SetOptions(options, 1.0);
    auto message = [&](double x) -> std::string {
        try {
            ConfidenceBand(fitter, x);
            return "no error";
        } catch (const Exception &e) {
            return e.what();
        }
    };
    EXPECT_EQ(message(1), kNoBandText);

    fitter.Iterate();
    fitter.Iterate();
    const TBandValues band = ConfidenceBand(fitter, 2.5);
    EXPECT_LT(band.ycLo, band.yc);
    EXPECT_LT(band.yc, band.ycHi);
    EXPECT_NEAR(band.yc, std::exp(fitter.Evaluate(2.5)), 1e-12 * band.yc);
    // ln y = x + ...: e^(yc + t SEest) overflows far to the right, in the back-transformation.
    EXPECT_EQ(message(800), "Floating point overflow");

    // A logarithm of x is undefined at 0.
    options.XTrans[0] = TTransformation::Ln;
    fitter.SetOptions(options, 1.0);
    EXPECT_FALSE(fitter.HasConfidenceBand());
    fitter.Iterate();
    EXPECT_EQ(message(0), "Invalid floating point operation");
}

} // namespace
