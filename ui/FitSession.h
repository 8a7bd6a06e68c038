// SPDX-License-Identifier: GPL-3.0-or-later
// One fit as the main window works on it, without its widgets: the fitter, the work on the
// worker thread, the steps that can be taken back, the rows left out and the parameters held,
// the first guesses typed since the last step and the user's formulas. While work on the
// worker owns the fit's input, every operation that would change it refuses.
#pragma once

#include "Convergence.h"
#include "FitResults.h"
#include "FitRunner.h"
#include "StepHistory.h"
#include "nlscf.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IStringGrid;

// What an operation of the session changed, as flags: the window shows the fit anew for the
// data, the parameters and results and the selected formula, only the marks for the marks.
enum TSessionChange : unsigned {
    kDataChanged = 1, // the data table
    kResultsChanged = 2, // the parameters, the options, the report of a step
    kMarksChanged = 4, // the rows left out of the fit
    kFormulaChanged = 8, // the selected formula
    kFormulaListChanged = 16, // the user's formulas
};

// The work on the worker thread whose end the session announces.
enum class TSessionWork { Steps, Load, Save, Undo, Redo, FitAll, Profile };

// How work on the worker ended. The session has taken what it brings (the steps into the
// history, the table read into the fitter, the state restored) before it says so.
struct TSessionEnd
{
    TSessionWork work = TSessionWork::Steps;
    // A run of steps: how it ended, and whether it ran until converged.
    TConvergenceResult result;
    bool converge = false;
    // A load, a save or a step through the history: null when it succeeded.
    std::exception_ptr error;
    QString fileName; // the data file of a load
    // The differences of the points after a run or a restore, worked out on the worker for the
    // bars; null when they could not be (memory running out), and the Graph page then works
    // them out itself.
    std::shared_ptr<const TPointDifferences> differences;
    // The profile intervals computed; null when they failed (`error`) or were stopped, and the
    // session's profile is then the one it had before.
    std::shared_ptr<const TProfileIntervals> profile;
};

class TFitSession : public QObject
{
    Q_OBJECT

public:
    explicit TFitSession(QObject *parent = nullptr);
    ~TFitSession() override;

    const TNonlinearLeastSquaresCurveFitter &Fitter() const { return *FFitter; }
    // The threads of the steps and of the charts' point work.
    void SetThreadCount(int threads);

    // The run lock. True when the fit's input may change now; otherwise false, and InputLocked
    // says why. Every operation below that changes the fit asks it first and does nothing when
    // it may not.
    bool MayChangeInput();
    // Whether work on the worker thread owns the fit's input (a run, a load, a save, a restore).
    bool Busy() const;
    // Whether work was started on the worker and its end not yet announced.
    bool WorkerRunning() const { return FRunner->Running(); }
    // Why the fit's input is locked: a run of steps, a load, a save or a restore; the same for
    // the work `work`, before it starts.
    QString LockReason() const;
    static QString LockReasonOf(TSessionWork work);
    // Whether the steps run until converged on the worker.
    bool Converging() const { return FConverging; }
    // Whether a step on the current data goes to the worker thread.
    bool StepsInBackground() const;
    // Whether the file is large enough to be read on the worker thread.
    static bool LoadsInBackground(const QString &fileName);

    // Data. A data file read in place, or on the worker (Ended with TSessionWork::Load); a table
    // replaced whole (`whole`: new data, as a file is) or edited; the table read from the data
    // grid. New data take part whole and the step history goes; after an edit the rows that
    // stay keep their marks.
    void LoadDataFile(const QString &fileName);
    void StartLoad(const QString &fileName);
    void ReplaceData(TArray table, bool whole);
    void DataFromGrid(const IStringGrid &grid);

    // Formulas. Selects the formula of the fitter's `index`; the step history and the typed
    // guesses go.
    void SelectFormula(int index);
    // Reads `text` as a formula the user typed and adds it to the fitter and to the user's
    // formulas; its index in the fitter. A text that does not read throws its message and
    // changes nothing.
    int AddUserFormula(const QString &text);
    // Keeps `text` in the user's settings for later sessions; words for the status bar when they
    // cannot be written.
    QString KeepUserFormula(const QString &text);
    // Takes the user's formula `text` off the user's formulas and off the kept ones; the fitter
    // keeps it, as the catalogue's. Words for the status bar when the settings cannot be written.
    QString RemoveUserFormula(const QString &text);
    // The user's formulas of earlier sessions added to the fitter, each with its index there;
    // one that no longer reads is left out. `problem` says why the settings could not be read.
    std::vector<std::pair<QString, int>> LoadUserFormulas(QString &problem);
    const QStringList &UserFormulas() const { return FUserFormulas; }

    // Parameters. The first guesses as the parameter grid gives them, a parameter file, the
    // held marks; saving the parameters to a file.
    void TakeGuesses(TParameterTable table);
    void LoadParameters(const std::string &fileName);
    void SaveParameters(const std::string &fileName);
    void SetHeld(const std::array<bool, kMaxParameters> &held);
    // The first guess of parameter `index` was typed: its standard error and p read as empty
    // until the next step.
    void GuessTyped(int index);
    const std::array<bool, kMaxParameters> &TypedGuesses() const { return FTypedGuesses; }

    // The options of the fit and the relaxation factor.
    void SetOptions(const TFitOptions &options, double relaxFactor);

