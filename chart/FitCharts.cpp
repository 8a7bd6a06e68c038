// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitCharts.h"

#include "ChartExport.h"
#include "FitChartData.h"
#include "Fitter.h"
#include "PaintGuard.h"
#include "ProgramFont.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

const QColor kPointFill(255, 128, 128);
const QColor kPointColor(0, 128, 128);
const QColor kCurveColor(0, 0, 255);
const QColor kBarColor(255, 128, 128);
// A light shade of the curve's blue, opaque so that every picture format shows the same colour.
const QColor kBandFill(214, 226, 255);
const QColor kBandBorder(150, 176, 240);
// The prediction band's dashed lines: a darker blue than the band's border, apart from the
// curve's pure blue.
const QColor kPredictionColor(64, 96, 200);
const QColor kSilver(192, 192, 192);

// The height of the chart of differences; the data chart has the pictures' size.
constexpr int kDifferencesHeight = 103;

TChart *NewChart(QWidget *parent, const char *name, const QString &title, int height)
{
    auto *chart = new TChart(parent);
    chart->setObjectName(QString::fromLatin1(name));
    chart->SetTitle(title);
    chart->setMinimumHeight(height);
    return chart;
}

// Gives `target` the range [minimum, maximum], its bounds set in the order that keeps its
// minimum at or below its maximum at every step, since the axis refuses any bound that would
// cross the other.
void SetRange(TChartAxis &target, double minimum, double maximum)
{
    if (minimum > target.Maximum()) {
        target.SetMaximum(maximum);
        target.SetMinimum(minimum);
    } else {
        target.SetMinimum(minimum);
        target.SetMaximum(maximum);
    }
}

void CopyRange(const TChartAxis &source, TChartAxis &target)
{
    SetRange(target, source.Minimum(), source.Maximum());
}

// The share of the range of a view's values left free above and below them: the chart of
// differences is low, and a marker at the end of a range of its points' own would be cut.
constexpr double kViewMargin = 0.15;

} // namespace

