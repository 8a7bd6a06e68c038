// SPDX-License-Identifier: GPL-3.0-or-later
// A chart of point, line and bar series under a title, with four axes that either choose
// their ranges from the series at every drawing or keep fixed ones; it zooms by a percentage
// or a dragged rectangle and pans with the mouse.
#pragma once

#include <qcustomplot.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QRubberBand;
class QTimer;
class TBarPlottable;
class TChart;

// A band is a filled area between a lower and an upper line, drawn behind the grid and the
// other series; it takes no part in the automatic ranges.
enum class TSeriesKind { Points, Line, Bars, Band };
enum class TAxisKind { Left, Right, Top, Bottom };
enum class TPanning { None, Horizontal, Both };

// One series of a chart. Its points are kept in ascending order of x; the y values are not
// ordered. Every change asks the chart for a new drawing.
class TChartSeries
{
public:
    // Made by TChart::AddSeries: `graph` for points and lines, `bars` for bars; a band's
    // `graph` is its upper line, filled down to `lower`.
    TChartSeries(TChart &chart, QCPGraph *graph, TBarPlottable *bars, TSeriesKind kind,
        QCPGraph *lower = nullptr);

    TSeriesKind Kind() const { return FKind; }
    // Removes every point and gives their memory back.
    void Clear();
    // Inserts the point among those of the same or smaller x. Throws std::invalid_argument
    // for an x that is NaN.
    void Add(double x, double y);
    // Replaces every point by (xs[i], ys[i]), sorted by x with points of equal x in the given
    // order, at the cost of one copy. Throws std::invalid_argument when the sizes differ or
    // an x is NaN, std::bad_alloc when memory does not hold the copy; the series then keeps
    // its points.
    void SetPoints(std::span<const double> xs, std::span<const double> ys);
    // As SetPoints, with `order` the positions of xs in the order of x as AscendingOrder(xs)
    // gives them: a caller whose x values have not changed keeps their order and spares the
    // sort. Throws as SetPoints.
    void SetPointsInOrder(std::span<const double> xs, std::span<const double> ys,
        std::span<const std::uint32_t> order);
    // The positions of `xs` sorted by x, points of equal x in the given order; empty when the
    // xs ascend already. Throws std::length_error past 2^32 points.
    static std::vector<std::uint32_t> AscendingOrder(std::span<const double> xs);
    // Whether the series holds the points (xs[k], ys[k]) in `order` (empty: as given), as
    // SetPointsInOrder would leave them: `x` when their x values are those held, `y` when the
    // y values are too.
    struct TPointsHeld
    {
        bool x;
        bool y;
    };
    TPointsHeld Holds(std::span<const double> xs, std::span<const double> ys,
        std::span<const std::uint32_t> order) const;
    // Replaces every point by (xs[p], ys[p]) for p in `positions` alone, which give them in
    // ascending order of x (a selection from AscendingOrder's order, for instance): a caller
    // that shows the rows of one table in two series hands each its own rows. Throws
    // std::invalid_argument when the sizes of xs and ys differ, a chosen x is NaN or the x do
    // not ascend, std::out_of_range for a position outside xs, std::bad_alloc as SetPoints;
    // the series then keeps its points.
    void SetSelectedPoints(std::span<const double> xs, std::span<const double> ys,
        std::span<const std::uint32_t> positions);
    // Whether the series holds exactly the points SetSelectedPoints would leave, as Holds.
    TPointsHeld HoldsSelected(std::span<const double> xs, std::span<const double> ys,
        std::span<const std::uint32_t> positions) const;
    // A band's limits at each x: xs ascending, a NaN limit leaves a gap in the band. Throws
    // std::invalid_argument when the sizes differ, an x is NaN or the x are not ascending,
    // std::logic_error for a series that is not a band, std::bad_alloc (the band unchanged)
    // when memory does not hold the limits.
    void SetBand(
        std::span<const double> xs, std::span<const double> lower, std::span<const double> upper);
    int Count() const;
    // The point at `index` in the order of x (for a band its upper limit). Throws
    // std::out_of_range outside the points.
    double X(int index) const;
    double Y(int index) const;
    // A band's lower limit at `index`. Throws std::out_of_range outside the points.
    double Lower(int index) const;
    // Shown or hidden; a hidden series is not drawn, nor exported.
    void SetVisible(bool visible);
    bool Visible() const;
    // Asks the chart for a new drawing.
    void Repaint();

