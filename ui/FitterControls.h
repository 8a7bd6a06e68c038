// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: data, parameters, options, the report and the charts of one fit.
#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class TEditComboBox;
class TReportList;
class TStringGrid;
class TNonlinearLeastSquaresCurveFitter;
class TGraphPage;
class TfmSaveDialog;
class TfmDataDimDialog;
class THelperForm;
class TAboutForm;

// The windows that the main window opens: created before it, and alive as long as it is.
struct TFitterWindows
{
    TfmSaveDialog &saveDialog;
    TfmDataDimDialog &dataDimDialog;
    THelperForm &helperForm;
    TAboutForm &aboutForm;
};

class TfmFitterControls : public QWidget
{
    Q_OBJECT

public:
    explicit TfmFitterControls(const TFitterWindows &windows, QWidget *parent = nullptr);
    ~TfmFitterControls() override;

    const TNonlinearLeastSquaresCurveFitter &Fitter() const { return *FFitter; }

    // Copies the fitter's whole state into the controls.
    void RefreshControls();

    // Handlers, public for the tests that drive the window.
    void btLoadDataClick();
    void cbFormulaChange();
    void btLoadParametersClick();
    void btSaveParametersClick();
    void sgParametersShortExit();
    void sgDataExit();
    void btChangeDimensionsClick();
    // Pastes the clipboard's block of numbers into the data grid and loads it, all or nothing.
    void sgDataPaste();
    // Pastes the clipboard's numbers into the value column of the first guesses.
    void sgParametersShortPaste();
    void cbRelaxFChange();
    void btIterateClick();
    void btSaveAsClick();
    void About1Click();
    void BitBtn2Click();
    // Shows the hint of the control under the mouse in the status bar: the window's
    // background and the button strip have none.
    void FormMouseMove();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateControls();
    void CreateRightColumn();
    void CreateDataPage(QWidget *page);
    void CreateParametersPage(QWidget *page);
    void PlaceTransformations();
    void ConnectHandlers();
    void ConnectClipboard();
    void ConnectRepaints();
    void CreateShortcuts();
    void SetTabOrder();
    void FormCreate();

    void ApplyOptions();
    void RefreshGraph();
    void sgDataExitChecked();

    // Runs a handler and shows an error that escapes it; false when there was one.
    bool Guarded(void (TfmFitterControls::*handler)());
    // A button click: first the exit handler of a grid that holds the focus or an open
    // editor, and the check of a factor being typed, since the flat buttons take no focus and
    // would leave typed values behind.
    void Clicked(void (TfmFitterControls::*handler)());
    // Runs a grid's exit handler when the user changed a cell in the visit just ended, showing
    // its error and noting that it failed.
    void GridExit(TStringGrid *grid, void (TfmFitterControls::*handler)());
    // The user is done with cbRelaxF (Enter or leave): reports a factor that does not read.
    void cbRelaxFDone();
    // Follows the focus to see edPctile and cbRelaxF left for another control of the window.
    void FocusChanged(QWidget *old, QWidget *now);

    std::unique_ptr<TNonlinearLeastSquaresCurveFitter> FFitter;
    TfmSaveDialog &FSaveDialog;
    TfmDataDimDialog &FDataDimDialog;
    THelperForm &FHelperForm;
    TAboutForm &FAboutForm;
    bool FExitFailed = false; // the last grid exit handler raised an error

    // Right-hand column.
    QToolButton *SpdLoadData = nullptr;
    QComboBox *cbFormula = nullptr;
    QPushButton *btLoadParameters = nullptr;
    QPushButton *btSaveParameters = nullptr;
    TStringGrid *sgParametersShort = nullptr;
    QLineEdit *edRMS = nullptr;
    QLabel *lbIterates = nullptr;
    QToolButton *SpdIterate = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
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
    TEditComboBox *cbYTrans = nullptr;
    TEditComboBox *cbXTrans[8] = {}; // cbX1Trans .. cbX8Trans
    QCheckBox *chbLeastAbs = nullptr;
    QLineEdit *edPctile = nullptr;
    TReportList *lbReport = nullptr;
    QWidget *tsGraph = nullptr;
    TGraphPage *FGraphPage = nullptr; // chartData, chartDiff and their zoom buttons
};