TFitCharts::TFitCharts(QWidget *parent)
{
    if (!parent) {
        // The charts take their labels' font from their parent when they are made: the same
        // as in the window's page, so that both draw the same pictures.
        FFrame = std::make_unique<QWidget>();
        FFrame->setFont(ProgramFont());
        parent = FFrame.get();
    }

    // The bottom axis of the differences only ever follows the data chart.
    FDifferences = NewChart(parent, "chartDiff", QStringLiteral("differences"), kDifferencesHeight);
    FDifferences->BottomAxis().SetAutomatic(false);
    FDifferences->LeftAxis().SetInnerTicks(false);
    // Three labels are as many as the low chart has room for.
    FDifferences->LeftAxis().Axis().ticker()->setTickCount(3);
    FDifferences->LeftAxis().Axis().ticker()->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount);

    FData = NewChart(
        parent, "chartData", QStringLiteral("data and graph"), kDefaultPictureSize.height());
    // At their least the charts have the size of the pictures they export.
    FData->setMinimumSize(kDefaultPictureSize);
    FDifferences->setMinimumWidth(kDefaultPictureSize.width());
    FData->LeftAxis().SetTickColor(kSilver);

    FPoints = &FData->AddSeries(TSeriesKind::Points, QStringLiteral("Series1"));
    FPoints->SetColor(kPointColor);
    // 3 pixels around the point on every side.
    FPoints->SetMarker(7, kPointFill);
    FCurve = &FData->AddSeries(TSeriesKind::Line, QStringLiteral("Series2"));
    FCurve->SetColor(kCurveColor);
    FBand = &FData->AddSeries(TSeriesKind::Band, QStringLiteral("Series4"));
    FBand->SetBandColors(kBandFill, kBandBorder);
    // Drawn only while a row is left out, so that the pictures of a fit of every row are
    // those of a chart without it.
    FLeftOutPoints = &FData->AddSeries(TSeriesKind::Points, QStringLiteral("Series5"));
    FLeftOutPoints->SetColor(kPointColor);
    FLeftOutPoints->SetHollowMarker(7);
    FLeftOutPoints->SetVisible(false);
    // The prediction band, on the band's layer above its fill, made last so that the series
    // keep their places. Hidden until asked for, so that the pictures without it are those of a
    // chart without it.
    FPrediction = &FData->AddSeries(TSeriesKind::Band, QStringLiteral("Series8"));
    FPrediction->SetBandLines(kPredictionColor, Qt::DashLine);
    FPrediction->SetVisible(false);
    FBars = &FDifferences->AddSeries(TSeriesKind::Bars, QStringLiteral("Series3"));
    FBars->SetColor(kBarColor);
    // The other views of the differences: made now, shown only while chosen, so that the
    // pictures of the view against x are those of a chart without them.
    // The reference line first, so that the points are drawn over it.
    FReference = &FDifferences->AddSeries(TSeriesKind::Line, QStringLiteral("Series6"));
    FReference->SetColor(kCurveColor);
    FReference->SetVisible(false);
    FViewPoints = &FDifferences->AddSeries(TSeriesKind::Points, QStringLiteral("Series7"));
    FViewPoints->SetColor(kPointColor);
    FViewPoints->SetMarker(5, kPointFill);
    FViewPoints->SetVisible(false);
    // Each bar stands under its point.
    FData->AlignPlotWith(*FDifferences);

    // Against x, the differences follow the data chart's horizontal range at each step of a pan
    // and each drawing, and a pan of the differences moves the data chart with them.
    TChart *data = FData;
    TChart *differences = FDifferences;
    const auto followData = [this, data, differences] {
        if (FView == TDifferencesView::AgainstX)
            CopyRange(data->BottomAxis(), differences->BottomAxis());
    };
    QObject::connect(data, &TChart::Scroll, differences, followData);
    QObject::connect(data, &TChart::AfterDraw, differences, followData);
    QObject::connect(differences, &TChart::AfterDraw, data, [this, data, differences] {
        if (FView == TDifferencesView::AgainstX)
            CopyRange(differences->BottomAxis(), data->BottomAxis());
    });

    if (FFrame) {
        auto *layout = new QVBoxLayout(FFrame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(FDifferences, kDifferencesHeight);
        layout->addWidget(FData, kDefaultPictureSize.height());
        FFrame->resize(FrameSize());
    }
}

TFitCharts::~TFitCharts() = default;

void TFitCharts::SetDifferencesView(TDifferencesView view)
{
    FView = view;
    const bool againstX = view == TDifferencesView::AgainstX;
    FDifferences->BottomAxis().SetAutomatic(!againstX);
    // The other views set the vertical range with their points (Fill).
    FDifferences->LeftAxis().SetAutomatic(true);
    // Standardized differences span some -2.5 to 2.5: labels at -2, 0 and 2, where three
    // labels would be five steps of 1, too close on the low chart.
    FDifferences->LeftAxis().Axis().ticker()->setTickCount(
        view == TDifferencesView::NormalProbability ? 2 : 3);
    FBars->SetVisible(againstX);
    FViewPoints->SetVisible(!againstX);
    FReference->SetVisible(!againstX);
    FDifferences->SetTitle(againstX ? QStringLiteral("differences")
            : view == TDifferencesView::AgainstFitted
            ? QStringLiteral("differences against the fitted value")
            : QStringLiteral("standardized differences against normal quantiles"));
}

