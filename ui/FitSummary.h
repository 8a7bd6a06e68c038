// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of a fit beside its report: the points, the free parameters and the degrees of
// freedom, the weighted sum of squares, the RMS error, reduced chi-square, R^2 and adjusted R^2,
// the information criteria with the likelihood they assume, and the runs test of the signs of
// the differences, one figure a line, in words where a figure has no value. The report's lines
// stay as they are; the summary is read from the same last successful step (FitResults).
#pragma once

#include "FitResults.h"
#include "GoodnessOfFit.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TNonlinearLeastSquaresCurveFitter;
struct TPointDifferences;
struct TReportSource;

// The runs test of the signs of the differences y - yc of the rows in the fit, in the order of
// x (rows of equal x in the order of the data): a trend the curve misses shows as long runs of
// one sign along x. `differences`, when given, are the fitter's PointDifferences, worked out
// ahead. Nothing where there are no differences: data of more than two columns, no formula, a
// formula that fails at a point.
std::optional<TRunsTest> DifferenceRunsTest(
    const TNonlinearLeastSquaresCurveFitter &fitter, const TPointDifferences *differences);

// The summary's lines of the results and, where there is one, the runs test; every number in
// the general format with 6 significant digits.
QStringList FitSummaryLines(const TFitResults &results, const std::optional<TRunsTest> &runs);

// The summary panel: read-only text that the mouse selects and Ctrl+C copies; Tab passes it
// by, as it shows results only.
class TFitSummary : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TFitSummary(QWidget *parent = nullptr);

    // Shows the summary of the fitter's last successful step, or nothing where there is none or
    // where the data or the formula changed after it (ForgetFit). `differences`, when given,
    // are the fitter's PointDifferences, worked out ahead.
    void ShowFit(
        const TNonlinearLeastSquaresCurveFitter &fitter, const TPointDifferences *differences);
    // The data or the formula changed: the fit the fitter holds no longer describes them, and
    // the summary stays empty until the next successful step.
    void ForgetFit(const TNonlinearLeastSquaresCurveFitter &fitter);

private:
    // The start of the step whose fit no longer fits the data or the formula; null: none.
    std::weak_ptr<const TReportSource> FForgotten;
    bool FForgetting = false;
};
