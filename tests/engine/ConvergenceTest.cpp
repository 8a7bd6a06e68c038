// SPDX-License-Identifier: GPL-3.0-or-later
// Steps until converged: the rule of convergence, how a run ends, and that a run is exactly as
// many single steps.
#include "Convergence.h"
#include "MemoryStringGrid.h"
#include "NumberText.h"
#include "TypedFormula.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A fitter with formula `formula`, the points and the first guesses, options set.
void Prepare(TNonlinearLeastSquaresCurveFitter &fitter, int formula,
    const std::vector<std::vector<double>> &points, const std::vector<double> &guesses,
    double relax = 1.0)
{
    TMemoryStringGrid data(
        static_cast<int>(points.front().size()) + 1, static_cast<int>(points.size()) + 1);
    for (std::size_t r = 0; r < points.size(); ++r)
        for (std::size_t c = 0; c < points[r].size(); ++c)
            data.SetCell(
                static_cast<int>(c) + 1, static_cast<int>(r) + 1, std::to_string(points[r][c]));
    fitter.Data().LoadFromGrid(data);
    fitter.SelectFormula(formula);
    fitter.SetValues(guesses);
    TFitOptions options;
    options.Percentile = 50;
    fitter.SetOptions(options, relax);
}

// An exponential decay from 3 + 1 towards 1, with a little scatter, and guesses away from it.
void PrepareDecay(TNonlinearLeastSquaresCurveFitter &fitter, double relax = 1.0)
{
    std::vector<std::vector<double>> points;
    for (int i = 0; i < 20; ++i) {
        const double x = 0.5 * i;
        points.push_back({ x, 3.0 * std::exp(-0.4 * x) + 1.0 + 0.01 * ((i * 7) % 5 - 2) });
    }
    Prepare(fitter, 0, points, { 3.5, 0.6, 1.5 }, relax);
}

std::vector<std::string> Lines(const TStringList &list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.emplace_back(list[i]);
    return lines;
}

std::string ErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    }
}

// The straight line through (1, 1), (2, 3), (3, 5) from a = b = 0: the first step lands on
// the line, the second moves nothing but reports the RMS error of the line (0 against the
// first step's 5.9), the third confirms that nothing changes any more.
TEST(ConvergeTest, StraightLineConvergesOnceNothingChanges)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, 1, { { 1, 1 }, { 2, 3 }, { 3, 5 } }, { 0, 0 });
    const std::atomic<bool> stop = false;
    const TConvergenceResult result = Converge(fitter, kDefaultMaxSteps, stop);
    EXPECT_EQ(result.end, TConvergenceEnd::Converged);
    EXPECT_EQ(ConvergenceEndText(result), "Converged after 3 steps");
    EXPECT_EQ(fitter.Iterations(), 3);
    EXPECT_EQ(fitter.Parameters()[0].value, 2.0);
    EXPECT_EQ(fitter.Parameters()[1].value, -1.0);
}

// A run is its steps: the same report, table and RMS error as that many calls of Iterate, on
// a decay that needs several steps.
TEST(ConvergeTest, EqualsAsManySingleSteps)
{
    TNonlinearLeastSquaresCurveFitter converged, stepped;
    PrepareDecay(converged);
    PrepareDecay(stepped);
    const std::atomic<bool> stop = false;
    const TConvergenceResult result = Converge(converged, kDefaultMaxSteps, stop);
    ASSERT_EQ(result.end, TConvergenceEnd::Converged);
    EXPECT_GT(result.steps, 3);
    EXPECT_EQ(
        ConvergenceEndText(result), "Converged after " + std::to_string(result.steps) + " steps");
    for (int k = 0; k < result.steps; ++k)
        stepped.Iterate();
    EXPECT_EQ(Lines(converged.Report()), Lines(stepped.Report()));
    EXPECT_EQ(converged.RMSError(), stepped.RMSError());
    EXPECT_EQ(converged.Iterations(), stepped.Iterations());
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(converged.Parameters()[r].value, stepped.Parameters()[r].value);
        EXPECT_EQ(converged.Parameters()[r].error, stepped.Parameters()[r].error);
        EXPECT_EQ(converged.Parameters()[r].p, stepped.Parameters()[r].p);
    }
}

