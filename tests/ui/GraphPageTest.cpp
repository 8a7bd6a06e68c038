// SPDX-License-Identifier: GPL-3.0-or-later
// The Graph page as a user sees it: what is drawn for each kind of data, zooming with the
// buttons, the two charts keeping the same horizontal range while they are panned, and rows
// left out of the fit drawn hollow and toggled with Ctrl+click.
#include "Chart.h"
#include "ChartExport.h"
#include "GraphPage.h"
#include "MemoryStringGrid.h"
#include "nlscf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Rows separated by ';', values by blanks: "1 2;3 4".
void LoadGrid(TMemoryStringGrid &grid, const QString &text)
{
    const QStringList rows = text.split(u';');
    grid.SetRowCount(static_cast<int>(rows.size()) + 1);
    grid.SetColCount(static_cast<int>(rows.front().simplified().split(u' ').size()) + 1);
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList values = rows[r].simplified().split(u' ');
        for (int c = 0; c < values.size(); ++c)
            grid.SetCell(c + 1, r + 1, values[c].toStdString());
    }
}

// A fitter holding the data, with the formula chosen (none for -1) and its parameter values.
std::unique_ptr<TNonlinearLeastSquaresCurveFitter> Fitter(
    const QString &data, int formula = -1, const QString &parameters = QString())
{
    auto fitter = std::make_unique<TNonlinearLeastSquaresCurveFitter>();
    TMemoryStringGrid grid(1, 1);
    LoadGrid(grid, data);
    fitter->Data().LoadFromGrid(grid);
    if (formula >= 0) {
        fitter->SelectFormula(formula);
        std::vector<double> values;
        for (const QString &value : parameters.split(u' '))
            values.push_back(TArray::ReadValue(value.toStdString()).value());
        fitter->SetValues(values);
    }
    return fitter;
}

const char *const kLine = "3 5;1 1;2 3;4 6.5"; // unordered on purpose

struct TRange
{
    double Minimum;
    double Maximum;
    double Width() const { return Maximum - Minimum; }
    double Centre() const { return (Minimum + Maximum) / 2; }
    bool operator==(const TRange &) const = default;
};

TRange RangeOf(TChartAxis &axis)
{
    return { axis.Minimum(), axis.Maximum() };
}

// Marks of the rows taking part in the fit, separated by blanks: "1 0 1"; "" for none.
std::vector<std::uint8_t> Marks(const QString &text)
{
    std::vector<std::uint8_t> marks;
    for (const QString &mark : text.split(u' ', Qt::SkipEmptyParts))
        marks.push_back(static_cast<std::uint8_t>(mark.toInt()));
    return marks;
}

// Gives the fitter the marks of `text`; marks of another count than the data's rows are
// refused, and the fitter keeps every row in the fit.
void SetMarks(TNonlinearLeastSquaresCurveFitter &fitter, const QString &text)
{
    const std::vector<std::uint8_t> marks = Marks(text);
    const bool fits = marks.empty() || marks.size() == static_cast<std::size_t>(fitter.Data().Count());
    try {
        fitter.SetActiveRows(marks);
        QVERIFY(fits);
    } catch (const ENlscfException &) {
        QVERIFY(!fits);
        QVERIFY(fitter.ActiveRows().empty());
    }
}

void SendMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(
        type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

// What a chart shows, on screen and in the pictures exported from it.
struct TPictures
{
    QImage screen;
    QByteArray emf;
    QByteArray wmf;
    QByteArray svg;
};

TPictures PicturesOf(TChart &chart)
{
    QCustomPlot &plot = chart.Plot();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    return { plot.grab().toImage(), ChartEnhancedMetafileData(plot), ChartMetafileData(plot),
        ChartSvgData(plot) };
}

} // namespace

class GraphPageTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void drawsWhatTheDataAllows_data();
    void drawsWhatTheDataAllows();
    void curveEndsForHugeX();
    void zoomButtons();
    void barsStandUnderTheirPoints();
    void chartsKeepOneHorizontalRange_data();
    void chartsKeepOneHorizontalRange();
    void diffPanSpringsBackBeforeZoom();
    void refreshEndsZoomOnlyWithCurve_data();
    void refreshEndsZoomOnlyWithCurve();
    void hintFollowsMouse();
    void bandFollowsTheLastStep();
    void predictionBandOnRequest();
    void predictionBandOnlyWhereTheWeightingGivesOne_data();
    void predictionBandOnlyWhereTheWeightingGivesOne();
    void curveStartsWhereDefined();
    void curveOnTheScaleOfTheData();
    void leftOutRowsDrawnApart_data();
    void leftOutRowsDrawnApart();
    void leftOutPointsAreHollow();
    void leftOutPointsShowWhole_data();
    void leftOutPointsShowWhole();
    void ctrlClickNamesTheNearestPoint_data();
    void ctrlClickNamesTheNearestPoint();
    void dragsFromAPoint_data();
    void dragsFromAPoint();
    void differencesInThreeViews();

private:
    // Runs the event loop until both charts are drawn and have stopped handing ranges to each
    // other; fails the test when they never come to rest.
    bool Settle();
    void Refresh(const TNonlinearLeastSquaresCurveFitter &fitter);
    TChart &Data() { return FPage->ChartData(); }
    TChart &Diff() { return FPage->ChartDiff(); }
    // The pixel of the data chart where the point (x, y) is drawn.
    QPoint PixelOf(double x, double y);

    std::unique_ptr<TGraphPage> FPage;
};

