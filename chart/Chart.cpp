// SPDX-License-Identifier: GPL-3.0-or-later
#include "Chart.h"

#include "BarSeries.h"

#include <QMouseEvent>
#include <QRubberBand>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>

namespace {

const QColor kGridColor(192, 192, 192);
constexpr int kAnimationInterval = 25; // milliseconds between the steps of a zoom
constexpr int kMinimumZoomDrag = 3; // pixels a rectangle must span to zoom
// Share of the range of a point series added on either side of an automatic axis: room for
// half a marker in a chart of a few hundred pixels. A share rather than pixels keeps the
// range independent of the layout, so that it is the same at every drawing.
constexpr double kPointMargin = 0.025;

// Room for `count` points of a graph, taken before any point is set. Qt's list constructors
// and reserve() give no sign when the room cannot be had (the first write then crashes), so
// the capacity is checked here and a shortage thrown as std::bad_alloc while the series is
// still as it was.
QVector<QCPGraphData> GraphPoints(std::size_t count)
{
    constexpr std::size_t most
        = static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()) / sizeof(QCPGraphData);
    if (count > most)
        throw std::bad_alloc();
    const auto size = static_cast<qsizetype>(count);
    QVector<QCPGraphData> points;
    points.reserve(size);
    if (points.capacity() < size)
        throw std::bad_alloc();
    // Within the capacity: no further allocation.
    points.resize(size);
    return points;
}

// Widens a range without width around its value, so that an axis can show it.
void Widen(double &minimum, double &maximum)
{
    const double half = minimum == 0 ? 1 : std::abs(minimum) * 0.01;
    minimum -= half;
    maximum += half;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Series

TChartSeries::TChartSeries(
    TChart &chart, QCPGraph *graph, TBarPlottable *bars, TSeriesKind kind, QCPGraph *lower)
    : FChart(chart)
    , FGraph(graph)
    , FLower(lower)
    , FBars(bars)
    , FKind(kind)
{ }

void TChartSeries::Clear()
{
    // An empty list in place of the points gives their memory back and, unlike clearing a
    // list that is shared, takes none.
    if (FBars)
        FBars->Clear();
    else
        FGraph->data()->set(QVector<QCPGraphData>(), true);
    if (FLower)
        FLower->data()->set(QVector<QCPGraphData>(), true);
    Repaint();
}

void TChartSeries::Add(double x, double y)
{
    if (FLower)
        throw std::logic_error("a band takes its points with both limits");
    if (std::isnan(x))
        throw std::invalid_argument("a chart point needs an x value");
    if (FBars)
        FBars->Add(x, y);
    else
        FGraph->data()->add(QCPGraphData(x, y));
    Repaint();
}

std::vector<std::uint32_t> TChartSeries::AscendingOrder(std::span<const double> xs)
{
    // Data in ascending x, the usual case, is taken as it is; otherwise a stable sort gives the
    // order that adding the points one by one would give.
    if (std::is_sorted(xs.begin(), xs.end()))
        return {};
    if (xs.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("chart points: too many to sort");
    std::vector<std::uint32_t> order(xs.size());
    std::iota(order.begin(), order.end(), std::uint32_t { 0 });
    std::stable_sort(order.begin(), order.end(),
        [&](std::uint32_t a, std::uint32_t b) { return xs[a] < xs[b]; });
    return order;
}

void TChartSeries::SetPoints(std::span<const double> xs, std::span<const double> ys)
{
    if (FLower)
        throw std::logic_error("a band takes its points with both limits");
    if (xs.size() != ys.size())
        throw std::invalid_argument("chart points: as many x as y values needed");
    if (std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); }))
        throw std::invalid_argument("a chart point needs an x value");
    SetPointsInOrder(xs, ys, AscendingOrder(xs));
}

