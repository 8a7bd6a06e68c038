// SPDX-License-Identifier: GPL-3.0-or-later
// Limits on the parameters: the fitter refuses unsound ones; a run keeps every parameter within
// them at every step and reaches the bounded minimum that two independent solvers of bounded
// least squares found (tests/reference/bounds_reference.py); a parameter the fit pulls past its
// limit is held there and marked so; a fit that never touches a limit is the fit without them,
// to the byte; the parameter file and the results file carry the limits.
#include "GoldenCases.h"
#include "MemoryStringGrid.h"
#include "NistData.h"
#include "TestFiles.h"

#include "Convergence.h"
#include "FitResults.h"
#include "NumberText.h"
#include "ParameterLimits.h"
#include "StepHistory.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A fit whose solution lies on a limit, and where two other solvers found it.
struct TLimitCase
{
    const char *name;
    const char *data; // "nist:NAME" or a file of tests/data
    const char *formula;
    std::vector<double> lower, upper, start;
    std::vector<double> solution; // scipy's trust-region reflective solution
    std::vector<int> onLimit; // -1 on the lower limit, +1 on the upper one, 0 within
};

const TLimitCase kCases[] = {
    // Printed by tests/reference/bounds_reference.py; after each solution which parameters
    // sit on a limit. Where R's nlsLM stopped short of scipy's solution the note says so.
    // clang-format off
    // R agrees to 7.8 digits
    { "Misra1a", "nist:Misra1a", "y = b1*(1-exp(-b2*x))", { -kInf, -kInf }, { 200, kInf }, { 500, 0.0001 }, { 200, 0.0006790593673641458 }, { 1, 0 } },
    // R agrees to 7.8 digits
    { "Misra1a", "nist:Misra1a", "y = b1*(1-exp(-b2*x))", { -kInf, -kInf }, { 200, kInf }, { 250, 0.0005 }, { 200, 0.0006790593673641731 }, { 1, 0 } },
    // R agrees to 10.9 digits
    { "DanWood", "nist:DanWood", "y = b1*x**b2", { -kInf, -kInf }, { kInf, 3.5 }, { 1, 5 }, { 0.9053147570183919, 3.5 }, { 0, 1 } },
    // R agrees to 9.4 digits
    { "DanWood", "nist:DanWood", "y = b1*x**b2", { -kInf, -kInf }, { kInf, 3.5 }, { 0.7, 4 }, { 0.9053147570215773, 3.5 }, { 0, 1 } },
    // R agrees to 9.9 digits
    { "BoxBOD", "nist:BoxBOD", "y = b1*(1-exp(-b2*x))", { -kInf, -kInf }, { kInf, 0.4 }, { 100, 0.75 }, { 231.0463336708631, 0.4 }, { 0, 1 } },
    // R agrees to 9.7 digits
    { "BoxBOD", "nist:BoxBOD", "y = b1*(1-exp(-b2*x))", { -kInf, -kInf }, { kInf, 0.4 }, { 200, 0.3 }, { 231.04633370029674, 0.4 }, { 0, 1 } },
    // R stops short: 3.0 digits, sum of squares higher by 3.3e-05
    { "Chwirut2", "nist:Chwirut2", "y = exp(-b1*x)/(b2+b3*x)", { -kInf, -kInf, 0.013 }, { kInf, kInf, kInf }, { 0.1, 0.01, 0.02 }, { 0.14703542746359685, 0.004808194040964434, 0.013 }, { 0, 0, -1 } },
    // R stops short: 2.9 digits, sum of squares higher by 3.1e-05
    { "Chwirut2", "nist:Chwirut2", "y = exp(-b1*x)/(b2+b3*x)", { -kInf, -kInf, 0.013 }, { kInf, kInf, kInf }, { 0.15, 0.008, 0.01 }, { 0.14703542738715117, 0.004808194041645291, 0.013 }, { 0, 0, -1 } },
    // R agrees to 9.0 digits
    { "Rat42", "nist:Rat42", "y = b1 / (1+exp(b2-b3*x))", { -kInf, -kInf, -kInf }, { kInf, kInf, 0.06 }, { 100, 1, 0.1 }, { 76.14016295738709, 2.468720265645286, 0.06 }, { 0, 0, 1 } },
    // R agrees to 9.4 digits
    { "Rat42", "nist:Rat42", "y = b1 / (1+exp(b2-b3*x))", { -kInf, -kInf, -kInf }, { kInf, kInf, 0.06 }, { 75, 2.5, 0.05 }, { 76.14016290774649, 2.4687202632406033, 0.06 }, { 0, 0, 1 } },
    // R stops short: -0.0 digits, sum of squares higher by 2.5e-01
    { "Decay", "bounds_decay.txt", "a*exp(-b*x)+c", { -kInf, 0, 0 }, { kInf, kInf, kInf }, { 4, 0.3, 1 }, { 4.847640627563777, 0.48350701968791227, 0 }, { 0, 0, -1 } },
    // R stops short: -0.0 digits, sum of squares higher by 3.4e-01
    { "Decay", "bounds_decay.txt", "a*exp(-b*x)+c", { -kInf, 0, 0 }, { kInf, kInf, kInf }, { 6, 1, -1 }, { 4.8476406302596375, 0.483507020219378, 0 }, { 0, 0, -1 } },
    // R agrees to 8.0 digits
    { "Fraction", "bounds_fraction.txt", "a*(f*exp(-k*x)+1-f)", { -kInf, 0, 0 }, { kInf, 1, kInf }, { 2, 0.5, 1 }, { 3.205377832773159, 1, 1.3231532886540602 }, { 0, 1, 0 } },
    // R agrees to 8.3 digits
    { "Fraction", "bounds_fraction.txt", "a*(f*exp(-k*x)+1-f)", { -kInf, 0, 0 }, { kInf, 1, kInf }, { 4, 0.9, 0.3 }, { 3.2053778518104448, 1, 1.323153298595409 }, { 0, 1, 0 } },
    // R agrees to 10.1 digits
    { "MisraBoth", "nist:Misra1a", "y = b1*(1-exp(-b2*x))", { 250, -kInf }, { kInf, 0.0005 }, { 500, 0.0001 }, { 259.482651278207, 0.0005 }, { 0, 1 } },
    // R agrees to 11.2 digits
    { "MisraBoth", "nist:Misra1a", "y = b1*(1-exp(-b2*x))", { 250, -kInf }, { kInf, 0.0005 }, { 300, 0.0006 }, { 259.48265127749755, 0.0005 }, { 0, 1 } },
    // clang-format on
};