    // Colour of the line, of the outline of the point markers or of the bars.
    void SetColor(const QColor &color);
    // A band's fill and the colour of its thin border.
    void SetBandColors(const QColor &fill, const QColor &border);
    // A band drawn as its two limits alone, unfilled, in lines of `color` and `style` (dashed,
    // for instance), so that it stands apart from a filled band behind it.
    void SetBandLines(const QColor &color, Qt::PenStyle style);
    // Point markers: circles `size` pixels across, filled with `fill`.
    void SetMarker(int size, const QColor &fill);
    // Point markers: circles `size` pixels across, outlined in the series' colour, not filled.
    void SetHollowMarker(int size);
    // Share of the range of the chart's point series together that an automatic axis leaves
    // beyond their outer points, so that every marker shows whole, whichever series holds it.
    double Margin() const;
    // The plot's own object that draws the series.
    QCPAbstractPlottable &Plottable();

private:
    // The points (xs[source(i)], ys[source(i)]) for i below `count`, in ascending x.
    template<typename Source>
    void SetPointsFrom(
        std::span<const double> xs, std::span<const double> ys, std::size_t count, Source source);
    template<typename Source>
    TPointsHeld HoldsPoints(std::span<const double> xs, std::span<const double> ys,
        std::size_t count, Source source) const;

    TChart &FChart;
    QCPGraph *FGraph; // points, lines, a band's upper line; owned by the plot
    QCPGraph *FLower; // a band's lower line; owned by the plot
    TBarPlottable *FBars; // bars; owned by the plot
    TSeriesKind FKind;
};

// One axis of a chart and its range. An automatic axis takes its range from the series at
// every drawing; a bound set on it holds until then.
class TChartAxis
{
public:
    // Made by TChart for each of its four axes, with the range 0 to 100.
    TChartAxis(TChart &chart, QCPAxis &axis);

    double Minimum() const { return FMinimum; }
    double Maximum() const { return FMaximum; }
    // Sets one bound and redraws. A value that would put the minimum above the maximum, or
    // that is not finite, is ignored; the present value causes no drawing.
    void SetMinimum(double value);
    void SetMaximum(double value);
    bool Automatic() const { return FAutomatic; }
    void SetAutomatic(bool automatic);
    bool Horizontal() const;

    // Colour of the tick marks.
    void SetTickColor(const QColor &color);
    // Tick marks pointing into the plot.
    void SetInnerTicks(bool visible);
    // The plot's own axis, for settings of its labels and ticks.
    QCPAxis &Axis() { return FAxis; }

private:
    friend class TChart;

    // Draws the axis line again above the ticks, once.
    void KeepLineAboveTicks();

    TChart &FChart;
    QCPAxis &FAxis;
    QCPItemLine *FLineAboveTicks = nullptr; // owned by the plot
    double FMinimum = 0;
    double FMaximum = 100;
    bool FAutomatic = true;
};

// The chart widget. Changes are drawn together once control returns to the event loop;
// Scroll() follows each step of panning and AfterDraw() each drawing.
class TChart : public QCustomPlot
{
    Q_OBJECT

public:
    explicit TChart(QWidget *parent = nullptr);
    ~TChart() override;

    QString Title() const;
    // Title in Arial 12 points, black.
    void SetTitle(const QString &title);

