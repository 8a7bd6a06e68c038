// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevenbergMarquardt.h"

#include "Errors.h"
#include "FitStatistics.h"
#include "Fitter.h"
#include "LinearSolve.h"
#include "ParameterLimits.h"
#include "NumberText.h"
#include "PointPass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr long double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr long double kTiny = std::numeric_limits<long double>::min();
// The damping is sought until the step's scaled length is within this share of the bound.
constexpr long double kBoundShare = 0.1L;
// ...in at most this many trials of a damping.
constexpr int kDampingTrials = 10;

// The sums of the problem at `values`: `at` is a copy of the problem made once for the run,
// whose values every trial sets, rather than a copy of the whole problem per trial.
TPointSums SumsAt(TFitProblem &at, const TFreeParameters &free, const TParVector &values)
{
    at.values = values;
    return SumPoints(at, free, 0);
}

// The same into `sums`, as far as the free parameters reach.
void SumsAt(
    TFitProblem &at, const TFreeParameters &free, const TParVector &values, TPointSums &sums)
{
    at.values = values;
    SumPoints(at, free, 0, sums);
}

long double ScaledLength(const TFreeVector &scale, const TFreeVector &v, int F)
{
    long double sum = 0;
    for (int k = 0; k < F; ++k)
        sum += (scale[k] * v[k]) * (scale[k] * v[k]);
    return std::sqrt(sum);
}

// The derivative's factor of the scaled length by the damping: with q = scale^2 d / |scale d|,
// the squared length of L^-1 q.
long double LengthSlope(const TFactor &L, const TFreeVector &scale, const TFreeVector &d,
    long double length, int F)
{
    TFreeVector z {};
    long double sum = 0;
    for (int i = 0; i < F; ++i) {
        long double s = scale[i] * scale[i] * d[i] / length;
        for (int k = 0; k < i; ++k)
            s -= L[i][k] * z[k];
        z[i] = s / L[i][i];
        sum += z[i] * z[i];
    }
    return sum;
}

// The step within the bound `delta`: the Gauss-Newton step where it is no longer than
// (1 + kBoundShare) delta, else the step of the damping lambda >= 0 whose scaled length is within
// kBoundShare of delta, found by Newton's method on the length from the last damping, kept
// between bounds that close in. `lambda` holds the damping of the step given. False where no
// damping gives a step (every trial matrix singular in this arithmetic).
bool StepWithinBound(const TPointSums &sums, const TFreeVector &scale, long double delta,
    long double &lambda, int F, TFreeVector &d)
{
    // Only the factor's first F rows and columns are written and read: not cleared, since the
    // whole of it is far larger than a fit of a few parameters needs.
    TFactor L;
    long double lower = 0;
    long double length = 0;
    if (SolveDamped(sums.M, scale, 0, F, L, d)) {
        length = ScaledLength(scale, d, F);
        if (length - delta <= kBoundShare * delta) {
            lambda = 0;
            return true;
        }
        lower = (length - delta) / delta / LengthSlope(L, scale, d, length, F);
    }
    long double gradient = 0; // the scaled gradient's length
    for (int k = 0; k < F; ++k)
        gradient += (sums.M[k][F] / scale[k]) * (sums.M[k][F] / scale[k]);
    gradient = std::sqrt(gradient);
    long double upper = gradient / delta;
    if (upper == 0)
        upper = kTiny / std::min<long double>(delta, 0.1L);
    lambda = std::clamp(lambda, lower, std::max(lower, upper));
    if (lambda == 0 && length > 0)
        lambda = gradient / length;
    bool solved = false;
    long double miss = 0;
    for (int trial = 0; trial < kDampingTrials; ++trial) {
        if (lambda == 0)
            lambda = std::max(kTiny, 0.001L * upper);
        if (!SolveDamped(sums.M, scale, lambda, F, L, d)) {
            lower = lambda;
            lambda *= 10;
            if (!std::isfinite(lambda))
                return solved;
            continue;
        }
        solved = true;
        length = ScaledLength(scale, d, F);
        const long double lastMiss = miss;
        miss = length - delta;
        if (std::fabs(miss) <= kBoundShare * delta
            || (lower == 0 && miss <= lastMiss && lastMiss < 0) || length == 0)
            break;
        const long double correction = miss / delta / LengthSlope(L, scale, d, length, F);
        if (miss > 0)
            lower = std::max(lower, lambda);
        else
            upper = std::min(upper, lambda);
        lambda = std::max(lower, lambda + correction);
    }
    return solved;
}