// Loads the case's data into the fitter: a NIST problem's rows as x, y, or the data file.
void LoadData(TNonlinearLeastSquaresCurveFitter &fitter, const std::string &source)
{
    if (source.starts_with("nist:")) {
        const nist::TData data = nist::Read(source.substr(5));
        const int rows = static_cast<int>(data.rows.size());
        TMemoryStringGrid table(3, rows + 1);
        for (int i = 0; i < rows; ++i) {
            table.SetCell(1, i + 1, FormatGeneralDigits(data.rows[i][1], 17));
            table.SetCell(2, i + 1, FormatGeneralDigits(data.rows[i][0], 17));
        }
        fitter.Data().LoadFromGrid(table);
    } else
        fitter.Data().LoadFromFile(std::string(KURVALO_TEST_DATA_DIR) + "/" + source);
}

// A fitter with the case's data, formula, limits and start, the default options.
void Prepare(TNonlinearLeastSquaresCurveFitter &fitter, const TLimitCase &c,
    const TFitOptions &options = {})
{
    fitter.SetThreadCount(1);
    LoadData(fitter, c.data);
    fitter.SelectFormula(fitter.AddFormula(CompileFormula(c.formula)));
    TParameterTable table = fitter.Parameters();
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i].value = c.start[i];
        table[i].lower = c.lower[i];
        table[i].upper = c.upper[i];
    }
    fitter.SetParameters(table);
    fitter.SetOptions(options, 1.0);
}

// How a run ended, with the message of a failed step.
std::string EndOf(const TConvergenceResult &run)
{
    std::string text = ConvergenceEndText(run);
    if (run.error) {
        try {
            std::rethrow_exception(run.error);
        } catch (const std::exception &e) {
            text += std::string(": ") + e.what();
        }
    }
    return text;
}