void GraphPageTest::init()
{
    FPage = std::make_unique<TGraphPage>();
    FPage->resize(FPage->sizeHint());
    FPage->show();
    QVERIFY(QTest::qWaitForWindowExposed(FPage.get()));
    QVERIFY(Settle());
}

void GraphPageTest::cleanup()
{
    FPage.reset();
}

bool GraphPageTest::Settle()
{
    for (int round = 0; round < 20; ++round) {
        Data().FinishAnimation();
        if (!Data().RedrawPending() && !Diff().RedrawPending())
            return true;
        QCoreApplication::processEvents();
    }
    return false;
}

void GraphPageTest::Refresh(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    FPage->RefreshGraph(fitter);
    QVERIFY(Settle());
}

QPoint GraphPageTest::PixelOf(double x, double y)
{
    return QPoint(qRound(Data().xAxis->coordToPixel(x)), qRound(Data().yAxis->coordToPixel(y)));
}

void GraphPageTest::drawsWhatTheDataAllows_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("formula");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("curve");
    QTest::addColumn<int>("bars");
    QTest::addColumn<double>("intercept"); // of the straight line drawn, when there is one
    QTest::addColumn<double>("slope");

    QTest::newRow("no formula") << kLine << -1 << "" << 4 << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("a*x + b") << kLine << 1 << "2 -1" << 4 << 213 << 4 << -1.0 << 2.0;
    QTest::newRow("x2 taken as 0") << kLine << 13 << "1 2 5" << 4 << 213 << 4 << 1.0 << 2.0;
    QTest::newRow("all x equal") << "2 1;2 3;2 2" << 1 << "2 -1" << 3 << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("ln of x <= 0 on the curve")
        << "-1 1;0 2;1 3;5 4" << 4 << "1 1 1" << 4 << 0 << 0 << 0.0 << 0.0;
    // The curve's x values step past 0, where only the middle data point lies.
    QTest::newRow("fails at a data point")
        << "-1 1;0 2;2 3" << 8 << "1 0.01" << 3 << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("three columns")
        << "1 1 1;2 3 2;3 5 3" << 13 << "1 2 5" << 0 << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("one column") << "1;2;3" << 1 << "2 -1" << 0 << 0 << 0 << 0.0 << 0.0;
}

void GraphPageTest::drawsWhatTheDataAllows()
{
    QFETCH(QString, data);
    QFETCH(int, formula);
    QFETCH(QString, parameters);
    QFETCH(int, points);
    QFETCH(int, curve);
    QFETCH(int, bars);
    QFETCH(double, intercept);
    QFETCH(double, slope);

    // Whatever was drawn before is replaced, also by nothing.
    Refresh(*Fitter(kLine, 1, QStringLiteral("1 1")));
    Refresh(*Fitter(data, formula, parameters));
    TChartSeries &series1 = Data().Series(0);
    TChartSeries &series2 = Data().Series(1);
    TChartSeries &series3 = Diff().Series(0);
    QCOMPARE(series1.Count(), points);
    QCOMPARE(series2.Count(), curve);
    QCOMPARE(series3.Count(), bars);

    for (int i = 1; i < points; ++i)
        QVERIFY(series1.X(i - 1) <= series1.X(i));
    if (curve > 0) {
        // From 3 % of the x range below the smallest x to 3 % above the largest, by 0.5 %.
        const double xMin = series1.X(0);
        const double range = series1.X(points - 1) - xMin;
        QCOMPARE(series2.X(0), xMin - 0.03 * range);
        QCOMPARE(series2.X(curve - 1), series1.X(points - 1) + 0.03 * range);
        QCOMPARE(series2.X(100) - series2.X(99), 0.005 * range);
        for (int k = 0; k < curve; k += 53)
            QCOMPARE(series2.Y(k), intercept + slope * series2.X(k));
    }
    for (int i = 0; i < bars; ++i) {
        QCOMPARE(series3.X(i), series1.X(i));
        QCOMPARE(series3.Y(i), series1.Y(i) - (intercept + slope * series1.X(i)));
    }
}

void GraphPageTest::curveEndsForHugeX()
{
    // Adding 0.005 of the range 16 leaves 1e17 unchanged: the curve must end all the same.
    Refresh(*Fitter(QStringLiteral("1e17 1;100000000000000016 2"), 1, QStringLiteral("1 0")));
    const int curve = Data().Series(1).Count();
    QVERIFY2(curve >= 1 && curve <= 213, qPrintable(QString::number(curve)));
    QCOMPARE(Diff().Series(0).Count(), 2);
    QVERIFY(Data().BottomAxis().Minimum() < Data().BottomAxis().Maximum());
}

