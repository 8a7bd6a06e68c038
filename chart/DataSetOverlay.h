// SPDX-License-Identifier: GPL-3.0-or-later
// Many data sets on the data chart at once: each set's points and fitted curve in a colour of
// its own from a fixed palette, drawn beneath the chart's own points and curve, which show the
// set the window shows. The overlay's series are made the first time it is shown; until then
// the chart and its pictures are those of one set alone.
#pragma once

#include "FitChartData.h"

#include <QColor>

#include <vector>

class TArray;
class TChart;
class TChartSeries;
class TNonlinearLeastSquaresCurveFitter;

// The colour of the overlay's set `index`: a fixed palette of ten, again from the first after
// the tenth.
QColor DataSetColor(int index);

// What the chart shows of one data set: its points, and its curve at `values` (none: the set
// has no fit, and no curve is drawn) with the formula and options of `prototype`, as the
// chart of that set alone would show them. Points and curve are empty unless the table has two
// columns; a formula that fails in the range draws no curve.
TFitChartData DataSetChartData(const TNonlinearLeastSquaresCurveFitter &prototype,
    const TArray &table, const std::vector<double> *values);

class TDataSetOverlay
{
public:
    explicit TDataSetOverlay(TChart &chart);

    // Shows `sets`, set k in DataSetColor(k); an empty entry draws nothing. Throws
    // std::bad_alloc when memory does not hold the series, which are then emptied.
    void Show(const std::vector<TFitChartData> &sets);
    // Empties and hides every series of the overlay: the axes take their ranges from the
    // chart's own series again.
    void Hide();
    // The sets drawn with a curve, and with points.
    int Curves() const;
    int PointSets() const;

private:
    TChart &FChart;
    // Two series per set, its points and its curve, made as more sets are shown; hidden ones
    // hold no points.
    std::vector<TChartSeries *> FPoints;
    std::vector<TChartSeries *> FCurves;
};