// An observer that fails the test for a step outside the limits of its table.
TStepObserver WithinLimits(int &steps)
{
    return [&steps](const TRunProgress &progress) {
        ++steps;
        for (const TParameter &parameter : progress.parameters)
            EXPECT_TRUE(parameter.value >= parameter.lower && parameter.value <= parameter.upper)
                << "step " << progress.step << ": " << parameter.value << " outside ["
                << parameter.lower << ", " << parameter.upper << "]";
    };
}

// Each case from both starts by Levenberg-Marquardt: every step within the limits, the values
// those of the other solvers to at least 6 significant digits, those on a limit exactly on
// it, held there (standard error 0, out of the degrees of freedom) and marked in the report.
TEST(ParameterLimitsTest, RunsReachTheBoundedMinimumOfOtherSolvers)
{
    for (const TLimitCase &c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " from " + ::testing::PrintToString(c.start));
        TNonlinearLeastSquaresCurveFitter fitter;
        Prepare(fitter, c);
        int observed = 0;
        const std::atomic<bool> stop = false;
        const TConvergenceResult run = Converge(fitter, TConvergeMethod::LevenbergMarquardt,
            kDefaultMaxLMSteps, stop, WithinLimits(observed));
        ASSERT_EQ(run.end, TConvergenceEnd::Converged) << EndOf(run);
        EXPECT_GT(observed, 0);
        const TStepResult &step = *fitter.LastStep();
        int kept = 0;
        for (std::size_t i = 0; i < c.solution.size(); ++i) {
            SCOPED_TRACE("parameter " + std::to_string(i + 1));
            const TParameter &parameter = fitter.Parameters()[i];
            EXPECT_EQ(step.onLimit[i], c.onLimit[i]);
            if (c.onLimit[i] != 0) {
                EXPECT_EQ(parameter.value, c.solution[i]);
                EXPECT_TRUE(step.kept[i]);
                EXPECT_EQ(parameter.error, 0);
                ++kept;
            } else {
                EXPECT_NEAR(parameter.value, c.solution[i], 1e-6 * std::fabs(c.solution[i]));
                EXPECT_GT(parameter.error, 0);
            }
        }
        EXPECT_EQ(step.df, fitter.Data().Count() - static_cast<int>(c.solution.size()) + kept);
        // Each parameter's line ends with its mark where it is on a limit, and only there.
        for (std::size_t i = 0; i < c.solution.size(); ++i) {
            // "p1=", or "p1 (b1) =" where a typed formula's line carries its parameter's name.
            std::string lead = std::to_string(i + 1);
            lead.insert(0, 1, 'p');
            const std::string mark = c.onLimit[i] < 0 ? kAtLowerLimitText
                : c.onLimit[i] > 0                    ? kAtUpperLimitText
                                                      : "limit)";
            int found = 0;
            for (int line = 0; line < fitter.Report().Count(); ++line) {
                const std::string text(fitter.Report()[line]);
                if (text.starts_with(lead + '=') || text.starts_with(lead + " ("))
                    found += text.ends_with(mark) ? 1 : 0;
            }
            EXPECT_EQ(found, c.onLimit[i] != 0 ? 1 : 0) << lead;
        }
    }
}

// Gauss-Newton runs, least-absolute-value and percentile fits among them, keep within the
// limits at every step and end with the baseline the free fit takes below 0 on its limit.
TEST(ParameterLimitsTest, GaussNewtonAndLeastAbsoluteRunsKeepTheLimits)
{
    const TLimitCase &decay = *std::find_if(std::begin(kCases), std::end(kCases),
        [](const TLimitCase &c) { return std::string(c.name) == "Decay"; });
    TFitOptions leastAbs;
    leastAbs.LeastAbs = true;
    leastAbs.Percentile = 50;
    TFitOptions percentile = leastAbs;
    percentile.Percentile = 30;
    for (const TFitOptions &options : { TFitOptions {}, leastAbs, percentile }) {
        SCOPED_TRACE(options.LeastAbs ? "percentile " + std::to_string(options.Percentile)
                                      : std::string("least squares"));
        // Without the limit the baseline goes below 0.
        TNonlinearLeastSquaresCurveFitter free;
        Prepare(free, decay, options);
        TParameterTable table = free.Parameters();
        table[1].lower = table[2].lower = -kInf;
        free.SetParameters(table);
        const std::atomic<bool> stop = false;
        ASSERT_NE(Converge(free, TConvergeMethod::GaussNewton, 200, stop).end,
            TConvergenceEnd::Failed);
        ASSERT_LT(free.Parameters()[2].value, 0);

        TNonlinearLeastSquaresCurveFitter fitter;
        Prepare(fitter, decay, options);
        int observed = 0;
        const TConvergenceResult run
            = Converge(fitter, TConvergeMethod::GaussNewton, 200, stop, WithinLimits(observed));
        // The 30 % fit creeps towards its solution for thousands of steps here, with the
        // baseline held at 0 as well: it ends at its limit of steps.
        if (options.Percentile == 30)
            ASSERT_EQ(run.end, TConvergenceEnd::StepLimit) << EndOf(run);
        else
            ASSERT_EQ(run.end, TConvergenceEnd::Converged) << EndOf(run);
        EXPECT_EQ(observed, run.steps);
        EXPECT_EQ(fitter.Parameters()[2].value, 0);
        EXPECT_EQ(fitter.LastStep()->onLimit[2], -1);
        EXPECT_TRUE(fitter.LastStep()->kept[2]);
        EXPECT_GT(fitter.Parameters()[0].error, 0);
    }
}