// The squared length of J d over the sum of squares: d^T A d / chi2.
long double ModelFall(const TPointSums &sums, const TFreeVector &d, int F)
{
    long double sum = 0;
    for (int i = 0; i < F; ++i) {
        long double row = 0;
        for (int j = 0; j < F; ++j)
            row += static_cast<long double>(i >= j ? sums.M[i][j] : sums.M[j][i]) * d[j];
        sum += d[i] * row;
    }
    return sum / sums.chi2;
}

// The step within the bound `delta` where parameters have limits: the free parameters on a limit
// that the fit pulls past, or that the step would carry past, are kept there (their part of `d`
// 0) and the others' step is solved without them (KeepAtLimits). False where no damping gives a
// step, or where every free parameter is kept on its limit: the values are then the bounded
// minimum these sums show.
bool LimitedStepWithinBound(const TFitProblem &problem, const TParVector &values,
    const TFreeParameters &free, const TPointSums &sums, const TFreeVector &scale,
    long double delta, long double &lambda, TFreeVector &d)
{
    const int F = free.count;
    // The places in `free` of the parameters of a part of it, both in the order of their index.
    const auto places = [&](const TFreeParameters &reduced) {
        std::array<int, kMaxParameters> at {};
        for (int r = 0, k = 0; r < reduced.count; ++r) {
            while (free.index[k] != reduced.index[r])
                ++k;
            at[r] = k;
        }
        return at;
    };
    const auto reducedScale = [&](const TFreeParameters &reduced) {
        const std::array<int, kMaxParameters> at = places(reduced);
        TFreeVector part {};
        for (int r = 0; r < reduced.count; ++r)
            part[r] = scale[at[r]];
        return part;
    };
    const TLimitMarks kept = KeepAtLimits(problem, values, free, sums,
        [&](const TPointSums &reducedSums, const TFreeParameters &reduced, TFreeVector &step) {
            long double trialLambda = lambda;
            return StepWithinBound(reducedSums, reducedScale(reduced), delta, trialLambda,
                reduced.count, step);
        });
    const TFreeParameters reduced = WithoutKept(free, kept);
    if (reduced.count == 0)
        return false;
    if (reduced.count == F)
        return StepWithinBound(sums, scale, delta, lambda, F, d);
    TPointSums reducedSums;
    ReduceSums(sums, free, reduced, reducedSums);
    TFreeVector step {};
    if (!StepWithinBound(reducedSums, reducedScale(reduced), delta, lambda, reduced.count, step))
        return false;
    const std::array<int, kMaxParameters> at = places(reduced);
    d = {};
    for (int r = 0; r < reduced.count; ++r)
        d[at[r]] = step[r];
    return true;
}

// The promise of a step projected onto the limits (`trial`, the parameters it stopped marked in
// `stopped`): the linear model's fall along the step p taken, 2 g.p - p^T A p as a share of the
// sum, its slope there -g.p, p's scaled length. A projection may turn the step away from the
// fall: then the trial becomes the step `d` cut back along its own direction to the first limit
// it meets (that parameter exactly on it), which falls as long as the step solved does. False
// where not even that promises a fall in this arithmetic.
bool ProjectedPromise(const TFitProblem &problem, const TFreeParameters &free,
    const TParVector &values, const TPointSums &sums, const TFreeVector &scale,
    const TFreeVector &d, const TLimitMarks &stopped, TParVector &trial, long double &length,
    long double &linear, long double &promised, long double &slope)
{
    const int F = free.count;
    const auto promise = [&] {
        TFreeVector p {};
        long double pull = 0;
        for (int k = 0; k < F; ++k) {
            const int i = free.index[k];
            p[k] = static_cast<long double>(trial[i]) - values[i];
            pull += sums.M[k][F] * p[k];
        }
        pull /= sums.chi2;
        length = ScaledLength(scale, p, F);
        linear = ModelFall(sums, p, F);
        promised = 2 * pull - linear;
        slope = -pull;
        return promised > 0;
    };
    if (promise())
        return true;
    long double share = 1;
    int first = -1; // the parameter that meets its limit first
    for (int k = 0; k < F; ++k) {
        const int i = free.index[k];
        if (!stopped[i] || d[k] == 0)
            continue;
        const double limit = d[k] < 0 ? problem.lower[i] : problem.upper[i];
        const long double reach = (limit - static_cast<long double>(values[i])) / d[k];
        if (first < 0 || reach < share) {
            share = std::min<long double>(reach, 1);
            first = k;
        }
    }
    for (int k = 0; k < F; ++k) {
        const int i = free.index[k];
        trial[i] = static_cast<double>(values[i] + share * d[k]);
    }
    if (first >= 0) {
        const int i = free.index[first];
        trial[i] = d[first] < 0 ? problem.lower[i] : problem.upper[i];
    }
    TLimitMarks met {};
    StopAtLimits(problem, free, trial, met);
    return promise();
}

