// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataSetOverlay.h"

#include "Chart.h"
#include "Fitter.h"

#include <span>

namespace {

// Ten colours that tell sets apart on white and beside the chart's own teal points and blue
// curve.
const QColor kPalette[] = { QColor(230, 120, 20), QColor(40, 160, 40), QColor(200, 40, 40),
    QColor(140, 90, 190), QColor(140, 86, 75), QColor(220, 110, 190), QColor(110, 110, 110),
    QColor(170, 170, 30), QColor(20, 170, 190), QColor(90, 60, 150) };

// The overlay's layer, beneath the chart's own series and above its grid.
const char *const kLayer = "sets";

} // namespace

// Negative indexes wrap as well: with ten colours, index -1 gives ((-1 % 10) + 10) % 10 = 9, the
// last colour, and index 12 gives 2.
QColor DataSetColor(int index)
{
    const int count = static_cast<int>(std::size(kPalette));
    return kPalette[((index % count) + count) % count];
}

TFitChartData DataSetChartData(const TNonlinearLeastSquaresCurveFitter &prototype,
    const TArray &table, const std::vector<double> *values)
{
    // The set in a fitter of the prototype's formula and options, at its values, a new series
    // without a band.
    TNonlinearLeastSquaresCurveFitter fitter = prototype;
    // The copy keeps the prototype's formula. The table is swapped in, and the empty active rows
    // then count every row as in the fit, so FillPoints reports no rows left out.
    fitter.Data() = table;
    fitter.SetActiveRows({});
    fitter.SetOptions(prototype.Options(), prototype.RelaxFactor());
    TFitChartData data;
    // Values go in only when a formula is selected. Without one, FillFitChartData stops after the
    // points anyway.
    if (values && fitter.Formulas().FormulaSelected())
        fitter.SetValues(std::span<const double>(*values));
    FillFitChartData(data, fitter);
    // With no values, FillFitChartData still draws a curve from the prototype's own values, so
    // that curve is dropped here.
    if (!values) {
        data.curveX.clear();
        data.curveY.clear();
    }
    // Difference bars belong to the chart's own set, never to an overlay set.
    data.bars.clear();
    return data;
}

TDataSetOverlay::TDataSetOverlay(TChart &chart)
    : FChart(chart)
{ }

void TDataSetOverlay::Show(const std::vector<TFitChartData> &sets)
{
    QCustomPlot &plot = FChart;
    // The layer is made on the first Show and stays, placed just below the main layer so the
    // chart's own series draw over the sets.
    if (!plot.layer(QString::fromLatin1(kLayer)))
        plot.addLayer(QString::fromLatin1(kLayer), plot.layer(QStringLiteral("main")),
            QCustomPlot::limBelow);
    try {
        // Series are only ever added, two per new set, and never removed; set k always lands on
        // series k and so keeps its colour.
        while (FPoints.size() < sets.size()) {
            const QColor color = DataSetColor(static_cast<int>(FPoints.size()));
            TChartSeries &points = FChart.AddSeries(TSeriesKind::Points, QStringLiteral("Set points"));
            points.SetColor(color);
            points.SetMarker(5, color.lighter(150));
            points.Plottable().setLayer(QString::fromLatin1(kLayer));
            TChartSeries &curve = FChart.AddSeries(TSeriesKind::Line, QStringLiteral("Set curve"));
            curve.SetColor(color);
            curve.Plottable().setLayer(QString::fromLatin1(kLayer));
            FPoints.push_back(&points);
            FCurves.push_back(&curve);
        }
        for (std::size_t k = 0; k < FPoints.size(); ++k) {
            // Series left over from an earlier, larger call are emptied and hidden rather than
            // deleted.
            if (k >= sets.size()) {
                FPoints[k]->Clear();
                FCurves[k]->Clear();
                FPoints[k]->SetVisible(false);
                FCurves[k]->SetVisible(false);
                continue;
            }
            const TFitChartData &set = sets[k];
            FPoints[k]->SetPointsInOrder(set.x, set.y, set.order);
            FCurves[k]->SetPoints(set.curveX, set.curveY);
            FPoints[k]->SetVisible(!set.x.empty());
            FCurves[k]->SetVisible(!set.curveX.empty());
        }
    } catch (const std::bad_alloc &) {
        // Hide empties every series and redraws, so a partly filled overlay is not left on screen
        // before the exception goes on.
        Hide();
        throw;
    }
    FChart.Redraw();
}

void TDataSetOverlay::Hide()
{
    for (std::size_t k = 0; k < FPoints.size(); ++k) {
        FPoints[k]->Clear();
        FCurves[k]->Clear();
        FPoints[k]->SetVisible(false);
        FCurves[k]->SetVisible(false);
    }
    FChart.Redraw();
}

int TDataSetOverlay::Curves() const
{
    int count = 0;
    for (const TChartSeries *curve : FCurves)
        count += curve->Visible() && curve->Count() > 0 ? 1 : 0;
    return count;
}

int TDataSetOverlay::PointSets() const
{
    int count = 0;
    for (const TChartSeries *points : FPoints)
        count += points->Visible() && points->Count() > 0 ? 1 : 0;
    return count;
}