    // A new series on the bottom and left axes, drawn above the ones before it.
    TChartSeries &AddSeries(TSeriesKind kind, const QString &name);
    TChartSeries &Series(int index) { return *FSeries.at(static_cast<std::size_t>(index)); }

    TChartAxis &Axis(TAxisKind kind) { return *FAxes[static_cast<std::size_t>(kind)]; }
    TChartAxis &LeftAxis() { return Axis(TAxisKind::Left); }
    TChartAxis &BottomAxis() { return Axis(TAxisKind::Bottom); }

    // Gives this chart and `other` the same left and right plot margins, the wider of the
    // two, so that in charts of equal width equal x ranges stand exactly above each other.
    void AlignPlotWith(TChart &other);

    // Zooming by dragging a rectangle with the left button (on by default): a rectangle
    // dragged down to the right zooms into it, one dragged to the left undoes the zoom.
    void SetMouseZoom(bool enabled) { FMouseZoom = enabled; }
    // Panning by dragging with the right button (both directions by default).
    void SetPanning(TPanning panning) { FPanning = panning; }

    // Narrows every axis around its centre: d = (b - a) * (percent - 100) / 100 makes [a, b]
    // the fixed range [a + d, b - d]; 80 widens by 1.4, 114.25 narrows to 0.715. An axis that
    // this would leave without width keeps its range. Animated.
    void ZoomPercent(double percent);
    // Zooms into a rectangle given in widget pixels. Animated.
    void ZoomRect(const QRect &pixels);
    // Moves the panned axes by a distance in widget pixels as a drag would, then emits Scroll.
    void Pan(const QPoint &pixels);
    // Returns every axis to the state it had before the first zoom or pan, automatic or
    // fixed, and forgets it; nothing when not zoomed.
    void UndoZoom();
    // Zoomed or panned since the last undo.
    bool Zoomed() const { return FUnzoomed.has_value(); }

    // Steps of a zoom animation; 0 or 1 zooms at once.
    void SetAnimationSteps(int steps) { FAnimationSteps = steps; }
    bool Animating() const;
    // Sets the final ranges of a running zoom animation at once.
    void FinishAnimation();

    // Asks for one drawing once control returns to the event loop.
    void Redraw();
    bool RedrawPending() const { return FRedrawPending; }
    // The plot with the automatic ranges brought up to date, for drawing it onto any painter.
    QCustomPlot &Plot();

signals:
    // The user has panned the chart by one step.
    void Scroll();
    // A drawing has been completed.
    void AfterDraw();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct TRange
    {
        double Minimum;
        double Maximum;
    };
    struct TAxisState
    {
        bool Automatic;
        TRange Range;
    };
    using TRanges = std::array<TRange, 4>;
    enum class TDrag { None, Zoom, Pan };

    // Recomputes the ranges of the automatic axes and hands every range to the plot.
    void UpdateRanges();
    std::optional<TRange> AutomaticRange(const TChartAxis &axis) const;
    void RememberZoom();
    void AnimateTo(const TRanges &targets);
    void AnimationTick();
    void SetRanges(const TRanges &ranges);

    std::vector<std::unique_ptr<TChartSeries>> FSeries;
    std::array<std::unique_ptr<TChartAxis>, 4> FAxes; // indexed by TAxisKind
    QCPTextElement *FTitle = nullptr;
    std::optional<std::array<TAxisState, 4>> FUnzoomed; // before the first zoom or pan
    bool FRedrawPending = false;

    bool FMouseZoom = true;
    TPanning FPanning = TPanning::Both;
    TDrag FDrag = TDrag::None;
    QPoint FDragStart;
    QPoint FDragLast;
    QRubberBand *FRubberBand = nullptr;

    QTimer *FAnimationTimer = nullptr;
    int FAnimationSteps = 4;
    int FAnimationStep = 0; // steps done of the running animation
    TRanges FAnimationFrom {};
    TRanges FAnimationTo {};
};