// One run from the problem's values, whose sums are `sums`, with the first step bound
// `firstBound` times the scaled length of the values; `steps` counts on from the steps of the
// runs before it.
struct TAttempt
{
    TConvergenceEnd end = TConvergenceEnd::Converged;
    TParVector values {};
    TPointSums sums;
    bool plateau = false; // it ended where a free parameter had lost its influence
};

TAttempt Attempt(const TFitProblem &problem, TFitProblem &trialProblem,
    const TFreeParameters &free, const TPointSums &start, long double firstBound, int &steps,
    int maxSteps, int df, const std::atomic<bool> &stop, const TLevenbergMarquardtObserver &observer)
{
    const int F = free.count;
    const bool exact = UsesExactDerivatives(problem.options, problem.model);
    TAttempt attempt;
    // The sums at the values, and those of the trial: two of them, which change places when a
    // trial is taken, rather than a copy of the whole sums at every trial.
    TPointSums first = start;
    TPointSums second;
    TPointSums *sums = &first;
    TPointSums *trialSums = &second;
    TParVector &values = attempt.values;
    values = problem.values;
    // Each parameter's scale: the root of the largest diagonal of the normal matrix seen, 1
    // while it is 0.
    TFreeVector scale {};
    const auto widenScales = [&] {
        for (int k = 0; k < F; ++k)
            scale[k] = std::max(scale[k], std::sqrt(static_cast<long double>(sums->M[k][k])));
    };
    widenScales();
    for (int k = 0; k < F; ++k)
        if (scale[k] == 0)
            scale[k] = 1;
    const auto scaledValues = [&] {
        TFreeVector v {};
        for (int k = 0; k < F; ++k)
            v[k] = values[free.index[k]];
        return ScaledLength(scale, v, F);
    };
    long double valuesLength = scaledValues();
    long double delta = valuesLength > 0 ? firstBound * valuesLength : firstBound;
    long double lambda = 0;
    const int firstStep = steps;
    // Without a limit on a free parameter the steps are those of the plain method, to the bit.
    const bool limited = AnyLimit(problem, free);
    const auto finish = [&](TConvergenceEnd end) {
        attempt.end = end;
        attempt.sums = *sums;
        for (int k = 0; k < F; ++k)
            attempt.plateau
                = attempt.plateau || sums->M[k][k] <= kPlateauShare * scale[k] * scale[k];
        return attempt;
    };
    while (true) {
        if (steps >= maxSteps)
            return finish(TConvergenceEnd::StepLimit);
        if (stop.load())
            return finish(TConvergenceEnd::Stopped);
        // A sum of squares of 0: the curve goes through every point.
        if (sums->chi2 == 0)
            return finish(TConvergenceEnd::Converged);
        TFreeVector d {};
        if (limited ? !LimitedStepWithinBound(problem, values, free, *sums, scale, delta, lambda, d)
                    : !StepWithinBound(*sums, scale, delta, lambda, F, d))
            return finish(TConvergenceEnd::Converged); // no damping gives a step
        long double stepLength = ScaledLength(scale, d, F);
        // The first bound is no longer than the first step.
        if (steps == firstStep)
            delta = std::min(delta, stepLength);
        TParVector trial = values;
        for (int k = 0; k < F; ++k) {
            const int i = free.index[k];
            trial[i] = static_cast<double>(values[i] + d[k]);
        }
        // A step that would carry a parameter past a limit stops it there: the trial is the
        // step projected onto the limits, and its promise that of the projected step.
        TLimitMarks stopped {};
        const bool projected = limited && StopAtLimits(problem, free, trial, stopped);
        // The falls the linear model promises, each a share of the sum: for the step solved,
        // its squared length J d and its damping's share.
        long double linear = 0;
        long double promised = 0;
        long double slope = 0;
        if (!projected) {
            linear = ModelFall(*sums, d, F);
            const long double damped = lambda * stepLength * stepLength / sums->chi2;
            promised = linear + 2 * damped;
            slope = -(linear + damped);
        } else if (!ProjectedPromise(problem, free, values, *sums, scale, d, stopped, trial,
                       stepLength, linear, promised, slope))
            promised = 0; // not even the step cut back falls in this arithmetic: a poor trial
        bool moved = false;
        for (int k = 0; k < F; ++k) {
            const int i = free.index[k];
            moved = moved || trial[i] != values[i];
        }
        // A step too short to change a Double: the values are as good as these sums make them.
        if (!moved)
            return finish(TConvergenceEnd::Converged);
        bool computed = true;
        try {
            SumsAt(trialProblem, free, trial, *trialSums);
        } catch (const EOutOfMemory &) {
            throw;
        } catch (...) {
            computed = false; // the trial left the model's domain or overflowed
        }
        // The fall of the sum of squares, a share of the sum.
        const long double ratioOfNorms = computed
            ? std::sqrt(static_cast<long double>(trialSums->chi2) / sums->chi2)
            : std::numeric_limits<long double>::infinity();
        const long double fell = 0.1L * ratioOfNorms < 1 ? 1 - ratioOfNorms * ratioOfNorms : -1;
        const long double kept = promised != 0 ? fell / promised : 0;
        // The bound shrinks after a poor trial and grows after a good one; the damping follows.
        if (kept <= 0.25L) {
            long double factor = fell >= 0 ? 0.5L : 0.5L * slope / (slope + 0.5L * fell);
            if (0.1L * ratioOfNorms >= 1 || factor < 0.1L)
                factor = 0.1L;
            delta = factor * std::min(delta, stepLength / 0.1L);
            lambda /= factor;
        } else if (lambda == 0 || kept >= 0.75L) {
            delta = stepLength / 0.5L;
            lambda *= 0.5L;
        }
        const bool taken = kept >= kAcceptedShare && computed && trialSums->chi2 < sums->chi2;
        if (taken) {
            values = trial;
            std::swap(sums, trialSums);
            widenScales();
            valuesLength = scaledValues();
            ++steps;
            if (observer)
                observer(values, std::sqrt(sums->chi2 / std::max(1, df)), steps);
        }
        // Converged where the bound has shrunk to the tolerance's share of the values; or, with
        // forward differences, where the sum fell, and could fall, by no more than the
        // tolerance's share: their derivatives are not quite the model's own, so they stop
        // short of their solution. With exact derivatives a small fall does not end the run: in
        // an ill-conditioned problem the parameters still move while the sum hardly changes.
        const bool valuesSettled = delta <= kLMParameterTolerance * valuesLength;
        const bool sumSettled = !exact && std::fabs(fell) <= kLMSumTolerance
            && promised <= kLMSumTolerance && kept <= 2;
        // Below the rounding of a Double no step lowers the sum further.
        const bool noFurther = (std::fabs(fell) <= kEpsilon && promised <= kEpsilon && kept <= 2)
            || delta <= kEpsilon * valuesLength || !(delta > 0);
        if (valuesSettled || sumSettled || noFurther)
            return finish(TConvergenceEnd::Converged);
    }
}

} // namespace