void GraphPageTest::zoomButtons()
{
    Refresh(*Fitter(kLine, 1, QStringLiteral("2 -1")));
    const TRange bottom = RangeOf(Data().BottomAxis());
    const TRange left = RangeOf(Data().LeftAxis());
    QVERIFY(Data().BottomAxis().Automatic());

    QTest::mouseClick(FPage->findChild<QPushButton *>(QStringLiteral("bbZoomIn")), Qt::LeftButton);
    QVERIFY(Settle());
    const TRange zoomedIn = RangeOf(Data().BottomAxis());
    QCOMPARE(zoomedIn.Width(), 0.715 * bottom.Width());
    QCOMPARE(zoomedIn.Centre(), bottom.Centre());
    QCOMPARE(RangeOf(Data().LeftAxis()).Width(), 0.715 * left.Width());
    QVERIFY(!Data().BottomAxis().Automatic());
    QCOMPARE(RangeOf(Diff().BottomAxis()), zoomedIn);

    QTest::mouseClick(FPage->findChild<QPushButton *>(QStringLiteral("bbZoomOut")), Qt::LeftButton);
    QVERIFY(Settle());
    QCOMPARE(RangeOf(Data().BottomAxis()).Width(), 1.4 * zoomedIn.Width());
    QCOMPARE(RangeOf(Data().BottomAxis()).Width(), 1.001 * bottom.Width());
    QCOMPARE(RangeOf(Diff().BottomAxis()), RangeOf(Data().BottomAxis()));

    QTest::mouseClick(
        FPage->findChild<QPushButton *>(QStringLiteral("btResetZoom")), Qt::LeftButton);
    QVERIFY(Settle());
    QVERIFY(RangeOf(Data().BottomAxis()) == bottom);
    QVERIFY(RangeOf(Data().LeftAxis()) == left);
    QVERIFY(RangeOf(Diff().BottomAxis()) == bottom);
    // Held fixed now, but "100 %" again still returns to the same ranges.
    QVERIFY(!Data().BottomAxis().Automatic());
    FPage->bbZoomInClick();
    FPage->btResetZoomClick();
    QVERIFY(Settle());
    QVERIFY(RangeOf(Data().BottomAxis()) == bottom);
}

void GraphPageTest::barsStandUnderTheirPoints()
{
    // Differences of a few 1e-4 take wider labels than the data's own 1 to 4.
    Refresh(*Fitter(QStringLiteral("1 1;2 2.00013;3 3;4 3.99991"), 1, QStringLiteral("1 0")));
    const auto offset = [this](TChart &chart, double x) {
        return chart.mapTo(FPage.get(), QPoint(0, 0)).x() + chart.xAxis->coordToPixel(x);
    };
    for (int round = 0; round < 3; ++round) {
        for (double x = 1; x <= 4; ++x)
            QCOMPARE(offset(Diff(), x), offset(Data(), x));
        FPage->bbZoomInClick();
        Data().Pan(QPoint(25, 0));
        QVERIFY(Settle());
    }
}

void GraphPageTest::chartsKeepOneHorizontalRange_data()
{
    QTest::addColumn<bool>("panDiff"); // else chartData is panned
    QTest::addColumn<bool>("zoomFirst");
    QTest::addColumn<int>("pixels"); // dragged to the right

    QTest::newRow("data to the right") << false << false << 120;
    QTest::newRow("data to the left") << false << false << -120;
    QTest::newRow("data far past diff's range") << false << true << -5000;
    QTest::newRow("data far to the other side") << false << true << 5000;
    QTest::newRow("diff far to the right") << true << true << -5000;
    QTest::newRow("diff far to the left") << true << true << 5000;
    QTest::newRow("diff a little") << true << true << 30;
}

void GraphPageTest::chartsKeepOneHorizontalRange()
{
    QFETCH(bool, panDiff);
    QFETCH(bool, zoomFirst);
    QFETCH(int, pixels);

    Refresh(*Fitter(kLine, 1, QStringLiteral("2 -1")));
    if (zoomFirst) {
        FPage->bbZoomInClick();
        QVERIFY(Settle());
    }
    const TRange before = RangeOf(Data().BottomAxis());
    TChart &panned = panDiff ? Diff() : Data();
    // A drag in several steps, as the mouse gives it.
    for (int step = 0; step < 4; ++step) {
        panned.Pan(QPoint(pixels / 4, 0));
        QCoreApplication::processEvents();
    }
    QVERIFY(Settle());

    const TRange data = RangeOf(Data().BottomAxis());
    const TRange diff = RangeOf(Diff().BottomAxis());
    QVERIFY(data == diff);
    QVERIFY(data.Minimum < data.Maximum);
    QCOMPARE(data.Width(), before.Width());
    // Dragging to the right shows what lies to the left.
    QVERIFY((data.Minimum - before.Minimum) * pixels < 0);
}

void GraphPageTest::diffPanSpringsBackBeforeZoom()
{
    Refresh(*Fitter(kLine, 1, QStringLiteral("2 -1")));
    const TRange automatic = RangeOf(Data().BottomAxis());
    Diff().Pan(QPoint(-300, 0));
    QVERIFY(Settle());
    QVERIFY(Data().BottomAxis().Automatic());
    QVERIFY(RangeOf(Data().BottomAxis()) == automatic);
    QVERIFY(RangeOf(Diff().BottomAxis()) == automatic);
}

void GraphPageTest::refreshEndsZoomOnlyWithCurve_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("formula");
    QTest::addColumn<bool>("endsZoom");

    QTest::newRow("curve drawn") << QString::fromLatin1(kLine) << 1 << true;
    QTest::newRow("no formula") << QString::fromLatin1(kLine) << -1 << false;
    QTest::newRow("three columns") << "1 1 1;2 3 2;3 5 3" << 1 << false;
}

