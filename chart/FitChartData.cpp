// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitChartData.h"

#include "Chart.h"
#include "PointWork.h"
#include "nlscf.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <numbers>
#include <span>
#include <stdexcept>
#include <utility>

namespace {

// The curve runs from 3 % of the x range below the smallest x to 3 % above the largest, in
// steps of 0.5 %: 213 points.
constexpr double kCurveExtension = 0.03;
constexpr double kCurveStep = 0.005;
constexpr int kCurveSteps = 212;

// Empties `values` and gives their memory back.
template<typename T>
void Release(std::vector<T> &values)
{
    values = std::vector<T>();
}

// The points of two-column data, each row in the fit or left out, in the order of x.
void FillPoints(TFitChartData &data, const TNonlinearLeastSquaresCurveFitter &fitter)
{
    const TArray &table = fitter.Data();
    const auto count = static_cast<std::size_t>(table.Count());
    // The x values change with a load or an edit, not with a step or an option: while they
    // are those held, they and their order stay, and no copy of them is made.
    bool held = data.x.size() == count;
    for (std::size_t i = 0; held && i < count; ++i)
        held = table.GetValue(static_cast<int>(i), 0) == data.x[i];
    if (!held) {
        std::vector<double> xs(count);
        for (std::size_t i = 0; i < count; ++i)
            xs[i] = table.GetValue(static_cast<int>(i), 0);
        if (std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); }))
            throw std::invalid_argument("a chart point needs an x value");
        data.order = TChartSeries::AscendingOrder(xs);
        data.x = std::move(xs);
    }
    data.y.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        data.y[i] = table.GetValue(static_cast<int>(i), 1);

    Release(data.includedRows);
    Release(data.excludedRows);
    const std::vector<std::uint8_t> &active = fitter.ActiveRows().Marks();
    if (active.size() != count
        || std::find(active.begin(), active.end(), std::uint8_t { 0 }) == active.end())
        return;
    const auto leftOut
        = static_cast<std::size_t>(std::count(active.begin(), active.end(), std::uint8_t { 0 }));
    data.includedRows.reserve(count - leftOut);
    data.excludedRows.reserve(leftOut);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t row
            = data.order.empty() ? static_cast<std::uint32_t>(k) : data.order[k];
        (active[row] != 0 ? data.includedRows : data.excludedRows).push_back(row);
    }
}

// The curve over the x range of the points. Throws the formula's faults where a curve
// without a transformation is not defined.
void FillCurve(TFitChartData &data, const TNonlinearLeastSquaresCurveFitter &fitter)
{
    double xMin = data.x.front();
    double xMax = data.x.front();
    for (const double x : data.x) {
        if (x < xMin)
            xMin = x;
        if (x > xMax)
            xMax = x;
    }
    const double range = xMax - xMin;
    if (!(range > 0))
        return;
    // Each x from its step number rather than by repeated addition, which would stall for x
    // values so large that adding the step leaves them unchanged.
    const double first = xMin - kCurveExtension * range;
    const double last = xMax + kCurveExtension * range;
    data.curveX.reserve(kCurveSteps + 1);
    data.curveY.reserve(kCurveSteps + 1);
    // With a transformation the curve's ends may leave its domain (ln x below 0): it is drawn
    // where it is defined. Without one, a formula undefined anywhere in the range draws no
    // curve.
    const TFitOptions &options = fitter.Options();
    const bool transformed = options.YTrans != TTransformation::None
        || std::any_of(options.XTrans.begin(), options.XTrans.end(),
            [](TTransformation t) { return t != TTransformation::None; });
    for (int k = 0; k <= kCurveSteps; ++k) {
        const double x = first + k * (kCurveStep * range);
        if (!(x <= last))
            break;
        double y;
        try {
            y = CurveValue(fitter, x);
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            if (!transformed)
                throw;
            continue;
        }
        data.curveX.push_back(x);
        data.curveY.push_back(y);
    }
}

