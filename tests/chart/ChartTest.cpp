// SPDX-License-Identifier: GPL-3.0-or-later
// The chart on its own: series order, axis bounds and automatic ranges, zooming and panning
// by the mouse, and the bars as they appear on screen.
#include "Chart.h"

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

Q_DECLARE_METATYPE(TSeriesKind)
Q_DECLARE_METATYPE(TPanning)

namespace {

void SendMouse(
    QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(
        type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A drag from `from` to `to` in a few moves.
void Drag(QWidget *widget, QPoint from, QPoint to, Qt::MouseButton button)
{
    SendMouse(widget, QEvent::MouseButtonPress, from, button, button);
    for (int step = 1; step <= 4; ++step)
        SendMouse(widget, QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, button);
    SendMouse(widget, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

} // namespace

class ChartTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void seriesKeepPointsInOrderOfX_data();
    void seriesKeepPointsInOrderOfX();
    void axisBounds();
    void automaticRangeFollowsSeries();
    void zoomPercentAndUndo_data();
    void zoomPercentAndUndo();
    void zoomAnimationEndsOnTarget();
    void rightDragPans_data();
    void rightDragPans();
    void leftDragZooms();
    void barsStandUnderTheirPoints();
    void denseBarsMergeIntoColumns();

private:
    // Runs the event loop until no drawing is pending.
    bool Settle();
    QImage Picture();
    QPoint Pixel(double x, double y);

    std::unique_ptr<TChart> FChart;
};

void ChartTest::init()
{
    FChart = std::make_unique<TChart>();
    FChart->SetTitle(QStringLiteral("chart"));
    FChart->resize(400, 300);
    FChart->show();
    QVERIFY(QTest::qWaitForWindowExposed(FChart.get()));
    QVERIFY(Settle());
}

void ChartTest::cleanup()
{
    FChart.reset();
}

bool ChartTest::Settle()
{
    for (int round = 0; round < 20; ++round) {
        FChart->FinishAnimation();
        if (!FChart->RedrawPending())
            return true;
        QCoreApplication::processEvents();
    }
    return false;
}

QImage ChartTest::Picture()
{
    FChart->replot(QCustomPlot::rpImmediateRefresh);
    return FChart->grab().toImage();
}

QPoint ChartTest::Pixel(double x, double y)
{
    return QPoint(qRound(FChart->xAxis->coordToPixel(x)), qRound(FChart->yAxis->coordToPixel(y)));
}

void ChartTest::seriesKeepPointsInOrderOfX_data()
{
    QTest::addColumn<TSeriesKind>("kind");
    QTest::newRow("points") << TSeriesKind::Points;
    QTest::newRow("line") << TSeriesKind::Line;
    QTest::newRow("bars") << TSeriesKind::Bars;
}

void ChartTest::seriesKeepPointsInOrderOfX()
{
    QFETCH(TSeriesKind, kind);
    TChartSeries &series = FChart->AddSeries(kind, QStringLiteral("Series1"));
    series.Add(3, 30);
    series.Add(1, 10);
    series.Add(2, 20);
    series.Add(4, 5);
    QCOMPARE(series.Count(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(series.X(i), i + 1.0);
    QCOMPARE(series.Y(0), 10.0);
    QCOMPARE(series.Y(3), 5.0);

    // Points of equal x keep the order they were given in.
    const std::vector<double> xs { 2, 1, 2, 0 };
    const std::vector<double> ys { 1, 2, 3, 4 };
    series.SetPoints(xs, ys);
    QCOMPARE(series.Count(), 4);
    const double expectedX[] { 0, 1, 2, 2 };
    const double expectedY[] { 4, 2, 1, 3 };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(series.X(i), expectedX[i]);
        QCOMPARE(series.Y(i), expectedY[i]);
    }
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, series.SetPoints(xs, std::vector<double>(3)));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, series.X(4));

    // A selection of the positions, in the order of x, is all the series holds; one out of
    // that order or outside the values is refused and the points stay.
    const std::vector<std::uint32_t> selected { 3, 0, 2 };
    series.SetSelectedPoints(xs, ys, selected);
    QCOMPARE(series.Count(), 3);
    const double selectedY[] { 4, 1, 3 };
    for (int i = 0; i < 3; ++i)
        QCOMPARE(series.Y(i), selectedY[i]);
    QCOMPARE(series.HoldsSelected(xs, ys, selected).y, true);
    const std::vector<double> otherYs { 1, 2, 9, 4 };
    const TChartSeries::TPointsHeld held = series.HoldsSelected(xs, otherYs, selected);
    QVERIFY(held.x && !held.y);
    QVERIFY(!series.HoldsSelected(xs, ys, std::vector<std::uint32_t> { 3, 0 }).x);
    QVERIFY(!series.HoldsSelected(xs, ys, std::vector<std::uint32_t> { 3, 0, 4 }).x);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
        series.SetSelectedPoints(xs, ys, std::vector<std::uint32_t> { 0, 3 }));
    QVERIFY_THROWS_EXCEPTION(
        std::out_of_range, series.SetSelectedPoints(xs, ys, std::vector<std::uint32_t> { 3, 4 }));
    QCOMPARE(series.Count(), 3);
    QCOMPARE(series.X(2), 2.0);
    series.SetSelectedPoints(xs, ys, std::vector<std::uint32_t>());
    QCOMPARE(series.Count(), 0);

    series.Clear();
    QCOMPARE(series.Count(), 0);
    QVERIFY(FChart->RedrawPending());
    QVERIFY(Settle());
}

void ChartTest::axisBounds()
{
    TChartAxis &axis = FChart->BottomAxis();
    axis.SetAutomatic(false);
    axis.SetMinimum(10);
    axis.SetMaximum(20);
    QVERIFY(Settle());
    QSignalSpy drawings(FChart.get(), &TChart::AfterDraw);

    // Bounds that would cross the other, or are no number, are ignored without an error.
    axis.SetMinimum(25);
    axis.SetMaximum(5);
    axis.SetMinimum(qQNaN());
    axis.SetMaximum(qInf());
    // The present value is no change and asks for no drawing.
    axis.SetMinimum(10);
    axis.SetMaximum(20);
    QVERIFY(!FChart->RedrawPending());
    QCOMPARE(axis.Minimum(), 10.0);
    QCOMPARE(axis.Maximum(), 20.0);

    // A range without width is kept, and drawn around its value.
    axis.SetMinimum(20);
    QVERIFY(Settle());
    QCOMPARE(drawings.size(), 1);
    QCOMPARE(axis.Minimum(), 20.0);
    QVERIFY(FChart->xAxis->range().lower < 20 && FChart->xAxis->range().upper > 20);
}

void ChartTest::automaticRangeFollowsSeries()
{
    TChartSeries &line = FChart->AddSeries(TSeriesKind::Line, QStringLiteral("line"));
    line.SetPoints(std::vector<double> { 1, 2, 5 }, std::vector<double> { -3, 8, 4 });
    QVERIFY(Settle());
    QCOMPARE(FChart->BottomAxis().Minimum(), 1.0);
    QCOMPARE(FChart->BottomAxis().Maximum(), 5.0);
    QCOMPARE(FChart->LeftAxis().Minimum(), -3.0);
    QCOMPARE(FChart->LeftAxis().Maximum(), 8.0);

    // A bound set on an automatic axis lasts until the next drawing.
    FChart->BottomAxis().SetMinimum(-50);
    QVERIFY(FChart->BottomAxis().Automatic());
    QCOMPARE(FChart->BottomAxis().Minimum(), -50.0);
    QVERIFY(Settle());
    QCOMPARE(FChart->BottomAxis().Minimum(), 1.0);

    // Point markers are drawn whole: the range reaches a little beyond the outer points.
    TChartSeries &points = FChart->AddSeries(TSeriesKind::Points, QStringLiteral("points"));
    points.SetMarker(7, Qt::red);
    points.Add(0, 10);
    points.Add(6, 12);
    QVERIFY(Settle());
    QVERIFY(FChart->BottomAxis().Minimum() < 0 && FChart->BottomAxis().Minimum() > -0.5);
    QVERIFY(FChart->LeftAxis().Maximum() > 12 && FChart->LeftAxis().Maximum() < 12.5);
    QCOMPARE(FChart->LeftAxis().Minimum(), -3.0);
}

void ChartTest::zoomPercentAndUndo_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<double>("widthFactor");
    QTest::newRow("zoom in") << 114.25 << 0.715;
    QTest::newRow("zoom out") << 80.0 << 1.4;
    QTest::newRow("100 %") << 100.0 << 1.0;
}