template<typename Source>
TChartSeries::TPointsHeld TChartSeries::HoldsPoints(
    std::span<const double> xs, std::span<const double> ys, std::size_t count, Source source) const
{
    if (static_cast<std::size_t>(Count()) != count || FLower)
        return { false, false };
    TPointsHeld held { true, true };
    if (FBars) {
        for (std::size_t i = 0; i < count && held.x; ++i) {
            held.x = FBars->X(static_cast<int>(i)) == xs[source(i)];
            held.y = held.y && FBars->Y(static_cast<int>(i)) == ys[source(i)];
        }
    } else {
        const QSharedPointer<QCPGraphDataContainer> data = FGraph->data();
        auto point = data->constBegin();
        for (std::size_t i = 0; i < count && held.x; ++i, ++point) {
            held.x = point->key == xs[source(i)];
            held.y = held.y && point->value == ys[source(i)];
        }
    }
    held.y = held.y && held.x;
    return held;
}

template<typename Source>
void TChartSeries::SetPointsFrom(
    std::span<const double> xs, std::span<const double> ys, std::size_t count, Source source)
{
    if (FBars) {
        std::vector<double> sortedX(count);
        std::vector<double> sortedY(count);
        for (std::size_t i = 0; i < count; ++i) {
            sortedX[i] = xs[source(i)];
            sortedY[i] = ys[source(i)];
        }
        FBars->SetSorted(std::move(sortedX), std::move(sortedY));
    } else {
        QVector<QCPGraphData> data = GraphPoints(count);
        for (std::size_t i = 0; i < count; ++i)
            data[static_cast<qsizetype>(i)] = QCPGraphData(xs[source(i)], ys[source(i)]);
        // The graph shares the list: handing it over allocates nothing.
        FGraph->data()->set(data, true);
    }
    Repaint();
}

TChartSeries::TPointsHeld TChartSeries::Holds(std::span<const double> xs,
    std::span<const double> ys, std::span<const std::uint32_t> order) const
{
    if (xs.size() != ys.size() || (!order.empty() && order.size() != xs.size()))
        return { false, false };
    return HoldsPoints(xs, ys, xs.size(),
        [&](std::size_t i) -> std::size_t { return order.empty() ? i : order[i]; });
}

TChartSeries::TPointsHeld TChartSeries::HoldsSelected(std::span<const double> xs,
    std::span<const double> ys, std::span<const std::uint32_t> positions) const
{
    if (xs.size() != ys.size()
        || std::any_of(
            positions.begin(), positions.end(), [&](std::uint32_t p) { return p >= xs.size(); }))
        return { false, false };
    return HoldsPoints(
        xs, ys, positions.size(), [&](std::size_t i) -> std::size_t { return positions[i]; });
}

void TChartSeries::SetPointsInOrder(
    std::span<const double> xs, std::span<const double> ys, std::span<const std::uint32_t> order)
{
    if (FLower)
        throw std::logic_error("a band takes its points with both limits");
    if (xs.size() != ys.size() || (!order.empty() && order.size() != xs.size()))
        throw std::invalid_argument("chart points: as many x as y values needed");
    if (std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); }))
        throw std::invalid_argument("a chart point needs an x value");
    SetPointsFrom(xs, ys, xs.size(),
        [&](std::size_t i) -> std::size_t { return order.empty() ? i : order[i]; });
}

void TChartSeries::SetSelectedPoints(std::span<const double> xs, std::span<const double> ys,
    std::span<const std::uint32_t> positions)
{
    if (FLower)
        throw std::logic_error("a band takes its points with both limits");
    if (xs.size() != ys.size())
        throw std::invalid_argument("chart points: as many x as y values needed");
    if (std::any_of(
            positions.begin(), positions.end(), [&](std::uint32_t p) { return p >= xs.size(); }))
        throw std::out_of_range("chart points: a position outside the values");
    // The series keeps its points in ascending x: a selection out of that order is refused
    // rather than drawn as a graph that QCustomPlot's searches would misread.
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const double x = xs[positions[i]];
        if (std::isnan(x))
            throw std::invalid_argument("a chart point needs an x value");
        if (i > 0 && x < xs[positions[i - 1]])
            throw std::invalid_argument("chart points: the positions are not in the order of x");
    }
    SetPointsFrom(
        xs, ys, positions.size(), [&](std::size_t i) -> std::size_t { return positions[i]; });
}

