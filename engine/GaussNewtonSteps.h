// SPDX-License-Identifier: GPL-3.0-or-later
// The Gauss-Newton method of "Converge": the one-step Iterate again and again, each step with
// its report, until the parameters and the RMS error stop changing.
#pragma once

#include "FitRun.h"
#include "Limits.h"

#include <array>
#include <atomic>

class TNonlinearLeastSquaresCurveFitter;

// The parameters and the RMS error of the fitter between two steps.
struct TFitSnapshot
{
    TParameterTable parameters;
    double rms = 0;
    bool hasRMS = false; // a step has succeeded since the options were last set
};

// The fitter's current parameters and RMS error.
TFitSnapshot TakeSnapshot(const TNonlinearLeastSquaresCurveFitter &fitter);

// Whether the step from `before` to `after` has converged: each parameter changed by at most
// kParameterTolerance times its previous value (kZeroParameterTolerance for a zero value) and
// the RMS error by at most kRMSTolerance times its previous value. Without an RMS error before
// the step (the first step of a series) it has not.
bool HasConverged(const TFitSnapshot &before, const TFitSnapshot &after);

// Runs fitter.Iterate() until the first of: convergence, `maxSteps` steps, a failed step, or
// `stop` found set before a step. The steps are exactly those of as many calls of Iterate. The
// stop request may be set from any thread. Never throws for a failed step: its error is in the
// result.
TConvergenceResult RunGaussNewtonSteps(TNonlinearLeastSquaresCurveFitter &fitter, int maxSteps,
    const std::atomic<bool> &stop, const TStepObserver &observer);
