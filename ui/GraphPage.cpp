// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphPage.h"

#include "Chart.h"
#include "ChartExport.h"
#include "Parallel.h"
#include "PointWork.h"
#include "ProgramFont.h"
#include "nlscf.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

const char *const kDataHint
    = "Right-drag scrolls, left-drag zooms; Ctrl+click a point leaves it out of the fit or takes "
      "it back";

// How far from a point's centre, in pixels, a Ctrl+click still reaches it: a little beyond the
// 7-pixel marker, for a hand that misses it by a pixel or two.
constexpr double kToggleReach = 8;

const QColor kPointFill(255, 128, 128);
const QColor kPointColor(0, 128, 128);
const QColor kCurveColor(0, 0, 255);
const QColor kBarColor(255, 128, 128);
// A light shade of the curve's blue, opaque so that every picture format shows the same colour.
const QColor kBandFill(214, 226, 255);
const QColor kBandBorder(150, 176, 240);
const QColor kSilver(192, 192, 192);

// The curve runs from 3 % of the x range below the smallest x to 3 % above the largest, in
// steps of 0.5 %: 213 points.
constexpr double kCurveExtension = 0.03;
constexpr double kCurveStep = 0.005;
constexpr int kCurveSteps = 212;

// A magnifying glass with a plus or a minus, the picture of a zoom button.
QIcon MagnifierIcon(bool plus)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10.5, 10.5), QPointF(14.5, 14.5));
    painter.setPen(QPen(QColor(64, 64, 64), 1.2));
    painter.setBrush(QColor(224, 240, 255));
    painter.drawEllipse(QPointF(6.5, 6.5), 5, 5);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
    if (plus)
        painter.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
    return QIcon(pixmap);
}

QPushButton *ZoomButton(QWidget *parent, const char *name, const QString &caption, int left)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 8, 79, 25);
    return button;
}

TChart *NewChart(QWidget *parent, const char *name, const QString &title, int height)
{
    auto *chart = new TChart(parent);
    chart->setObjectName(QString::fromLatin1(name));
    chart->SetTitle(title);
    chart->setMinimumHeight(height);
    chart->setMouseTracking(true);
    return chart;
}

// Copies [minimum, maximum] onto `target` in the order that keeps its minimum at or below its
// maximum at every step, since the axis refuses any bound that would cross the other.
void CopyRange(double minimum, double maximum, TChartAxis &target)
{
    if (minimum > target.Maximum()) {
        target.SetMaximum(maximum);
        target.SetMinimum(minimum);
    } else {
        target.SetMinimum(minimum);
        target.SetMaximum(maximum);
    }
}

} // namespace

TGraphPage::TGraphPage(QWidget *parent)
    : QWidget(parent)
{
    CreateControls();
    ConnectHandlers();
}

TGraphPage::~TGraphPage() = default;

QSize TGraphPage::sizeHint() const
{
    return QSize(519, 41 + 103 + 259);
}

QList<QWidget *> TGraphPage::TabOrder() const
{
    return { chbBand, bbZoomIn, bbZoomOut, btResetZoom };
}