// A band's limits at the curve's x values, as `bandAt` gives them: the curve's band or the
// prediction band.
template<typename BandAt>
void FillBand(const TFitChartData &data, std::vector<double> &lower, std::vector<double> &upper,
    BandAt bandAt)
{
    lower.resize(data.curveX.size());
    upper.resize(data.curveX.size());
    for (std::size_t i = 0; i < data.curveX.size(); ++i) {
        try {
            const TBandValues band = bandAt(data.curveX[i]);
            lower[i] = band.ycLo;
            upper[i] = band.ycHi;
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            // Undefined here (a transformation's domain, a negative variance): a gap in the
            // band, quietly, as a curve that cannot be drawn.
            lower[i] = upper[i] = std::numeric_limits<double>::quiet_NaN();
        }
    }
}

} // namespace

void FillFitChartData(TFitChartData &data, const TNonlinearLeastSquaresCurveFitter &fitter,
    const TPointDifferences *differences)
{
    data.withFormula = false;
    Release(data.curveX);
    Release(data.curveY);
    Release(data.bandLower);
    Release(data.bandUpper);
    Release(data.predictionLower);
    Release(data.predictionUpper);
    Release(data.bars);
    const TArray &table = fitter.Data();
    if (!table.HasData() || table.ColumnCount() != 2) {
        data = TFitChartData();
        return;
    }
    FillPoints(data, fitter);
    if (!fitter.Formulas().FormulaSelected())
        return;
    data.withFormula = true;

    try {
        FillCurve(data, fitter);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        // A formula undefined somewhere in the range draws no curve; the points still tell the
        // user what there is to see, so no message interrupts.
        Release(data.curveX);
        Release(data.curveY);
    }
    if (data.curveX.empty())
        return;
    if (fitter.HasConfidenceBand()) {
        FillBand(data, data.bandLower, data.bandUpper,
            [&fitter](double x) { return ConfidenceBand(fitter, x); });
        if (!NoPredictionBandReason(fitter.Options()))
            FillBand(data, data.predictionLower, data.predictionUpper,
                [&fitter](double x) { return PredictionBand(fitter, x); });
    }

    TPointDifferences computed = differences ? TPointDifferences {} : PointDifferences(fitter);
    const TPointDifferences &bars = differences ? *differences : computed;
    if (bars.failed || bars.values.size() != data.x.size()) {
        // The formula fails at a point: no bars, and no curve either.
        Release(data.curveX);
        Release(data.curveY);
        Release(data.bandLower);
        Release(data.bandUpper);
        Release(data.predictionLower);
        Release(data.predictionUpper);
        return;
    }
    if (differences)
        data.bars = bars.values;
    else
        data.bars = std::move(computed.values);
}

