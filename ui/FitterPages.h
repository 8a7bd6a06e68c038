// SPDX-License-Identifier: GPL-3.0-or-later
// The controls of the main window: the Data, Parameters, Report, Graph, Compare and Data sets
// pages, the
// column to their right, the strip of buttons below them and the status bar. Where each goes,
// the choices of the option boxes, the keyboard shortcuts and the order in which Tab visits them.
#pragma once

#include "Limits.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QShortcut;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;
class TComparisonPage;
class TDataSetList;
class TDataSetsPage;
class TEditComboBox;
class TFitSummary;
class TGraphPage;
class TReportList;
class TResultsPage;
class TStringGrid;

// The main window's controls. The window derives from this class, so that its handlers name
// the controls as their own; the controls are the window's children and go with it.
class TFitterPages
{
protected:
    TFitterPages() = default;
    ~TFitterPages() = default;
    TFitterPages(const TFitterPages &) = delete;
    TFitterPages &operator=(const TFitterPages &) = delete;

    // The hints of the factor and percentage boxes; while a box's text does not read, the
    // reason takes their place.
    static constexpr const char *kRelaxFHint
        = "Share of the computed correction that a step applies, above 0 and at most 1 (1.0: all "
          "of it)";
    static constexpr const char *kPctileHint = "Per cent of the points to fall below the curve in "
                                               "least-absolute-value fitting, 0 to 100";

    // The window's size when it opens, which shows every control without scrolling; the
    // right-hand column's left edge (the pages' width at that size), the strip below the pages
    // and the status bar.
    static constexpr int kWindowWidth = 845;
    static constexpr int kWindowHeight = 493;
    // The window's least size, which fits a screen of 1280 x 720 pixels at a scale of 2 with
    // the window's frame; below the first size the controls scroll inside the window.
    static constexpr int kLeastWindowWidth = 560;
    static constexpr int kLeastWindowHeight = 320;
    static constexpr int kRightColumnLeft = 529;
    static constexpr int kButtonStripHeight = 41;
    static constexpr int kStatusBarHeight = 19;

    // Gives `window` its size, font and frame, and creates its controls in their places: the
    // right-hand column, the pages (the Graph page on show) and the strip below them.
    void CreateControls(QWidget *window);
    // The controls of work on the worker thread: "Converge", which reads "Stop" while it runs,
    // its Esc, and the run's status and load progress in the status bar.
    void CreateRunControls(QWidget *window);
    // Fills the option boxes with their choices and the parameter grids with their header row,
    // and places the transformation boxes, which are as wide as their longest choice.
    void FillChoices();
    // The buttons' keyboard shortcuts, active anywhere in `window`.
    void CreateShortcuts(QWidget *window);
    // The order in which Tab visits the controls.
    void SetTabOrder();
    // Makes the Parameters page's grid as wide as its columns, but no wider than the page has
    // room for; it scrolls where its columns or rows need more.
    void FitParametersGrid();

    // Right-hand column.
    QToolButton *SpdLoadData = nullptr;
    QComboBox *cbFormula = nullptr;
    QPushButton *btLoadParameters = nullptr;
    QPushButton *btSaveParameters = nullptr;
    TStringGrid *sgParametersShort = nullptr;
    QLineEdit *edRMS = nullptr;
    QLabel *lbIterates = nullptr;
    QToolButton *SpdIterate = nullptr;
    QToolButton *SpdConverge = nullptr; // reads "Stop" while it runs
    QShortcut *FStopShortcut = nullptr; // Esc while steps run
    QLabel *lbRunStatus = nullptr; // progress and end of work on the worker
    QProgressBar *pbLoad = nullptr; // share of a large data file read
    QPushButton *BitBtn1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QScrollArea *sbClient = nullptr; // everything above the status bar, scrolled where short
    QWidget *pnRight = nullptr; // the right-hand column; a third of what the window grows by
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;

    // Left-hand panel.
    QTabWidget *PageControl1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QToolButton *SpdAbout1 = nullptr;
    QToolButton *SpdSaveAs = nullptr;
    QLineEdit *edVarFromData = nullptr;
    QLineEdit *edPts = nullptr;
    QPushButton *btChangeDimensions = nullptr;
    TStringGrid *sgData = nullptr;
    TStringGrid *sgParameters = nullptr;
    QLineEdit *edVar = nullptr;
    QLineEdit *edPar = nullptr;
    TEditComboBox *cbRelaxF = nullptr;
    QCheckBox *chbTabDel = nullptr;
    TEditComboBox *cbSEy = nullptr;
    TEditComboBox *cbDerivatives = nullptr;
    TEditComboBox *cbMethod = nullptr; // how Converge steps
    QLabel *lbMethodNote = nullptr; // shown while least-abs fits keep Gauss-Newton steps
    QLabel *lbDerivativeRule = nullptr; // the derivatives the current formula gets
    TEditComboBox *cbYTrans = nullptr;
    TEditComboBox *cbXTrans[kMaxVariables] = {}; // cbX1Trans .. cbX8Trans
    QCheckBox *chbLeastAbs = nullptr;
    QLineEdit *edPctile = nullptr;
    TReportList *lbReport = nullptr;
    TFitSummary *mmSummary = nullptr; // the fit's figures below the report
    QWidget *tsGraph = nullptr;
    TGraphPage *FGraphPage = nullptr; // chartData, chartDiff and their zoom buttons
    // The parameters with their intervals and limits, the level and the copy of the table.
    TResultsPage *FResultsPage = nullptr;
    TComparisonPage *FComparisonPage = nullptr; // the converged fits of the formulas compared
    // Many data sets: the sets and their fits, and the page that lists them.
    TDataSetList *FDataSets = nullptr;
    TDataSetsPage *FDataSetsPage = nullptr;

private:
    void CreateRightColumn(QWidget *window);
    void CreateDataPage(QWidget *page);
    void CreateParametersPage(QWidget *page);
    // Widens the formula box and the short parameter grid with the right-hand column.
    void FollowRightColumn();
    // Places the transformation boxes once they hold their choices.
    void PlaceTransformations();
};