void GraphPageTest::refreshEndsZoomOnlyWithCurve()
{
    QFETCH(QString, data);
    QFETCH(int, formula);
    QFETCH(bool, endsZoom);

    Refresh(*Fitter(kLine, 1, QStringLiteral("2 -1")));
    const TRange automatic = RangeOf(Data().BottomAxis());
    FPage->bbZoomInClick();
    Data().Pan(QPoint(40, -10));
    QVERIFY(Settle());
    const TRange zoomed = RangeOf(Data().BottomAxis());

    Refresh(*Fitter(data, formula, QStringLiteral("2 -1")));
    QCOMPARE(Data().Zoomed(), !endsZoom);
    QCOMPARE(Data().BottomAxis().Automatic(), endsZoom);
    QVERIFY(RangeOf(Data().BottomAxis()) == (endsZoom ? automatic : zoomed));
    QVERIFY(RangeOf(Diff().BottomAxis()) == RangeOf(Data().BottomAxis()));
}

void GraphPageTest::hintFollowsMouse()
{
    QSignalSpy hints(FPage.get(), &TGraphPage::Hint);
    const auto move = [](QWidget *widget) {
        const QPointF at(widget->width() / 2, widget->height() / 2);
        QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    move(&Data());
    move(&Diff());
    move(FPage->findChild<QWidget *>(QStringLiteral("pnZoom")));
    QCOMPARE(hints.size(), 3);
    QCOMPARE(hints[0][0].toString(),
        QStringLiteral("Right-drag scrolls, left-drag zooms; Ctrl+click a point leaves it out of "
                       "the fit or takes it back"));
    QCOMPARE(hints[1][0].toString(), QString());
    QCOMPARE(hints[2][0].toString(), QString());
    QVERIFY(Data().toolTip().isEmpty());
}

// The band of the curve exists from a successful step until the options are set again, at the
// curve's x values, with the limits the fitter computes; the check box shows and hides it.
void GraphPageTest::bandFollowsTheLastStep()
{
    auto fitter = Fitter(QStringLiteral("1 1.2;2 2.8;3 5.3;4 6.7;5 9.1"), 1, QStringLiteral("1 0"));
    fitter->SetOptions(TFitOptions {}, 1.0);
    TChartSeries &band = Data().Series(2);
    Refresh(*fitter);
    QCOMPARE(band.Count(), 0);

    fitter->Iterate();
    fitter->Iterate();
    Refresh(*fitter);
    const TChartSeries &curve = Data().Series(1);
    QCOMPARE(band.Count(), curve.Count());
    for (int k = 0; k < band.Count(); ++k) {
        QCOMPARE(band.X(k), curve.X(k));
        const TBandValues expected = ConfidenceBand(*fitter, band.X(k));
        QCOMPARE(band.Lower(k), expected.ycLo);
        QCOMPARE(band.Y(k), expected.ycHi);
        QVERIFY(band.Lower(k) < curve.Y(k) && curve.Y(k) < band.Y(k));
    }
    // Narrowest near the middle of the data, wider towards the ends.
    const int middle = band.Count() / 2;
    QVERIFY(band.Y(middle) - band.Lower(middle) < band.Y(0) - band.Lower(0));

    auto *check = FPage->findChild<QCheckBox *>(QStringLiteral("chbBand"));
    QVERIFY(check);
    QCOMPARE(check->text(), QStringLiteral("95 % band"));
    QVERIFY(check->isChecked() && band.Visible());
    check->click();
    QVERIFY(!band.Visible());
    check->click();
    QVERIFY(band.Visible());

    fitter->SetOptions(TFitOptions {}, 1.0);
    Refresh(*fitter);
    QCOMPARE(curve.Count(), 213);
    QCOMPARE(band.Count(), 0);
}

// The prediction band's box draws, as dashed lines over the band, the engine's prediction band
// at the curve's x values; cleared, the chart and its pictures are those of a chart without it.
void GraphPageTest::predictionBandOnRequest()
{
    auto fitter = Fitter(QStringLiteral("1 1.2;2 2.8;3 5.3;4 6.7;5 9.1"), 1, QStringLiteral("1 0"));
    TFitOptions options;
    options.SEy = TStandardError::Counts;
    fitter->SetOptions(options, 1.0);
    fitter->Iterate();
    fitter->Iterate();
    Refresh(*fitter);
    auto *check = FPage->findChild<QCheckBox *>(QStringLiteral("chbPrediction"));
    QVERIFY(check && check->isEnabled() && !check->isChecked());
    QCOMPARE(check->text(), QStringLiteral("&prediction band"));
    const TChartSeries &curve = Data().Series(1);
    const TChartSeries &band = Data().Series(2);
    TChartSeries &prediction = Data().Series(4);
    QVERIFY(!prediction.Visible());
    const TPictures without = PicturesOf(Data());

    QSignalSpy changed(FPage.get(), &TGraphPage::PredictionBandChanged);
    check->click();
    QCOMPARE(changed.count(), 1);
    QVERIFY(prediction.Visible());
    QCOMPARE(prediction.Count(), curve.Count());
    for (int k = 0; k < prediction.Count(); ++k) {
        QCOMPARE(prediction.X(k), curve.X(k));
        const TBandValues expected = PredictionBand(*fitter, prediction.X(k));
        QCOMPARE(prediction.Lower(k), expected.ycLo);
        QCOMPARE(prediction.Y(k), expected.ycHi);
        QVERIFY(prediction.Lower(k) < band.Lower(k) && band.Y(k) < prediction.Y(k));
    }
    const TPictures with = PicturesOf(Data());
    QVERIFY(with.screen != without.screen);
    QVERIFY(with.svg != without.svg);

    check->click();
    QCOMPARE(changed.count(), 2);
    const TPictures back = PicturesOf(Data());
    QVERIFY(back.screen == without.screen);
    QCOMPARE(back.emf, without.emf);
    QCOMPARE(back.wmf, without.wmf);
    QCOMPARE(back.svg, without.svg);
    // Set by the window from the kept settings: shown, and no change to keep.
    FPage->SetPredictionBandShown(true);
    QVERIFY(prediction.Visible() && FPage->PredictionBandShown());
    QCOMPARE(changed.count(), 2);
}

// Errors from the data say nothing of a new point's, and least-absolute weights follow the
// curve: the box is greyed with the reason as its hint, and the band is empty.
void GraphPageTest::predictionBandOnlyWhereTheWeightingGivesOne_data()
{
    QTest::addColumn<int>("weighting");
    QTest::addColumn<bool>("leastAbs");
    QTest::addColumn<QString>("hint"); // empty: the box is enabled
    QTest::newRow("Equal") << int(TStandardError::Equal) << false << QString();
    QTest::newRow("Relative") << int(TStandardError::Relative) << false << QString();
    QTest::newRow("Data") << int(TStandardError::Data) << false
                          << QString::fromLatin1(kNoPredictionErrorText);
    QTest::newRow("Replicates") << int(TStandardError::Replicates) << false
                                << QString::fromLatin1(kNoPredictionErrorText);
    QTest::newRow("least-absolute")
        << int(TStandardError::Equal) << true << QString::fromLatin1(kNoPredictionLeastAbsText);
}

void GraphPageTest::predictionBandOnlyWhereTheWeightingGivesOne()
{
    QFETCH(int, weighting);
    QFETCH(bool, leastAbs);
    QFETCH(QString, hint);
    // Two columns for every weighting: the page draws what the options allow, before a step.
    auto fitter = Fitter(QStringLiteral("1 1.2;2 2.8;3 5.3;4 6.7;5 9.1"), 1, QStringLiteral("1 0"));
    auto *check = FPage->findChild<QCheckBox *>(QStringLiteral("chbPrediction"));
    FPage->SetPredictionBandShown(true);
    TFitOptions options;
    options.SEy = static_cast<TStandardError>(weighting);
    options.LeastAbs = leastAbs;
    fitter->SetOptions(options, 1.0);
    // Errors from the data need columns the chart does not draw: the box alone tells.
    const bool fromData
        = options.SEy == TStandardError::Data || options.SEy == TStandardError::Replicates;
    if (!fromData)
        fitter->Iterate();
    Refresh(*fitter);
    QCOMPARE(check->isEnabled(), hint.isEmpty());
    if (!hint.isEmpty())
        QCOMPARE(check->toolTip(), hint);
    // After a step the band is drawn, the prediction band only where there is one.
    QCOMPARE(Data().Series(2).Count() > 0, !fromData);
    QCOMPARE(Data().Series(4).Count() > 0, hint.isEmpty());

    // Back to equal weights: the box is enabled again, with its own hint.
    fitter->SetOptions(TFitOptions {}, 1.0);
    Refresh(*fitter);
    QVERIFY(check->isEnabled());
    QVERIFY(check->toolTip().contains(u"new"));
}

// ln x is undefined below 0, where the curve would start: the curve and its band begin where
// x > 0, quietly.
void GraphPageTest::curveStartsWhereDefined()
{
    auto fitter
        = Fitter(QStringLiteral("0.01 -8;1 1.1;2 2.3;3 3.3;4 3.7;5 4.3"), 1, QStringLiteral("2 1"));
    TFitOptions options;
    options.XTrans[0] = TTransformation::Ln;
    fitter->SetOptions(options, 1.0);
    fitter->Iterate();
    Refresh(*fitter);
    const TChartSeries &curve = Data().Series(1);
    TChartSeries &band = Data().Series(2);
    QVERIFY(curve.Count() > 100 && curve.Count() < 213);
    QCOMPARE(band.Count(), curve.Count());
    for (int k = 0; k < band.Count(); ++k) {
        QVERIFY(curve.X(k) > 0);
        QCOMPARE(band.X(k), curve.X(k));
        QVERIFY(!std::isnan(band.Lower(k)) && !std::isnan(band.Y(k)));
    }
}

// With ln y and ln x, "a*x + b" is a power law on the scale of the data. The curve runs through
// the data and inside its band: at a data x it is the report's yc, and each bar is the report's
// y - yc, as the next step's report prints them.
void GraphPageTest::curveOnTheScaleOfTheData()
{
    QStringList rows;
    for (int i = 1; i <= 50; ++i)
        rows << QString::number(i) + u' '
                + QString::number(
                    std::exp(1.243) * std::pow(i, 0.752) * (1 + 0.01 * (i % 3 - 1)), 'g', 12);
    auto fitter = Fitter(rows.join(u';'), 1, QStringLiteral("1 1"));
    TFitOptions options;
    options.YTrans = TTransformation::Ln;
    options.XTrans[0] = TTransformation::Ln;
    fitter->SetOptions(options, 1.0);
    for (int k = 0; k < 6; ++k)
        fitter->Iterate();
    Refresh(*fitter);

    const TChartSeries &curve = Data().Series(1);
    TChartSeries &band = Data().Series(2);
    QCOMPARE(curve.Count(), band.Count());
    QVERIFY(curve.Count() > 200);
    for (int k = 0; k < curve.Count(); ++k) {
        QCOMPARE(curve.Y(k), CurveValue(*fitter, curve.X(k)));
        QVERIFY(band.Lower(k) < curve.Y(k) && curve.Y(k) < band.Y(k));
    }
    const TChartSeries &bars = Diff().Series(0);
    QCOMPARE(bars.Count(), 50);
    for (int i = 0; i < 50; ++i) {
        const double x = fitter->Data().GetValue(i, 0);
        const double y = fitter->Data().GetValue(i, 1);
        const TBandValues report = ConfidenceBand(*fitter, x);
        QCOMPARE(CurveValue(*fitter, x), report.yc);
        QCOMPARE(bars.X(i), x);
        QCOMPARE(bars.Y(i), y - report.yc);
        QVERIFY(std::fabs(bars.Y(i)) < 0.02 * y);
    }
    // About 65 at x = 50, where the untransformed line 0.752 x + 1.243 would be 38.8.
    QVERIFY(std::fabs(CurveValue(*fitter, 50) - std::exp(1.243) * std::pow(50, 0.752)) < 1);
}

void GraphPageTest::leftOutRowsDrawnApart_data()
{
    QTest::addColumn<QString>("marks"); // the fitter's ActiveRows
    QTest::addColumn<QList<int>>("leftOut"); // the rows drawn hollow

    QTest::newRow("no marks") << "" << QList<int> {};
    QTest::newRow("every row in") << "1 1 1 1" << QList<int> {};
    QTest::newRow("one row out") << "1 0 1 1" << QList<int> { 1 };
    QTest::newRow("any nonzero mark is in") << "2 0 0 255" << QList<int> { 1, 2 };
    QTest::newRow("every row out") << "0 0 0 0" << QList<int> { 0, 1, 2, 3 };
    // The fitter refuses them: the graph leaves no row out.
    QTest::newRow("marks of another count") << "1 0 1" << QList<int> {};
}

// Whatever rows were left out before, and whether or not the x values were those shown, the
// filled points are the rows in the fit and the hollow ones the others, each in the order of x,
// and only the rows in the fit have a bar.
void GraphPageTest::leftOutRowsDrawnApart()
{
    QFETCH(QString, marks);
    QFETCH(QList<int>, leftOut);

    const struct
    {
        QString data;
        QString marks;
    } before[] = { { QString::fromLatin1(kLine), QString() },
        { QString::fromLatin1(kLine), QStringLiteral("0 1 1 0") },
        { QStringLiteral("0 5;5 1;1 3;6 6.5"), marks } };
    for (const auto &shown : before) {
        auto previous = Fitter(shown.data, 1, QStringLiteral("2 -1"));
        SetMarks(*previous, shown.marks);
        Refresh(*previous);
        auto fitter = Fitter(QString::fromLatin1(kLine), 1, QStringLiteral("2 -1"));
        SetMarks(*fitter, marks);
        Refresh(*fitter);

        // kLine in the order of x: rows 1, 2, 0, 3.
        std::vector<int> in;
        std::vector<int> out;
        for (const int row : { 1, 2, 0, 3 })
            (leftOut.contains(row) ? out : in).push_back(row);
        TChartSeries &filled = Data().Series(0);
        TChartSeries &hollow = Data().Series(3);
        TChartSeries &bars = Diff().Series(0);
        const TArray &data = fitter->Data();
        const auto holds = [&](TChartSeries &series, const std::vector<int> &rows) {
            QCOMPARE(series.Count(), static_cast<int>(rows.size()));
            for (int k = 0; k < series.Count(); ++k) {
                const int row = rows[static_cast<std::size_t>(k)];
                QCOMPARE(series.X(k), data.GetValue(row, 0));
                QCOMPARE(series.Y(k), data.GetValue(row, 1));
            }
        };
        holds(filled, in);
        holds(hollow, out);
        QCOMPARE(hollow.Visible(), !out.empty());
        QCOMPARE(bars.Count(), static_cast<int>(in.size()));
        for (int k = 0; k < bars.Count(); ++k) {
            const int row = in[static_cast<std::size_t>(k)];
            QCOMPARE(bars.X(k), data.GetValue(row, 0));
            QCOMPARE(bars.Y(k), data.GetValue(row, 1) - (2 * data.GetValue(row, 0) - 1));
        }
        // The curve and the axes take in every point, left out or not.
        QCOMPARE(Data().Series(1).Count(), 213);
        QVERIFY(Data().BottomAxis().Minimum() < 1 && Data().BottomAxis().Maximum() > 4);
        QVERIFY(Data().LeftAxis().Minimum() < 1 && Data().LeftAxis().Maximum() > 6.5);
    }
}

// A row left out is a ring in the points' colour, open inside; once every row is back in the
// fit, the chart and its pictures are those of a chart that never left a row out.
void GraphPageTest::leftOutPointsAreHollow()
{
    // Every point a unit away from the line y = x, where the curve does not cross its marker.
    auto fitter = Fitter(QStringLiteral("1 2;2 3;3 2;4 5"), 1, QStringLiteral("1 0"));
    Refresh(*fitter);
    const TPictures every = PicturesOf(Data());

    fitter->SetActiveRows({ 1, 0, 1, 1 });
    Refresh(*fitter);
    const TPictures leftOut = PicturesOf(Data());
    QVERIFY(leftOut.screen != every.screen);
    QVERIFY(leftOut.emf != every.emf);
    const QColor fill(255, 128, 128);
    const QPoint in = PixelOf(1, 2);
    const QPoint out = PixelOf(2, 3);
    QCOMPARE(leftOut.screen.pixelColor(in), fill);
    QCOMPARE(every.screen.pixelColor(out), fill);
    // The ring, drawn smooth: somewhere around the centre nearly the points' teal, nowhere the
    // fill.
    bool ring = false;
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const QColor pixel = leftOut.screen.pixelColor(out + QPoint(dx, dy));
            QVERIFY(pixel != fill);
            ring = ring
                || std::abs(pixel.red()) + std::abs(pixel.green() - 128)
                        + std::abs(pixel.blue() - 128)
                    < 40;
        }
    }
    QVERIFY(ring);

    fitter->SetActiveRows({ 1, 1, 1, 1 });
    Refresh(*fitter);
    const TPictures back = PicturesOf(Data());
    QVERIFY(back.screen == every.screen);
    QCOMPARE(back.emf, every.emf);
    QCOMPARE(back.wmf, every.wmf);
    QCOMPARE(back.svg, every.svg);
}

