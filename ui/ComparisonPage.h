// SPDX-License-Identifier: GPL-3.0-or-later
// The "Compare" page: the last converged fit of each formula on the current data side by side
// (TFormulaComparison), the F test of the two fits selected where one is nested in the other,
// and the table copied as tab-separated text.
#pragma once

#include "FormulaComparison.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class TNonlinearLeastSquaresCurveFitter;

class TComparisonPage : public QWidget
{
    Q_OBJECT

public:
    explicit TComparisonPage(QWidget *parent = nullptr);

    const TFormulaComparison &Comparison() const { return FComparison; }
    // A run of Converge ended converged: its fit joins the table (TFormulaComparison::Keep).
    // A fitter without a successful step adds nothing.
    void KeepFit(const TNonlinearLeastSquaresCurveFitter &fitter);
    // The data or the rows in the fit changed: the table empties.
    void ForgetFits();
    // The options changed: the table empties where they weigh or transform the points
    // otherwise.
    void FollowOptions(const TFitOptions &options);

    // The F test of the two selected fits, or why there is none, as the page shows it.
    QString PairText() const;
    // The page's controls in the order Tab visits them.
    QList<QWidget *> TabOrder() const;

    // Handlers, public for the tests that drive the page.
    // Puts the table on the clipboard as tab-separated text.
    void btCopyComparisonClick();
    void SelectionChange();

private:
    // Shows the kept fits in the table.
    void ShowFits();

    TFormulaComparison FComparison;
    QTableWidget *sgComparison = nullptr;
    QLabel *lbPairTest = nullptr;
    QPushButton *btCopyComparison = nullptr;
};
