// SPDX-License-Identifier: GPL-3.0-or-later
// Steps until the fit has converged, by a method of the table in FitMethod.h: the run of the
// method chosen, or of Gauss-Newton steps where the fit's options leave no other. Any run ends
// at a step limit, at a failed step or when the user asks it to stop.
#pragma once

#include "FitMethod.h"
#include "Fitter.h"
#include "GaussNewtonSteps.h"
#include "LevenbergMarquardt.h"

#include <atomic>
#include <string>

// The method a run uses: the one chosen, but Gauss-Newton steps for least-absolute-value (and
// percentile) fits, whose weights follow the curve at every step, so that no sum of squares
// stays fixed for the damped steps to lower.
TConvergeMethod MethodOfRun(TConvergeMethod chosen, const TFitOptions &options);

// The limit of steps of a run by `method` where the caller gives none.
int DefaultMaxSteps(TConvergeMethod method);

// A run of Gauss-Newton steps (RunGaussNewtonSteps).
TConvergenceResult Converge(TNonlinearLeastSquaresCurveFitter &fitter, int maxSteps,
    const std::atomic<bool> &stop, const TStepObserver &observer = {});

// A run by `method` (MethodOfRun of it and the fitter's options): the run of its row in
// FitMethods(), RunLevenbergMarquardt or RunGaussNewtonSteps, at most `maxSteps` steps. Both
// runs first move a value outside its limits onto the nearest one (the result's notice says
// so); a run that fails before its first step gives the values back as they were.
TConvergenceResult Converge(TNonlinearLeastSquaresCurveFitter &fitter, TConvergeMethod method,
    int maxSteps, const std::atomic<bool> &stop, const TStepObserver &observer = {});

// The one-line ending of a run: "Converged after 7 steps", "Stopped after 200 steps: not
// converged", "Stopped by the user after 12 steps", or for a failed step "Stopped after 3
// steps: the next step failed"; the run's notice after it where it has one ("Converged after 7
// steps. The start of b, -1, was below its lower limit 0; the fit starts at 0.").
std::string ConvergenceEndText(const TConvergenceResult &result);