double NormalQuantile(double p)
{
    if (!(p > 0 && p < 1))
        return std::numeric_limits<double>::quiet_NaN();
    // A rational approximation good to about 1e-9 (P. J. Acklam's), in three pieces: the lower
    // tail, the middle and the upper tail by symmetry; then one step of Halley's method on
    // P(Z <= x) - p, written with erfc, which carries it to the last bits or nearly.
    static constexpr double a[] = { -3.969683028665376e+01, 2.209460984245205e+02,
        -2.759285104469687e+02, 1.383577518672690e+02, -3.066479806614716e+01,
        2.506628277459239e+00 };
    static constexpr double b[] = { -5.447609879822406e+01, 1.615858368580409e+02,
        -1.556989798598866e+02, 6.680131188771972e+01, -1.328068155288572e+01 };
    static constexpr double c[] = { -7.784894002430293e-03, -3.223964580411365e-01,
        -2.400758277161838e+00, -2.549732539343734e+00, 4.374664141464968e+00,
        2.938163982698783e+00 };
    static constexpr double d[] = { 7.784695709041462e-03, 3.224671290700398e-01,
        2.445134137142996e+00, 3.754408661907416e+00 };
    constexpr double kLow = 0.02425;
    const auto tail = [](double q) {
        const double r = std::sqrt(-2 * std::log(q));
        return (((((c[0] * r + c[1]) * r + c[2]) * r + c[3]) * r + c[4]) * r + c[5])
            / ((((d[0] * r + d[1]) * r + d[2]) * r + d[3]) * r + 1);
    };
    double x;
    if (p < kLow)
        x = tail(p);
    else if (p > 1 - kLow)
        x = -tail(1 - p);
    else {
        const double q = p - 0.5;
        const double r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q
            / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    // P(Z <= x) - p, written through the tail that is small, where erfc keeps its relative
    // precision.
    const double e = x <= 0 ? 0.5 * std::erfc(-x / std::numbers::sqrt2) - p
                            : (1 - p) - 0.5 * std::erfc(x / std::numbers::sqrt2);
    const double u = e * std::sqrt(2 * std::numbers::pi) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

void FillDifferencesView(
    TFitChartData &data, const TNonlinearLeastSquaresCurveFitter &fitter, TDifferencesView view)
{
    Release(data.viewX);
    Release(data.viewY);
    Release(data.referenceX);
    Release(data.referenceY);
    if (view == TDifferencesView::AgainstX || data.bars.size() != data.y.size())
        return;
    // The rows in the fit: a row left out has no difference.
    std::vector<std::uint32_t> rows;
    for (std::size_t row = 0; row < data.bars.size(); ++row)
        if (!std::isnan(data.bars[row]))
            rows.push_back(static_cast<std::uint32_t>(row));
    if (rows.empty())
        return;

    if (view == TDifferencesView::AgainstFitted) {
        std::vector<std::pair<double, double>> points;
        points.reserve(rows.size());
        for (const std::uint32_t row : rows)
            points.emplace_back(data.y[row] - data.bars[row], data.bars[row]);
        std::stable_sort(points.begin(), points.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
        data.viewX.reserve(points.size());
        data.viewY.reserve(points.size());
        for (const auto &[fitted, difference] : points) {
            data.viewX.push_back(fitted);
            data.viewY.push_back(difference);
        }
        data.referenceX = { data.viewX.front(), data.viewX.back() };
        data.referenceY = { 0, 0 };
        return;
    }

    // Each difference on the scale of the fit, in units of its y's standard error: the values
    // the fit takes as equally spread. A least-absolute fit's weights follow the curve, not the
    // data, and a computed value outside the transformation's domain has no such difference:
    // then the differences are taken as they are.
    std::vector<double> z;
    z.reserve(rows.size());
    const TFitOptions &options = fitter.Options();
    if (!options.LeastAbs) {
        try {
            for (const std::uint32_t row : rows) {
                const double computed = data.y[row] - data.bars[row];
                const double values[] = { data.x[row], data.y[row] };
                const TWeightedY point = WeighPoint(values, 1, options, 0.5, computed);
                // The rule's standard error may carry the sign of y (relative weights).
                const double value
                    = (point.y - TransformValue(options.YTrans, computed)) / std::fabs(point.se);
                if (!std::isfinite(value))
                    throw std::domain_error("no standardized difference");
                z.push_back(value);
            }
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            z.clear();
        }
    }
    if (z.empty())
        for (const std::uint32_t row : rows)
            z.push_back(data.bars[row]);
    double sumOfSquares = 0;
    for (const double value : z)
        sumOfSquares += value * value;
    const double scale = std::sqrt(sumOfSquares / static_cast<double>(z.size()));
    if (scale > 0 && std::isfinite(scale))
        for (double &value : z)
            value /= scale;
    std::sort(z.begin(), z.end());
    const double n = static_cast<double>(z.size());
    data.viewX.reserve(z.size());
    for (std::size_t i = 0; i < z.size(); ++i)
        data.viewX.push_back(NormalQuantile((static_cast<double>(i + 1) - 0.375) / (n + 0.25)));
    data.viewY = std::move(z);
    data.referenceX = { data.viewX.front(), data.viewX.back() };
    data.referenceY = data.referenceX;
}
