// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphPage.h"

#include "Chart.h"
#include "DataSetOverlay.h"
#include "ProgramFont.h"
#include "nlscf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <new>
#include <vector>

namespace {

const char *const kDataHint
    = "Right-drag scrolls, left-drag zooms; Ctrl+click a point leaves it out of the fit or takes "
      "it back";

// How far from a point's centre, in pixels, a Ctrl+click still reaches it: a little beyond the
// 7-pixel marker, for a hand that misses it by a pixel or two.
constexpr double kToggleReach = 8;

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
    return { chbBand, cbDiffView, bbZoomIn, bbZoomOut, btResetZoom };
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
    chbBand->setGeometry(12, 12, 96, 17);
    chbBand->setChecked(true);
    // Between the band's box and the zoom buttons: the view of the chart of differences.
    cbDiffView = new QComboBox(pnZoom);
    cbDiffView->setObjectName(QStringLiteral("cbDiffView"));
    cbDiffView->addItems({ QStringLiteral("Differences vs x"),
        QStringLiteral("Differences vs fitted"), QStringLiteral("Normal plot") });
    cbDiffView->setToolTip(QStringLiteral(
        "What the chart of differences shows: the differences against x, against the fitted "
        "value, or their normal probability plot (standardized differences against normal "
        "quantiles, near the line where they are normal)"));
    cbDiffView->setGeometry(114, 10, 138, 21);

    FCharts = std::make_unique<TFitCharts>(this);
    chartDiff = &FCharts->Differences();
    chartDiff->setMouseTracking(true);
    chartDiff->SetMouseZoom(false);
    chartDiff->SetPanning(TPanning::Horizontal);
    chartDiff->installEventFilter(this);
    chartData = &FCharts->Data();
    chartData->setMouseTracking(true);
    chartData->SetMouseZoom(true);
    chartData->SetPanning(TPanning::Both);
    chartData->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnZoom);
    // The charts take the page's room, the height shared as 103 to 259; at the page's least
    // they have the size of the pictures they export.
    layout->addWidget(chartDiff, 103);
    layout->addWidget(chartData, 259);
}

void TGraphPage::ConnectHandlers()
{
    connect(bbZoomIn, &QPushButton::clicked, this, &TGraphPage::bbZoomInClick);
    connect(bbZoomOut, &QPushButton::clicked, this, &TGraphPage::bbZoomOutClick);
    connect(btResetZoom, &QPushButton::clicked, this, &TGraphPage::btResetZoomClick);
    connect(chbBand, &QCheckBox::toggled, this, &TGraphPage::chbBandClick);
    connect(cbDiffView, &QComboBox::currentIndexChanged, this, &TGraphPage::cbDiffViewChange);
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
        FillFitChartData(FData, fitter, differences);
        FillDifferencesView(FData, fitter, FCharts->DifferencesView());
        FCharts->Fill(FData);
        // The charts hold the points, the curve and the bars now. The page keeps the x values
        // and their order, which the next refresh compares, and the rows a Ctrl+click names.
        FData.y = std::vector<double>();
        FData.curveX = std::vector<double>();
        FData.curveY = std::vector<double>();
        FData.bandLower = std::vector<double>();
        FData.bandUpper = std::vector<double>();
        FData.bars = std::vector<double>();
        FData.viewX = std::vector<double>();
        FData.viewY = std::vector<double>();
        FData.referenceX = std::vector<double>();
        FData.referenceY = std::vector<double>();
    } catch (const std::bad_alloc &) {
        // No series is left half refilled beside the others: all are emptied, which gives
        // their memory back, and the user reads the program's message.
        FCharts->Clear();
        FData = TFitChartData();
        throw EOutOfMemory();
    }
    if (FData.withFormula && !keepZoom)
        chartData->UndoZoom();
}

void TGraphPage::ShowDataSets(const std::vector<TFitChartData> &sets)
{
    if (sets.empty()) {
        if (FOverlay)
            FOverlay->Hide();
        return;
    }
    if (!FOverlay)
        FOverlay = std::make_unique<TDataSetOverlay>(*chartData);
    try {
        FOverlay->Show(sets);
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    }
}

int TGraphPage::DataSetCurves() const
{
    return FOverlay ? FOverlay->Curves() : 0;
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
    FColumnTitle[0] = TFitCharts::ColumnTitle(names, true);
    FColumnTitle[1] = TFitCharts::ColumnTitle(names, false);
    FUserTitle[0].clear();
    FUserTitle[1].clear();
    ShowAxisTitles();
}

void TGraphPage::ShowAxisTitles()
{
    FCharts->SetAxisTitles(AxisTitle(true), AxisTitle(false));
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
    search(FCharts->Points(), [this](std::size_t k) {
        if (!FData.excludedRows.empty())
            return static_cast<int>(FData.includedRows[k]);
        return FData.order.empty() ? static_cast<int>(k) : static_cast<int>(FData.order[k]);
    });
    search(FCharts->LeftOutPoints(),
        [this](std::size_t k) { return static_cast<int>(FData.excludedRows[k]); });
    return row;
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

void TGraphPage::chbBandClick()
{
    FCharts->Band().SetVisible(chbBand->isChecked());
}

QWidget *TGraphPage::DifferencesViewBox() const
{
    return cbDiffView;
}

void TGraphPage::SetDifferencesView(TDifferencesView view)
{
    cbDiffView->setCurrentIndex(static_cast<int>(view));
}

void TGraphPage::cbDiffViewChange()
{
    const int index = std::clamp(cbDiffView->currentIndex(), 0, 2);
    const auto view = static_cast<TDifferencesView>(index);
    if (view == FCharts->DifferencesView())
        return;
    FCharts->SetDifferencesView(view);
    emit ViewChanged();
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
