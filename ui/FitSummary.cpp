// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitSummary.h"

#include "NumberText.h"
#include "nlscf.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <numeric>
#include <vector>

namespace {

// Numbers in the summary use FormatGeneralDigits with 6 significant digits, the same as the RMS
// box in the controls.
QString Number(double x)
{
    return QString::fromStdString(FormatGeneralDigits(x, 6));
}

// "label: value", or "label: " and the reason where the figure has no value.
QString Figure(const char *label, double value, const QString &whyUndefined)
{
    // A NaN value means the figure is undefined, and the reason replaces the number. For example,
    // a NaN R^2 on a least-absolute fit reads "R^2: not defined for a least-absolute fit".
    return QString::fromLatin1(label) + QStringLiteral(": ")
        + (std::isnan(value) ? whyUndefined : Number(value));
}

// Why R^2 and adjusted R^2 have no value: the scale or the weights of the fit are not the
// data's, or the data leave nothing to explain, or (adjusted) no degrees of freedom.
QString WhyNoRSquared(const TFitResults &results, bool adjusted)
{
    // The checks run in order, and the first match gives the reason. A least-absolute fit that
    // also has a transformed y is reported as least-absolute.
    if (results.options.LeastAbs)
        return QStringLiteral("not defined for a least-absolute fit");
    if (results.options.YTrans != TTransformation::None)
        return QStringLiteral("not defined for a transformed y");
    // The degrees-of-freedom reason applies only to adjusted R^2. With 0 degrees of freedom and a
    // NaN plain R^2, plain R^2 falls through to the constant-y reason.
    if (adjusted && results.statistics.degreesOfFreedom < 1)
        return QStringLiteral("not defined without degrees of freedom");
    return QStringLiteral("not defined where every y is the same");
}

// Why an information criterion has no value.
QString WhyNoCriterion(const TFitResults &results, bool aicc)
{
    if (results.options.LeastAbs)
        return QStringLiteral("not defined for a least-absolute fit");
    const TResultStatistics &s = results.statistics;
    // A weighted sum of squares of exactly 0 over at least one point leaves the likelihood without
    // a variance.
    if (s.points >= 1 && s.weightedSumOfSquares == 0)
        return QStringLiteral("not defined for a curve through every point");
    // When AIC itself is finite, only AICc's correction is missing, so the reason given is the n -
    // k - 2 bound.
    if (aicc && std::isfinite(s.aic))
        return QStringLiteral("not defined for so few points (n - k - 2 < 1)");
    return QStringLiteral("not defined");
}

} // namespace

std::optional<TRunsTest> DifferenceRunsTest(
    const TNonlinearLeastSquaresCurveFitter &fitter, const TPointDifferences *differences)
{
    const TArray &data = fitter.Data();
    // Runs along x need exactly one x column and y, and a formula to compute differences.
    if (!data.HasData() || data.ColumnCount() != 2 || !fitter.Formulas().FormulaSelected())
        return std::nullopt;
    // The differences are computed only when none were passed in. `given` refers to either the
    // passed set or `computed`, which lives until the function returns.
    TPointDifferences computed = differences ? TPointDifferences {} : PointDifferences(fitter);
    const TPointDifferences &given = differences ? *differences : computed;
    const auto count = static_cast<std::size_t>(data.Count());
    // A matching size keeps every index in `order` valid for `given.values`.
    if (given.failed || given.values.size() != count)
        return std::nullopt;
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    // stable_sort keeps rows of equal x in data order. For example, x = 3, 1, 2 gives the order 1,
    // 2, 0.
    std::stable_sort(order.begin(), order.end(), [&data](std::size_t a, std::size_t b) {
        return data.GetValue(static_cast<int>(a), 0) < data.GetValue(static_cast<int>(b), 0);
    });
    // A row left out of the fit has no difference (NaN) and takes no part in the runs.
    std::vector<double> residuals;
    residuals.reserve(count);
    for (const std::size_t row : order)
        if (!std::isnan(given.values[row]))
            residuals.push_back(given.values[row]);
    // The residuals arrive at RunsTest in x order, with excluded rows removed.
    return RunsTest(residuals);
}

