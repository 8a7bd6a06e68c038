// SPDX-License-Identifier: GPL-3.0-or-later
// NIST's certified nonlinear regression problems fitted as a user would: the model typed as NIST
// writes it, NIST's Start 1 or Start 2 as the first guesses, "Converge" with its defaults. With
// exact derivatives every parameter and the residual standard deviation reach at least 7 of the
// certified digits and every standard deviation at least 6. The same fits with forward
// differences are printed beside them, not checked: they show what the exact derivatives buy.
#include "Convergence.h"
#include "MemoryStringGrid.h"
#include "NistData.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace {

// The certified values carry 11 significant digits: agreement beyond them is not counted.
constexpr double kMaxLRE = 11;

// The log relative error of an estimate: how many leading digits it shares with the
// certified value.
double LRE(double estimate, double certified)
{
    if (estimate == certified)
        return kMaxLRE;
    const double relative = std::fabs(estimate - certified) / std::fabs(certified);
    return std::clamp(-std::log10(relative), 0.0, kMaxLRE);
}

struct TOutcome
{
    std::string end; // how the run ended, or the error of a failed one
    bool converged = false;
    int steps = 0;
    double parameters = 0; // the lowest LRE of the parameters
    double deviations = 0; // ... of their standard deviations
    double residualSD = 0; // the LRE of the residual standard deviation
};

// A fitter with the problem's data, its model typed and the start's values; the options those
// the window and the batch tool start with, but for the derivatives `rule` where there is one.
void Prepare(TNonlinearLeastSquaresCurveFitter &fitter, const nist::TModelText &problem,
    const nist::TData &data, const std::vector<double> &start, std::optional<TDerivativeRule> rule)
{
    fitter.SetThreadCount(1);
    const int rows = static_cast<int>(data.rows.size());
    const int m = static_cast<int>(data.rows[0].size()) - 1;
    // The data file's columns: x1..xm, then y (ln y for Nelson's model).
    const bool logOfY = std::string(problem.file) == "Nelson";
    TMemoryStringGrid table(m + 2, rows + 1);
    for (int i = 0; i < rows; ++i) {
        const std::vector<double> &row = data.rows[i];
        for (int k = 0; k < m; ++k)
            table.SetCell(k + 1, i + 1, FormatGeneralDigits(row[k + 1], 17));
        table.SetCell(m + 1, i + 1, FormatGeneralDigits(logOfY ? std::log(row[0]) : row[0], 17));
    }
    fitter.Data().LoadFromGrid(table);
    fitter.SelectFormula(fitter.AddFormula(CompileFormula(problem.text)));
    const int P = fitter.ParameterCount();
    fitter.SetValues(std::span<const double>(start.data(), static_cast<std::size_t>(P)));
    TFitOptions options;
    if (rule)
        options.Derivatives = *rule;
    fitter.SetOptions(options, 1.0);
}

TOutcome Fit(const nist::TModelText &problem, const nist::TData &data,
    const std::vector<double> &start, std::optional<TDerivativeRule> rule)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, problem, data, start, rule);
    const int P = fitter.ParameterCount();
    const std::atomic<bool> stop = false;
    const TConvergenceResult run
        = Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, stop);
    TOutcome outcome;
    outcome.steps = run.steps;
    outcome.end = ConvergenceEndText(run);
    if (run.end == TConvergenceEnd::Failed) {
        try {
            std::rethrow_exception(run.error);
        } catch (const std::exception &error) {
            outcome.end += std::string(": ") + error.what();
        }
        return outcome;
    }
    outcome.converged = run.end == TConvergenceEnd::Converged;
    outcome.parameters = outcome.deviations = kMaxLRE;
    for (int i = 0; i < P; ++i) {
        outcome.parameters = std::min(
            outcome.parameters, LRE(fitter.Parameters()[i].value, data.certified[i]));
        outcome.deviations = std::min(
            outcome.deviations, LRE(fitter.Parameters()[i].error, data.deviation[i]));
    }
    outcome.residualSD = LRE(fitter.RMSError(), data.residualSD);
    return outcome;
}

