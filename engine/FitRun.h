// SPDX-License-Identifier: GPL-3.0-or-later
// What every run of "Converge" shares, whichever method steps: how a run ends, its result and
// the progress it reports after each step, the observer of its steps, the shape of a method's
// run, the tolerances by which the methods decide they have converged and their default limits
// of steps. The methods' runs (GaussNewtonSteps, LevenbergMarquardt) and the table of methods
// (FitMethod) include this; no run needs the table.
#pragma once

#include "ParameterTable.h"

#include <atomic>
#include <exception>
#include <functional>
#include <string>

class TNonlinearLeastSquaresCurveFitter;

// How a run of steps ended.
enum class TConvergenceEnd {
    Converged, // the last step changed the parameters and the RMS error by too little to matter
    StepLimit, // the run made its maximum of steps without converging
    Stopped, // the stop request was seen between two steps
    Failed, // a step failed; the fitter is as after the last successful step
};

// Gauss-Newton steps have converged when every parameter moved by at most this share of its
// value...
inline constexpr double kParameterTolerance = 1e-10;
// ...or by at most this much where the value is zero...
inline constexpr double kZeroParameterTolerance = 1e-300;
// ...and the RMS error changed by at most this share of its previous value.
inline constexpr double kRMSTolerance = 1e-12;
// A Levenberg-Marquardt run has converged when its trust region has shrunk to this share of
// the scaled parameters (no step that far changes them any more)...
inline constexpr long double kLMParameterTolerance = 1e-10L;
// ...or when both the fall of the sum of squares and the fall the step's linear model promised
// are at most this share of the sum, the fall at most twice the promise.
inline constexpr long double kLMSumTolerance = 1e-15L;

// Steps of one run at the most, unless the caller gives another limit: Gauss-Newton steps...
inline constexpr int kDefaultMaxSteps = 200;
// ...and Levenberg-Marquardt steps.
inline constexpr int kDefaultMaxLMSteps = 1000;

struct TConvergenceResult
{
    TConvergenceEnd end = TConvergenceEnd::Converged;
    int steps = 0; // successful steps of the run
    std::exception_ptr error; // the failed step's error, with TConvergenceEnd::Failed
    // What the run tells beside its end: the values it moved onto their limits before its
    // first step ("The start of b, -1, was below its lower limit 0; the fit starts at 0."), and
    // the values a run's steps reached where the step after them failed.
    std::string notice;
    // With Failed, where the ordinary step that ends a Levenberg-Marquardt run failed after the
    // run had taken steps: those steps and how they ended. The fitter keeps none of them (it is
    // as before the run, and `steps` is 0), but the end's text tells them.
    int searchSteps = 0;
    TConvergenceEnd searchEnd = TConvergenceEnd::Converged;
};

// Where a run has got to after one of its steps.
struct TRunProgress
{
    int step = 0; // steps made so far in this run
    int iterations = 0; // the fitter's count of steps in the series, these included
    double rms = 0; // the RMS error at the values
    // The parameter table at the values, with the held marks of the run.
    TParameterTable parameters;
    // Whether the standard errors and p are those of the values: not so within a
    // Levenberg-Marquardt run, whose steps work none out (they are left 0).
    bool hasErrors = true;
};

// Called on the running thread after each successful step.
using TStepObserver = std::function<void(const TRunProgress &)>;

// A run of one method: from the fitter's values, steps until the first of convergence,
// `maxSteps` steps, a failed step or `stop` found set before a step, the fitter left with the
// last step's values and report. The stop request may be set from any thread. Never throws for
// a failed step: its error is in the result.
using TFitMethodRun = TConvergenceResult (*)(TNonlinearLeastSquaresCurveFitter &fitter,
    int maxSteps, const std::atomic<bool> &stop, const TStepObserver &observer);
