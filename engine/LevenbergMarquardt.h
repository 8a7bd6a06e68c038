// SPDX-License-Identifier: GPL-3.0-or-later
// A run of Levenberg-Marquardt steps on an explicit problem: from the problem's values to the
// least-squares solution, with a damping that adapts at every step, so that the run also
// reaches it from values where Gauss-Newton steps overshoot. Its steps write no report; the
// fitter takes one ordinary step at the values found (Convergence.h).
#pragma once

#include "Step.h"

#include <atomic>
#include <exception>
#include <functional>

// How a run of steps ended.
enum class TConvergenceEnd {
    Converged, // the last step changed the parameters and the RMS error by too little to matter
    StepLimit, // the run made its maximum of steps without converging
    Stopped, // the stop request was seen between two steps
    Failed, // a step failed; the fitter is as after the last successful step
};

// A Levenberg-Marquardt run has converged when a step moved every free parameter by at most
// this share of its value...
inline constexpr double kLMParameterTolerance = 1e-10;
// ...or when the sum of squares fell by at most this share, and the step's linear model
// promised no more.
inline constexpr double kLMSumTolerance = 1e-15;

// The damping of a run's first step, a share of the diagonal of the normal matrix.
inline constexpr long double kFirstDamping = 1e-3L;
// A run has ended on a plateau, not at a minimum, where a free parameter's diagonal of the
// normal matrix fell to this share of the largest it had: the parameter no longer changes the
// model (an exponential's rate driven to where the exponential is zero at every point).
inline constexpr long double kPlateauShare = 1e-20L;
// Runs from the first values at the most, each with a first damping this many times the last.
inline constexpr int kPlateauRuns = 4;
inline constexpr long double kPlateauRestart = 1e4L;

struct TLevenbergMarquardtResult
{
    TConvergenceEnd end = TConvergenceEnd::Converged;
    int steps = 0; // steps taken: each lowered the weighted sum of squares
    TParVector values {}; // where the run ended; the problem's own values if it took no step
    double chi2 = 0; // the weighted sum of squares there
    double meanYc = 0; // the weighted mean of the computed values there
    int df = 0; // active rows less free parameters
    // The covariance terms of a step from `values`, for the band of the report's point lines;
    // 0 where the normal matrix there is singular.
    TCovariance covariance {};
    std::exception_ptr error; // with TConvergenceEnd::Failed: why the starting values failed
};

// Called after each step with the values reached, their RMS error (sqrt(chi2 / max(1, df)))
// and the number of steps so far.
using TLevenbergMarquardtObserver
    = std::function<void(const TParVector &values, double rms, int steps)>;

// From the problem's values, steps until the first of: convergence, `maxSteps` steps, or
// `stop` found set. A step solves (A + lambda D) d = g, where A and g are the normal equations
// of the free parameters (as a Gauss-Newton step builds them), D the largest diagonal of A
// seen so far (each parameter measured on its own scale, so the run does not depend on the
// units), and lambda the damping. It takes the trial values only when their weighted sum of
// squares is lower; a trial that raises it, or where a point cannot be computed, raises the
// damping and tries again. The damping falls after a step whose fall of the sum came close to
// the linear model's promise. The problem's relaxFactor is not used. Never throws for the
// points: a failure at the starting values is in the result.
TLevenbergMarquardtResult LevenbergMarquardt(const TFitProblem &problem, int maxSteps,
    const std::atomic<bool> &stop, const TLevenbergMarquardtObserver &observer = {});
