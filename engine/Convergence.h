// SPDX-License-Identifier: GPL-3.0-or-later
// Steps until the fit has converged: the one-step Iterate again and again, until the
// parameters and the RMS error stop changing, a step limit is reached, a step fails or the
// user asks the run to stop.
#pragma once

#include "Fitter.h"

#include <atomic>
#include <exception>
#include <functional>
#include <string>

// Steps of one run at the most, unless the caller gives another limit.
inline constexpr int kDefaultMaxSteps = 200;
// A step has converged when every parameter moved by at most this share of its value...
inline constexpr double kParameterTolerance = 1e-10;
// ...or by at most this much where the value is zero...
inline constexpr double kZeroParameterTolerance = 1e-300;
// ...and the RMS error changed by at most this share of its previous value.
inline constexpr double kRMSTolerance = 1e-12;

// How a run of steps ended.
enum class TConvergenceEnd {
    Converged, // the last step changed the parameters and the RMS error by too little to matter
    StepLimit, // the run made its maximum of steps without converging
    Stopped, // the stop request was seen between two steps
    Failed, // a step failed; the fitter is as after the last successful step
};

struct TConvergenceResult
{
    TConvergenceEnd end = TConvergenceEnd::Converged;
    int steps = 0; // successful steps of the run
    std::exception_ptr error; // the failed step's error, with TConvergenceEnd::Failed
};

// The parameters and the RMS error of the fitter between two steps.
struct TFitSnapshot
{
    std::array<std::array<double, 3>, kMaxParameters> parameters {}; // value, standard error, p
    int parameterCount = 0;
    double rms = 0;
    bool hasRMS = false; // a step has succeeded since the options were last set
};

// The fitter's current parameters and RMS error. Throws ERangeError for a table of more than
// nine rows.
TFitSnapshot TakeSnapshot(const TNonlinearLeastSquaresCurveFitter &fitter);

// Whether the step from `before` to `after` has converged: each parameter changed by at most
// kParameterTolerance times its previous value (kZeroParameterTolerance for a zero value) and
// the RMS error by at most kRMSTolerance times its previous value. Without an RMS error before
// the step (the first step of a series) it has not.
bool HasConverged(const TFitSnapshot &before, const TFitSnapshot &after);

// Called on the running thread after each successful step with the fitter and the number of
// steps made so far in this run.
using TStepObserver = std::function<void(const TNonlinearLeastSquaresCurveFitter &, int)>;

// Runs fitter.Iterate() until the first of: convergence, `maxSteps` steps, a failed step, or
// `stop` found set before a step. The steps are exactly those of as many calls of Iterate. The
// stop request may be set from any thread. Never throws for a failed step: its error is in the
// result.
TConvergenceResult Converge(TNonlinearLeastSquaresCurveFitter &fitter, int maxSteps,
    const std::atomic<bool> &stop, const TStepObserver &observer = {});

// The one-line ending of a run: "Converged after 7 steps", "Stopped after 200 steps: not
// converged", "Stopped by the user after 12 steps", or for a failed step "Stopped after 3
// steps: the next step failed".
std::string ConvergenceEndText(const TConvergenceResult &result);
