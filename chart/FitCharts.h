// SPDX-License-Identifier: GPL-3.0-or-later
// The two charts of a fit: the data points with the fitted curve and its 95 % band, and
// above them the differences between observed and computed y as bars. Both show the same
// horizontal range, and their plots share their left and right margins, so that each bar
// stands under its point. The window's Graph page lays them out among its controls; the batch
// tool draws its pictures from them alone.
#pragma once

#include "Chart.h"
#include "FitChartData.h"

#include <QSize>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QWidget;

class TFitCharts
{
public:
    // With `parent` the charts are its children, take its font and are laid out by it. Without
    // one they stand in a frame of their own in the program's font, the differences above the
    // data, the data chart at the pictures' size: for pictures drawn without a window.
    explicit TFitCharts(QWidget *parent = nullptr);
    ~TFitCharts();
    TFitCharts(const TFitCharts &) = delete;
    TFitCharts &operator=(const TFitCharts &) = delete;

    // The chart of the points and the curve, which the pictures show, and the chart of the
    // differences.
    TChart &Data() { return *FData; }
    TChart &Differences() { return *FDifferences; }
    TChartSeries &Points() { return *FPoints; }
    TChartSeries &LeftOutPoints() { return *FLeftOutPoints; }
    TChartSeries &Band() { return *FBand; }
    // The prediction band, as dashed lines over the band: hidden until shown.
    TChartSeries &PredictionBand() { return *FPrediction; }
    TChartSeries &Bars() { return *FBars; }
    // The differences' points and reference line in a view other than against x.
    TChartSeries &ViewPoints() { return *FViewPoints; }
    TChartSeries &ReferenceLine() { return *FReference; }

    // How the chart of differences shows them (against x unless chosen otherwise). Against x
    // it shares the data chart's horizontal range and shows bars; in the other views it has a
    // range of its own, points and a reference line, and its title says what it shows. The
    // next Fill shows the view's series.
    void SetDifferencesView(TDifferencesView view);
    TDifferencesView DifferencesView() const { return FView; }

    // Shows `data`: the rows in the fit as filled points, those left out hollow and without a
    // bar, the curve, the band, the prediction band (drawn while it is visible) and the bars
    // (against x) or the view's points and line. Points already shown as they are given are
    // not set again. Throws std::bad_alloc when memory does not hold the series, which are then
    // partly filled: the caller empties them with Clear.
    void Fill(const TFitChartData &data);
    // Empties every series and gives their memory back.
    void Clear();

    // Gives the data chart's axes their titles.
    void SetAxisTitles(const QString &horizontal, const QString &vertical);
    // The automatic title of an axis: the name of the data's first column for the horizontal
    // axis, of its last for the vertical one, when `names` name both; else "x" and "y".
    static QString ColumnTitle(const std::vector<std::string> &names, bool horizontal);

    // Draws both charts until their plots line up, as they do on the screen: the data chart's
    // margins follow those of the differences, so that its pictures are the same whether the
    // charts were shown or not, in the window or in the batch tool.
    void DrawForPictures();
    // The same in kPictureDrawings drawings of one chart each, `drawing` the next of them, so
    // that the window may answer between them on large data.
    static constexpr int kPictureDrawings = 6;
    void DrawForPictures(int drawing);

    // The frame of charts made without a parent: its size, and showing it, which lays the
    // charts out at their sizes (on a platform without a display as well).
    QSize FrameSize() const;
    void ShowFrame();

private:
    std::unique_ptr<QWidget> FFrame; // only for charts made without a parent
    TChart *FDifferences = nullptr; // owned by the parent or the frame
    TChart *FData = nullptr;
    TChartSeries *FPoints = nullptr; // the rows in the fit
    TChartSeries *FCurve = nullptr;
    TChartSeries *FBand = nullptr;
    TChartSeries *FPrediction = nullptr; // hidden unless asked for
    TChartSeries *FLeftOutPoints = nullptr; // hollow
    TChartSeries *FBars = nullptr;
    TChartSeries *FViewPoints = nullptr; // the differences in another view than against x
    TChartSeries *FReference = nullptr;
    TDifferencesView FView = TDifferencesView::AgainstX;
};

// Fills charts made without a parent with the fit of `fitter`, as pictures show it: the axis
// titles from the data's column names, the points, the curve and its band, and with
// `predictionBand` the prediction band too; then lays them out and draws them
// (DrawForPictures). The drawing begins only with room for what it takes: a shortage of memory
// is EOutOfMemory rather than a crash inside the drawing.
void DrawFitForPictures(TFitCharts &charts, const TNonlinearLeastSquaresCurveFitter &fitter,
    bool predictionBand = false);