void TChartSeries::SetBand(
    std::span<const double> xs, std::span<const double> lower, std::span<const double> upper)
{
    if (!FLower)
        throw std::logic_error("only a band has two limits");
    if (xs.size() != lower.size() || xs.size() != upper.size())
        throw std::invalid_argument("band: as many limits as x values needed");
    if (std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); })
        || !std::is_sorted(xs.begin(), xs.end()))
        throw std::invalid_argument("band: ascending x values needed");
    QVector<QCPGraphData> low = GraphPoints(xs.size());
    QVector<QCPGraphData> high = GraphPoints(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // A gap in either limit is a gap in both, so that the fill has an edge on each side.
        const bool gap = std::isnan(lower[i]) || std::isnan(upper[i]);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        low[static_cast<qsizetype>(i)] = QCPGraphData(xs[i], gap ? nan : lower[i]);
        high[static_cast<qsizetype>(i)] = QCPGraphData(xs[i], gap ? nan : upper[i]);
    }
    FLower->data()->set(low, true);
    FGraph->data()->set(high, true);
    Repaint();
}

double TChartSeries::Lower(int index) const
{
    if (!FLower || index < 0 || index >= FLower->dataCount())
        throw std::out_of_range("no such band point");
    return FLower->data()->at(index)->value;
}

void TChartSeries::SetVisible(bool visible)
{
    Plottable().setVisible(visible);
    if (FLower)
        FLower->setVisible(visible);
    Repaint();
}

bool TChartSeries::Visible() const
{
    return FBars ? FBars->visible() : FGraph->visible();
}

int TChartSeries::Count() const
{
    return FBars ? FBars->Count() : FGraph->dataCount();
}

double TChartSeries::X(int index) const
{
    if (FBars)
        return FBars->X(index);
    if (index < 0 || index >= FGraph->dataCount())
        throw std::out_of_range("no such chart point");
    return FGraph->data()->at(index)->key;
}

double TChartSeries::Y(int index) const
{
    if (FBars)
        return FBars->Y(index);
    if (index < 0 || index >= FGraph->dataCount())
        throw std::out_of_range("no such chart point");
    return FGraph->data()->at(index)->value;
}

void TChartSeries::Repaint()
{
    FChart.Redraw();
}

void TChartSeries::SetColor(const QColor &color)
{
    if (FBars) {
        FBars->setPen(QPen(color));
        FBars->setBrush(color);
    } else {
        FGraph->setPen(QPen(color));
        QCPScatterStyle marker = FGraph->scatterStyle();
        marker.setPen(QPen(color));
        FGraph->setScatterStyle(marker);
    }
    Repaint();
}

void TChartSeries::SetBandColors(const QColor &fill, const QColor &border)
{
    if (!FLower)
        return;
    FGraph->setPen(QPen(border, 1));
    FGraph->setBrush(fill);
    FLower->setPen(QPen(border, 1));
    Repaint();
}

void TChartSeries::SetBandLines(const QColor &color, Qt::PenStyle style)
{
    if (!FLower)
        return;
    const QPen pen(color, 1, style);
    FGraph->setPen(pen);
    FGraph->setBrush(Qt::NoBrush);
    FLower->setPen(pen);
    Repaint();
}

void TChartSeries::SetMarker(int size, const QColor &fill)
{
    if (!FGraph)
        return;
    FGraph->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, FGraph->pen().color(), fill, size));
    Repaint();
}

void TChartSeries::SetHollowMarker(int size)
{
    if (!FGraph)
        return;
    // No brush at all rather than a transparent one, which the metafile pictures would fill
    // with white over whatever lies beneath the marker.
    FGraph->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(FGraph->pen().color()), Qt::NoBrush, size));
    Repaint();
}

double TChartSeries::Margin() const
{
    return FKind == TSeriesKind::Points ? kPointMargin : 0;
}

