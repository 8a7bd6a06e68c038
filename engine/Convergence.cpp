// SPDX-License-Identifier: GPL-3.0-or-later
#include "Convergence.h"

namespace {

// The run of `method` from the fitter's values, those outside their limits moved onto the
// nearest one first, which the result's notice tells. A run that fails before its first step
// gives the values back as they were.
TConvergenceResult RunWithinLimits(TNonlinearLeastSquaresCurveFitter &fitter,
    TFitMethodRun method, int maxSteps, const std::atomic<bool> &stop,
    const TStepObserver &observer)
{
    if (IsWithinLimits(fitter.Parameters()))
        return method(fitter, maxSteps, stop, observer);
    const TFitState before = fitter.State();
    std::string notice = fitter.MoveStartIntoLimits();
    TConvergenceResult result = method(fitter, maxSteps, stop, observer);
    if (result.end == TConvergenceEnd::Failed && result.steps == 0)
        fitter.Restore(before);
    result.notice = result.notice.empty() ? std::move(notice) : notice + ' ' + result.notice;
    return result;
}

} // namespace

TConvergenceResult Converge(TNonlinearLeastSquaresCurveFitter &fitter, int maxSteps,
    const std::atomic<bool> &stop, const TStepObserver &observer)
{
    return RunWithinLimits(fitter, RunGaussNewtonSteps, maxSteps, stop, observer);
}

TConvergeMethod MethodOfRun(TConvergeMethod chosen, const TFitOptions &options)
{
    return options.LeastAbs ? TConvergeMethod::GaussNewton : chosen;
}

int DefaultMaxSteps(TConvergeMethod method)
{
    return FitMethodOf(method).DefaultSteps;
}

TConvergenceResult Converge(TNonlinearLeastSquaresCurveFitter &fitter, TConvergeMethod method,
    int maxSteps, const std::atomic<bool> &stop, const TStepObserver &observer)
{
    return RunWithinLimits(
        fitter, FitMethodOf(MethodOfRun(method, fitter.Options())).Run, maxSteps, stop, observer);
}

namespace {

std::string EndText(const TConvergenceResult &result)
{
    const std::string steps
        = std::to_string(result.steps) + (result.steps == 1 ? " step" : " steps");
    switch (result.end) {
    case TConvergenceEnd::Converged:
        return "Converged after " + steps;
    case TConvergenceEnd::StepLimit:
        return "Stopped after " + steps + ": not converged";
    case TConvergenceEnd::Stopped:
        return "Stopped by the user after " + steps;
    case TConvergenceEnd::Failed:
        break;
    }
    if (result.searchSteps > 0) {
        TConvergenceResult search = result;
        search.end = result.searchEnd;
        search.steps = result.searchSteps;
        search.searchSteps = 0;
        return EndText(search)
            + "; the step at the values reached failed, and the fit is as before the run";
    }
    return "Stopped after " + steps + ": the next step failed";
}

} // namespace

std::string ConvergenceEndText(const TConvergenceResult &result)
{
    if (result.notice.empty())
        return EndText(result);
    return EndText(result) + ". " + result.notice;
}