void ChartTest::zoomPercentAndUndo()
{
    QFETCH(double, percent);
    QFETCH(double, widthFactor);
    FChart->SetAnimationSteps(0);
    FChart->AddSeries(TSeriesKind::Line, QStringLiteral("line"))
        .SetPoints(std::vector<double> { 10, 20 }, std::vector<double> { 0, 4 });
    TChartAxis &top = FChart->Axis(TAxisKind::Top);
    top.SetAutomatic(false);
    top.SetMaximum(50);
    QVERIFY(Settle());

    FChart->ZoomPercent(percent);
    QVERIFY(FChart->Zoomed());
    QVERIFY(!FChart->BottomAxis().Automatic());
    QCOMPARE(FChart->BottomAxis().Maximum() - FChart->BottomAxis().Minimum(), 10 * widthFactor);
    QCOMPARE(FChart->BottomAxis().Minimum() + FChart->BottomAxis().Maximum(), 30.0);
    QCOMPARE(FChart->LeftAxis().Maximum() - FChart->LeftAxis().Minimum(), 4 * widthFactor);
    QCOMPARE(top.Maximum() - top.Minimum(), 50 * widthFactor);
    // A second zoom narrows further, but the state before the first one is what returns.
    FChart->ZoomPercent(percent);
    QVERIFY(Settle());

    FChart->UndoZoom();
    QVERIFY(!FChart->Zoomed());
    QVERIFY(FChart->BottomAxis().Automatic());
    QVERIFY(!top.Automatic());
    QCOMPARE(top.Minimum(), 0.0);
    QCOMPARE(top.Maximum(), 50.0);
    QVERIFY(Settle());
    QCOMPARE(FChart->BottomAxis().Minimum(), 10.0);
    QCOMPARE(FChart->BottomAxis().Maximum(), 20.0);
}