// Limits that the fit never reaches change nothing: the golden cases' steps and NIST problems
// converged by both methods give the same values, errors, p, steps and report bytes with
// limits far outside every value of their paths as without limits.
TEST(ParameterLimitsTest, LimitsNeverReachedChangeNothing)
{
    const auto withFarLimits = [](TNonlinearLeastSquaresCurveFitter &fitter) {
        TParameterTable table = fitter.Parameters();
        for (TParameter &parameter : table) {
            parameter.lower = -1e300;
            parameter.upper = 1e300;
        }
        fitter.SetParameters(table);
    };
    const auto expectSame = [](const TNonlinearLeastSquaresCurveFitter &plain,
                                const TNonlinearLeastSquaresCurveFitter &limited) {
        EXPECT_EQ(plain.Iterations(), limited.Iterations());
        for (std::size_t i = 0; i < plain.Parameters().size(); ++i) {
            EXPECT_EQ(plain.Parameters()[i].value, limited.Parameters()[i].value);
            EXPECT_EQ(plain.Parameters()[i].error, limited.Parameters()[i].error);
            EXPECT_EQ(std::isnan(plain.Parameters()[i].p), std::isnan(limited.Parameters()[i].p));
            if (!std::isnan(plain.Parameters()[i].p)) {
                EXPECT_EQ(plain.Parameters()[i].p, limited.Parameters()[i].p);
            }
        }
        ASSERT_EQ(plain.Report().Count(), limited.Report().Count());
        for (int i = 0; i < plain.Report().Count(); ++i)
            ASSERT_EQ(std::string(plain.Report()[i]), std::string(limited.Report()[i])) << i;
    };
    for (const golden::GoldenCase &c : golden::LoadCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.error.empty()) << c.error;
        TNonlinearLeastSquaresCurveFitter plain, limited;
        for (TNonlinearLeastSquaresCurveFitter *fitter : { &plain, &limited }) {
            fitter->SetThreadCount(1);
            fitter->Data().LoadFromFile(golden::kReportDir + c.name + ".data");
            fitter->SelectFormula(c.formula);
            if (fitter == &limited)
                withFarLimits(limited);
            golden::StepCase(*fitter, c);
        }
        expectSame(plain, limited);
    }
    for (const char *name : { "Misra1a", "MGH09", "Lanczos3", "Rat43" }) {
        const nist::TData data = nist::Read(name);
        const nist::TModelText &model = *std::find_if(std::begin(nist::kModels),
            std::end(nist::kModels), [&](const nist::TModelText &m) { return std::string(m.file) == name; });
        for (const TConvergeMethod method :
            { TConvergeMethod::LevenbergMarquardt, TConvergeMethod::GaussNewton }) {
            SCOPED_TRACE(std::string(name) + (method == TConvergeMethod::GaussNewton ? " gn" : " lm"));
            TNonlinearLeastSquaresCurveFitter plain, limited;
            TConvergenceResult runs[2];
            int k = 0;
            for (TNonlinearLeastSquaresCurveFitter *fitter : { &plain, &limited }) {
                TLimitCase c { name, "", model.text, {}, {}, data.start2, {}, {} };
                c.data = nullptr;
                fitter->SetThreadCount(1);
                LoadData(*fitter, std::string("nist:") + name);
                fitter->SelectFormula(fitter->AddFormula(CompileFormula(model.text)));
                fitter->SetValues(std::span<const double>(
                    data.start2.data(), static_cast<std::size_t>(fitter->ParameterCount())));
                fitter->SetOptions({}, 1.0);
                if (fitter == &limited)
                    withFarLimits(limited);
                const std::atomic<bool> stop = false;
                runs[k++] = Converge(*fitter, method, DefaultMaxSteps(method), stop);
            }
            EXPECT_EQ(runs[0].end, runs[1].end);
            EXPECT_EQ(runs[0].steps, runs[1].steps);
            expectSame(plain, limited);
        }
    }
}

