// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: data, parameters, options, the report and the charts of one fit. The fit
// itself is its session's (FitSession): the window reads its controls, calls the session and
// shows the fit anew when the session says what changed. Its controls and their places are in
// FitterPages, Iterate, Converge and the work on the worker thread in FitRuns.cpp, the pastes
// into its grids in GridClipboard.cpp; the rest here.
#pragma once

#include "Convergence.h"
#include "FitSession.h"
#include "FitterPages.h"
#include "LockedInputs.h"

#include <QWidget>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TStringGrid;
class TNonlinearLeastSquaresCurveFitter;
struct TRunProgress;
struct TPointDifferences;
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

class TfmFitterControls : public QWidget, private TFitterPages
{
    Q_OBJECT

public:
    explicit TfmFitterControls(const TFitterWindows &windows, QWidget *parent = nullptr);
    ~TfmFitterControls() override;

    const TNonlinearLeastSquaresCurveFitter &Fitter() const { return FSession->Fitter(); }
    // The threads of the steps and of the charts' point work.
    void SetThreadCount(int threads);

    // Copies the fitter's whole state into the controls.
    void RefreshControls();

    // Loads the data file `fileName` as "Load Data" does once its dialog is done: the file
    // named on the program's command line. An error shows its message, the window as it was.
    void OpenDataFile(const QString &fileName);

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
    // A change of any option control (the factor, the percentage, the weights and whether
    // their errors are known, the transformations, the report's form, least-absolute-value
    // fitting): applies the options of them all to the fitter.
    void OptionChange();
    void btIterateClick();
    // Steps until converged on a worker thread; while they run, the button stops them.
    void btConvergeClick();
    void btSaveAsClick();
    // Puts the parameter table on the clipboard as tab-separated text for a spreadsheet, with
    // the intervals at the chosen confidence level ("Copy results", Ctrl+Shift+C).
    void CopyResults();
    // Computes the profile-likelihood intervals of the free parameters at the Results page's
    // level on the worker thread ("Profile intervals", Ctrl+Shift+P); Stop (Esc) ends them and
    // leaves the page as it was.
    void ProfileIntervalsClick();
    void About1Click();
    void BitBtn2Click();
    // Many data sets (DataSetRuns.cpp). "Load Data Sets...": several data files at once, or one
    // long table split by the group column the user names, the first set shown; a table of
    // results neither copied nor saved is asked about first. "Fit all": every set fitted with
    // the formula, the options and the first guesses shown, until converged, on the worker
    // thread, the button reading "Stop" meanwhile; with parameters marked as shared, one global
    // fit. "Copy table" and "Save table..." give the table of results.
    void btLoadDataSetsClick();
    void btFitAllClick();
    void btCopyTableClick();
    void btSaveTableClick();
    // Shows data set `set` as the window's data: its table and rows left out, its fit where it
    // has one, else the first guesses the sets start from. The set shown before keeps its
    // table and marks as the window leaves them, and first guesses typed there are those of the
    // sets from then on.
    void SelectDataSet(int set);
    // Shows the hint of the control under the mouse in the status bar: the window's
    // background and the button strip have none.
    void FormMouseMove();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // With a fit no "Save As" has written, asks whether to save it first (MayClose). During
    // work on the worker thread: asks it to stop after the step in progress and closes once it
    // has ended, without the question.
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Whether a formula is selected and suits the data; otherwise says which is missing.
    bool ReadyToStep();
    // Whether the formula box holds typed text that is not the selected formula's.
    bool FormulaPending() const;
    // Reads the typed formula: a text of the list selects that formula; another that reads
    // becomes the user's formula, listed after the catalogue's, kept for later sessions and
    // selected. One that does not read throws its message, naming where, and changes nothing.
    void FormulaTyped();
    // Takes the user's formula at `position` of the list off it and off the kept ones; the
    // selected formula and the catalogue's stay.
    void RemoveUserFormula(int position);
    // A step back to the state before the last "Iterate" or "Converge" (Ctrl+Z), and forth
    // again (Ctrl+Shift+Z, Ctrl+Y); the history goes when the data or the formula change.
    void UndoStep();
    void RedoStep();
    void StepThroughHistory(bool back);
    void ConnectHandlers();
    void ConnectRepaints();
    // The fitter, the formulas in their box and the first contents of the controls.
    void FormCreate();