void ChartTest::zoomAnimationEndsOnTarget()
{
    FChart->AddSeries(TSeriesKind::Line, QStringLiteral("line"))
        .SetPoints(std::vector<double> { 0, 100 }, std::vector<double> { 0, 1 });
    QVERIFY(Settle());
    QSignalSpy drawings(FChart.get(), &TChart::AfterDraw);
    FChart->ZoomPercent(114.25);
    QVERIFY(FChart->Animating());
    QTRY_VERIFY(!FChart->Animating());
    QVERIFY(Settle());
    QVERIFY(drawings.size() >= 3); // the range moves in steps
    QCOMPARE(FChart->BottomAxis().Minimum(), 14.25);
    QCOMPARE(FChart->BottomAxis().Maximum(), 85.75);
}

void ChartTest::rightDragPans_data()
{
    QTest::addColumn<TPanning>("panning");
    QTest::newRow("both directions") << TPanning::Both;
    QTest::newRow("horizontal only") << TPanning::Horizontal;
    QTest::newRow("off") << TPanning::None;
}

void ChartTest::rightDragPans()
{
    QFETCH(TPanning, panning);
    FChart->SetPanning(panning);
    FChart->AddSeries(TSeriesKind::Line, QStringLiteral("line"))
        .SetPoints(std::vector<double> { 0, 100 }, std::vector<double> { 0, 10 });
    QVERIFY(Settle());
    QSignalSpy scrolls(FChart.get(), &TChart::Scroll);
    const QRect plot = FChart->axisRect()->rect();

    // Dragging right and down by a quarter of the plot shows what lies left and above.
    Drag(FChart.get(), plot.center(), plot.center() + QPoint(plot.width() / 4, plot.height() / 4),
        Qt::RightButton);
    QVERIFY(Settle());
    const double shiftX = 100.0 * (plot.width() / 4) / plot.width();
    const double shiftY = 10.0 * (plot.height() / 4) / plot.height();
    const bool pans = panning != TPanning::None;
    const bool vertical = panning == TPanning::Both;
    QCOMPARE(scrolls.size(), pans ? 4 : 0);
    QCOMPARE(FChart->Zoomed(), pans);
    QCOMPARE(FChart->BottomAxis().Minimum(), pans ? -shiftX : 0.0);
    QCOMPARE(FChart->BottomAxis().Maximum(), pans ? 100 - shiftX : 100.0);
    QCOMPARE(FChart->LeftAxis().Maximum(), vertical ? 10 + shiftY : 10.0);
    QCOMPARE(FChart->LeftAxis().Automatic(), !vertical);
}