void GraphPageTest::leftOutPointsShowWhole_data()
{
    QTest::addColumn<QString>("data"); // kLine and a fifth row, left out
    QTest::addColumn<int>("formula"); // -1: none, no curve

    QTest::newRow("far above the rest") << QStringLiteral("%1;2.5 20") << 1;
    QTest::newRow("far below the rest") << QStringLiteral("%1;2.5 -14") << 1;
    QTest::newRow("beyond the largest x, no curve") << QStringLiteral("%1;9 4") << -1;
    QTest::newRow("beyond the smallest x and above") << QStringLiteral("%1;-3 9") << -1;
}

// A row left out beyond the others shows its whole ring inside the plot, where a Ctrl+click
// takes it back; the axes are those of the chart with every row in the fit, so that leaving a
// point out moves nothing.
void GraphPageTest::leftOutPointsShowWhole()
{
    QFETCH(QString, data);
    QFETCH(int, formula);

    auto fitter = Fitter(data.arg(QString::fromLatin1(kLine)), formula, QStringLiteral("2 -1"));
    Refresh(*fitter);
    const TRange bottom = RangeOf(Data().BottomAxis());
    const TRange left = RangeOf(Data().LeftAxis());
    fitter->SetActiveRows({ 1, 1, 1, 1, 0 });
    Refresh(*fitter);

    TChartSeries &hollow = Data().Series(3);
    QCOMPARE(hollow.Count(), 1);
    const QPoint centre = PixelOf(hollow.X(0), hollow.Y(0));
    // The ring, 7 pixels across around its centre's pixel.
    const QRect ring(centre - QPoint(3, 3), QSize(7, 7));
    QVERIFY2(Data().axisRect()->rect().contains(ring),
        qPrintable(QStringLiteral("ring at %1, %2").arg(centre.x()).arg(centre.y())));
    QSignalSpy toggled(FPage.get(), &TGraphPage::PointToggled);
    QTest::mouseClick(&Data(), Qt::LeftButton, Qt::ControlModifier, centre);
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(toggled[0][0].toInt(), 4);
    QVERIFY(RangeOf(Data().BottomAxis()) == bottom);
    QVERIFY(RangeOf(Data().LeftAxis()) == left);
}