// The fitter refuses a table whose limits are not sound, naming the parameter by the
// formula's name, and keeps its table.
TEST(ParameterLimitsTest, SetParametersRefusesUnsoundLimits)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SelectFormula(fitter.AddFormula(CompileFormula("a*exp(-rate*x)+c")));
    const TParameterTable before = fitter.Parameters();
    struct TBad
    {
        int parameter;
        double lower, upper;
        const char *text;
    };
    const TBad bad[] = {
        { 1, 5, 1, "Parameter c: the lower limit 5 is above the upper limit 1." },
        { 2, std::nan(""), 1, "Parameter rate: the lower limit is not a number." },
        { 0, 0, std::nan(""), "Parameter a: the upper limit is not a number." },
    };
    for (const TBad &b : bad) {
        TParameterTable table = before;
        table[static_cast<std::size_t>(b.parameter)].lower = b.lower;
        table[static_cast<std::size_t>(b.parameter)].upper = b.upper;
        try {
            fitter.SetParameters(table);
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const ENlscfException &e) {
            EXPECT_STREQ(e.what(), b.text);
        }
        ASSERT_EQ(fitter.Parameters().size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(fitter.Parameters()[i].lower, -kInf);
            EXPECT_EQ(fitter.Parameters()[i].upper, kInf);
        }
    }
    // Equal limits fix a parameter; infinite ones are none.
    TParameterTable table = before;
    table[0].lower = table[0].upper = 2;
    table[1].lower = -kInf;
    fitter.SetParameters(table);
    EXPECT_EQ(fitter.Parameters()[0].upper, 2);
}

class ParameterLimitsFileTest : public TempDirTest
{
};

// A start outside its limits starts on the nearest one, and the run's ending says so; a single
// step that would pass a limit stops on it and says so; a step from a limit the fit pulls
// inward leaves it.
TEST(ParameterLimitsTest, StartsAndStepsStopAtTheLimitsAndSaySo)
{
    const TLimitCase &decay = *std::find_if(std::begin(kCases), std::end(kCases),
        [](const TLimitCase &c) { return std::string(c.name) == "Decay"; });
    {
        TNonlinearLeastSquaresCurveFitter fitter;
        Prepare(fitter, decay);
        TParameterTable table = fitter.Parameters();
        table[2].value = -1;
        fitter.SetParameters(table);
        const std::atomic<bool> stop = false;
        const TConvergenceResult run
            = Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, stop);
        EXPECT_EQ(run.notice, "The start of c, -1, was below its lower limit 0; the fit starts at 0.");
        EXPECT_EQ(ConvergenceEndText(run),
            "Converged after " + std::to_string(run.steps)
                + " steps. The start of c, -1, was below its lower limit 0; the fit starts at 0.");
    }
    {
        // From c = 0.5 the free step takes the baseline below 0: it stops on 0, marked.
        TNonlinearLeastSquaresCurveFitter fitter;
        Prepare(fitter, decay);
        TParameterTable table = fitter.Parameters();
        table[0].value = 4.8;
        table[1].value = 0.45;
        table[2].value = 0.5;
        fitter.SetParameters(table);
        fitter.Iterate();
        EXPECT_EQ(fitter.Parameters()[2].value, 0);
        EXPECT_TRUE(fitter.LastStep()->stopped[2]);
        EXPECT_FALSE(fitter.LastStep()->kept[2]);
        EXPECT_GT(fitter.Parameters()[2].error, 0);
        EXPECT_EQ(fitter.LimitNotice(), "The step stopped c at its lower limit 0.");
        // The next step keeps it there: the fit pulls it below.
        fitter.Iterate();
        EXPECT_EQ(fitter.Parameters()[2].value, 0);
        EXPECT_TRUE(fitter.LastStep()->kept[2]);
        EXPECT_EQ(fitter.Parameters()[2].error, 0);
        EXPECT_EQ(fitter.LimitNotice(), "");
    }
    {
        // On an upper limit of c that the fit pulls down from, the step leaves it.
        TNonlinearLeastSquaresCurveFitter fitter;
        Prepare(fitter, decay);
        TParameterTable table = fitter.Parameters();
        table[2].lower = -kInf;
        table[2].upper = table[2].value = 0.5;
        fitter.SetParameters(table);
        fitter.Iterate();
        EXPECT_LT(fitter.Parameters()[2].value, 0.5);
        EXPECT_FALSE(fitter.LastStep()->kept[2]);
    }
}