void TGraphPage::CreateControls()
{
    // The charts take their labels' font from the page when they are made; the window and the
    // batch tool then draw the same pictures.
    setFont(ProgramFont());
    pnZoom = new QWidget(this);
    pnZoom->setObjectName(QStringLiteral("pnZoom"));
    pnZoom->setFixedHeight(41);
    pnZoom->setMouseTracking(true);
    pnZoom->installEventFilter(this);
    bbZoomIn = ZoomButton(pnZoom, "bbZoomIn", QStringLiteral("Zoom In"), 258);
    bbZoomIn->setIcon(MagnifierIcon(true));
    bbZoomOut = ZoomButton(pnZoom, "bbZoomOut", QStringLiteral("Zoom Out"), 346);
    bbZoomOut->setIcon(MagnifierIcon(false));
    btResetZoom = ZoomButton(pnZoom, "btResetZoom", QStringLiteral("100 %"), 434);
    chbBand = new QCheckBox(QStringLiteral("95 % band"), pnZoom);
    chbBand->setObjectName(QStringLiteral("chbBand"));
    chbBand->setGeometry(12, 12, 120, 17);
    chbBand->setChecked(true);

    // The bottom axis of the differences only ever follows the data chart.
    chartDiff = NewChart(this, "chartDiff", QStringLiteral("differences"), 103);
    chartDiff->BottomAxis().SetAutomatic(false);
    chartDiff->LeftAxis().SetInnerTicks(false);
    // Three labels are as many as the low chart has room for.
    chartDiff->LeftAxis().Axis().ticker()->setTickCount(3);
    chartDiff->LeftAxis().Axis().ticker()->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount);
    chartDiff->SetMouseZoom(false);
    chartDiff->SetPanning(TPanning::Horizontal);
    chartDiff->installEventFilter(this);

    chartData = NewChart(this, "chartData", QStringLiteral("data and graph"), 259);
    // The charts take the page's room, the height shared as 103 to 259; at the page's least
    // they have the size of the pictures they export.
    chartData->setMinimumSize(kDefaultPictureSize);
    chartDiff->setMinimumWidth(kDefaultPictureSize.width());
    chartData->LeftAxis().SetTickColor(kSilver);
    chartData->SetMouseZoom(true);
    chartData->SetPanning(TPanning::Both);
    chartData->installEventFilter(this);

    Series1 = &chartData->AddSeries(TSeriesKind::Points, QStringLiteral("Series1"));
    Series1->SetColor(kPointColor);
    // 3 pixels around the point on every side.
    Series1->SetMarker(7, kPointFill);
    Series2 = &chartData->AddSeries(TSeriesKind::Line, QStringLiteral("Series2"));
    Series2->SetColor(kCurveColor);
    Series4 = &chartData->AddSeries(TSeriesKind::Band, QStringLiteral("Series4"));
    Series4->SetBandColors(kBandFill, kBandBorder);
    // Drawn only while a row is left out, so that the pictures of a fit of every row are
    // those of a chart without it.
    Series5 = &chartData->AddSeries(TSeriesKind::Points, QStringLiteral("Series5"));
    Series5->SetColor(kPointColor);
    Series5->SetHollowMarker(7);
    Series5->SetVisible(false);
    Series3 = &chartDiff->AddSeries(TSeriesKind::Bars, QStringLiteral("Series3"));
    Series3->SetColor(kBarColor);
    // Each bar stands under its point.
    chartData->AlignPlotWith(*chartDiff);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnZoom);
    layout->addWidget(chartDiff, 103);
    layout->addWidget(chartData, 259);
}

void TGraphPage::ConnectHandlers()
{
    connect(bbZoomIn, &QPushButton::clicked, this, &TGraphPage::bbZoomInClick);
    connect(bbZoomOut, &QPushButton::clicked, this, &TGraphPage::bbZoomOutClick);
    connect(btResetZoom, &QPushButton::clicked, this, &TGraphPage::btResetZoomClick);
    connect(chartData, &TChart::Scroll, this, &TGraphPage::chartDataScroll);
    connect(chartData, &TChart::AfterDraw, this, &TGraphPage::chartDataAfterDraw);
    connect(chartDiff, &TChart::AfterDraw, this, &TGraphPage::chartDiffAfterDraw);
    connect(chbBand, &QCheckBox::toggled, this, &TGraphPage::chbBandClick);
    // A double-click on an axis title asks for another.
    connect(chartData, &QCustomPlot::axisDoubleClick, this,
        [this](QCPAxis *axis, QCPAxis::SelectablePart part, QMouseEvent *) {
            if (part != QCPAxis::spAxisLabel)
                return;
            const bool horizontal = axis == &chartData->BottomAxis().Axis();
            bool accepted = false;
            const QString text = QInputDialog::getText(this, QStringLiteral("Axis title"),
                horizontal ? QStringLiteral("Title of the horizontal axis (empty: from the data):")
                           : QStringLiteral("Title of the vertical axis (empty: from the data):"),
                QLineEdit::Normal, AxisTitle(horizontal), &accepted);
            if (accepted)
                SetAxisTitle(horizontal, text);
        });
}