void GraphPageTest::ctrlClickNamesTheNearestPoint_data()
{
    QTest::addColumn<QPointF>("point"); // clicked near, in the chart's values
    QTest::addColumn<QPoint>("offset"); // pixels away from it
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("row"); // emitted; -1 for nothing

    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // kLine with row 1, (1, 1), left out.
    QTest::newRow("filled point") << QPointF(3, 5) << QPoint() << ctrl << 0;
    QTest::newRow("hollow point") << QPointF(1, 1) << QPoint() << ctrl << 1;
    QTest::newRow("a few pixels beside") << QPointF(4, 6.5) << QPoint(4, -3) << ctrl << 3;
    QTest::newRow("with Shift as well")
        << QPointF(2, 3) << QPoint() << (ctrl | Qt::ShiftModifier) << 2;
    QTest::newRow("out of reach") << QPointF(4, 6.5) << QPoint(-8, 6) << ctrl << -1;
    QTest::newRow("between the points") << QPointF(2.5, 4) << QPoint() << ctrl << -1;
    QTest::newRow("without Ctrl") << QPointF(3, 5) << QPoint() << Qt::KeyboardModifiers() << -1;
    QTest::newRow("Shift alone") << QPointF(1, 1) << QPoint()
                                 << Qt::KeyboardModifiers(Qt::ShiftModifier) << -1;
}

