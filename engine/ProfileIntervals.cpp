// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileIntervals.h"

#include "Distributions.h"
#include "FitStatistics.h"
#include "LevenbergMarquardt.h"
#include "PointPass.h"
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A point of a profile: the held value, |tau| there and the values the refit reached.
struct TProfilePoint
{
    double theta = 0;
    double tau = 0;
    TParVector values {};
};

// How a refit with one parameter held ended.
enum class TRefitEnd { Done, Fails, StepLimit, Stopped };

// The side of a profile is open where a step fails this many times in a row, each time halved.
constexpr int kMaxFailedSteps = 8;
// A step whose |tau| rose by less than this share of what is left to the limit is slow; so many
// slow steps in a row, each twice as long as the one before, and the profile levels off.
constexpr double kSlowShare = 0.01;
constexpr int kMaxSlowSteps = 12;
// The crossing is found where |tau| is within this share of the critical value, or the two
// points about it are within this share of their values apart.
constexpr double kTauTolerance = 1e-11;
constexpr double kThetaTolerance = 1e-13;

class TProfiler
{
public:
    TProfiler(const TNonlinearLeastSquaresCurveFitter &fitter, const std::atomic<bool> &stop,
        const TProfileObserver &observer, TProfileIntervals &result)
        : FProblem(fitter.Problem())
        , FStop(stop)
        , FObserver(observer)
        , FResult(result)
    { }

    // Finds the least-squares values again from the fitter's, and the figures of the profiles
    // at confidence `level` per cent. Returns the standard errors of the parameters there for
    // the lengths of the first steps.
    TParVector Start(int df, double level)
    {
        const TLevenbergMarquardtResult run
            = LevenbergMarquardt(FProblem, kDefaultMaxLMSteps, FStop);
        if (run.end == TConvergenceEnd::Failed)
            std::rethrow_exception(run.error);
        FResult.values = run.values;
        FResult.sumOfSquares = run.chi2;
        const bool known = FProblem.options.ErrorsKnown;
        FResult.scale = known ? 1.0 : std::sqrt(run.chi2 / df);
        // (100 - level) / 100 rather than 1 - level / 100: at 95 the 0.05 of the results file.
        const double alpha = (100 - level) / 100;
        FResult.criticalTau = known ? NormalCriticalValue(alpha) : StudentTCriticalValue(df, alpha);
        FResult.level = level;
        TParVector se {};
        for (int i = 0; i < FProblem.model.ParameterCount(); ++i)
            se[i] = std::sqrt(std::fabs(run.covariance[i][i]));
        return se;
    }

    // The interval of free parameter j, whose standard error is about `se`.
    TProfileInterval Interval(int j, double se)
    {
        TProfileInterval interval;
        interval.computed = true;
        interval.lower = Side(j, -1, se);
        Progress(j, true);
        interval.upper = Side(j, +1, se);
        Progress(j, true);
        return interval;
    }

    void SetTotal(int total) { FTotal = total; }

private:
    // The least sum of squares with parameter j held at theta, the others fitted from `from`.
    TRefitEnd Refit(int j, double theta, const TParVector &from, TProfilePoint &point)
    {
        TFitProblem problem = FProblem;
        problem.values = from;
        problem.values[j] = theta;
        problem.held[j] = true;
        const TFreeParameters free = FreeParameters(problem.model.ParameterCount(), problem.held);
        ++FResult.refits;
        double sum = 0;
        try {
            if (free.count == 0) {
                // Nothing left to fit: the sum at the held value is the profile.
                sum = SumPoints(problem, free, 0).chi2;
                point.values = problem.values;
            } else {
                const TLevenbergMarquardtResult run
                    = LevenbergMarquardt(problem, kDefaultMaxLMSteps, FStop);
                if (run.end == TConvergenceEnd::Failed)
                    std::rethrow_exception(run.error);
                if (run.end == TConvergenceEnd::Stopped)
                    return TRefitEnd::Stopped;
                if (run.end == TConvergenceEnd::StepLimit)
                    return TRefitEnd::StepLimit;
                sum = run.chi2;
                point.values = run.values;
            }
        } catch (const EOutOfMemory &) {
            throw;
        } catch (const Exception &) {
            return TRefitEnd::Fails;
        }
        Progress(j, false);
        if (!std::isfinite(sum))
            return TRefitEnd::Fails;
        point.theta = theta;
        FSum = sum;
        point.tau = std::sqrt(std::max(0.0, sum - FResult.sumOfSquares)) / FResult.scale;
        return TRefitEnd::Done;
    }

    // Whether the last refit found a sum below the fit's by more than rounding: the fit was not
    // at its least sum of squares, and the profile would measure from the wrong floor.
    bool BelowMinimum() const
    {
        const double rise = FResult.criticalTau * FResult.criticalTau * FResult.scale * FResult.scale;
        return FResult.sumOfSquares - FSum > 1e-6 * rise;
    }