void TFitCharts::Fill(const TFitChartData &data)
{
    FCurve->Clear();
    FBars->Clear();
    FBand->Clear();
    FPrediction->Clear();
    FViewPoints->Clear();
    FReference->Clear();

    if (data.excludedRows.empty()) {
        if (FLeftOutPoints->Count() != 0 || !FPoints->Holds(data.x, data.y, data.order).y) {
            FPoints->SetPointsInOrder(data.x, data.y, data.order);
            FLeftOutPoints->Clear();
            FLeftOutPoints->SetVisible(false);
        }
    } else if (!FPoints->HoldsSelected(data.x, data.y, data.includedRows).y
        || !FLeftOutPoints->HoldsSelected(data.x, data.y, data.excludedRows).y) {
        FPoints->SetSelectedPoints(data.x, data.y, data.includedRows);
        FLeftOutPoints->SetSelectedPoints(data.x, data.y, data.excludedRows);
        FLeftOutPoints->SetVisible(true);
    }

    if (!data.curveX.empty())
        FCurve->SetPoints(data.curveX, data.curveY);
    if (!data.bandLower.empty())
        FBand->SetBand(data.curveX, data.bandLower, data.bandUpper);
    if (!data.predictionLower.empty())
        FPrediction->SetBand(data.curveX, data.predictionLower, data.predictionUpper);
    if (FView != TDifferencesView::AgainstX) {
        if (!data.viewX.empty()) {
            FViewPoints->SetPoints(data.viewX, data.viewY);
            FReference->SetPoints(data.referenceX, data.referenceY);
            const auto [low, high] = std::minmax_element(data.viewY.begin(), data.viewY.end());
            const double minimum = std::min(*low, 0.0);
            const double maximum = std::max(*high, 0.0);
            const double margin = maximum > minimum ? kViewMargin * (maximum - minimum) : 1;
            TChartAxis &vertical = FDifferences->LeftAxis();
            vertical.SetAutomatic(false);
            SetRange(vertical, minimum - margin, maximum + margin);
        }
        return;
    }
    if (data.bars.empty())
        return;
    if (data.excludedRows.empty())
        FBars->SetPointsInOrder(data.x, data.bars, data.order);
    else
        // A row left out of the fit has no bar.
        FBars->SetSelectedPoints(data.x, data.bars, data.includedRows);
}

void TFitCharts::Clear()
{
    for (TChartSeries *series :
        { FPoints, FCurve, FBars, FBand, FPrediction, FLeftOutPoints, FViewPoints, FReference })
        series->Clear();
    FLeftOutPoints->SetVisible(false);
}

void TFitCharts::SetAxisTitles(const QString &horizontal, const QString &vertical)
{
    FData->BottomAxis().Axis().setLabel(horizontal);
    FData->LeftAxis().Axis().setLabel(vertical);
    FData->replot(QCustomPlot::rpQueuedReplot);
}

QString TFitCharts::ColumnTitle(const std::vector<std::string> &names, bool horizontal)
{
    const bool named = names.size() >= 2 && !names.front().empty() && !names.back().empty();
    if (!named)
        return horizontal ? QStringLiteral("x") : QStringLiteral("y");
    return QString::fromStdString(horizontal ? names.front() : names.back());
}

void TFitCharts::DrawForPictures()
{
    // Each drawing takes the other chart's margins as they were at its last; three rounds
    // settle them.
    for (int drawing = 0; drawing < kPictureDrawings; ++drawing)
        DrawForPictures(drawing);
}

void TFitCharts::DrawForPictures(int drawing)
{
    (drawing % 2 == 0 ? FDifferences : FData)->replot(QCustomPlot::rpImmediateRefresh);
}

QSize TFitCharts::FrameSize() const
{
    return QSize(kDefaultPictureSize.width(), kDifferencesHeight + kDefaultPictureSize.height());
}

void TFitCharts::ShowFrame()
{
    if (FFrame)
        FFrame->show();
}

void DrawFitForPictures(
    TFitCharts &charts, const TNonlinearLeastSquaresCurveFitter &fitter, bool predictionBand)
{
    const std::vector<std::string> &names = fitter.Data().ColumnNames();
    charts.SetAxisTitles(
        TFitCharts::ColumnTitle(names, true), TFitCharts::ColumnTitle(names, false));
    TFitChartData data;
    FillFitChartData(data, fitter);
    charts.Fill(data);
    charts.PredictionBand().SetVisible(predictionBand);
    RequireMemory(DrawingRoom(charts.FrameSize()));
    charts.ShowFrame();
    charts.DrawForPictures();
}