void GraphPageTest::ctrlClickNamesTheNearestPoint()
{
    QFETCH(QPointF, point);
    QFETCH(QPoint, offset);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, row);

    auto fitter = Fitter(QString::fromLatin1(kLine), 1, QStringLiteral("2 -1"));
    fitter->SetActiveRows({ 1, 0, 1, 1 });
    Refresh(*fitter);
    const TRange bottom = RangeOf(Data().BottomAxis());
    QSignalSpy toggled(FPage.get(), &TGraphPage::PointToggled);
    QTest::mouseClick(&Data(), Qt::LeftButton, modifiers, PixelOf(point.x(), point.y()) + offset);
    QVERIFY(Settle());
    QCOMPARE(toggled.size(), row >= 0 ? 1 : 0);
    if (row >= 0)
        QCOMPARE(toggled[0][0].toInt(), row);
    // A click zooms nothing, whatever it names.
    QVERIFY(!Data().Zoomed());
    QVERIFY(RangeOf(Data().BottomAxis()) == bottom);
    QCOMPARE(Data().Series(0).Count(), 3);
}

void GraphPageTest::dragsFromAPoint_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<int>("toggles");
    QTest::addColumn<bool>("zooms");

    QTest::newRow("plain drag from a point zooms")
        << Qt::KeyboardModifiers() << QPointF(2, 3) << 0 << true;
    QTest::newRow("Ctrl+drag from empty space zooms")
        << Qt::KeyboardModifiers(Qt::ControlModifier) << QPointF(1.5, 4.5) << 0 << true;
    QTest::newRow("Ctrl+drag from a point is a click on it")
        << Qt::KeyboardModifiers(Qt::ControlModifier) << QPointF(2, 3) << 1 << false;
}