    static TProfileLimit Open(const char *reason) { return { kNaN, reason }; }

    // One side of the profile of parameter j: steps away from the value until |tau| passes the
    // critical value, each refit starting from the values of the one before.
    TProfileLimit Side(int j, double sign, double se)
    {
        TProfilePoint inner { FResult.values[j], 0, FResult.values };
        const double crit = FResult.criticalTau;
        // A quarter of the interval value +/- t SE, but no more than a tenth of the value (nor
        // less than a thousandth of t SE): where the model is far from linear the standard
        // error may be far too large a measure, and a first step that long could leap over the
        // limit. A thousandth of the value where the standard error has no size.
        double first = se * crit / 4;
        if (!(first > 0) || !std::isfinite(first))
            first = std::max(std::fabs(inner.theta), 1.0) * 1e-3;
        else if (inner.theta != 0)
            first = std::min(first, std::max(std::fabs(inner.theta) / 10, se * crit / 1000));
        double h = first;
        int failed = 0, slow = 0;
        for (int step = 0; step < kMaxProfileSteps; ++step) {
            if (FStop)
                return Open(kProfileStoppedText);
            // No step longer than half the value's size (or the first step): a parameter comes
            // near zero, where a model often changes its nature, in ever shorter steps, and
            // passes it no faster than it started.
            const double length = std::min(h, std::max(std::fabs(inner.theta) / 2, first));
            const double theta = inner.theta + sign * length;
            if (theta == inner.theta || !std::isfinite(theta))
                return Open(kProfileLevelsOffText);
            TProfilePoint outer;
            switch (Refit(j, theta, inner.values, outer)) {
            case TRefitEnd::Stopped:
                return Open(kProfileStoppedText);
            case TRefitEnd::StepLimit:
                return Open(kProfileStepLimitText);
            case TRefitEnd::Fails:
                // Nearer the last point the formula may still be computed.
                if (++failed >= kMaxFailedSteps)
                    return Open(slow >= 4 ? kProfileLevelsOffText : kProfileFailsText);
                h = length / 2;
                continue;
            case TRefitEnd::Done:
                break;
            }
            if (BelowMinimum())
                return Open(kProfileLowerSumText);
            if (outer.tau >= crit)
                return Crossing(j, inner, outer);
            // Where |tau| rises slowly, the steps lengthen.
            if (outer.tau - inner.tau < kSlowShare * (crit - inner.tau)) {
                if (++slow >= kMaxSlowSteps)
                    return Open(kProfileLevelsOffText);
            } else
                slow = 0;
            h = failed == 0 && outer.tau - inner.tau < (crit - outer.tau) / 4 ? 2 * length : length;
            failed = 0;
            inner = outer;
        }
        return Open(kProfileLevelsOffText);
    }

    // The value between `inner` (|tau| below the critical value) and `outer` (at or above it)
    // where |tau| equals it, by regula falsi in its Illinois form: each refit starts from the
    // inner point's values.
    TProfileLimit Crossing(int j, TProfilePoint inner, TProfilePoint outer)
    {
        const double crit = FResult.criticalTau;
        double fInner = inner.tau - crit, fOuter = outer.tau - crit;
        int kept = 0; // which end the last refit replaced: -1 inner, +1 outer
        for (int k = 0; k < kMaxProfileRefinements; ++k) {
            if (std::fabs(fOuter) <= kTauTolerance * crit)
                return { outer.theta, {} };
            const double width = outer.theta - inner.theta;
            if (std::fabs(width)
                <= kThetaTolerance * std::max(std::fabs(inner.theta), std::fabs(outer.theta)))
                break;
            if (FStop)
                return Open(kProfileStoppedText);
            double theta = outer.theta - fOuter * width / (fOuter - fInner);
            // Within the two points, else halfway between them.
            if (!(std::fabs(theta - inner.theta) < std::fabs(width))
                || !(std::fabs(outer.theta - theta) < std::fabs(width)))
                theta = inner.theta + width / 2;
            TProfilePoint point;
            switch (Refit(j, theta, inner.values, point)) {
            case TRefitEnd::Stopped:
                return Open(kProfileStoppedText);
            case TRefitEnd::StepLimit:
                return Open(kProfileStepLimitText);
            case TRefitEnd::Fails:
                return Open(kProfileFailsText);
            case TRefitEnd::Done:
                break;
            }
            if (BelowMinimum())
                return Open(kProfileLowerSumText);
            const double f = point.tau - crit;
            if (f < 0) {
                inner = point;
                fInner = f;
                if (kept == -1)
                    fOuter /= 2;
                kept = -1;
            } else {
                outer = point;
                fOuter = f;
                if (kept == +1)
                    fInner /= 2;
                kept = +1;
            }
        }
        // The two points are as close as the values allow: the crossing between them.
        const double width = outer.theta - inner.theta;
        const double span = outer.tau - inner.tau;
        return { span > 0 ? inner.theta + (crit - inner.tau) / span * width : outer.theta, {} };
    }