// The decay through four points moves out of range at its third step: the run ends with that
// step's error and the state of the second.
TEST(ConvergeTest, FailedStepLeavesLastGoodState)
{
    TNonlinearLeastSquaresCurveFitter converged, stepped;
    const std::vector<std::vector<double>> points { { 1, 1 }, { 2, 3 }, { 3, 5 }, { 4, 6 } };
    Prepare(converged, 0, points, { 1, 1, 0 });
    Prepare(stepped, 0, points, { 1, 1, 0 });
    const std::atomic<bool> stop = false;
    const TConvergenceResult result = Converge(converged, kDefaultMaxSteps, stop);
    EXPECT_EQ(result.end, TConvergenceEnd::Failed);
    EXPECT_EQ(result.steps, 2);
    EXPECT_EQ(ErrorText(result.error), "Calculation error at data row 1");
    EXPECT_EQ(ConvergenceEndText(result), "Stopped after 2 steps: the next step failed");
    stepped.Iterate();
    stepped.Iterate();
    EXPECT_EQ(Lines(converged.Report()), Lines(stepped.Report()));
    EXPECT_EQ(converged.Iterations(), 2);
    // The third single step fails with the same message.
    EXPECT_EQ(ErrorText([&] {
        try {
            stepped.Iterate();
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }()),
        ErrorText(result.error));
}

// The limit and the stop request: a tenth of each correction converges far too slowly for
// either to be reached by convergence first.
TEST(ConvergeTest, EndsAtLimitOrStopRequest)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    PrepareDecay(fitter, 0.1);
    std::atomic<bool> stop = false;
    TConvergenceResult result = Converge(fitter, 5, stop);
    EXPECT_EQ(result.end, TConvergenceEnd::StepLimit);
    EXPECT_EQ(ConvergenceEndText(result), "Stopped after 5 steps: not converged");
    EXPECT_EQ(fitter.Iterations(), 5);

    // Set by the observer after the second step, as a window's button would between steps.
    std::vector<int> seen;
    result = Converge(fitter, kDefaultMaxSteps, stop, [&](const TRunProgress &progress) {
        seen.push_back(progress.step);
        EXPECT_EQ(progress.iterations, 5 + progress.step);
        EXPECT_EQ(fitter.Iterations(), 5 + progress.step);
        if (progress.step == 2)
            stop = true;
    });
    EXPECT_EQ(result.end, TConvergenceEnd::Stopped);
    EXPECT_EQ(ConvergenceEndText(result), "Stopped by the user after 2 steps");
    EXPECT_EQ(seen, (std::vector<int> { 1, 2 }));

    // A request made before the run stops it before its first step.
    result = Converge(fitter, kDefaultMaxSteps, stop);
    EXPECT_EQ(ConvergenceEndText(result), "Stopped by the user after 0 steps");
    EXPECT_EQ(fitter.Iterations(), 7);
}

// The rule itself, one parameter and the RMS error moved by amounts on both sides of the
// tolerances.
TEST(ConvergeTest, RuleOfConvergence)
{
    const struct
    {
        const char *name;
        double value, newValue, rms, newRms;
        bool hasRMS;
        bool converged;
    } cases[] = {
        { "unchanged", 2.5, 2.5, 0.5, 0.5, true, true },
        { "value_within", 1e6, 1e6 + 1e-5, 0.5, 0.5, true, true },
        { "value_beyond", 1e6, 1e6 + 2e-4, 0.5, 0.5, true, false },
        { "negative_value_within", -4, -4 + 3e-10, 0.5, 0.5, true, true },
        { "zero_within", 0, 1e-301, 0.5, 0.5, true, true },
        { "zero_beyond", 0, 1e-299, 0.5, 0.5, true, false },
        { "rms_within", 2.5, 2.5, 1.0, 1.0 + 5e-13, true, true },
        { "rms_beyond", 2.5, 2.5, 1.0, 1.0 + 5e-12, true, false },
        { "rms_from_zero", 2.5, 2.5, 0.0, 1e-20, true, false },
        { "first_step_of_series", 2.5, 2.5, 0.5, 0.5, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TFitSnapshot before, after;
        before.parameters = after.parameters = ZeroParameters(2);
        before.parameters[0].value = after.parameters[0].value = 7;
        before.parameters[1].value = c.value;
        after.parameters[1].value = c.newValue;
        before.rms = c.rms;
        after.rms = c.newRms;
        before.hasRMS = c.hasRMS;
        after.hasRMS = true;
        EXPECT_EQ(HasConverged(before, after), c.converged);
    }
}

} // namespace