void ChartTest::leftDragZooms()
{
    FChart->SetAnimationSteps(0);
    FChart->AddSeries(TSeriesKind::Line, QStringLiteral("line"))
        .SetPoints(std::vector<double> { 0, 100 }, std::vector<double> { 0, 10 });
    QVERIFY(Settle());

    FChart->SetMouseZoom(false);
    Drag(FChart.get(), Pixel(20, 8), Pixel(60, 2), Qt::LeftButton);
    QVERIFY(Settle());
    QVERIFY(!FChart->Zoomed());

    // Down to the right: into the rectangle, to within the pixel the mouse hit.
    FChart->SetMouseZoom(true);
    Drag(FChart.get(), Pixel(20, 8), Pixel(60, 2), Qt::LeftButton);
    QVERIFY(Settle());
    QVERIFY(FChart->Zoomed());
    const double pixel = 100.0 / FChart->axisRect()->width();
    QVERIFY(qAbs(FChart->BottomAxis().Minimum() - 20) <= pixel);
    QVERIFY(qAbs(FChart->BottomAxis().Maximum() - 60) <= pixel);
    QVERIFY(qAbs(FChart->LeftAxis().Minimum() - 2) <= 10.0 / FChart->axisRect()->height());

    // To the left: back to the ranges before.
    Drag(FChart.get(), Pixel(50, 5), Pixel(30, 5), Qt::LeftButton);
    QVERIFY(Settle());
    QVERIFY(!FChart->Zoomed());
    QCOMPARE(FChart->BottomAxis().Minimum(), 0.0);
    QCOMPARE(FChart->BottomAxis().Maximum(), 100.0);
}

void ChartTest::barsStandUnderTheirPoints()
{
    const QColor colour(255, 128, 128);
    TChartSeries &bars = FChart->AddSeries(TSeriesKind::Bars, QStringLiteral("bars"));
    bars.SetColor(colour);
    bars.SetPoints(std::vector<double> { 1, 2, 4 }, std::vector<double> { 3, -2, 1 });
    FChart->BottomAxis().SetAutomatic(false);
    FChart->BottomAxis().SetMinimum(0);
    FChart->BottomAxis().SetMaximum(5);
    QVERIFY(Settle());
    const QImage picture = Picture();
    const auto colourAt = [&](double x, double y) { return picture.pixelColor(Pixel(x, y)); };

    // Each bar from the zero line to its height, centred at its x, 0.8 of the nearest spacing
    // wide: the gaps between bars and the space above or below them stay white.
    QCOMPARE(colourAt(1, 2.5), colour);
    QCOMPARE(colourAt(1, -0.5), QColor(Qt::white));
    QCOMPARE(colourAt(2, -1.5), colour);
    QCOMPARE(colourAt(2, 0.5), QColor(Qt::white));
    QCOMPARE(colourAt(1.5, 0.5), QColor(Qt::white));
    QCOMPARE(colourAt(1.35, 1), colour);
    QCOMPARE(colourAt(4, 0.5), colour);
    QCOMPARE(colourAt(4.35, 0.5), colour); // its neighbour is 2 away
    QCOMPARE(colourAt(3.0, 0.5), QColor(Qt::white));
}

void ChartTest::denseBarsMergeIntoColumns()
{
    const QColor colour(255, 128, 128);
    TChartSeries &bars = FChart->AddSeries(TSeriesKind::Bars, QStringLiteral("bars"));
    bars.SetColor(colour);
    // Many bars to a pixel, alternately up and down: every column spans both heights.
    const int count = 200000;
    std::vector<double> xs(count);
    std::vector<double> ys(count);
    for (int i = 0; i < count; ++i) {
        xs[static_cast<std::size_t>(i)] = i;
        ys[static_cast<std::size_t>(i)] = i % 2 == 0 ? 1 : -1;
    }
    bars.SetPoints(xs, ys);
    QVERIFY(Settle());
    QCOMPARE(FChart->LeftAxis().Minimum(), -1.0);
    const QImage picture = Picture();
    const QRect plot = FChart->axisRect()->rect();
    for (int x = plot.left() + 8; x < plot.right() - 8; x += 7) {
        QCOMPARE(picture.pixelColor(x, Pixel(0, 0.9).y()), colour);
        QCOMPARE(picture.pixelColor(x, Pixel(0, -0.9).y()), colour);
    }
}

QTEST_MAIN(ChartTest)
#include "ChartTest.moc"
