// SPDX-License-Identifier: GPL-3.0-or-later
// The "Graph" page: the data points with the fitted curve, and above them the differences
// between observed and computed y as bars, both charts showing the same horizontal range.
// Rows left out of the fit show as hollow points without a bar; a Ctrl+click on a point asks
// for its row to be left out or taken back.
#pragma once

#include "Chart.h"
#include "FitChartData.h"
#include "FitCharts.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class TDataSetOverlay;
class TNonlinearLeastSquaresCurveFitter;
struct TPointDifferences;

class TGraphPage : public QWidget
{
    Q_OBJECT

public:
    explicit TGraphPage(QWidget *parent = nullptr);
    ~TGraphPage() override;

    // Refills the points, the curve, its 95 % band and the difference bars from the fitter
    // and, when it has drawn a curve from two-column data, undoes the zoom. A formula that
    // fails while the curve or the bars are computed empties them without a message; the band
    // has a gap wherever its limits cannot be computed. `differences`, when given, are the
    // fitter's PointDifferences, worked out ahead. The points are sorted by x only when their
    // x values have changed since the last refresh, and left as they are when nothing has.
    // Rows the fitter's ActiveRows leave out are drawn hollow and have no bar; marks that do
    // not match the rows in count leave none out, as they would fail the next step anyway.
    // Memory that does not hold the series empties every series and throws EOutOfMemory.
    // With `keepZoom` the zoom stays as the user left it: a point left out or taken back in a
    // zoomed view.
    void RefreshGraph(const TNonlinearLeastSquaresCurveFitter &fitter,
        const TPointDifferences *differences = nullptr, bool keepZoom = false);

    // Many data sets on the data chart beneath the fit's own points and curve: `sets`, each
    // as DataSetChartData gives it, in the colours of DataSetColor; none (empty) draws the
    // chart of the fit alone again. The zoom stays as it is. Throws EOutOfMemory as
    // RefreshGraph.
    void ShowDataSets(const std::vector<TFitChartData> &sets);
    // The curves of data sets drawn beside the fit's own.
    int DataSetCurves() const;

    // The titles of the data chart's axes: the one the user gave, else the names of the data's
    // columns (the first and the last), else "x" and "y".
    QString AxisTitle(bool horizontal) const;
    // Gives an axis the title `text` (the user's, kept until new data; empty: the automatic one
    // again), as a double-click on the title does after asking for it.
    void SetAxisTitle(bool horizontal, const QString &text);
    // New data: the titles follow `names`, the names of its columns from the line of names of
    // a file or of a paste (none without one), at once; the user's titles go. An edit of the
    // table keeps them.
    void SetColumnNames(const std::vector<std::string> &names);
    // Draws both charts until their plots line up, as they do on the screen: the data chart's
    // margins follow those of the differences, so its pictures are the same whether the page
    // was shown or not, and those the batch tool draws from the same charts alone.
    void DrawForPictures() { FCharts->DrawForPictures(); }
    // The same in kPictureDrawings drawings of one chart each, `drawing` the next of them, so
    // that the window may answer between them on large data.
    static constexpr int kPictureDrawings = TFitCharts::kPictureDrawings;
    void DrawForPictures(int drawing) { FCharts->DrawForPictures(drawing); }
    // The chart of the points and the curve, which the picture export draws.
    TChart &ChartData() { return *chartData; }
    TChart &ChartDiff() { return *chartDiff; }
    QSize sizeHint() const override;
    // The page's controls in the order Tab visits them.
    QList<QWidget *> TabOrder() const;
    // How the chart of differences shows them, as the page's box chooses: against x (the
    // default), against the fitted value, or as a normal probability plot. A choice asks for a
    // refresh (ViewChanged).
    TDifferencesView DifferencesView() const { return FCharts->DifferencesView(); }
    void SetDifferencesView(TDifferencesView view);
    // The box that chooses the view, locked with the window's inputs while work on the worker
    // (a save drawing its pictures in turns among them) uses the charts.
    QWidget *DifferencesViewBox() const;

    // Handlers, public for the tests that drive the page.
    void bbZoomInClick();
    void bbZoomOutClick();
    void btResetZoomClick();
    void chbBandClick();
    void cbDiffViewChange();

signals:
    // Another view of the differences was chosen: the window refreshes the graph, the zoom
    // kept, so that the chart shows it.
    void ViewChanged();
    // The hint of the control under the mouse, for the status bar; empty where there is none.
    void Hint(const QString &text);
    // A Ctrl+click of the left button on the data chart within a few pixels of a point, drawn
    // filled or hollow: that point's data row, from 0. The page leaves the fitter as it is;
    // the window changes the row's mark and refreshes the graph.
    void PointToggled(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void ConnectHandlers();
    // The data row of the point shown nearest to `at`, in pixels of the data chart, within
    // the reach of a click; -1 for none.
    int PointRowAt(const QPointF &at) const;

    QWidget *pnZoom = nullptr;
    QPushButton *bbZoomIn = nullptr;
    QPushButton *bbZoomOut = nullptr;
    QPushButton *btResetZoom = nullptr;
    QCheckBox *chbBand = nullptr; // shows the band
    QComboBox *cbDiffView = nullptr; // the view of the differences, in TDifferencesView's order
    // The two charts, the differences above the data, and of what they show the x values, their
    // order and the rows in and out of the fit, kept between refreshes.
    std::unique_ptr<TFitCharts> FCharts;
    TFitChartData FData;
    TChart *chartDiff = nullptr; // FCharts' charts, owned by the page
    TChart *chartData = nullptr;
    // The other data sets on the data chart; made when first shown.
    std::unique_ptr<TDataSetOverlay> FOverlay;
    // A Ctrl+click toggled a point: its release is the page's too.
    bool FTogglePressed = false;
    // The axis titles the user gave, empty for the automatic ones, and the data's column names
    // the automatic ones come from.
    QString FUserTitle[2];
    QString FColumnTitle[2] { QStringLiteral("x"), QStringLiteral("y") };
    // Shows the titles on the data chart's axes.
    void ShowAxisTitles();
};