    void Progress(int j, bool sideDone)
    {
        if (sideDone)
            ++FDone;
        if (FObserver)
            FObserver({ j, FDone, FTotal, FResult.refits });
    }

    const TFitProblem FProblem;
    const std::atomic<bool> &FStop;
    const TProfileObserver &FObserver;
    TProfileIntervals &FResult;
    double FSum = 0; // the sum of squares of the last refit
    int FDone = 0;
    int FTotal = 0;
};

} // namespace

// kNormalCriticalValue at 0.05, elsewhere Newton's steps from Student's t of very many degrees
// of freedom, which is within about 1E-10 of it.
double NormalCriticalValue(double alpha)
{
    if (alpha == 0.05)
        return kNormalCriticalValue;
    double z = StudentTCriticalValue(kMaxDistributionDf, alpha);
    for (int k = 0; k < 4 && std::isfinite(z) && z > 0; ++k) {
        const double density = std::exp(-z * z / 2) / std::sqrt(2 * std::numbers::pi);
        z += (std::erfc(z / std::numbers::sqrt2) - alpha) / (2 * density);
    }
    return z;
}

TProfileIntervals ProfileIntervals(const TNonlinearLeastSquaresCurveFitter &fitter,
    const std::atomic<bool> &stop, const TProfileObserver &observer, double level)
{
    const std::optional<TStepResult> &step = fitter.LastStep();
    if (!step || step->parameterCount != fitter.ParameterCount())
        throw ENlscfException(kNoProfileText);
    if (fitter.Options().LeastAbs)
        throw ENlscfException(kProfileLeastAbsText);
    TProfileIntervals result;
    TProfiler profiler(fitter, stop, observer, result);
    const TFitProblem problem = fitter.Problem();
    const int P = problem.model.ParameterCount();
    const TFreeParameters free = FreeParameters(P, problem.held);
    const int df = DegreesOfFreedom(ActiveRowCount(problem), free.count);
    if (df < 1)
        throw ENlscfException(kProfileNoDegreesText);
    const TParVector se = profiler.Start(df, level);
    profiler.SetTotal(2 * free.count);
    result.parameters.resize(static_cast<std::size_t>(P));
    result.names = ReportedParameterNames(problem.model);
    for (TProfileInterval &interval : result.parameters)
        interval.lower = interval.upper = { kNaN, {} };
    for (int k = 0; k < free.count; ++k) {
        const int j = free.index[k];
        // A parameter whose standard error the steps found is a better first measure where the
        // normal matrix at the least sum is singular.
        const double size = se[j] > 0 ? se[j] : step->se[j];
        result.parameters[static_cast<std::size_t>(j)] = profiler.Interval(j, size);
    }
    result.stopped = stop;
    return result;
}

double ProfileShift(const TProfileInterval &interval, double lower, double value, double upper)
{
    if (!interval.computed)
        return kNaN;
    const double halfWidth = upper - value;
    double shift = kNaN;
    if (std::isfinite(interval.lower.value))
        shift = std::fabs(interval.lower.value - lower) / halfWidth;
    if (std::isfinite(interval.upper.value)) {
        const double above = std::fabs(interval.upper.value - upper) / halfWidth;
        shift = std::isnan(shift) ? above : std::max(shift, above);
    }
    return halfWidth > 0 ? shift : kNaN;
}

TStringList ProfileIntervalLines(const TProfileIntervals &profile)
{
    TStringList lines;
    lines.Add(kProfileHeading);
    const auto end = [](const TProfileLimit &limit) {
        if (limit.open.empty())
            return FormatLong(limit.value);
        std::string text = " open, ";
        text.append(limit.open);
        return text;
    };
    const int P = static_cast<int>(profile.parameters.size());
    const std::vector<std::string> labels = ParameterLabels(P, profile.names);
    for (std::size_t i = 0; i < profile.parameters.size(); ++i) {
        const TProfileInterval &interval = profile.parameters[i];
        std::string line = labels[i];
        line.append("=").append(FormatLong(profile.values[i]));
        if (!interval.computed)
            line.append(" ").append(kHeldText);
        else
            line.append("; lower=").append(end(interval.lower)).append("; upper=").append(
                end(interval.upper));
        lines.Add(line);
    }
    // The blank line that ends a report ends the table too.
    lines.Add("");
    return lines;
}