namespace {

// A copy of the fitter's state as it can be compared: parameters, report, count of steps.
std::vector<std::string> Shown(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    std::vector<std::string> shown = Lines(fitter.Report());
    for (const std::string &line : Lines(fitter.ParameterLines()))
        shown.push_back(line);
    shown.push_back(std::to_string(fitter.Iterations()));
    return shown;
}

} // namespace

// Levenberg-Marquardt: the run ends with one ordinary step at the values it reached, counted
// among its steps; from b at twice its value, where the first Gauss-Newton step fails, it
// reaches the Gauss-Newton steps' solution. A least-abs fit keeps Gauss-Newton steps, to the
// byte, within their own limit of steps. A stop request before the run leaves the one ordinary
// step; a failure at the start leaves the fitter as it was.
// The window's list and --method name a method by its row and by its key: each row is found by
// its key, its number gives back the same row and its default limit, and a list without a pick
// (row -1) or a key of no method gives the first method or none.
TEST(ConvergeTest, MethodsAreFoundByRowAndKey)
{
    const std::span<const TFitMethod> methods = FitMethods();
    ASSERT_GE(methods.size(), 2U);
    for (int row = 0; row < static_cast<int>(methods.size()); ++row) {
        SCOPED_TRACE(methods[row].Label);
        const std::optional<TConvergeMethod> found = FindFitMethod(methods[row].Key);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, FitMethodAt(row));
        EXPECT_EQ(&FitMethodOf(*found), &methods[row]);
        EXPECT_EQ(DefaultMaxSteps(*found), methods[row].DefaultSteps);
    }
    EXPECT_EQ(FitMethodOf(TConvergeMethod::LevenbergMarquardt).DefaultSteps, kDefaultMaxLMSteps);
    EXPECT_EQ(FitMethodOf(TConvergeMethod::GaussNewton).DefaultSteps, kDefaultMaxSteps);
    EXPECT_EQ(FitMethodAt(-1), TConvergeMethod::LevenbergMarquardt);
    EXPECT_EQ(FitMethodAt(static_cast<int>(methods.size())), TConvergeMethod::LevenbergMarquardt);
    EXPECT_FALSE(FindFitMethod("nm").has_value());
    EXPECT_FALSE(FindFitMethod("").has_value());
    EXPECT_EQ(FitMethodKeys(), "lm or gn");
}

