// SPDX-License-Identifier: GPL-3.0-or-later
#include "FittedCurve.h"

#include "Distributions.h"
#include "FitStatistics.h"
#include "FloatChecks.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <cstddef>
#include <exception>

namespace {

// The curve of the fitter's current values, read once for many points.
class TCurve
{
public:
    explicit TCurve(const TNonlinearLeastSquaresCurveFitter &fitter)
        : FModel(fitter.Model())
        , FOptions(fitter.Options())
        , FValues(fitter.Values())
    { }

    // The variables of x1 = x as a data row of this x would give them to a step.
    TPointVariables Variables(double x) const
    {
        TXVector raw {};
        raw[0] = x;
        return ReadVariables(raw, kMaxVariables, FOptions.XTrans);
    }
    // The curve at x in the scale of the fit.
    double FitScale(const TPointVariables &variables) const
    {
        return FModel.Calculate(variables.transformed, FValues);
    }
    double At(double x) const { return BackTransform(FOptions.YTrans, FitScale(Variables(x))); }

    const TModel &Model() const { return FModel; }
    const TFitOptions &Options() const { return FOptions; }
    const TParVector &Values() const { return FValues; }

private:
    const TModel &FModel;
    const TFitOptions &FOptions;
    TParVector FValues;
};

// Points per block of the differences: blocks of one thread's share at most.
constexpr int kDifferenceBlock = 65536;

} // namespace

double CurveValue(const TNonlinearLeastSquaresCurveFitter &fitter, double x)
{
    return TCurve(fitter).At(x);
}

TBandValues ConfidenceBand(const TNonlinearLeastSquaresCurveFitter &fitter, double x)
{
    if (!fitter.HasConfidenceBand())
        throw ENlscfException(kNoBandText);
    const TCurve curve(fitter);
    if (curve.Model().ParameterCount() > kMaxParameters)
        throw ERangeError();
    const TPointVariables variables = curve.Variables(x);
    const double yc = curve.FitScale(variables);
    // A point's se divides the derivatives and multiplies SEest again, so it cancels: the band
    // takes the plain derivatives, as of a point with se 1.
    const TWeightedY plain { yc, yc, 1.0 };
    const TFreeParameters free = FreeParameters(curve.Model().ParameterCount(), fitter.Held());
    TParVector a = curve.Values();
    const TGradient g
        = Derivatives(curve.Model(), UsesExactDerivatives(curve.Options(), curve.Model()), variables.transformed, a,
            free, yc, plain, ParameterSteps(a, curve.Model().ParameterCount()));
    return BandValues(
        fitter.Covariance(), g, free, 1.0, yc, fitter.CriticalT(), curve.Options().YTrans);
}

const char *NoPredictionBandReason(const TFitOptions &options)
{
    if (options.SEy == TStandardError::Data || options.SEy == TStandardError::Replicates)
        return kNoPredictionErrorText;
    if (options.LeastAbs)
        return kNoPredictionLeastAbsText;
    return nullptr;
}

TBandValues PredictionBand(const TNonlinearLeastSquaresCurveFitter &fitter, double x)
{
    const TFitOptions &options = fitter.Options();
    if (const char *reason = NoPredictionBandReason(options))
        throw ENlscfException(reason);
    const TBandValues curveBand = ConfidenceBand(fitter, x);
    const TCurve curve(fitter);
    const double yc = curve.FitScale(curve.Variables(x));
    // The new point weighed as a data row whose y is the curve's value.
    const int m = curve.Model().VariableCount();
    std::array<double, kMaxVariables + 1> row {};
    row[static_cast<std::size_t>(m)] = curveBand.yc;
    const TWeightedY point
        = WeighPoint(std::span<const double>(row.data(), static_cast<std::size_t>(m) + 1), m,
            options, 0.5, yc);
    const double newPoint = fp::Mul(ErrorScale(fitter.RMSError(), options.ErrorsKnown), point.se);
    const double sePrediction = fp::Sqrt(
        fp::Add(fp::Mul(curveBand.seEst, curveBand.seEst), fp::Mul(newPoint, newPoint)));
    // The critical value to full precision, as the results' intervals take it (the curve's band
    // keeps the report's t, whose bisection stops some digits short).
    const std::optional<TStepResult> &step = fitter.LastStep();
    const double t = options.ErrorsKnown ? kNormalCriticalValue
        : step                           ? StudentTCriticalValue(step->df, 0.05)
                                         : fitter.CriticalT();
    if (std::isnan(t))
        return { curveBand.yc, sePrediction, t, t };
    const double band = fp::Mul(t, sePrediction);
    return { curveBand.yc, sePrediction, BackTransform(options.YTrans, fp::Sub(yc, band)),
        BackTransform(options.YTrans, fp::Add(yc, band)) };
}

TPointDifferences PointDifferences(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    TPointDifferences differences;
    const TArray &data = fitter.Data();
    if (!data.HasData() || data.ColumnCount() != 2 || !fitter.Formulas().FormulaSelected())
        return differences;
    const int count = data.Count();
    differences.values.resize(static_cast<std::size_t>(count));
    const int blocks = (count + kDifferenceBlock - 1) / kDifferenceBlock;
    // The curve as CurveValue computes it, with the parameter values read once rather than at
    // every point: each difference is the report's y - yc.
    const TCurve curve(fitter);
    // A row left out of the fit has no bar, and the formula is not asked for it: a row may be
    // left out because the formula cannot be computed there.
    const TRowMarks &active = fitter.ActiveRows();
    const bool marked = active.size() == static_cast<std::size_t>(count);
    std::atomic<bool> failed = false;
    // Each point's difference depends on that point alone: the blocks may run in any order.
    RunBlocks(blocks, fitter.ThreadCount(), [&](int block) {
        const int first = block * kDifferenceBlock;
        const int last = std::min(count, first + kDifferenceBlock);
        try {
            for (int i = first; i < last && !failed; ++i)
                differences.values[static_cast<std::size_t>(i)]
                    = marked && active[static_cast<std::size_t>(i)] == 0
                    ? std::numeric_limits<double>::quiet_NaN()
                    : data.GetValue(i, 1) - curve.At(data.GetValue(i, 0));
        } catch (const std::exception &) {
            failed = true;
        }
    });
    differences.failed = failed;
    return differences;
}