void TGraphPage::RefreshGraph(const TNonlinearLeastSquaresCurveFitter &fitter,
    const TPointDifferences *differences, bool keepZoom)
{
    try {
        FillSeries(fitter, differences, keepZoom);
    } catch (const std::bad_alloc &) {
        // No series is left half refilled beside the others: all are emptied, which gives
        // their memory back, and the user reads the program's message.
        for (TChartSeries *series : { Series1, Series2, Series3, Series4, Series5 })
            series->Clear();
        Series5->SetVisible(false);
        FOrder = std::vector<std::uint32_t>();
        FIncludedRows = std::vector<std::uint32_t>();
        FExcludedRows = std::vector<std::uint32_t>();
        throw EOutOfMemory();
    }
}

void TGraphPage::FillSeries(const TNonlinearLeastSquaresCurveFitter &fitter,
    const TPointDifferences *differences, bool keepZoom)
{
    Series2->Clear();
    Series3->Clear();
    Series4->Clear();
    const TArray &data = fitter.Data();
    if (!data.HasData() || data.ColumnCount() != 2) {
        Series1->Clear();
        Series5->Clear();
        Series5->SetVisible(false);
        FOrder.clear();
        FIncludedRows.clear();
        FExcludedRows.clear();
        return;
    }

    const int count = data.Count();
    std::vector<double> xs(static_cast<std::size_t>(count));
    std::vector<double> ys(xs.size());
    for (int i = 0; i < count; ++i) {
        xs[static_cast<std::size_t>(i)] = data.GetValue(i, 0);
        ys[static_cast<std::size_t>(i)] = data.GetValue(i, 1);
    }
    const std::vector<std::uint8_t> &active = fitter.ActiveRows().Marks();
    const bool leftOut = active.size() == xs.size()
        && std::find(active.begin(), active.end(), std::uint8_t { 0 }) != active.end();
    SetDataPoints(
        xs, ys, leftOut ? std::span<const std::uint8_t>(active) : std::span<const std::uint8_t>());
    if (!fitter.Formulas().FormulaSelected())
        return;

    std::vector<double> curveX;
    try {
        double xMin = xs.front();
        double xMax = xs.front();
        for (const double x : xs) {
            if (x < xMin)
                xMin = x;
            if (x > xMax)
                xMax = x;
        }
        const double range = xMax - xMin;
        if (range > 0) {
            // Each x from its step number rather than by repeated addition, which would stall
            // for x values so large that adding the step leaves them unchanged.
            const double first = xMin - kCurveExtension * range;
            const double last = xMax + kCurveExtension * range;
            std::vector<double> curveY;
            curveX.reserve(kCurveSteps + 1);
            curveY.reserve(kCurveSteps + 1);
            // With a transformation the curve's ends may leave its domain (ln x below 0): it is
            // drawn where it is defined. Without one, a formula undefined anywhere in the range
            // draws no curve.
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
                curveX.push_back(x);
                curveY.push_back(y);
            }
            Series2->SetPoints(curveX, curveY);
        }
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        // A formula undefined somewhere in the range draws no curve; the points still tell
        // the user what there is to see, so no message interrupts.
        Series2->Clear();
        curveX.clear();
    }
    if (fitter.HasConfidenceBand() && !curveX.empty())
        FillBand(fitter, curveX);

    if (Series2->Count() > 0) {
        const TPointDifferences computed
            = differences ? TPointDifferences {} : PointDifferences(fitter);
        const TPointDifferences &bars = differences ? *differences : computed;
        if (bars.failed || bars.values.size() != xs.size()) {
            Series3->Clear();
            Series2->Clear();
            Series4->Clear();
        } else if (FExcludedRows.empty())
            Series3->SetPointsInOrder(xs, bars.values, FOrder);
        else
            // A row left out of the fit has no bar.
            Series3->SetSelectedPoints(xs, bars.values, FIncludedRows);
    }

    if (!keepZoom)
        chartData->UndoZoom();
}