TEST(ConvergeTest, LevenbergMarquardtRuns)
{
    const std::atomic<bool> go = false;
    TNonlinearLeastSquaresCurveFitter gaussNewton;
    PrepareDecay(gaussNewton);
    ASSERT_EQ(Converge(gaussNewton, TConvergeMethod::GaussNewton, kDefaultMaxSteps, go).end,
        TConvergenceEnd::Converged);

    TNonlinearLeastSquaresCurveFitter far;
    std::vector<std::vector<double>> points;
    for (int i = 0; i < 20; ++i) {
        const double x = 0.5 * i;
        points.push_back({ x, 3.0 * std::exp(-0.4 * x) + 1.0 + 0.01 * ((i * 7) % 5 - 2) });
    }
    Prepare(far, 0, points, { 3.5, 1.2, 1.5 });
    TNonlinearLeastSquaresCurveFitter copy = far;
    EXPECT_EQ(Converge(copy, TConvergeMethod::GaussNewton, kDefaultMaxSteps, go).end,
        TConvergenceEnd::Failed);
    std::vector<int> seen;
    const TConvergenceResult run = Converge(far, TConvergeMethod::LevenbergMarquardt,
        kDefaultMaxLMSteps, go, [&](const TRunProgress &progress) {
            seen.push_back(progress.step);
            EXPECT_FALSE(progress.hasErrors);
            EXPECT_EQ(far.Iterations(), 0); // the fitter waits for the run's end
        });
    EXPECT_EQ(run.end, TConvergenceEnd::Converged);
    EXPECT_EQ(far.Iterations(), run.steps);
    EXPECT_EQ(static_cast<int>(seen.size()), run.steps - 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(far.Parameters()[i].value, gaussNewton.Parameters()[i].value,
            1e-8 * std::fabs(gaussNewton.Parameters()[i].value));
    // The report's point lines show the band of the values reached, as after Gauss-Newton
    // steps: their standard errors (SEest, the fifth field) agree to the last digit but one.
    const std::vector<std::string> lines = Lines(far.Report());
    const std::vector<std::string> reference = Lines(gaussNewton.Report());
    ASSERT_EQ(lines.size(), reference.size());
    const auto seEst = [](const std::string &line) {
        std::istringstream fields(line);
        std::string field;
        for (int k = 0; k < 5; ++k)
            fields >> field;
        return ParseFloatText(field).value_or(0);
    };
    for (std::size_t i = 2; i < 22; ++i) {
        EXPECT_GT(seEst(lines[i]), 0);
        EXPECT_NEAR(seEst(lines[i]), seEst(reference[i]), 1e-4 * seEst(reference[i]));
    }

    TNonlinearLeastSquaresCurveFitter leastAbs, leastAbsGN;
    for (TNonlinearLeastSquaresCurveFitter *fitter : { &leastAbs, &leastAbsGN }) {
        PrepareDecay(*fitter);
        TFitOptions options = fitter->Options();
        options.LeastAbs = true;
        fitter->SetOptions(options, 1.0);
    }
    const TConvergeMethod method
        = MethodOfRun(TConvergeMethod::LevenbergMarquardt, leastAbs.Options());
    EXPECT_EQ(method, TConvergeMethod::GaussNewton);
    const TConvergenceResult abs
        = Converge(leastAbs, TConvergeMethod::LevenbergMarquardt, DefaultMaxSteps(method), go);
    const TConvergenceResult absGN
        = Converge(leastAbsGN, TConvergeMethod::GaussNewton, kDefaultMaxSteps, go);
    EXPECT_EQ(ConvergenceEndText(abs), ConvergenceEndText(absGN));
    EXPECT_EQ(Shown(leastAbs), Shown(leastAbsGN));

    const std::atomic<bool> stop = true;
    TNonlinearLeastSquaresCurveFitter stopped;
    PrepareDecay(stopped);
    EXPECT_EQ(ConvergenceEndText(
                  Converge(stopped, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, stop)),
        "Stopped by the user after 1 step");
    EXPECT_EQ(stopped.Iterations(), 1);

    TNonlinearLeastSquaresCurveFitter failing;
    Prepare(failing, 0, { { 1, 1 }, { 2, 3 }, { 3, 5 }, { 4, 6 } }, { 1, 1, 0 });
    failing.Iterate();
    const std::vector<std::string> before = Shown(failing);
    failing.SetOptions(failing.Options(), 1.0); // a new series: the values stay
    TParVector values = failing.Values();
    values[1] = -1000; // exp(1000 x) overflows at every point
    failing.TakeRunValues(values, 0, 0);
    const std::vector<std::string> atStart = Shown(failing);
    const TConvergenceResult failed
        = Converge(failing, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, go);
    EXPECT_EQ(failed.end, TConvergenceEnd::Failed);
    EXPECT_EQ(ErrorText(failed.error), "Calculation error at data row 1");
    EXPECT_EQ(Shown(failing), atStart);
    EXPECT_NE(before, atStart);
}

// A slow decay that a exp(-b x) + c fits best as a straight line: from a = b = 1, c = 0 the
// Levenberg-Marquardt steps drive a and c apart without bound and b to 0, and after 999 steps
// (the step limit) the ordinary step at the values reached fails. The fitter is as before the
// run, but the end tells the steps, how they ended and the values they reached; a run allowed
// fewer steps ends at its limit as ever.
TEST(ConvergeTest, RunWhoseLastStepFailsTellsItsSteps)
{
    const char *y[20] = { "2.428558488", "2.346387664", "2.256012443", "2.177456937",
        "2.088006776", "2.009812886", "1.928434133", "1.888001454", "1.81737098", "1.756053262",
        "1.684385091", "1.624894238", "1.585217284", "1.529748794", "1.483090848",
        "1.444101937", "1.395186876", "1.365099835", "1.331955311", "1.289519532" };
    TMemoryStringGrid data(3, 21);
    for (int r = 0; r < 20; ++r) {
        data.SetCell(1, r + 1, FormatShortest(0.25 * r));
        data.SetCell(2, r + 1, y[r]);
    }
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, 0, { { 0, 1 } }, { 1, 1, 0 });
    fitter.Data().LoadFromGrid(data);
    fitter.SelectFormula(fitter.AddFormula(CompileFormula("a * exp(-b * x) + c")));
    const double start[] = { 1, 1, 0 };
    fitter.SetValues(start);
    const std::vector<std::string> before = Shown(fitter);
    const std::atomic<bool> go = false;
    TNonlinearLeastSquaresCurveFitter shorter = fitter;
    EXPECT_EQ(ConvergenceEndText(Converge(shorter, TConvergeMethod::LevenbergMarquardt, 500, go)),
        "Stopped after 500 steps: not converged");

    const TConvergenceResult run
        = Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, go);
    EXPECT_EQ(run.end, TConvergenceEnd::Failed);
    EXPECT_EQ(run.steps, 0);
    EXPECT_EQ(run.searchSteps, 999);
    EXPECT_EQ(run.searchEnd, TConvergenceEnd::StepLimit);
    EXPECT_EQ(Shown(fitter), before);
    EXPECT_EQ(fitter.Iterations(), 0);
    const std::string text = ConvergenceEndText(run);
    const std::string told = "Stopped after 999 steps: not converged; the step at the values "
                             "reached failed, and the fit is as before the run. The steps reached a = -";
    EXPECT_EQ(text.substr(0, told.size()), told) << text;
    EXPECT_NE(text.find(", b = -"), std::string::npos) << text;
}