    void ApplyOptions();
    // Enables the box of known standard errors where `options` allow them (a weighting of
    // errors of its own, least squares), else disables it with the reason as its hint; its
    // check stays for when they allow them again. Returns whether they allow them.
    bool ShowErrorsKnownBox(const TFitOptions &options);
    // Keeps a check box's state under `key` in the user's settings; the status bar says when
    // it could not be kept.
    void KeepSwitchOf(const char *key, bool on);
    // Says beside the derivatives box which derivatives the current formula gets.
    void ShowDerivativeRule();
    // Refreshes the Graph page when it is shown; a hidden one is refreshed when it is shown
    // (or its chart saved).
    void RefreshGraph(bool keepZoom = false);
    // Redraws the Graph page with its zoom kept (another view, every data set or one); while
    // the worker has the fitter, once the fitter is the window's again. A failure is shown.
    void RedrawGraphWhenFree();
    // Refreshes the Graph page if a refresh was put off while it was hidden and the fitter is
    // the window's.
    void RefreshStaleGraph();
    // Shows the fit's summary on the Report page when it is in view and has not shown the fit
    // since it changed (FSummaryStale); a hidden one is refreshed when its page is shown.
    void RefreshSummary();
    // Shows the fitter's data in the data grid, read from its table when drawn or, while a step
    // runs on the worker (`copied`), from a copy of the values.
    void ShowData(bool copied);
    // Copies the results of a step into the controls: all but the data, which no step changes.
    void RefreshStepResults();
    // What follows a data file read into the fitter.
    void DataLoaded(const QString &fileName);
    // New data in the fitter, read from the file `fileName` (empty: pasted as the whole
    // table), whose columns are named `columnNames`: every row takes part again, the step
    // history goes, the axes take the titles of the columns and the window names the file. The
    // caller then applies the options, which clears the fit and its report.
    void NewData(const std::vector<std::string> &columnNames, const QString &fileName);
    // Whether the fitter holds a fit, a step's results, that no "Save As" has written.
    bool UnsavedFit() const;
    // The window's title: the data file's name, or the program's purpose while the data come
    // from no file, marked while the fit is unsaved.
    void ShowTitle();
    // "Save As": the save dialog, then the chosen files; true once they are written, false
    // when the dialog was cancelled or the worker writes them (StartSave). Throws as
    // TfmSaveDialog::SaveResults.
    bool SaveResults();
    // Before the window closes: with an unsaved fit, asks whether to save it first. True when
    // the window may close: nothing to lose, "Discard", or "Save" and the files written.
    bool MayClose();

    // Runs a handler and shows an error that escapes it; false when there was one.
    bool Guarded(void (TfmFitterControls::*handler)());
    // What the data lack for the formula and the standard error of y: the columns needed and
    // those the data have.
    std::string ColumnsAdvice() const;
    // Loads the named data file, on the worker where it is large.
    void LoadDataFileNamed(const QString &fileName);
    void LoadFileToOpen() { LoadDataFileNamed(FFileToOpen); }
    // A button click: first the exit handler of a grid that holds the focus or an open
    // editor, and the check of a factor being typed, since the flat buttons take no focus and
    // would leave typed values behind.
    void Clicked(void (TfmFitterControls::*handler)());
    // Runs a grid's exit handler when the user changed a cell in the visit just ended, showing
    // its error and noting that it failed.
    void GridExit(TStringGrid *grid, void (TfmFitterControls::*handler)());
    // The user is done with cbRelaxF (Enter or leave): reports a factor that does not read.
    void cbRelaxFDone();
    // The user left edPctile: reports a percentage that does not read, else applies it.
    void edPctileDone();
    // Marks cbRelaxF and edPctile when their text does not read (a reddish field, the reason
    // as the hint), and takes the mark away once it reads.
    void MarkOptionBoxes();
    // Before a step: throws the conversion error of the first option box whose text does not
    // read, having given it the focus; applies a percentage typed but not yet applied.
    void CheckOptionBoxes();
    // The user typed (or pasted) the first guess of row `row` of the short parameter grid: its
    // "+/-" and "p=" cells are emptied until the next step.
    void GuessTyped(int row);
    // A "held" box of the short parameter grid was toggled: the values typed so far are taken,
    // and the boxes' marks become the fitter's held parameters.
    void HeldChange();
    // The data rows the selected cells of the data grid span are left out of the fit
    // ("Exclude rows"), taken back into it ("Include rows"), or (Ctrl+E) left out unless every
    // one already is, then taken back.
    void ExcludeRows();
    // The data rows (0-based) of the data grid's selected cells.
    std::vector<int> SelectedDataRows() const;
    void IncludeRows();
    void ToggleExcludedRows();
    // Leaves data row FToggledPoint (0-based) out of the fit or takes it back (a Ctrl+click
    // on the chart).
    void TogglePoint();
    // Shows the marks of the rows left out: greyed in the data grid, on the chart, counted in
    // the status bar.
    void ShowMarks();
    // Follows the focus to see edPctile and cbRelaxF left for another control of the window.
    void FocusChanged(QWidget *old, QWidget *now);