QCPAbstractPlottable &TChartSeries::Plottable()
{
    if (FBars)
        return *FBars;
    return *FGraph;
}

// ---------------------------------------------------------------------------------------------
// Axis

TChartAxis::TChartAxis(TChart &chart, QCPAxis &axis)
    : FChart(chart)
    , FAxis(axis)
{ }

void TChartAxis::SetMinimum(double value)
{
    if (value == FMinimum || !std::isfinite(value) || value > FMaximum)
        return;
    FMinimum = value;
    FChart.Redraw();
}

void TChartAxis::SetMaximum(double value)
{
    if (value == FMaximum || !std::isfinite(value) || value < FMinimum)
        return;
    FMaximum = value;
    FChart.Redraw();
}

void TChartAxis::SetAutomatic(bool automatic)
{
    if (automatic == FAutomatic)
        return;
    FAutomatic = automatic;
    FChart.Redraw();
}

bool TChartAxis::Horizontal() const
{
    return FAxis.orientation() == Qt::Horizontal;
}

void TChartAxis::SetTickColor(const QColor &color)
{
    QPen pen = FAxis.tickPen();
    pen.setColor(color);
    FAxis.setTickPen(pen);
    pen = FAxis.subTickPen();
    pen.setColor(color);
    FAxis.setSubTickPen(pen);
    KeepLineAboveTicks();
    FChart.Redraw();
}

void TChartAxis::KeepLineAboveTicks()
{
    // Ticks of another colour cross the axis line and would break it into dashes; the line is
    // drawn once more after them, where the axis draws it.
    if (FLineAboveTicks)
        return;
    auto *line = new QCPItemLine(FAxis.parentPlot());
    line->setLayer(FAxis.layer());
    line->setClipToAxisRect(false);
    line->setAntialiased(false);
    line->setSelectable(false);
    line->setPen(FAxis.basePen());
    for (QCPItemPosition *end : { line->start, line->end }) {
        end->setType(QCPItemPosition::ptAxisRectRatio);
        end->setAxisRect(FAxis.axisRect());
    }
    const bool vertical = FAxis.orientation() == Qt::Vertical;
    const double at
        = FAxis.axisType() == QCPAxis::atLeft || FAxis.axisType() == QCPAxis::atTop ? 0 : 1;
    line->start->setCoords(vertical ? at : 0, vertical ? 0 : at);
    line->end->setCoords(vertical ? at : 1, vertical ? 1 : at);
    FLineAboveTicks = line;
}

void TChartAxis::SetInnerTicks(bool visible)
{
    FAxis.setTickLengthIn(visible ? 5 : 0);
    FAxis.setSubTickLengthIn(visible ? 2 : 0);
    FChart.Redraw();
}

// ---------------------------------------------------------------------------------------------
// Chart

TChart::TChart(QWidget *parent)
    : QCustomPlot(parent)
{
    setBackground(Qt::white);
    setInteractions({});
    legend->setVisible(false);

    FTitle = new QCPTextElement(this, QString(), QFont(QStringLiteral("Arial"), 12));
    FTitle->setTextColor(Qt::black);
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, FTitle);

    FAxes[static_cast<std::size_t>(TAxisKind::Left)] = std::make_unique<TChartAxis>(*this, *yAxis);
    FAxes[static_cast<std::size_t>(TAxisKind::Right)]
        = std::make_unique<TChartAxis>(*this, *yAxis2);
    FAxes[static_cast<std::size_t>(TAxisKind::Top)] = std::make_unique<TChartAxis>(*this, *xAxis2);
    FAxes[static_cast<std::size_t>(TAxisKind::Bottom)]
        = std::make_unique<TChartAxis>(*this, *xAxis);
    for (const auto &axis : FAxes) {
        QPen grid = axis->FAxis.grid()->pen();
        grid.setColor(kGridColor);
        axis->FAxis.grid()->setPen(grid);
        axis->FAxis.grid()->setZeroLinePen(QPen(kGridColor));
        axis->FAxis.setRange(axis->FMinimum, axis->FMaximum);
    }

    FAnimationTimer = new QTimer(this);
    FAnimationTimer->setInterval(kAnimationInterval);
    connect(FAnimationTimer, &QTimer::timeout, this, &TChart::AnimationTick);
    // The automatic ranges follow the series at every drawing, however it was started.
    connect(this, &QCustomPlot::beforeReplot, this, &TChart::UpdateRanges);
    connect(this, &QCustomPlot::afterReplot, this, &TChart::AfterDraw);
}