namespace {

// The value of the parameter `name` after a run.
double ValueOf(const TNonlinearLeastSquaresCurveFitter &fitter, const std::string &name)
{
    const std::vector<std::string> names = fitter.ParameterNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return fitter.Parameters()[static_cast<int>(i)].value;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

} // namespace

// Three Gaussian peaks on a straight background, 11 parameters, typed and fitted with the
// defaults from a start near each peak: the solution, its standard errors and RMS error are
// those an independent solver found (tests/reference/gaussians_reference.py), and the report
// holds every parameter and every pair of covariance terms, the parameter file every parameter
// after their names.
TEST(ConvergeTest, ElevenParametersReachAnIndependentSolution)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.Data().LoadFromFile(std::string(KURVALO_TEST_DATA_DIR) + "/gaussians.txt");
    fitter.SelectFormula(fitter.AddFormula(CompileFormula(
        "a0 + a1*x + h1*exp(-((x-c1)/w1)^2) + h2*exp(-((x-c2)/w2)^2) + h3*exp(-((x-c3)/w3)^2)")));
    ASSERT_EQ(fitter.ParameterCount(), 11);
    // The reference's order: a0 a1 h1 c1 w1 h2 c2 w2 h3 c3 w3.
    const char *names[] = { "a0", "a1", "h1", "c1", "w1", "h2", "c2", "w2", "h3", "c3", "w3" };
    const double start[] = { 1.0, 0.0, 9.0, 8.5, 2.0, 5.0, 19.5, 2.5, 7.0, 28.5, 2.0 };
    const double values[] = { 2.035641751896668, 0.04896768214027747, 9.99608689154152,
        9.000904888180425, 2.4979107668379013, 5.976638586467672, 19.9958020832907,
        2.978235630105662, 8.016478652277252, 29.010270689926372, 1.7983348109240094 };
    const double errors[] = { 0.03103734528299783, 0.001102434331704579, 0.04825519427685574,
        0.009267602589928993, 0.015354938707331893, 0.04359730496288854, 0.016971013951818374,
        0.026511112655096505, 0.055013941842871464, 0.009774919953329622, 0.014888323030689463 };
    const std::vector<std::string> order = fitter.ParameterNames();
    std::vector<double> guesses(11);
    for (int r = 0; r < 11; ++r) {
        const auto at = std::find(std::begin(names), std::end(names), order[r]) - std::begin(names);
        ASSERT_LT(at, 11) << order[r];
        guesses[static_cast<std::size_t>(r)] = start[at];
    }
    fitter.SetValues(guesses);
    fitter.SetOptions(TFitOptions {}, 1.0);
    const std::atomic<bool> go = false;
    const TConvergenceResult run
        = Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, go);
    ASSERT_EQ(run.end, TConvergenceEnd::Converged) << ConvergenceEndText(run);
    for (int k = 0; k < 11; ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_NEAR(ValueOf(fitter, names[k]), values[k], 1e-8 * std::fabs(values[k]));
        const auto i = std::find(order.begin(), order.end(), names[k]) - order.begin();
        EXPECT_NEAR(fitter.Parameters()[static_cast<int>(i)].error, errors[k], 1e-7 * errors[k]);
    }
    EXPECT_NEAR(fitter.RMSError(), 0.13046672355216568, 1e-10);
    const std::vector<std::string> lines = Lines(fitter.Report());
    const auto has = [&](const std::string &start) {
        return std::any_of(lines.begin(), lines.end(),
            [&](const std::string &line) { return line.rfind(start, 0) == 0; });
    };
    // The lines go by the typed formula's names.
    EXPECT_TRUE(has("p10 (" + order[9] + ")") && has("p11 (" + order[10] + ")"));
    const auto pair = [&](int i, int j) {
        return "B(" + order[i] + "," + order[j] + ")=B(" + order[j] + "," + order[i] + ")=";
    };
    EXPECT_TRUE(has(pair(9, 10)) && has("B(" + order[10] + "," + order[10] + ")=")
        && has(pair(0, 10)));
    // The parameter file: the names' line of a formula named otherwise than a, b, c..., then a
    // line per parameter.
    const TStringList file = fitter.ParameterLines();
    EXPECT_EQ(file.Count(), 12);
    std::string namesLine = "# parameters:";
    for (const std::string &name : order)
        namesLine += ' ' + name;
    EXPECT_EQ(std::string(file[0]), namesLine);
}