// A typed formula whose names are not a, b, c... in order heads its parameter file with them
// even without limits; the file reads back every digit, by today's readers too, and a catalogue
// formula or one named a, b, c keeps its bytes.
TEST_F(ParameterLimitsFileTest, TypedNamesHeadTheParameterFile)
{
    struct TCase
    {
        const char *formula; // empty: the catalogue's first
        const char *namesLine; // empty: none
    };
    const TCase cases[] = {
        { "Vm*x/(K+x)", "# parameters: K Vm" },
        { "a*exp(-b*x)", "" },
        { "", "" },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.formula);
        TNonlinearLeastSquaresCurveFitter fitter;
        fitter.SelectFormula(*c.formula ? fitter.AddFormula(CompileFormula(c.formula)) : 0);
        const int count = fitter.ParameterCount();
        std::vector<double> values;
        for (int i = 0; i < count; ++i)
            values.push_back(i % 2 == 0 ? 1.0 / 3 : -2e-300);
        fitter.SetValues(values);
        std::vector<std::string> expected;
        if (*c.namesLine)
            expected.push_back(c.namesLine);
        for (const double value : values)
            expected.push_back(FormatShortest(value) + " 0 0");
        const TStringList lines = fitter.ParameterLines();
        ASSERT_EQ(lines.Count(), static_cast<int>(expected.size()));
        for (int i = 0; i < lines.Count(); ++i)
            EXPECT_EQ(std::string(lines[i]), expected[static_cast<std::size_t>(i)]);

        const std::string saved = Dir() + "/named.txt";
        fitter.SaveParameters(saved);
        EXPECT_EQ(ReadParameterFile(saved, count), values);
        TArray table(1);
        table.LoadFromFile(saved);
        ASSERT_EQ(table.Count(), count);
        EXPECT_EQ(table.GetValue(count - 1, 0), values.back());
        TNonlinearLeastSquaresCurveFitter loaded;
        loaded.SelectFormula(*c.formula ? loaded.AddFormula(CompileFormula(c.formula)) : 0);
        loaded.LoadParameters(saved);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(loaded.Parameters()[static_cast<std::size_t>(i)].value, values[i]);
            EXPECT_EQ(loaded.Parameters()[static_cast<std::size_t>(i)].lower, -kInf);
        }
    }
}