    // Marks. Data rows (0-based) taken back into the fit (`include`) or left out; left out
    // unless every one already is, then taken back; one row toggled (a point of the chart).
    void MarkRows(const std::vector<int> &rows, bool include);
    void ToggleRows(const std::vector<int> &rows);
    void TogglePoint(int row);
    // The count of rows left out of the fit.
    std::size_t RowsLeftOut() const;

    // Steps. One step on this thread, throwing the engine's error of a failed one; one step or
    // steps until converged by `method` on the worker (Ended with TSessionWork::Steps); a run
    // asked to stop after the step in progress.
    void Iterate();
    void StartSteps(bool converge, TConvergeMethod method);
    void RequestStop() { FRunner->RequestStop(); }

    // The step history: whether a step back (`back`) or forth is there; the step made on this
    // thread, or on the worker, where the report is made again on large data: the input is
    // locked from BeginRestore, and StartRestore restores the state there (Ended with
    // TSessionWork::Undo or Redo).
    bool CanStepThroughHistory(bool back) const;
    void StepThroughHistory(bool back);
    void BeginRestore(bool back);
    void StartRestore();

    // A save of "Save As" that writes its files on the worker: the input is locked from
    // BeginSave, while the window draws the pictures; WriteFiles writes them on the worker,
    // and EndSave ends a save that failed before (Ended with TSessionWork::Save either way).
    void BeginSave();
    void WriteFiles(std::function<void()> write);
    void EndSave(const std::exception_ptr &error);

    // The fits of many data sets on the worker (Ended with TSessionWork::FitAll): the input is
    // locked until their end. `work` takes what it fits with it and touches nothing of the
    // session; it asks `stopRequested` between the sets (Stop, Esc, the window closing) and
    // hands each result over through `post`, which calls it on the window's thread before the
    // end is announced.
    struct TWorkerLink
    {
        std::function<bool()> stopRequested;
        std::function<void(std::function<void()>)> post;
    };
    void StartFitAll(std::function<void(const TWorkerLink &)> work);
    // Shows a data set of many: `table` takes the place of the data, every row but those
    // `marks` leave out taking part, and the step history goes; the fit starts anew, then
    // takes `state` (the fit of that set) where given, else `start` (the first guesses) where
    // given and of the formula's count. Refused as any change while the input is locked.
    void ShowDataSet(TArray table, TRowMarks marks, const TFitState *state,
        const TParameterTable *start);

    // How the last Iterate or Converge ended, as the results file names it: the method of a
    // Converge, the end and the successful steps; an empty end where the fit has had no run
    // since its data or its formula changed.
    const TResultsRun &LastRun() const { return FLastRun; }

    // The profile intervals of the fit at `level` per cent on the worker (ProfileProgress, then
    // Ended with TSessionWork::Profile); RequestStop ends them, leaving the profile the session
    // had. The fitter is only read, but its input is locked meanwhile.
    void StartProfile(double level);
    // Whether the worker computes profile intervals.
    bool Profiling() const { return FProfiling; }
    // The profile intervals of the current fit; null where none were computed since it last
    // changed (any change of its data, formula, parameters, options or marks, a step, a step
    // back or forth), or ForgetProfile was called.
    const std::shared_ptr<const TProfileIntervals> &Profile() const { return FProfile; }
    void ForgetProfile() { FProfile.reset(); }

signals:
    // An operation changed the fit: TSessionChange flags.
    void Changed(unsigned what);
    // A change was refused while work on the worker owns the input, with the reason.
    void InputLocked(const QString &reason);
    // The state after a step of a run on the worker.
    void Progress(const TRunProgress &progress);
    // Per cent of the data file read on the worker.
    void LoadProgress(int percent);
    // Work on the worker ended; the fitter is the session's again.
    void Ended(const TSessionEnd &end);
    // Where the profile intervals on the worker have got to.
    void ProfileProgress(const TProfileProgress &progress);

private:
    void RunFinished(const TConvergenceResult &result);
    void LoadFinished(const std::exception_ptr &error);
    void WorkFinished(const std::exception_ptr &error);
    void ProfileFinished(
        const std::shared_ptr<const TProfileIntervals> &profile, const std::exception_ptr &error);

    std::unique_ptr<TNonlinearLeastSquaresCurveFitter> FFitter;
    // The differences of the points worked out on the worker after a run or a restore, which
    // writes them before it announces its end.
    std::shared_ptr<std::shared_ptr<const TPointDifferences>> FWorkedDifferences;
    // Destroyed before the fitter, so that its worker has ended first.
    std::unique_ptr<TFitRunner> FRunner;
    bool FConverging = false; // the worker runs steps until converged
    QString FLoadingFile; // the data file the worker reads
    // A save or a step through the history under way in turns of the event loop or on the worker.
    enum class TOwnWork { None, Save, Undo, Redo, FitAll };
    TOwnWork FOwnWork = TOwnWork::None;
    TStepHistory FHistory;
    TFitState FStateBeforeRun; // the state a run on the worker started from
    // The parameters whose first guess was typed since the last step, the parameter file or
    // the choice of formula: their "+/-" and "p=" cells show empty and read as 0.
    std::array<bool, kMaxParameters> FTypedGuesses {};
    QStringList FUserFormulas; // the user's formulas, in the order of the formula box
    TResultsRun FLastRun; // how the last run ended; no end where none since new data or formula
    std::string FRunMethod; // the key of the method of the Converge on the worker
    bool FProfiling = false; // the worker computes profile intervals
    std::shared_ptr<const TProfileIntervals> FProfile; // those of the current fit, if any
};