// A formula of 32 parameters, each the height of a Gaussian bump at 1, 2, ..., 32 on points
// between them: linear in its parameters, so one step from zero finds them, to the rounding.
TEST(ConvergeTest, ThirtyTwoParametersAreOneStep)
{
    std::string text;
    for (int k = 1; k <= 32; ++k)
        text += (k > 1 ? " + " : "") + std::string("h") + std::to_string(k) + "*exp(-(x-"
            + std::to_string(k) + ")^2)";
    const auto bumps = [](double x) {
        double y = 0;
        for (int k = 1; k <= 32; ++k)
            y += (1 + 0.25 * (k % 5)) * std::exp(-(x - k) * (x - k));
        return y;
    };
    std::vector<std::vector<double>> points;
    for (int i = 0; i <= 132; ++i)
        points.push_back({ 0.25 * i, bumps(0.25 * i) });
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, 0, points, { 1, 1, 1 });
    fitter.SelectFormula(fitter.AddFormula(CompileFormula(text)));
    ASSERT_EQ(fitter.ParameterCount(), 32);
    fitter.SetParameters(ZeroParameters(32));
    fitter.Iterate();
    const std::vector<std::string> names = fitter.ParameterNames();
    for (int i = 0; i < 32; ++i) {
        const int k = std::stoi(names[i].substr(1));
        EXPECT_NEAR(fitter.Parameters()[i].value, 1 + 0.25 * (k % 5), 1e-4) << names[i];
    }
    const std::vector<std::string> lines = Lines(fitter.Report());
    // The last pair of covariance terms, by the typed formula's names.
    const std::string last = "B(" + names[30] + "," + names[31] + ")=B(" + names[31] + ","
        + names[30] + ")=";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
        [&](const std::string &line) { return line.rfind(last, 0) == 0; }));
}

