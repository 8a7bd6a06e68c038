// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison of formulas on the same data: the converged fits kept per formula and held
// parameters, their Akaike weights, the F test of a nested pair and none for a pair that is
// not nested, the fits forgotten when the points are weighed or scaled otherwise, and the page
// that shows and copies them.
#include "ComparisonPage.h"
#include "Convergence.h"
#include "FitResults.h"
#include "FormulaComparison.h"
#include "MemoryStringGrid.h"
#include "NumberText.h"
#include "nlscf.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// y = 1 + 2x + 0.3 sqrt(x) with a little scatter, for x = 1..15.
std::unique_ptr<TNonlinearLeastSquaresCurveFitter> CurvedLine()
{
    TMemoryStringGrid grid(3, 16);
    for (int i = 0; i < 15; ++i) {
        const double x = i + 1;
        const double y = 1 + 2 * x + 0.3 * std::sqrt(x) + 0.02 * ((i * 5) % 7 - 3);
        grid.SetCell(1, i + 1, FormatShortest(x));
        grid.SetCell(2, i + 1, FormatShortest(y));
    }
    auto fitter = std::make_unique<TNonlinearLeastSquaresCurveFitter>();
    fitter->Data().LoadFromGrid(grid);
    return fitter;
}

// Converges `formula` from first guesses of 1, the parameters `held` held; the statistics of
// the fit.
TResultStatistics ConvergeWith(TNonlinearLeastSquaresCurveFitter &fitter, int formula,
    const std::array<bool, kMaxParameters> &held = {})
{
    fitter.SelectFormula(formula);
    fitter.SetValues(std::vector<double>(static_cast<std::size_t>(fitter.ParameterCount()), 1.0));
    fitter.SetHeld(held);
    const std::atomic<bool> stop = false;
    const TConvergenceResult result = Converge(fitter, TConvergeMethod::LevenbergMarquardt,
        DefaultMaxSteps(TConvergeMethod::LevenbergMarquardt), stop);
    if (result.end != TConvergenceEnd::Converged)
        qWarning("not converged");
    return FitResults(fitter).statistics;
}

constexpr int kLine = 1; // a*x + b
constexpr int kLineAndSqrt = 3; // a + b*x + c*sqrt(x)
constexpr int kLogAndLine = 4; // a + b*ln(x) + c*x

} // namespace

class FormulaComparisonTest : public QObject
{
    Q_OBJECT

private slots:
    void nestedPairsAreTested();
    void fitsOfOtherScalesAreForgotten();
    void pageShowsTestsAndCopies();
};

// The line is nested in the line with a square root (its free parameters a and b are among
// a, b, c): their F test is GoodnessOfFit's of their sums of squares and degrees of freedom,
// whichever is selected first. The square root and the logarithm have the same number of free
// parameters: no test. The same formula with a parameter held is a fit of its own, nested in
// the free one; a formula converged again takes its own place.
void FormulaComparisonTest::nestedPairsAreTested()
{
    auto fitter = CurvedLine();
    TFormulaComparison comparison;
    const TResultStatistics line = ConvergeWith(*fitter, kLine);
    comparison.Keep(*fitter);
    const TResultStatistics root = ConvergeWith(*fitter, kLineAndSqrt);
    comparison.Keep(*fitter);
    const TResultStatistics logLine = ConvergeWith(*fitter, kLogAndLine);
    comparison.Keep(*fitter);
    QCOMPARE(comparison.Fits().size(), std::size_t { 3 });
    QCOMPARE(comparison.Fits()[1].freeParameters, 3);
    QCOMPARE(comparison.Fits()[1].degreesOfFreedom, 12);

    const TFTest expected = NestedFTest(line.weightedSumOfSquares, line.degreesOfFreedom,
        root.weightedSumOfSquares, root.degreesOfFreedom);
    QVERIFY(expected.probability < 0.05); // the curvature is there to be found
    for (const auto &[a, b] : { std::pair { 0, 1 }, std::pair { 1, 0 } }) {
        const TPairTest pair = comparison.PairTest(a, b);
        QVERIFY(pair.test.has_value());
        QCOMPARE(pair.simpler, 0);
        QCOMPARE(pair.fuller, 1);
        QCOMPARE(pair.test->f, expected.f);
        QCOMPARE(pair.test->dfNumerator, 1);
        QCOMPARE(pair.test->dfDenominator, 12);
        QCOMPARE(pair.test->probability, expected.probability);
        QCOMPARE(PairTestText(pair),
            "F = " + FormatGeneralDigits(expected.f, 6) + ", df = (1, 12), p = "
                + FormatGeneralDigits(expected.probability, 6)
                + " (valid only for nested models)");
    }
    const TPairTest notNested = comparison.PairTest(1, 2);
    QVERIFY(!notNested.test.has_value());
    QVERIFY(PairTestText(notNested).find("not nested") != std::string::npos);

    const std::vector<double> weights = comparison.Weights();
    const std::vector<double> byHand = AkaikeWeights(std::vector<double> { line.aicc, root.aicc, logLine.aicc });
    QCOMPARE(weights, byHand);
    const double best = std::min({ line.aicc, root.aicc, logLine.aicc });
    QCOMPARE(comparison.DeltaAicc(),
        (std::vector<double> { line.aicc - best, root.aicc - best, logLine.aicc - best }));

    // c held at 1: a fit of a and b, beside the free one and nested in it.
    std::array<bool, kMaxParameters> held {};
    held[2] = true;
    const TResultStatistics heldC = ConvergeWith(*fitter, kLineAndSqrt, held);
    comparison.Keep(*fitter);
    QCOMPARE(comparison.Fits().size(), std::size_t { 4 });
    QCOMPARE(comparison.Fits()[3].heldNames, std::vector<std::string> { "c" });
    const TPairTest heldPair = comparison.PairTest(1, 3);
    QVERIFY(heldPair.test.has_value());
    QCOMPARE(heldPair.simpler, 3);
    QCOMPARE(heldPair.test->f,
        NestedFTest(heldC.weightedSumOfSquares, 13, root.weightedSumOfSquares, 12).f);

    // The line again: its place is kept, its figures the new fit's.
    ConvergeWith(*fitter, kLine);
    comparison.Keep(*fitter);
    QCOMPARE(comparison.Fits().size(), std::size_t { 4 });
    QCOMPARE(comparison.Fits()[0].formula, std::string("a*x + b"));

    // The table as tab-separated text: a header and a line of 8 fields per fit.
    const std::string text = comparison.TableText();
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 5);
    QCOMPARE(std::count(text.begin(), text.end(), '\t'), 5 * 7);
    QVERIFY(text.starts_with("Formula\tHeld\tFree parameters\tdf\tWeighted SS\tAICc\tDelta AICc\t"
                             "Akaike weight\na*x + b\t\t2\t13\t"));
}