    // The paste requests of the grids and Ctrl+V on the Data page (GridClipboard.cpp).
    void ConnectClipboard();

    // The parameter tables (ParameterGrids.cpp): the confidence level taken from the user's
    // settings and kept there, the limits typed on the Results page, the copy of the table from
    // the button, the grids' menus and a copy of the whole Results grid.
    void ConnectParameterGrids();
    // Shows `table` in both parameter grids and on the Results page, `typed` the guesses typed
    // since the last step; the Results page with the intervals at the chosen level
    // (`intervals`; none while the worker owns the fitter).
    void ShowParameterGrids(const TParameterTable &table,
        const std::array<bool, kMaxParameters> &typed, bool intervals);
    // A limit was typed on the Results page, the lower (`side` 0) or the upper one of the
    // parameter in grid row `row`: it goes into the parameter table at once. One that is no
    // number, or a lower limit above the upper one, throws LimitsFault's words naming the
    // parameter, and the row shows the limits it had.
    void LimitTyped(int side, int row);
    // The confidence level changed: the intervals follow, and profile intervals of the level
    // before go.
    void ConfidenceLevelChange();
    // The session's profile intervals where they are those of the Results page's level, else
    // null.
    const TProfileIntervals *ShownProfile() const;
    // Where the profile intervals on the worker have got to, in the status bar; and their end.
    void ProfileProgress(const TProfileProgress &progress);
    void ProfileFinished(const TSessionEnd &end);

    // The session's signals: a change is shown, or held until the handler that makes it
    // returns (THeldChanges); the end of work on the worker.
    void ConnectSession();
    void SessionChanged(unsigned what);
    void ShowChanges(unsigned what);
    void SessionEnded(const TSessionEnd &end);
    // Work on the worker thread: steps and large loads (see TFitSession; FitRuns.cpp).
    void ConnectRunHandlers();
    // Disables the controls that change the fit's input or read the fitter, with `reason` as
    // their hints; "Converge" stays usable as "Stop" for a run until converged.
    void DisableInputs(bool converge, const QString &reason);
    // Enables them again as they were before.
    void EnableInputs();
    // One step, or steps until converged, on the worker thread.
    void StartSteps(bool converge);
    // Reads the data file on the worker thread, with a progress bar in the status bar.
    void StartLoad(const QString &fileName);
    void RunProgress(const TRunProgress &progress);
    void RunFinished(const TSessionEnd &end);
    // A run of Converge ended converged: its fit joins the Compare page's table.
    void KeepConvergedFit();
    // The method "Converge by" names.
    TConvergeMethod ChosenMethod() const;
    void LoadFinished(const TSessionEnd &end);
    // Saves the files chosen in the Save dialog. On large data the charts are drawn for the
    // pictures one at a time, each in a turn of the event loop of its own (DrawForSave), and
    // the files are written on the worker thread, so that the window answers meanwhile. True
    // once the files are written, false while the worker writes them.
    bool StartSave();
    void DrawForSave(int drawing);
    // A step back or forth on large data: the fitter restores the state, making its report
    // again, on the worker thread.
    void StartRestore(bool back);
    // Many data sets (DataSetRuns.cpp): the page's handlers; the set shown kept in the list as
    // the window changes its data or marks (in a later turn, so that new data of another kind
    // leave the sets first); new data that are no set; the end of Fit all; the page's words on
    // what the window shows; the table written to a file, false when cancelled.
    void ConnectDataSets();
    void KeepShownDataSet(bool edited);
    void LeaveDataSets();
    void ShowDataSet(int set);
    void DataSetsFitted(const TSessionEnd &end);
    void ShowDataSetsState();
    bool SaveTable();
    // Before a table of results neither copied nor saved goes (other sets loaded, or the window
    // `closing`): asks whether to save it first. True when it may go.
    bool MayDiscardDataSetTable(bool closing);
    // A run of Converge that ended on the set shown: its fit becomes the set's row.
    void KeepConvergedDataSet(const TSessionEnd &end);
    // Draws every data set beneath the fit on the Graph page while the page's box asks for
    // it, the set shown left to the fit's own series; else the fit alone.
    void ShowDataSetOverlay();
    // Refills the Graph page in a later turn of the event loop, where it is shown and a refresh
    // put it off (FGraphLater).
    void RefreshGraphLater();
    // The end of a save or a restore on the worker thread.
    void WorkFinished(const TSessionEnd &end);