void GraphPageTest::dragsFromAPoint()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPointF, from);
    QFETCH(int, toggles);
    QFETCH(bool, zooms);

    Refresh(*Fitter(QString::fromLatin1(kLine), 1, QStringLiteral("2 -1")));
    QSignalSpy toggled(FPage.get(), &TGraphPage::PointToggled);
    const QPoint start = PixelOf(from.x(), from.y());
    const QPoint end = start + QPoint(60, 40);
    SendMouse(&Data(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, modifiers);
    for (int step = 1; step <= 4; ++step)
        SendMouse(&Data(), QEvent::MouseMove, start + (end - start) * step / 4, Qt::NoButton,
            Qt::LeftButton, modifiers);
    SendMouse(&Data(), QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton, modifiers);
    QVERIFY(Settle());
    QCOMPARE(toggled.size(), toggles);
    QCOMPARE(Data().Zoomed(), zooms);
    // No zoom rectangle is left behind.
    const auto *rectangle = Data().findChild<QRubberBand *>();
    QVERIFY(!rectangle || !rectangle->isVisible());
}

// The box chooses how the differences show: against x, the bars under their points; against
// the fitted value and as a normal probability plot, points with their reference line on a
// horizontal range of their own. Back against x, the charts draw what they drew before.
void GraphPageTest::differencesInThreeViews()
{
    // a = 1.5, b = 0: the fitted values 4.5, 1.5, 3 and 6, the differences 0.5, -0.5, 0, 0.5.
    const auto fitter = Fitter(kLine, 1, QStringLiteral("1.5 0"));
    Refresh(*fitter);
    const TPictures before = PicturesOf(Diff());
    const TPictures dataBefore = PicturesOf(Data());
    TChartSeries &bars = Diff().Series(0);
    TChartSeries &reference = Diff().Series(1);
    TChartSeries &points = Diff().Series(2);
    QCOMPARE(bars.Count(), 4);
    QCOMPARE(points.Count(), 0);
    auto *box = FPage->findChild<QComboBox *>(QStringLiteral("cbDiffView"));
    QVERIFY(box);
    QSignalSpy changes(FPage.get(), &TGraphPage::ViewChanged);

    box->setCurrentIndex(1);
    QCOMPARE(changes.count(), 1);
    QVERIFY(FPage->DifferencesView() == TDifferencesView::AgainstFitted);
    Refresh(*fitter);
    QCOMPARE(bars.Count(), 0);
    QCOMPARE(points.Count(), 4);
    const double fitted[] = { 1.5, 3, 4.5, 6 };
    const double differences[] = { -0.5, 0, 0.5, 0.5 };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(points.X(i), fitted[i]);
        QCOMPARE(points.Y(i), differences[i]);
    }
    QCOMPARE(reference.Count(), 2);
    QCOMPARE(reference.Y(0), 0.0);
    Diff().Plot().replot(QCustomPlot::rpImmediateRefresh);
    // Its own range: the fitted values reach 6, the data's x only 4; every point inside with
    // room for its marker.
    QVERIFY(Diff().BottomAxis().Maximum() > 6);
    QVERIFY(Data().BottomAxis().Maximum() < 5);
    QVERIFY(Diff().LeftAxis().Minimum() < -0.6);
    QVERIFY(Diff().LeftAxis().Maximum() > 0.6);

    FPage->SetDifferencesView(TDifferencesView::NormalProbability);
    QCOMPARE(changes.count(), 2);
    Refresh(*fitter);
    QCOMPARE(points.Count(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(points.X(i), NormalQuantile((i + 1 - 0.375) / 4.25));
    QCOMPARE(reference.Count(), 2);
    QCOMPARE(reference.X(0), reference.Y(0));

    box->setCurrentIndex(0);
    QCOMPARE(changes.count(), 3);
    Refresh(*fitter);
    QCOMPARE(points.Count(), 0);
    QCOMPARE(reference.Count(), 0);
    QCOMPARE(bars.Count(), 4);
    const TPictures after = PicturesOf(Diff());
    QCOMPARE(after.screen, before.screen);
    QCOMPARE(after.svg, before.svg);
    QCOMPARE(after.emf, before.emf);
    QCOMPARE(PicturesOf(Data()).screen, dataBefore.screen);
}

QTEST_MAIN(GraphPageTest)
#include "GraphPageTest.moc"
