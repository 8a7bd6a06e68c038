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
    // The observed minus the computed y of every row, in the order of the rows, NaN for a row
    // left out of the fit; empty without a curve.
    std::vector<double> bars;
};

// Fills `data` from the fitter: the points of two-column data (rows whose ActiveRows mark is
// zero left out, unless the marks do not match the rows in count, as they would fail the next
// step anyway) and, with a formula selected, the curve, the band once a step has given one and
// the bars. A formula that fails while the curve or the bars are computed leaves the curve, the
// band and the bars empty; the band has a gap wherever its limits cannot be computed.
// `differences`, when given, are the fitter's PointDifferences, worked out ahead.
// The order of x that `data` holds is kept when its x values are those of the fitter's data,
// which spares the sort of a million x values at every refresh. Throws std::invalid_argument
// for an x that is NaN (the points then as they were), std::bad_alloc when memory does not
// hold the series (`data` then partly filled: the caller empties it).
void FillFitChartData(TFitChartData &data, const TNonlinearLeastSquaresCurveFitter &fitter,
    const TPointDifferences *differences = nullptr);