    // The fit: the fitter, the work on the worker, the step history, the marks, the typed
    // guesses and formulas. Destroyed after the controls, which read the fitter's table.
    std::unique_ptr<TFitSession> FSession;
    // Shows the session's changes once, when the outermost handler that holds them returns; a
    // handler that throws shows none of them, as it would have refreshed nothing.
    class THeldChanges
    {
    public:
        explicit THeldChanges(TfmFitterControls &window)
            : FWindow(window)
            , FExceptions(std::uncaught_exceptions())
        {
            ++FWindow.FChangeHolds;
        }
        ~THeldChanges()
        {
            if (--FWindow.FChangeHolds > 0)
                return;
            const unsigned changes = std::exchange(FWindow.FHeldChanges, 0U);
            if (changes != 0 && std::uncaught_exceptions() == FExceptions)
                FWindow.ShowChanges(changes);
        }
        THeldChanges(const THeldChanges &) = delete;
        THeldChanges &operator=(const THeldChanges &) = delete;

    private:
        TfmFitterControls &FWindow;
        int FExceptions;
    };
    // While a handler holds the session's changes, they gather here.
    int FChangeHolds = 0;
    unsigned FHeldChanges = 0;
    // The differences of the points after the last run of steps or a step back or forth on the
    // worker, worked out there; used by the next refresh of the Graph page unless the fit has
    // changed since.
    std::shared_ptr<const TPointDifferences> FStepDifferences;
    bool FCloseWhenDone = false; // the window was closed during work on the worker
    TLockedInputs FLockedInputs; // the controls disabled for a run
    bool FGraphStale = false; // a refresh of the Graph page was put off while it was hidden
    bool FGraphLater = false; // the Graph page is refreshed in a later turn of the event loop
    bool FSummaryStale = false; // the summary has not shown the fit since it changed
    TfmSaveDialog &FSaveDialog;
    TfmDataDimDialog &FDataDimDialog;
    THelperForm &FHelperForm;
    TAboutForm &FAboutForm;
    bool FExitFailed = false; // the last grid exit handler raised an error
    QString FFileToOpen; // the file OpenDataFile loads
    int FCatalogueItems = 0; // the formula box's items of the catalogue, before the user's
    QString FDataFile; // the file the data were read from; empty for a pasted table
    // What the step of the report "Save As" last wrote started from, and the count of
    // iterations: the fit of a state with both is saved. The step's start rather than its
    // report's lines, which a step back and forth makes again as new ones; watched, not held.
    std::weak_ptr<const TReportSource> FSavedFit;
    int FSavedIterations = 0;
    // The same of the fit whose files the worker writes, and whether the window closes once
    // they are written (its "Save" before closing).
    std::weak_ptr<const TReportSource> FSavingFit;
    int FSavingIterations = 0;
    bool FCloseAfterSave = false;
    // The names of the selected formula's parameters, as the grids show them beside the values.
    std::vector<std::string> FParameterNames;
    int FToggledPoint = -1; // the data row of the point a Ctrl+click toggles
    // Many data sets: the first guesses the sets start from, the count of the set shown (it
    // changes whenever another set or other data are shown), whether Fit all runs and the sets
    // it has handed over.
    TParameterTable FSetStart;
    int FSetShown = 0;
    bool FFittingSets = false;
    int FSetsDone = 0;
    // Where the user's settings keep the window's size and place.
    static constexpr const char *kGeometryKey = "window/geometry";
    // Where they keep whether the prediction band is shown and whether the standard errors of
    // y are known.
    static constexpr const char *kPredictionBandKey = "graph/predictionBand";
    static constexpr const char *kErrorsKnownKey = "options/errorsKnown";
};