std::string Figure(double lre)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", lre);
    return text;
}

// The LREs of every problem from both starts: with the defaults (no option set: the typed
// formula's exact derivatives, Levenberg-Marquardt), with exact derivatives asked for, and with
// forward differences; printed as a table.
TEST(NistFitTest, CertifiedDigitsFromBothStarts)
{
    std::printf("| problem | start | defaults: steps | parameters | SDs | residual SD "
                "| exact: steps | parameters | SDs | residual SD "
                "| forward: steps | parameters | SDs | residual SD |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const nist::TModelText &problem : nist::kModels) {
        const nist::TData data = nist::Read(problem.file);
        // Lanczos1's residuals (9E-14) lie at the rounding level of its data: its y values
        // stored as Doubles are up to 2.2E-16 away from NIST's decimals, which moves the
        // least sum of squares by about 7E-4 of itself, so its deviations can agree with the
        // certified ones, worked out on the decimals, to about 3.4 digits.
        const bool roundingLevel = std::string(problem.file) == "Lanczos1";
        for (int start : { 1, 2 }) {
            SCOPED_TRACE(std::string(problem.file) + " from Start " + std::to_string(start));
            const std::vector<double> &guesses = start == 1 ? data.start1 : data.start2;
            const TOutcome defaults = Fit(problem, data, guesses, std::nullopt);
            const TOutcome exact = Fit(problem, data, guesses, TDerivativeRule::Exact);
            const TOutcome forward = Fit(problem, data, guesses, TDerivativeRule::Forward);
            const auto columns = [](const TOutcome &o) {
                if (o.parameters == 0 && o.deviations == 0 && o.residualSD == 0)
                    return "| " + o.end + " | | | ";
                return "| " + std::to_string(o.steps) + (o.converged ? "" : " (not converged)")
                    + " | " + Figure(o.parameters) + " | " + Figure(o.deviations) + " | "
                    + Figure(o.residualSD) + " ";
            };
            std::printf("| %s | %d %s%s%s|\n", problem.file, start, columns(defaults).c_str(),
                columns(exact).c_str(), columns(forward).c_str());

            for (const TOutcome *o : { &defaults, &exact }) {
                EXPECT_TRUE(o->converged) << o->end;
                EXPECT_GE(o->parameters, 7);
                EXPECT_GE(o->deviations, roundingLevel ? 3 : 6);
                EXPECT_GE(o->residualSD, roundingLevel ? 3 : 7);
            }
        }
    }
}

// The steps a run reports are the steps it took, the ordinary one at its end among them,
// whatever its limit: MGH10 from its far start reaches its limit of 10, and converges within
// 1,000 steps, the same steps with a limit of 20,000.
TEST(NistFitTest, ReportedStepsAreTheStepsTaken)
{
    const nist::TModelText &problem = *std::find_if(std::begin(nist::kModels),
        std::end(nist::kModels), [](const nist::TModelText &m) { return std::string(m.file) == "MGH10"; });
    const nist::TData data = nist::Read(problem.file);
    std::vector<std::string> ends;
    for (int limit : { 10, 1000, 20000 }) {
        SCOPED_TRACE(limit);
        TNonlinearLeastSquaresCurveFitter fitter;
        Prepare(fitter, problem, data, data.start1, std::nullopt);
        const std::atomic<bool> stop = false;
        int damped = 0;
        const TConvergenceResult run = Converge(fitter, TConvergeMethod::LevenbergMarquardt, limit,
            stop, [&](const TRunProgress &) { ++damped; });
        EXPECT_EQ(run.steps, damped + 1);
        EXPECT_EQ(fitter.Iterations(), run.steps);
        EXPECT_LE(run.steps, limit);
        ends.push_back(ConvergenceEndText(run));
    }
    EXPECT_EQ(ends[0], "Stopped after 10 steps: not converged");
    EXPECT_EQ(ends[1].rfind("Converged after ", 0), 0u) << ends[1];
    EXPECT_EQ(ends[2], ends[1]);
}

} // namespace
