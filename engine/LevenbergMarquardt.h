// SPDX-License-Identifier: GPL-3.0-or-later
// A run of Levenberg-Marquardt steps on an explicit problem: from the problem's values to the
// least-squares solution, with a damping that adapts at every step, so that the run also
// reaches it from values where Gauss-Newton steps overshoot. Its steps write no report; the
// fitter takes one ordinary step at the values found (RunLevenbergMarquardt), the method's
// run in the table of FitMethod.h.
#pragma once

#include "FitRun.h"
#include "FitProblem.h"
#include "PointWork.h"

#include <atomic>
#include <exception>
#include <functional>

// The first step bound, as a multiple of the scaled length of the first values.
inline constexpr long double kFirstStepBound = 100;
// A trial is taken where the sum of squares fell by at least this share of the promised fall.
inline constexpr long double kAcceptedShare = 1e-4L;
// A run has ended on a plateau, not at a minimum, where a free parameter's diagonal of the
// normal matrix fell to this share of the largest it had: the parameter no longer changes the
// model (an exponential's rate driven to where the exponential is zero at every point).
inline constexpr long double kPlateauShare = 1e-20L;
// Runs from the first values at the most, each with a first step bound this many times
// shorter than the last.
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
// `stop` found set. Each step is a trial of the trust-region form of the method (Moré, 1978):
// within a bound on its length, measured on each parameter's own scale (the largest diagonal
// of the normal matrix seen so far, so that the run does not depend on the units), the step
// solves (A + lambda D) d = g, A and g the normal equations of the free parameters as a
// Gauss-Newton step builds them, D the scales, and lambda the smallest damping whose step keeps
// within the bound (the plain Gauss-Newton step where that does). A trial whose sum of squares
// fell by a fair share of the fall the linear model promised is taken; the bound grows after a
// trial that kept that promise well and shrinks after a poor one, or one where a point cannot be
// computed. The problem's relaxFactor is not used. Where the free parameters have limits, each
// trial keeps them: a parameter on a limit that the fit pulls past, or that the step would carry
// past, stays there while the others' step is solved without it, and a step that would carry a
// parameter past a limit is projected onto it (or cut back along its direction to the first
// limit it meets, where the projection promises no fall). Without a limit on a free parameter
// the steps are those of the plain method, to the bit. Never throws for the points: a failure at
// the starting values is in the result.
TLevenbergMarquardtResult LevenbergMarquardt(const TFitProblem &problem, int maxSteps,
    const std::atomic<bool> &stop, const TLevenbergMarquardtObserver &observer = {});

// The method's run for the table of methods: from the fitter's values, LevenbergMarquardt's
// steps until they converge, reach `maxSteps` less one, or see the stop request; then one
// Iterate at the values reached gives the report, the standard errors, p and the covariance,
// as any step's. That step is counted among the run's steps, and the fitter's count of
// iterations grows by them all. A failure at the starting values or in the last step leaves
// the fitter as it was before the run. Never throws for a failed step: its error is in the
// result.
TConvergenceResult RunLevenbergMarquardt(TNonlinearLeastSquaresCurveFitter &fitter, int maxSteps,
    const std::atomic<bool> &stop, const TStepObserver &observer);