void TGraphPage::DrawForPictures()
{
    // Each drawing takes the other chart's margins as they were at its last; three rounds
    // settle them.
    for (int drawing = 0; drawing < kPictureDrawings; ++drawing)
        DrawForPictures(drawing);
}

void TGraphPage::DrawForPictures(int drawing)
{
    (drawing % 2 == 0 ? chartDiff : chartData)->replot(QCustomPlot::rpImmediateRefresh);
}

QString TGraphPage::AxisTitle(bool horizontal) const
{
    const int axis = horizontal ? 0 : 1;
    return FUserTitle[axis].isEmpty() ? FColumnTitle[axis] : FUserTitle[axis];
}

void TGraphPage::SetAxisTitle(bool horizontal, const QString &text)
{
    FUserTitle[horizontal ? 0 : 1] = text.trimmed();
    ShowAxisTitles();
}

void TGraphPage::SetColumnNames(const std::vector<std::string> &names)
{
    const bool named = names.size() >= 2 && !names.front().empty() && !names.back().empty();
    FColumnTitle[0] = named ? QString::fromStdString(names.front()) : QStringLiteral("x");
    FColumnTitle[1] = named ? QString::fromStdString(names.back()) : QStringLiteral("y");
    FUserTitle[0].clear();
    FUserTitle[1].clear();
    ShowAxisTitles();
}

void TGraphPage::ShowAxisTitles()
{
    chartData->BottomAxis().Axis().setLabel(AxisTitle(true));
    chartData->LeftAxis().Axis().setLabel(AxisTitle(false));
    chartData->replot(QCustomPlot::rpQueuedReplot);
}

void TGraphPage::SetDataPoints(const std::vector<double> &xs, const std::vector<double> &ys,
    std::span<const std::uint8_t> active)
{
    // The x values of the data change with a load or an edit, not with a step or an option:
    // compared with the points shown through the kept order, they spare the sort of a
    // million x values, and with the y values unchanged the points need not be set again.
    TChartSeries::TPointsHeld held;
    if (FExcludedRows.empty())
        held = Series1->Holds(xs, ys, FOrder);
    else {
        // The rows were split between the filled and the hollow points, which together
        // hold every row.
        const TChartSeries::TPointsHeld included = Series1->HoldsSelected(xs, ys, FIncludedRows);
        const TChartSeries::TPointsHeld excluded = Series5->HoldsSelected(xs, ys, FExcludedRows);
        const bool every = FIncludedRows.size() + FExcludedRows.size() == xs.size();
        held = { every && included.x && excluded.x, every && included.y && excluded.y };
    }
    if (!held.x) {
        if (std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); }))
            throw std::invalid_argument("a chart point needs an x value");
        FOrder = TChartSeries::AscendingOrder(xs);
    }

    if (active.empty()) {
        if (held.y && FExcludedRows.empty())
            return;
        Series1->SetPointsInOrder(xs, ys, FOrder);
        Series5->Clear();
        Series5->SetVisible(false);
        FIncludedRows = std::vector<std::uint32_t>();
        FExcludedRows = std::vector<std::uint32_t>();
        return;
    }

    // Each row goes to the filled or the hollow points, in the order of x.
    const auto leftOut
        = static_cast<std::size_t>(std::count(active.begin(), active.end(), std::uint8_t { 0 }));
    std::vector<std::uint32_t> included;
    std::vector<std::uint32_t> excluded;
    included.reserve(xs.size() - leftOut);
    excluded.reserve(leftOut);
    for (std::size_t k = 0; k < xs.size(); ++k) {
        const std::uint32_t row = FOrder.empty() ? static_cast<std::uint32_t>(k) : FOrder[k];
        (active[row] != 0 ? included : excluded).push_back(row);
    }
    if (held.y && included == FIncludedRows && excluded == FExcludedRows)
        return;
    Series1->SetSelectedPoints(xs, ys, included);
    Series5->SetSelectedPoints(xs, ys, excluded);
    Series5->SetVisible(true);
    FIncludedRows = std::move(included);
    FExcludedRows = std::move(excluded);
}

