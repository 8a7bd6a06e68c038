// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitChartData.h"

#include "Chart.h"
#include "nlscf.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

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
    const std::vector<std::uint8_t> &active = fitter.ActiveRows();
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

// The band's limits at the curve's x values.
void FillBand(TFitChartData &data, const TNonlinearLeastSquaresCurveFitter &fitter)
{
    data.bandLower.resize(data.curveX.size());
    data.bandUpper.resize(data.curveX.size());
    for (std::size_t i = 0; i < data.curveX.size(); ++i) {
        try {
            const TBandValues band = ConfidenceBand(fitter, data.curveX[i]);
            data.bandLower[i] = band.ycLo;
            data.bandUpper[i] = band.ycHi;
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            // Undefined here (a transformation's domain, a negative variance): a gap in the
            // band, quietly, as a curve that cannot be drawn.
            data.bandLower[i] = data.bandUpper[i] = std::numeric_limits<double>::quiet_NaN();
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
    if (fitter.HasConfidenceBand())
        FillBand(data, fitter);

    TPointDifferences computed = differences ? TPointDifferences {} : PointDifferences(fitter);
    const TPointDifferences &bars = differences ? *differences : computed;
    if (bars.failed || bars.values.size() != data.x.size()) {
        // The formula fails at a point: no bars, and no curve either.
        Release(data.curveX);
        Release(data.curveY);
        Release(data.bandLower);
        Release(data.bandUpper);
        return;
    }
    if (differences)
        data.bars = bars.values;
    else
        data.bars = std::move(computed.values);
}