TChart::~TChart() = default;

QString TChart::Title() const
{
    return FTitle->text();
}

void TChart::SetTitle(const QString &title)
{
    FTitle->setText(title);
    Redraw();
}

TChartSeries &TChart::AddSeries(TSeriesKind kind, const QString &name)
{
    QCPGraph *graph = nullptr;
    QCPGraph *lower = nullptr;
    TBarPlottable *bars = nullptr;
    if (kind == TSeriesKind::Band) {
        // On a layer of its own between the background and the grid: the grid lines, the
        // curve and the points stay visible over the filled band.
        const QString layerName = QStringLiteral("band");
        if (!layer(layerName))
            addLayer(layerName, layer(QStringLiteral("grid")), limBelow);
        lower = addGraph(xAxis, yAxis);
        lower->setName(name + QStringLiteral(" lower"));
        lower->setLayer(layerName);
        graph = addGraph(xAxis, yAxis);
        graph->setName(name);
        graph->setLayer(layerName);
        graph->setChannelFillGraph(lower);
    } else if (kind == TSeriesKind::Bars) {
        bars = new TBarPlottable(xAxis, yAxis);
        bars->setName(name);
    } else {
        graph = addGraph(xAxis, yAxis);
        graph->setName(name);
        if (kind == TSeriesKind::Points) {
            graph->setLineStyle(QCPGraph::lsNone);
            graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
        }
    }
    FSeries.push_back(std::make_unique<TChartSeries>(*this, graph, bars, kind, lower));
    Redraw();
    return *FSeries.back();
}

void TChart::AlignPlotWith(TChart &other)
{
    // A margin group takes the widest margin of its members whichever plot they belong to;
    // a chart whose labels have changed widths gets drawn again so that both follow.
    auto *group = new QCPMarginGroup(this);
    axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, group);
    other.axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, group);
    const auto aligned = [this, &other] {
        const QMargins mine = axisRect()->margins();
        const QMargins theirs = other.axisRect()->margins();
        return mine.left() == theirs.left() && mine.right() == theirs.right();
    };
    connect(this, &QCustomPlot::afterReplot, &other, [&other, aligned] {
        if (!aligned())
            other.Redraw();
    });
    connect(&other, &QCustomPlot::afterReplot, this, [this, aligned] {
        if (!aligned())
            Redraw();
    });
}

std::optional<TChart::TRange> TChart::AutomaticRange(const TChartAxis &axis) const
{
    const auto join = [](std::optional<TRange> &into, double minimum, double maximum) {
        into = into ? TRange { std::min(into->Minimum, minimum), std::max(into->Maximum, maximum) }
                    : TRange { minimum, maximum };
    };
    std::optional<TRange> result;
    // The point series take their margin from the range of all their points: a series of a
    // few points beyond the others (rows left out of a fit) shows its markers whole too, and a
    // point that moves from one series to another moves no axis.
    std::optional<TRange> points;
    double pointMargin = 0;
    for (const auto &series : FSeries) {
        // A band shows how far the curve is known within the picture of the data; a wide one
        // must not shrink the points and the curve.
        if (series->Kind() == TSeriesKind::Band)
            continue;
        const QCPAbstractPlottable &plottable = series->Plottable();
        bool found = false;
        QCPRange range;
        if (plottable.keyAxis() == &axis.FAxis)
            range = plottable.getKeyRange(found);
        else if (plottable.valueAxis() == &axis.FAxis)
            range = plottable.getValueRange(found);
        if (!found)
            continue;
        if (series->Margin() > 0) {
            join(points, range.lower, range.upper);
            pointMargin = std::max(pointMargin, series->Margin());
        } else
            join(result, range.lower, range.upper);
    }
    if (points) {
        const double margin = (points->Maximum - points->Minimum) * pointMargin;
        join(result, points->Minimum - margin, points->Maximum + margin);
    }
    if (!result || !std::isfinite(result->Minimum) || !std::isfinite(result->Maximum))
        return std::nullopt;
    if (!(result->Maximum > result->Minimum))
        Widen(result->Minimum, result->Maximum);
    return result;
}