QStringList FitSummaryLines(const TFitResults &results, const std::optional<TRunsTest> &runs)
{
    const TResultStatistics &s = results.statistics;
    QStringList lines;
    lines << QStringLiteral("Points: ") + QString::number(s.points);
    lines << QStringLiteral("Free parameters: ") + QString::number(s.freeParameters);
    lines << QStringLiteral("Degrees of freedom: ") + QString::number(s.degreesOfFreedom);
    lines << Figure("Weighted sum of squares", s.weightedSumOfSquares, QString());
    lines << Figure("RMS error", s.rmsError, QString());
    lines << Figure("Reduced chi-square", s.reducedChiSquare,
        QStringLiteral("not defined without degrees of freedom"));
    // With known errors the sum of squares is a chi-square of the degrees of freedom, and the
    // chance of a larger one says whether the curve and the errors agree.
    if (results.options.ErrorsKnown) {
        lines << Figure("Chi-square (errors known)", s.chiSquare, QStringLiteral("not defined"));
        lines << Figure("  P(larger chi-square)", s.chiSquareProbability,
            QStringLiteral("not defined without degrees of freedom"));
    }
    lines << Figure("R^2", s.rSquared, WhyNoRSquared(results, false));
    lines << Figure("Adjusted R^2", s.adjustedRSquared, WhyNoRSquared(results, true));
    lines << Figure("AIC", s.aic, WhyNoCriterion(results, false));
    lines << Figure("AICc", s.aicc, WhyNoCriterion(results, true));
    lines << Figure("BIC", s.bic, WhyNoCriterion(results, false));
    lines << QStringLiteral("  AIC, AICc and BIC assume independent normal errors with variances "
                            "proportional to 1/weight.");
    // Without a runs test, the list ends with a note saying why.
    if (!runs) {
        lines << QStringLiteral("Runs test of the signs of the differences: not available "
                                "(one x column and a curve at every point needed)");
        return lines;
    }
    lines << QStringLiteral("Runs test of the signs of the differences along x: ")
            + QString::number(runs->runs) + QStringLiteral(" runs, ")
            + QString::number(runs->positive) + QStringLiteral(" above and ")
            + QString::number(runs->negative) + QStringLiteral(" below the curve");
    // A NaN probability means there are too few differences of one sign or the other.
    lines << Figure("  p", runs->probability,
        QStringLiteral("not defined (too few differences of each sign)"));
    lines << QStringLiteral("  A small p (below 0.05, say) means the signs do not alternate by "
                            "chance: the curve misses a trend in the data.");
    return lines;
}

TFitSummary::TFitSummary(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With click focus only, Tab skips the panel, but the mouse can still select text to copy.
    setFocusPolicy(Qt::ClickFocus);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setToolTip(QStringLiteral("The figures of the last successful step; select and Ctrl+C to copy"));
}

void TFitSummary::ShowFit(
    const TNonlinearLeastSquaresCurveFitter &fitter, const TPointDifferences *differences)
{
    const std::shared_ptr<const TReportSource> source = fitter.SharedReportSource();
    // After ForgetFit, the same report source keeps the panel empty. A new step brings a different
    // source, which is not equal to the forgotten one. A forgotten source that has expired locks
    // to null, which never equals a non-null source.
    if (!source || (FForgetting && source == FForgotten.lock())) {
        clear();
        return;
    }
    // A newer source ends the forgetting.
    FForgetting = false;
    FForgotten.reset();
    QStringList lines;
    try {
        const TFitResults results = FitResults(fitter);
        lines = FitSummaryLines(results, DifferenceRunsTest(fitter, differences));
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    } catch (const std::exception &) {
        // No successful step whose figures go with the fitter's formula: nothing to sum up.
        clear();
        return;
    }
    setPlainText(lines.join(QLatin1Char('\n')));
}

void TFitSummary::ForgetFit(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    // A weak_ptr marks the source without keeping it alive.
    FForgotten = fitter.SharedReportSource();
    FForgetting = true;
    clear();
}