// Fits weighed or scaled otherwise do not compare: another weighting, transformation or
// least-absolute setting forgets the kept ones, the report's form does not; a fit kept under
// other options starts the table anew.
void FormulaComparisonTest::fitsOfOtherScalesAreForgotten()
{
    const struct
    {
        const char *change;
        bool forgets;
    } cases[] = { { "report form", false }, { "derivatives", false }, { "weighting", true },
        { "y transformation", true }, { "x transformation", true }, { "least-absolute", true } };
    for (const auto &c : cases) {
        auto fitter = CurvedLine();
        TFormulaComparison comparison;
        ConvergeWith(*fitter, kLine);
        comparison.Keep(*fitter);
        TFitOptions options;
        const std::string change = c.change;
        if (change == "report form")
            options.ReportForm = TReportForm::TabDelimited;
        else if (change == "derivatives")
            options.Derivatives = TDerivativeRule::Exact;
        else if (change == "weighting")
            options.SEy = TStandardError::Relative;
        else if (change == "y transformation")
            options.YTrans = TTransformation::Ln;
        else if (change == "x transformation")
            options.XTrans[0] = TTransformation::Sqrt;
        else {
            options.LeastAbs = true;
            options.Percentile = 50;
        }
        QCOMPARE(comparison.Follow(options), c.forgets);
        QCOMPARE(comparison.Fits().empty(), c.forgets);

        // A fit made under the new options: the old ones go with it too.
        TFormulaComparison kept;
        fitter->SetOptions(TFitOptions(), 1);
        ConvergeWith(*fitter, kLine);
        kept.Keep(*fitter);
        fitter->SetOptions(options, 1);
        ConvergeWith(*fitter, kLineAndSqrt);
        kept.Keep(*fitter);
        QCOMPARE(kept.Fits().size(), std::size_t { c.forgets ? 1u : 2u });
    }
}

// The page: a row per fit, the F test of the two rows selected, the table on the clipboard.
void FormulaComparisonTest::pageShowsTestsAndCopies()
{
    auto fitter = CurvedLine();
    TComparisonPage page;
    page.resize(529, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    ConvergeWith(*fitter, kLine);
    page.KeepFit(*fitter);
    ConvergeWith(*fitter, kLineAndSqrt);
    page.KeepFit(*fitter);
    auto *table = page.findChild<QTableWidget *>(QStringLiteral("sgComparison"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("a + b*x + c*sqrt(x)"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("12"));

    table->selectionModel()->select(table->model()->index(0, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(page.PairText().startsWith(u"Select two fits"));
    table->selectionModel()->select(table->model()->index(1, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(page.PairText(),
        QString::fromStdString(PairTestText(page.Comparison().PairTest(0, 1))));
    QVERIFY(page.PairText().endsWith(u"(valid only for nested models)"));

    page.btCopyComparisonClick();
    QCOMPARE(QApplication::clipboard()->text(),
        QString::fromStdString(page.Comparison().TableText()));

    // A fitter without a successful step adds nothing; forgetting empties the table.
    fitter->SetOptions(TFitOptions(), 1);
    page.KeepFit(*fitter);
    QCOMPARE(table->rowCount(), 2);
    page.ForgetFits();
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(page.PairText().startsWith(u"Select two fits"));
}

QTEST_MAIN(FormulaComparisonTest)
#include "FormulaComparisonTest.moc"
