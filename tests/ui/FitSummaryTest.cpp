// SPDX-License-Identifier: GPL-3.0-or-later
// The summary beside the report: its figures are those of the fit's results, the runs test
// reads the signs of the differences along x, figures without a value say why, and the summary
// goes when the data or the formula change.
#include "Convergence.h"
#include "FitSummary.h"
#include "MemoryStringGrid.h"
#include "NumberText.h"
#include "nlscf.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string_view>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// A slightly curved line, its rows out of the order of x: y = 1 + 2x + 0.3 sqrt(x) with a
// little scatter, for x = 1..12.
std::unique_ptr<TNonlinearLeastSquaresCurveFitter> CurvedLine()
{
    const int order[] = { 5, 0, 11, 3, 8, 1, 10, 6, 2, 9, 4, 7 };
    TMemoryStringGrid grid(3, 13);
    for (int i = 0; i < 12; ++i) {
        const double x = order[i] + 1;
        const double y = 1 + 2 * x + 0.3 * std::sqrt(x) + 0.02 * ((order[i] * 5) % 7 - 3);
        grid.SetCell(1, i + 1, FormatShortest(x));
        grid.SetCell(2, i + 1, FormatShortest(y));
    }
    auto fitter = std::make_unique<TNonlinearLeastSquaresCurveFitter>();
    fitter->Data().LoadFromGrid(grid);
    return fitter;
}

// The fitter converged with the line a*x + b from a = 2, b = 1, under `options`.
void ConvergeLine(TNonlinearLeastSquaresCurveFitter &fitter, const TFitOptions &options = {})
{
    fitter.SetOptions(options, 1);
    fitter.SelectFormula(1);
    fitter.SetValues(std::vector<double> { 2, 1 });
    const std::atomic<bool> stop = false;
    const TConvergenceResult result = Converge(fitter, TConvergeMethod::LevenbergMarquardt,
        DefaultMaxSteps(TConvergeMethod::LevenbergMarquardt), stop);
    if (result.end != TConvergenceEnd::Converged)
        QFAIL(result.error ? "the step failed" : "no convergence");
}

QString Number(double x)
{
    return QString::fromStdString(FormatGeneralDigits(x, 6));
}

QStringList Lines(const TFitSummary &summary)
{
    return summary.toPlainText().split(u'\n');
}

// The line of the summary that begins with `label` and ": ", what follows it.
QString ValueOf(const QStringList &lines, const QString &label)
{
    for (const QString &line : lines)
        if (line.startsWith(label + QStringLiteral(": ")))
            return line.mid(label.size() + 2);
    return QStringLiteral("(no line)");
}

} // namespace

class FitSummaryTest : public QObject
{
    Q_OBJECT

private slots:
    void figuresAreThoseOfTheFit();
    void undefinedFiguresSayWhy_data();
    void undefinedFiguresSayWhy();
    void goesWithTheDataAndTheFormula();
    void knownErrorsGiveTheChiSquareTest();
};

// Every figure as FitResults gives it, in 6 digits; the runs test of the differences in the
// order of x, not of the rows.
void FitSummaryTest::figuresAreThoseOfTheFit()
{
    auto fitter = CurvedLine();
    ConvergeLine(*fitter);
    TFitSummary summary;
    summary.ShowFit(*fitter, nullptr);
    const QStringList lines = Lines(summary);
    const TResultStatistics s = FitResults(*fitter).statistics;

    QCOMPARE(ValueOf(lines, "Points"), QStringLiteral("12"));
    QCOMPARE(ValueOf(lines, "Free parameters"), QStringLiteral("2"));
    QCOMPARE(ValueOf(lines, "Degrees of freedom"), QStringLiteral("10"));
    QCOMPARE(ValueOf(lines, "Weighted sum of squares"), Number(s.weightedSumOfSquares));
    QCOMPARE(ValueOf(lines, "RMS error"), Number(s.rmsError));
    QCOMPARE(ValueOf(lines, "Reduced chi-square"), Number(s.reducedChiSquare));
    QCOMPARE(ValueOf(lines, "R^2"), Number(s.rSquared));
    QCOMPARE(ValueOf(lines, "Adjusted R^2"), Number(s.adjustedRSquared));
    QCOMPARE(ValueOf(lines, "AIC"), Number(s.aic));
    QCOMPARE(ValueOf(lines, "AICc"), Number(s.aicc));
    QCOMPARE(ValueOf(lines, "BIC"), Number(s.bic));
    QVERIFY(lines.contains(QStringLiteral("  AIC, AICc and BIC assume independent normal errors "
                                          "with variances proportional to 1/weight.")));

    // The differences along x: the line misses the curvature, so they run in long stretches
    // of one sign, which the rows' order would hide.
    const TPointDifferences differences = PointDifferences(*fitter);
    std::vector<int> rows(12);
    std::iota(rows.begin(), rows.end(), 0);
    std::sort(rows.begin(), rows.end(), [&fitter](int a, int b) {
        return fitter->Data().GetValue(a, 0) < fitter->Data().GetValue(b, 0);
    });
    std::vector<double> alongX;
    for (const int row : rows)
        alongX.push_back(differences.values[static_cast<std::size_t>(row)]);
    const TRunsTest runs = RunsTest(alongX);
    QVERIFY(runs.runs != RunsTest(differences.values).runs);
    QCOMPARE(ValueOf(lines, "Runs test of the signs of the differences along x"),
        QString::number(runs.runs) + " runs, " + QString::number(runs.positive) + " above and "
            + QString::number(runs.negative) + " below the curve");
    QCOMPARE(ValueOf(lines, "  p"), Number(runs.probability));
    // The same from the differences worked out ahead.
    TFitSummary ahead;
    ahead.ShowFit(*fitter, &differences);
    QCOMPARE(ahead.toPlainText(), summary.toPlainText());
}