// The parameter file carries the names and limits in comment lines that an old reader skips,
// and gives every digit back; an old file reads with the table's limits kept; the step history
// keeps the limits.
TEST_F(ParameterLimitsFileTest, ParameterFileKeepsTheLimits)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SelectFormula(fitter.AddFormula(CompileFormula("a*exp(-rate*x)+c")));
    TParameterTable table = fitter.Parameters();
    table[0] = { .value = 0.1, .error = 0, .p = 0, .held = false, .lower = -kInf, .upper = kInf };
    table[1] = { .value = 1.0 / 3, .error = 0, .p = 0, .held = false, .lower = 0, .upper = 2.0 / 3 };
    table[2] = { .value = -2e-300, .error = 0, .p = 0, .held = false, .lower = -1e-299, .upper = kInf };
    fitter.SetParameters(table);
    const std::vector<std::string> expected = { "# parameters: a c rate",
        "# lower: -inf -1E-299 0", "# upper: inf inf 0.6666666666666666", "0.1 0 0",
        "-2E-300 0 0", "0.3333333333333333 0 0" };
    // The formula's parameters in their natural order: a, c, rate.
    std::swap(table[1], table[2]);
    fitter.SetParameters(table);
    const TStringList lines = fitter.ParameterLines();
    ASSERT_EQ(lines.Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < lines.Count(); ++i)
        EXPECT_EQ(std::string(lines[i]), expected[static_cast<std::size_t>(i)]);

    const std::string saved = Dir() + "/p.txt";
    fitter.SaveParameters(saved);
    // Today's reader of values reads it as three columns.
    EXPECT_EQ(ReadParameterFile(saved, 3), (std::vector<double> { 0.1, -2e-300, 1.0 / 3 }));
    TNonlinearLeastSquaresCurveFitter loaded;
    loaded.SelectFormula(loaded.AddFormula(CompileFormula("a*exp(-rate*x)+c")));
    loaded.LoadParameters(saved);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.Parameters()[i].value, table[i].value);
        EXPECT_EQ(loaded.Parameters()[i].lower, table[i].lower);
        EXPECT_EQ(loaded.Parameters()[i].upper, table[i].upper);
    }
    // A file without limits keeps the table's.
    {
        std::ofstream old(Dir() + "/old.txt", std::ios::binary);
        old << "1 0 0\r\n2 0 0\r\n3 0 0\r\n";
    }
    loaded.LoadParameters(Dir() + "/old.txt");
    EXPECT_EQ(loaded.Parameters()[1].value, 2);
    EXPECT_EQ(loaded.Parameters()[2].upper, 2.0 / 3);
    // Limits' lines of another count, not numbers, or one without the other are refused.
    for (const char *text : { "# lower: 0 0\n# upper: 1 1\n1 0 0\n2 0 0\n3 0 0\n",
             "# lower: 0 x 0\n# upper: 1 1 1\n1 0 0\n2 0 0\n3 0 0\n",
             "# lower: 0 0 0\n1 0 0\n2 0 0\n3 0 0\n" }) {
        {
            std::ofstream bad(Dir() + "/bad.txt", std::ios::binary);
            bad << text;
        }
        EXPECT_THROW(loaded.LoadParameters(Dir() + "/bad.txt"), ENlscfBadFileFormat) << text;
        EXPECT_EQ(loaded.Parameters()[1].value, 2);
    }
    // Limits above one another in a file are refused as the table would be.
    {
        std::ofstream bad(Dir() + "/bad.txt", std::ios::binary);
        bad << "# lower: 0 5 0\n# upper: 1 1 1\n1 0 0\n2 0 0\n3 0 0\n";
    }
    EXPECT_THROW(loaded.LoadParameters(Dir() + "/bad.txt"), ENlscfException);
    EXPECT_EQ(loaded.Parameters()[1].lower, -1e-299);

    // A step back gives the limits of the table before.
    const TFitState before = loaded.State();
    TParameterTable changed = loaded.Parameters();
    changed[0].lower = -5;
    loaded.SetParameters(changed);
    loaded.Restore(before);
    EXPECT_EQ(loaded.Parameters()[0].lower, -kInf);
}

// The results file gives each parameter's limits and whether it ended on one.
TEST(ParameterLimitsTest, ResultsFileGivesLimits)
{
    const TLimitCase &decay = *std::find_if(std::begin(kCases), std::end(kCases),
        [](const TLimitCase &c) { return std::string(c.name) == "Decay"; });
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, decay);
    const std::atomic<bool> stop = false;
    Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, stop);
    const TFitResults results = FitResults(fitter);
    EXPECT_EQ(results.parameters[2].limit, -1);
    EXPECT_FALSE(results.parameters[2].held);
    EXPECT_EQ(results.parameters[2].error, 0);
    EXPECT_TRUE(std::isnan(results.parameters[2].p));
    EXPECT_EQ(results.statistics.freeParameters, 2);
    const std::string json = ResultsJson(results, {});
    EXPECT_NE(json.find("\"version\": 2"), std::string::npos);
    EXPECT_NE(json.find("\"held\": false, \"lower\": null, \"upper\": null, \"limit\": null, "),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"held\": false, \"lower\": 0, \"upper\": null, \"limit\": \"lower\", "),
        std::string::npos)
        << json;
}

} // namespace