TLevenbergMarquardtResult LevenbergMarquardt(const TFitProblem &problem, int maxSteps,
    const std::atomic<bool> &stop, const TLevenbergMarquardtObserver &observer)
{
    TLevenbergMarquardtResult result;
    result.values = problem.values;
    const int P = problem.model.ParameterCount();
    const TFreeParameters free = FreeParameters(std::min(P, kMaxParameters), problem.held);
    try {
        if (free.count == 0)
            throw ENlscfException(kAllHeldText);
        TFitProblem trialProblem = problem;
        const TPointSums start = SumsAt(trialProblem, free, problem.values);
        result.df = DegreesOfFreedom(ActiveRowCount(problem), free.count);
        // A run that ends on a plateau starts again from the first values with a first bound
        // kPlateauRestart times as short, whose steps keep nearer the start; of runs that all
        // end on plateaus, the one with the lowest sum of squares is kept.
        std::optional<TAttempt> best;
        long double bound = kFirstStepBound;
        for (int run = 0; run < kPlateauRuns; ++run, bound /= kPlateauRestart) {
            TAttempt attempt = Attempt(problem, trialProblem, free, start, bound, result.steps,
                maxSteps, result.df, stop, observer);
            if (!best || attempt.sums.chi2 < best->sums.chi2 || !attempt.plateau)
                best = attempt;
            if (!attempt.plateau || attempt.end != TConvergenceEnd::Converged)
                break;
        }
        result.end = best->end;
        result.values = best->values;
        result.chi2 = best->sums.chi2;
        result.meanYc = best->sums.sumWYc / best->sums.sumW;
        try {
            // The parameters the last step will keep on their limits have no covariance terms,
            // and count as held for the degrees of freedom.
            TFreeParameters reduced = free;
            TPointSums reducedSums = best->sums;
            if (AnyOnLimit(problem, best->values, free)) {
                reduced = WithoutKept(free, KeepAtLimits(problem, best->values, free, best->sums,
                    [](const TPointSums &sums, const TFreeParameters &part, TFreeVector &d) {
                        TFactor L {};
                        return SolveDamped(sums.M, TFreeVector {}, 0, part.count, L, d);
                    }));
                ReduceSums(best->sums, free, reduced, reducedSums);
            }
            result.covariance = reduced.count == free.count
                ? CovarianceAt(best->sums, free, result.df, problem.options.ErrorsKnown)
                : CovarianceAt(reducedSums, reduced,
                    DegreesOfFreedom(ActiveRowCount(problem), reduced.count),
                    problem.options.ErrorsKnown);
        } catch (const EOutOfMemory &) {
            throw;
        } catch (...) {
            result.covariance = {};
        }
    } catch (...) {
        result.end = TConvergenceEnd::Failed;
        result.error = std::current_exception();
    }
    return result;
}