// A Levenberg-Marquardt run with a parameter held and a row left out ends on the report of the
// Gauss-Newton steps' solution (exact derivatives): the same degrees of freedom (the held parameter not counted,
// the row left out not counted), and every point line's values, the standard error and the
// band's limits among them, to all but the last digits; the row left out marked alike.
TEST(ConvergeTest, LevenbergMarquardtWithHeldAndLeftOutMatchesGaussNewton)
{
    const std::atomic<bool> go = false;
    TNonlinearLeastSquaresCurveFitter runs[2];
    for (TNonlinearLeastSquaresCurveFitter &fitter : runs) {
        PrepareDecay(fitter);
        std::array<bool, kMaxParameters> held {};
        held[2] = true; // c stays at 1.5
        fitter.SetHeld(held);
        std::vector<std::uint8_t> active(20, 1);
        active[3] = 0;
        fitter.SetActiveRows(active);
        // Exact derivatives: forward differences, a thousandth of each value apart, have
        // Gauss-Newton steps settle where their own slopes vanish, not quite the minimum the
        // damped steps seek.
        TFitOptions options = fitter.Options();
        options.Derivatives = TDerivativeRule::Exact;
        fitter.SetOptions(options, 1.0);
    }
    ASSERT_EQ(Converge(runs[0], TConvergeMethod::GaussNewton, kDefaultMaxSteps, go).end,
        TConvergenceEnd::Converged);
    ASSERT_EQ(Converge(runs[1], TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, go).end,
        TConvergenceEnd::Converged);
    const std::vector<std::string> gaussNewton = Lines(runs[0].Report());
    const std::vector<std::string> levenberg = Lines(runs[1].Report());
    ASSERT_EQ(gaussNewton.size(), levenberg.size());
    for (std::size_t i = 0; i < gaussNewton.size(); ++i) {
        SCOPED_TRACE(gaussNewton[i]);
        std::istringstream a(gaussNewton[i]), b(levenberg[i]);
        std::string fa, fb;
        while (a >> fa) {
            ASSERT_TRUE(b >> fb);
            for (std::string *field : { &fa, &fb })
                if (field->size() > 1 && field->back() == ';')
                    field->pop_back();
            const std::optional<double> va = ParseFloatText(fa), vb = ParseFloatText(fb);
            if (va && vb)
                EXPECT_NEAR(*va, *vb, 1e-7 * std::fabs(*va) + 1e-12) << fb;
            else
                EXPECT_EQ(fa, fb);
        }
        EXPECT_FALSE(b >> fb);
    }
    EXPECT_NE(std::find(levenberg.begin(), levenberg.end(), gaussNewton[5]), levenberg.end());
    const auto df = std::find_if(levenberg.begin(), levenberg.end(),
        [](const std::string &line) { return line.rfind("RMS Error", 0) == 0; });
    ASSERT_NE(df, levenberg.end());
    EXPECT_EQ(df->substr(df->size() - 8), "d.f = 17") << *df;
}
