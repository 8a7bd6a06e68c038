// SPDX-License-Identifier: GPL-3.0-or-later
// What the charts of a fit show, worked out from the fitter without a widget: the data points,
// those in the fit and those left out, each in the order of x; the fitted curve; its 95 % band
// with gaps where it cannot be computed; the differences the bars show. The window's Graph
// page and the batch tool's pictures hand it to TFitCharts.
#pragma once

#include <cstdint>
#include <vector>

class TNonlinearLeastSquaresCurveFitter;
struct TPointDifferences;

// How the chart of differences shows them: as bars under their points against x, as points
// against the fitted value, or as a normal probability plot (the ordered standardized
// differences against the quantiles of the normal distribution, with the line they follow
// where the differences are normal).
enum class TDifferencesView { AgainstX, AgainstFitted, NormalProbability };

struct TFitChartData
{
    // The data's points in the order of its rows: empty unless the data have two columns.
    std::vector<double> x;
    std::vector<double> y;
    // The rows in the order of x, rows of equal x in the order of the data; empty when the
    // rows ascend in x already.
    std::vector<std::uint32_t> order;
    // While a row is left out of the fit: the rows in the fit and the rows left out, each in
    // the order of x. Both are empty whenever no row is left out.
    std::vector<std::uint32_t> includedRows;
    std::vector<std::uint32_t> excludedRows;
    // Two-column data with a formula selected: the curve was asked for, drawn or not.
    bool withFormula = false;
    // The curve: its x values ascending, from 3 % of the x range below the smallest x to 3 %
    // above the largest; empty when it cannot be drawn.
    std::vector<double> curveX;
    std::vector<double> curveY;
    // The band's limits at the curve's x values, NaN where they cannot be computed; empty
    // without a band.
    std::vector<double> bandLower;
    std::vector<double> bandUpper;
    // The prediction band's limits at the curve's x values, where one more measurement is
    // expected to fall, NaN where they cannot be computed; empty without a band or where the
    // weighting gives no prediction band (errors from the data, least-absolute fits).
    std::vector<double> predictionLower;
    std::vector<double> predictionUpper;
    // The observed minus the computed y of every row, in the order of the rows, NaN for a row
    // left out of the fit; empty without a curve.
    std::vector<double> bars;
    // The differences of the rows in the fit in a view other than against x
    // (FillDifferencesView): the horizontal values (the fitted y, or the normal quantiles) and
    // the vertical ones (the differences, or the standardized differences), in the order of the
    // horizontal ones; and the reference line through two points, the zero line against the
    // fitted value, the line of slope 1 through the origin in the normal probability plot.
    // Empty against x and without bars.
    std::vector<double> viewX;
    std::vector<double> viewY;
    std::vector<double> referenceX;
    std::vector<double> referenceY;
};

// Fills `data` from the fitter: the points of two-column data (rows whose ActiveRows mark is
// zero left out, unless the marks do not match the rows in count, as they would fail the next
// step anyway) and, with a formula selected, the curve, the band once a step has given one,
// with the prediction band where the weighting gives one, and the bars. A formula that fails
// while the curve or the bars are computed leaves the curve, the bands and the bars empty; a
// band has a gap wherever its limits cannot be computed.
// `differences`, when given, are the fitter's PointDifferences, worked out ahead.
// The order of x that `data` holds is kept when its x values are those of the fitter's data,
// which spares the sort of a million x values at every refresh. Throws std::invalid_argument
// for an x that is NaN (the points then as they were), std::bad_alloc when memory does not
// hold the series (`data` then partly filled: the caller empties it).
void FillFitChartData(TFitChartData &data, const TNonlinearLeastSquaresCurveFitter &fitter,
    const TPointDifferences *differences = nullptr);

// Fills the view's points and reference line from the points and the bars `data` holds (after
// FillFitChartData), for the rows in the fit: against the fitted value, each row's y less its
// difference; as a normal probability plot, each difference on the scale of the fit divided by
// the standard error of its y and then by the root mean square of these, ordered, against the
// normal quantile of its rank i of n at (i - 3/8) / (n + 1/4). A least-absolute fit, or a point
// whose computed value has no transformed value, standardizes the differences as they are,
// without the weights. Against x, and without bars, the view's series are empty.
void FillDifferencesView(
    TFitChartData &data, const TNonlinearLeastSquaresCurveFitter &fitter, TDifferencesView view);

// The quantile of the standard normal distribution at the probability p, 0 < p < 1: the x with
// P(Z <= x) = p, to the last bits or nearly; NaN outside (0, 1).
double NormalQuantile(double p);