TConvergenceResult RunLevenbergMarquardt(TNonlinearLeastSquaresCurveFitter &fitter, int maxSteps,
    const std::atomic<bool> &stop, const TStepObserver &observer)
{
    TConvergenceResult result;
    const TFitState before = fitter.State();
    const TFitProblem problem = fitter.Problem();
    // The ordinary step at the end is one of the run's steps.
    const TLevenbergMarquardtResult run = LevenbergMarquardt(problem, std::max(0, maxSteps - 1),
        stop, [&](const TParVector &values, double rms, int steps) {
            if (!observer)
                return;
            TRunProgress progress { steps, fitter.Iterations() + steps, rms,
                fitter.Parameters(), false };
            for (std::size_t i = 0; i < progress.parameters.size(); ++i) {
                progress.parameters[i].value = values[i];
                progress.parameters[i].error = 0;
                progress.parameters[i].p = 0;
            }
            observer(progress);
        });
    result.steps = run.steps;
    if (run.end == TConvergenceEnd::Failed) {
        result.end = TConvergenceEnd::Failed;
        result.error = run.error;
        return result;
    }
    try {
        const TNonlinearLeastSquaresCurveFitter::TStepRun stepRun(fitter);
        fitter.TakeRunValues(run.values, run.steps, run.meanYc, run.covariance);
        fitter.Iterate();
    } catch (...) {
        fitter.Restore(before);
        result.steps = 0;
        result.end = TConvergenceEnd::Failed;
        result.error = std::current_exception();
        // The fitter keeps no values without their report, but the end tells how far the
        // steps went and where they left the parameters: a run that wandered far from the data
        // before the ordinary step there failed says so.
        if (run.steps > 0) {
            result.searchSteps = run.steps;
            result.searchEnd = run.end;
            const std::vector<std::string> names = fitter.ParameterNames();
            std::string values;
            for (std::size_t i = 0; i < names.size(); ++i)
                values += (i == 0 ? "" : ", ") + names[i] + " = " + FormatShortest(run.values[i]);
            result.notice = "The steps reached " + values + ".";
        }
        return result;
    }
    ++result.steps;
    result.end = run.end;
    return result;
}