void TChart::UpdateRanges()
{
    for (const auto &axis : FAxes) {
        if (axis->FAutomatic) {
            if (const auto range = AutomaticRange(*axis)) {
                axis->FMinimum = range->Minimum;
                axis->FMaximum = range->Maximum;
            }
        }
        double minimum = axis->FMinimum;
        double maximum = axis->FMaximum;
        if (!QCPRange::validRange(minimum, maximum))
            Widen(minimum, maximum);
        axis->FAxis.setRange(minimum, maximum);
    }
}

QCustomPlot &TChart::Plot()
{
    UpdateRanges();
    return *this;
}

void TChart::Redraw()
{
    if (FRedrawPending)
        return;
    // Marked only once the drawing is asked for: a request that found no memory leaves the
    // next one free to ask again.
    QTimer::singleShot(0, this, [this] {
        FRedrawPending = false;
        replot();
    });
    FRedrawPending = true;
}

void TChart::RememberZoom()
{
    if (FUnzoomed)
        return;
    std::array<TAxisState, 4> states;
    for (std::size_t i = 0; i < FAxes.size(); ++i)
        states[i] = { FAxes[i]->FAutomatic, { FAxes[i]->FMinimum, FAxes[i]->FMaximum } };
    FUnzoomed = states;
}

void TChart::UndoZoom()
{
    FAnimationTimer->stop();
    if (!FUnzoomed)
        return;
    for (std::size_t i = 0; i < FAxes.size(); ++i) {
        const TAxisState &state = (*FUnzoomed)[i];
        FAxes[i]->FAutomatic = state.Automatic;
        FAxes[i]->FMinimum = state.Range.Minimum;
        FAxes[i]->FMaximum = state.Range.Maximum;
    }
    FUnzoomed.reset();
    Redraw();
}

void TChart::ZoomPercent(double percent)
{
    FinishAnimation();
    // An automatic axis zooms from the range the series give it now.
    UpdateRanges();
    RememberZoom();
    TRanges targets;
    for (std::size_t i = 0; i < FAxes.size(); ++i) {
        const double a = FAxes[i]->FMinimum;
        const double b = FAxes[i]->FMaximum;
        const double d = (b - a) * (percent - 100) * 0.01;
        targets[i] = a + d < b - d ? TRange { a + d, b - d } : TRange { a, b };
    }
    AnimateTo(targets);
}

void TChart::ZoomRect(const QRect &pixels)
{
    FinishAnimation();
    UpdateRanges();
    RememberZoom();
    TRanges targets;
    for (std::size_t i = 0; i < FAxes.size(); ++i) {
        const QCPAxis &axis = FAxes[i]->FAxis;
        const bool horizontal = FAxes[i]->Horizontal();
        const double a = axis.pixelToCoord(horizontal ? pixels.left() : pixels.bottom());
        const double b = axis.pixelToCoord(horizontal ? pixels.right() : pixels.top());
        targets[i] = std::isfinite(a) && std::isfinite(b) && a != b
            ? TRange { std::min(a, b), std::max(a, b) }
            : TRange { FAxes[i]->FMinimum, FAxes[i]->FMaximum };
    }
    AnimateTo(targets);
}