int TGraphPage::PointRowAt(const QPointF &at) const
{
    const QCPAxis &xAxis = *chartData->xAxis;
    const QCPAxis &yAxis = *chartData->yAxis;
    // Only points inside the plot are seen; one clipped away is not there to be clicked.
    const QRectF plot = chartData->axisRect()->rect();
    const double a = xAxis.pixelToCoord(at.x() - kToggleReach);
    const double b = xAxis.pixelToCoord(at.x() + kToggleReach);
    const double low = std::min(a, b);
    const double high = std::max(a, b);
    int row = -1;
    double nearest = kToggleReach * kToggleReach;
    // The points of a series ascend in x: a search finds those within reach of the click's
    // column, however many there are. Among points at the same distance the one drawn last,
    // on top, is taken.
    const auto search = [&](const TChartSeries &series, const auto &rowOf) {
        int first = 0;
        int last = series.Count();
        while (first < last) {
            const int middle = first + (last - first) / 2;
            if (series.X(middle) < low)
                first = middle + 1;
            else
                last = middle;
        }
        for (int k = first; k < series.Count(); ++k) {
            const double x = series.X(k);
            if (x > high)
                break;
            const QPointF pixel(xAxis.coordToPixel(x), yAxis.coordToPixel(series.Y(k)));
            if (!plot.contains(pixel))
                continue;
            const double dx = pixel.x() - at.x();
            const double dy = pixel.y() - at.y();
            const double distance = dx * dx + dy * dy;
            if (distance <= nearest) {
                nearest = distance;
                row = rowOf(static_cast<std::size_t>(k));
            }
        }
    };
    search(*Series1, [this](std::size_t k) {
        if (!FExcludedRows.empty())
            return static_cast<int>(FIncludedRows[k]);
        return FOrder.empty() ? static_cast<int>(k) : static_cast<int>(FOrder[k]);
    });
    search(*Series5, [this](std::size_t k) { return static_cast<int>(FExcludedRows[k]); });
    return row;
}

void TGraphPage::FillBand(
    const TNonlinearLeastSquaresCurveFitter &fitter, const std::vector<double> &xs)
{
    std::vector<double> lower(xs.size());
    std::vector<double> upper(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        try {
            const TBandValues band = ConfidenceBand(fitter, xs[i]);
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
    Series4->SetBand(xs, lower, upper);
}

void TGraphPage::bbZoomInClick()
{
    chartData->ZoomPercent(114.25);
}

void TGraphPage::bbZoomOutClick()
{
    chartData->ZoomPercent(80);
}

void TGraphPage::btResetZoomClick()
{
    chartData->UndoZoom();
    chartData->ZoomPercent(100);
}

void TGraphPage::chartDataScroll()
{
    TChartAxis &source = chartData->BottomAxis();
    CopyRange(source.Minimum(), source.Maximum(), chartDiff->BottomAxis());
}

void TGraphPage::chbBandClick()
{
    Series4->SetVisible(chbBand->isChecked());
}

void TGraphPage::chartDataAfterDraw()
{
    chartDataScroll();
}

void TGraphPage::chartDiffAfterDraw()
{
    TChartAxis &source = chartDiff->BottomAxis();
    CopyRange(source.Minimum(), source.Maximum(), chartData->BottomAxis());
}

bool TGraphPage::eventFilter(QObject *watched, QEvent *event)
{
    // A Ctrl+click on a point is the page's, press and release, and starts no zoom; a double
    // click counts as a second click. Anywhere else the chart zooms and pans as always.
    if (watched == chartData
        && (event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonDblClick)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && mouse->buttons() == Qt::LeftButton
            && mouse->modifiers().testFlag(Qt::ControlModifier)) {
            const int row = PointRowAt(mouse->position());
            if (row >= 0) {
                FTogglePressed = true;
                emit PointToggled(row);
                return true;
            }
        }
    } else if (watched == chartData && event->type() == QEvent::MouseButtonRelease && FTogglePressed
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        FTogglePressed = false;
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        if (watched == chartData)
            emit Hint(QString::fromLatin1(kDataHint));
        else if (watched == chartDiff || watched == pnZoom)
            emit Hint(QString());
    }
    return QWidget::eventFilter(watched, event);
}
