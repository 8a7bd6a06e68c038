// SPDX-License-Identifier: GPL-3.0-or-later
#include "GaussNewtonSteps.h"

#include "Fitter.h"

#include <cmath>

TFitSnapshot TakeSnapshot(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    TFitSnapshot snapshot;
    snapshot.parameters = fitter.Parameters();
    snapshot.rms = fitter.RMSError();
    snapshot.hasRMS = fitter.Iterations() > 0;
    return snapshot;
}

namespace {

// Whether `after` lies within `relative` times |before| of `before`, or within `absolute` of
// it where `before` is zero.
bool Within(double before, double after, double relative, double absolute)
{
    const double limit = before == 0 ? absolute : relative * std::fabs(before);
    return std::fabs(after - before) <= limit;
}

} // namespace

bool HasConverged(const TFitSnapshot &before, const TFitSnapshot &after)
{
    if (!before.hasRMS || !after.hasRMS || before.parameters.size() != after.parameters.size())
        return false;
    for (std::size_t i = 0; i < after.parameters.size(); ++i)
        if (!Within(before.parameters[i].value, after.parameters[i].value, kParameterTolerance,
                kZeroParameterTolerance))
            return false;
    return Within(before.rms, after.rms, kRMSTolerance, kZeroParameterTolerance);
}

TConvergenceResult RunGaussNewtonSteps(TNonlinearLeastSquaresCurveFitter &fitter, int maxSteps,
    const std::atomic<bool> &stop, const TStepObserver &observer)
{
    TConvergenceResult result;
    const TNonlinearLeastSquaresCurveFitter::TStepRun run(fitter);
    try {
        TFitSnapshot before = TakeSnapshot(fitter);
        while (true) {
            if (result.steps >= maxSteps) {
                result.end = TConvergenceEnd::StepLimit;
                return result;
            }
            if (stop.load()) {
                result.end = TConvergenceEnd::Stopped;
                return result;
            }
            fitter.Iterate();
            ++result.steps;
            TFitSnapshot after = TakeSnapshot(fitter);
            if (observer)
                observer(TRunProgress { result.steps, fitter.Iterations(), after.rms,
                    after.parameters, true });
            if (HasConverged(before, after)) {
                result.end = TConvergenceEnd::Converged;
                return result;
            }
            before = after;
        }
    } catch (...) {
        result.end = TConvergenceEnd::Failed;
        result.error = std::current_exception();
        return result;
    }
}