void TChart::Pan(const QPoint &pixels)
{
    if (FPanning == TPanning::None)
        return;
    FinishAnimation();
    UpdateRanges();
    RememberZoom();
    const QCPAxisRect *rect = axisRect();
    for (const auto &axis : FAxes) {
        const bool horizontal = axis->Horizontal();
        if (!horizontal && FPanning != TPanning::Both)
            continue;
        axis->FAutomatic = false;
        // Dragging to the right or downwards shows what lies to the left or above.
        const int length = horizontal ? rect->width() : rect->height();
        const int distance = horizontal ? -pixels.x() : pixels.y();
        if (length <= 0 || distance == 0)
            continue;
        const double shift = distance * (axis->FMaximum - axis->FMinimum) / length;
        axis->FMinimum += shift;
        axis->FMaximum += shift;
    }
    emit Scroll();
    Redraw();
}

void TChart::SetRanges(const TRanges &ranges)
{
    for (std::size_t i = 0; i < FAxes.size(); ++i) {
        FAxes[i]->FMinimum = ranges[i].Minimum;
        FAxes[i]->FMaximum = ranges[i].Maximum;
    }
}

void TChart::AnimateTo(const TRanges &targets)
{
    for (std::size_t i = 0; i < FAxes.size(); ++i) {
        FAxes[i]->FAutomatic = false;
        FAnimationFrom[i] = { FAxes[i]->FMinimum, FAxes[i]->FMaximum };
    }
    FAnimationTo = targets;
    if (FAnimationSteps <= 1) {
        SetRanges(targets);
        Redraw();
        return;
    }
    FAnimationStep = 0;
    FAnimationTimer->start();
}

void TChart::AnimationTick()
{
    ++FAnimationStep;
    if (FAnimationStep >= FAnimationSteps) {
        FAnimationTimer->stop();
        SetRanges(FAnimationTo);
    } else {
        const double share = static_cast<double>(FAnimationStep) / FAnimationSteps;
        TRanges ranges;
        for (std::size_t i = 0; i < FAxes.size(); ++i) {
            const TRange &from = FAnimationFrom[i];
            const TRange &to = FAnimationTo[i];
            ranges[i] = { from.Minimum + (to.Minimum - from.Minimum) * share,
                from.Maximum + (to.Maximum - from.Maximum) * share };
        }
        SetRanges(ranges);
    }
    Redraw();
}

bool TChart::Animating() const
{
    return FAnimationTimer->isActive();
}

void TChart::FinishAnimation()
{
    if (!FAnimationTimer->isActive())
        return;
    FAnimationTimer->stop();
    SetRanges(FAnimationTo);
    Redraw();
}

void TChart::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (FDrag == TDrag::None && event->button() == Qt::LeftButton && FMouseZoom) {
        FDrag = TDrag::Zoom;
        FDragStart = at;
        if (!FRubberBand)
            FRubberBand = new QRubberBand(QRubberBand::Rectangle, this);
        FRubberBand->setGeometry(QRect(at, QSize()));
        FRubberBand->show();
    } else if (FDrag == TDrag::None && event->button() == Qt::RightButton
        && FPanning != TPanning::None) {
        FDrag = TDrag::Pan;
        FDragLast = at;
    } else
        QCustomPlot::mousePressEvent(event);
}

void TChart::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (FDrag == TDrag::Zoom)
        FRubberBand->setGeometry(QRect(FDragStart, at).normalized());
    else if (FDrag == TDrag::Pan) {
        if (at != FDragLast)
            Pan(at - FDragLast);
        FDragLast = at;
    } else
        QCustomPlot::mouseMoveEvent(event);
}

void TChart::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (FDrag == TDrag::Zoom && event->button() == Qt::LeftButton) {
        FDrag = TDrag::None;
        FRubberBand->hide();
        if (at.x() - FDragStart.x() >= kMinimumZoomDrag
            && at.y() - FDragStart.y() >= kMinimumZoomDrag)
            ZoomRect(QRect(FDragStart, at));
        else if (FDragStart.x() - at.x() >= kMinimumZoomDrag)
            UndoZoom();
    } else if (FDrag == TDrag::Pan && event->button() == Qt::RightButton)
        FDrag = TDrag::None;
    else
        QCustomPlot::mouseReleaseEvent(event);
}