void FitSummaryTest::undefinedFiguresSayWhy_data()
{
    QTest::addColumn<bool>("logOfY");
    QTest::addColumn<bool>("leastAbs");
    QTest::addColumn<QString>("rSquared");
    QTest::addColumn<bool>("criteria");
    QTest::newRow("transformed y")
        << true << false << QStringLiteral("not defined for a transformed y") << true;
    QTest::newRow("least-absolute")
        << false << true << QStringLiteral("not defined for a least-absolute fit") << false;
}

// R^2 and adjusted R^2 of a fit on another scale or with other weights than the data's are
// not defined, and the summary says which; the information criteria of a least-absolute fit
// neither.
void FitSummaryTest::undefinedFiguresSayWhy()
{
    QFETCH(bool, logOfY);
    QFETCH(bool, leastAbs);
    QFETCH(QString, rSquared);
    QFETCH(bool, criteria);
    auto fitter = CurvedLine();
    TFitOptions options;
    options.YTrans = logOfY ? TTransformation::Ln : TTransformation::None;
    options.LeastAbs = leastAbs;
    options.Percentile = 50;
    ConvergeLine(*fitter, options);
    TFitSummary summary;
    summary.ShowFit(*fitter, nullptr);
    const QStringList lines = Lines(summary);
    QCOMPARE(ValueOf(lines, "R^2"), rSquared);
    QCOMPARE(ValueOf(lines, "Adjusted R^2"), rSquared);
    const TResultStatistics s = FitResults(*fitter).statistics;
    for (const char *label : { "AIC", "AICc", "BIC" })
        QCOMPARE(ValueOf(lines, QString::fromLatin1(label)),
            criteria ? Number(std::string_view(label) == "AIC" ? s.aic
                           : std::string_view(label) == "AICc"  ? s.aicc
                                                                : s.bic)
                     : QStringLiteral("not defined for a least-absolute fit"));
    QCOMPARE(ValueOf(lines, "Weighted sum of squares"), Number(s.weightedSumOfSquares));
}

// New data or another formula empty the summary until the next successful step; a step of the
// same fit shows it again.
void FitSummaryTest::goesWithTheDataAndTheFormula()
{
    auto fitter = CurvedLine();
    ConvergeLine(*fitter);
    TFitSummary summary;
    summary.ShowFit(*fitter, nullptr);
    QVERIFY(!summary.toPlainText().isEmpty());

    // An edit of the data keeps the fitter's last step, but it no longer describes the data.
    summary.ForgetFit(*fitter);
    QVERIFY(summary.toPlainText().isEmpty());
    summary.ShowFit(*fitter, nullptr);
    QVERIFY(summary.toPlainText().isEmpty());
    fitter->Iterate();
    summary.ShowFit(*fitter, nullptr);
    QCOMPARE(ValueOf(Lines(summary), "Points"), QStringLiteral("12"));

    // Without a successful step there is nothing to sum up.
    fitter->SetOptions(TFitOptions(), 1);
    summary.ShowFit(*fitter, nullptr);
    QVERIFY(summary.toPlainText().isEmpty());
}

// With known errors the summary gives the chi-square of the fit and the chance of a larger one,
// as the results do; with relative errors neither line.
void FitSummaryTest::knownErrorsGiveTheChiSquareTest()
{
    TFitOptions options;
    options.SEy = TStandardError::Counts;
    for (const bool known : { false, true }) {
        options.ErrorsKnown = known;
        auto fitter = CurvedLine();
        ConvergeLine(*fitter, options);
        TFitSummary summary;
        summary.ShowFit(*fitter, nullptr);
        const QStringList lines = Lines(summary);
        const TResultStatistics s = FitResults(*fitter).statistics;
        const QString none = QStringLiteral("(no line)");
        QCOMPARE(ValueOf(lines, "Chi-square (errors known)"), known ? Number(s.chiSquare) : none);
        QCOMPARE(ValueOf(lines, "  P(larger chi-square)"),
            known ? Number(s.chiSquareProbability) : none);
        if (known)
            QVERIFY(s.chiSquareProbability > 0 && s.chiSquareProbability < 1);
    }
}

QTEST_MAIN(FitSummaryTest)
#include "FitSummaryTest.moc"
