// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitSession.h"

#include "FitMethod.h"
#include "TypedFormula.h"
#include "UserFormulas.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

const char *const kStepsOwnInputText
    = "Locked while the steps run: press Stop (Esc) or wait for their end.";
const char *const kLoadOwnsInputText = "Locked while the data file is read.";
const char *const kSaveOwnsInputText = "Locked while the results are saved.";
const char *const kRestoreOwnsInputText = "Locked while the step is taken back or made again.";
const char *const kFitAllOwnsInputText
    = "Locked while the data sets are fitted: press Stop (Esc) or wait for their end.";
const char *const kProfileOwnsInputText
    = "Locked while the profile intervals are computed: press Stop (Esc) or wait for their end.";

// Steps on more points than this run on the worker thread: about a twentieth of a second each.
constexpr int kBackgroundPoints = 100000;
// Data files larger than this are read on the worker thread: about a tenth of a second.
constexpr qint64 kBackgroundFileBytes = 10 * 1000 * 1000;

// The differences of the points of the fitter's state for the bars, into `differences`; they are
// no result of the work, so when they fail (memory running out) the Graph page works them out
// itself.
void WorkOutDifferences(const TNonlinearLeastSquaresCurveFitter &fitter,
    std::shared_ptr<const TPointDifferences> &differences)
{
    try {
        differences = std::make_shared<const TPointDifferences>(PointDifferences(fitter));
    } catch (...) { }
}

} // namespace

TFitSession::TFitSession(QObject *parent)
    : QObject(parent)
    , FFitter(std::make_unique<TNonlinearLeastSquaresCurveFitter>())
    , FWorkedDifferences(std::make_shared<std::shared_ptr<const TPointDifferences>>())
    , FRunner(std::make_unique<TFitRunner>())
{
    // The differences for the bars are worked out on the worker after a run that made a step,
    // where the fitter is still the worker's, so that the window's thread only shows them.
    FRunner->SetAfterRun(
        [differences = FWorkedDifferences](
            const TNonlinearLeastSquaresCurveFitter &fitter, const TConvergenceResult &result) {
            if (result.steps > 0)
                WorkOutDifferences(fitter, *differences);
        });
    connect(FRunner.get(), &TFitRunner::Progress, this, [this](const TRunProgress &progress) {
        // A step has succeeded: every guess has its standard error and p again.
        FTypedGuesses = {};
        emit Progress(progress);
    });
    connect(FRunner.get(), &TFitRunner::Finished, this, &TFitSession::RunFinished);
    connect(FRunner.get(), &TFitRunner::LoadProgress, this, &TFitSession::LoadProgress);
    connect(FRunner.get(), &TFitRunner::LoadFinished, this, &TFitSession::LoadFinished);
    connect(FRunner.get(), &TFitRunner::WorkFinished, this, &TFitSession::WorkFinished);
    connect(FRunner.get(), &TFitRunner::ProfileProgress, this, &TFitSession::ProfileProgress);
    connect(FRunner.get(), &TFitRunner::ProfileFinished, this, &TFitSession::ProfileFinished);
    // Any change of the fit but the list of formulas makes its profile intervals another
    // fit's; connected first, so that the window's handlers find them gone. New data or
    // another formula end the record of the last run too.
    connect(this, &TFitSession::Changed, this, [this](unsigned what) {
        if ((what & ~unsigned(kFormulaListChanged)) != 0)
            FProfile.reset();
        if ((what & (kDataChanged | kFormulaChanged)) != 0)
            FLastRun = {};
    });
}

TFitSession::~TFitSession()
{
    // The worker ends before the fitter it may still hold goes.
    FRunner.reset();
}

void TFitSession::SetThreadCount(int threads)
{
    FFitter->SetThreadCount(threads);
}

// ---------------------------------------------------------------------------------------------
// The run lock

bool TFitSession::Busy() const
{
    return FRunner->Running() || FOwnWork != TOwnWork::None;
}

bool TFitSession::MayChangeInput()
{
    if (!Busy())
        return true;
    emit InputLocked(LockReason());
    return false;
}

QString TFitSession::LockReason() const
{
    if (FProfiling)
        return LockReasonOf(TSessionWork::Profile);
    switch (FOwnWork) {
    case TOwnWork::Save:
        return LockReasonOf(TSessionWork::Save);
    case TOwnWork::Undo:
        return LockReasonOf(TSessionWork::Undo);
    case TOwnWork::Redo:
        return LockReasonOf(TSessionWork::Redo);
    case TOwnWork::FitAll:
        return LockReasonOf(TSessionWork::FitAll);
    case TOwnWork::None:
        break;
    }
    return LockReasonOf(FLoadingFile.isEmpty() ? TSessionWork::Steps : TSessionWork::Load);
}

QString TFitSession::LockReasonOf(TSessionWork work)
{
    switch (work) {
    case TSessionWork::Save:
        return QString::fromLatin1(kSaveOwnsInputText);
    case TSessionWork::Undo:
    case TSessionWork::Redo:
        return QString::fromLatin1(kRestoreOwnsInputText);
    case TSessionWork::Load:
        return QString::fromLatin1(kLoadOwnsInputText);
    case TSessionWork::FitAll:
        return QString::fromLatin1(kFitAllOwnsInputText);
    case TSessionWork::Profile:
        return QString::fromLatin1(kProfileOwnsInputText);
    case TSessionWork::Steps:
        break;
    }
    return QString::fromLatin1(kStepsOwnInputText);
}

bool TFitSession::StepsInBackground() const
{
    return FFitter->Data().Count() > kBackgroundPoints;
}

bool TFitSession::LoadsInBackground(const QString &fileName)
{
    const QFileInfo file(fileName);
    return file.isFile() && file.size() > kBackgroundFileBytes;
}

// ---------------------------------------------------------------------------------------------
// Data

void TFitSession::LoadDataFile(const QString &fileName)
{
    if (!MayChangeInput())
        return;
    TArray table(0);
    table.LoadFromFile(fileName.toStdString());
    ReplaceData(std::move(table), true);
}

void TFitSession::StartLoad(const QString &fileName)
{
    if (!MayChangeInput())
        return;
    FLoadingFile = fileName;
    FRunner->StartLoad(fileName.toStdString());
}

void TFitSession::LoadFinished(const std::exception_ptr &error)
{
    TSessionEnd end;
    end.work = TSessionWork::Load;
    end.error = error;
    end.fileName = std::exchange(FLoadingFile, QString());
    if (!end.error)
        try {
            // The table read aside takes the place of the fitter's whole, as a load in place
            // would.
            FFitter->ReplaceData(FRunner->TakeLoadedTable());
            FFitter->SetActiveRows({});
            FHistory.Clear();
            FProfile.reset();
            FLastRun = {};
        } catch (...) {
            end.error = std::current_exception();
        }
    emit Ended(end);
}

void TFitSession::ReplaceData(TArray table, bool whole)
{
    if (!MayChangeInput())
        return;
    // The row marks follow the rows: rows added take part.
    FFitter->ReplaceData(std::move(table));
    if (whole)
        FFitter->SetActiveRows({});
    FHistory.Clear();
    emit Changed(kDataChanged | kMarksChanged);
}

void TFitSession::DataFromGrid(const IStringGrid &grid)
{
    if (!MayChangeInput())
        return;
    TArray table(0);
    table.LoadFromGrid(grid);
    ReplaceData(std::move(table), false);
}

// ---------------------------------------------------------------------------------------------
// Formulas

void TFitSession::SelectFormula(int index)
{
    if (!MayChangeInput())
        return;
    FFitter->SelectFormula(index);
    FHistory.Clear();
    FTypedGuesses = {};
    emit Changed(kFormulaChanged);
}

int TFitSession::AddUserFormula(const QString &text)
{
    if (!MayChangeInput())
        return -1;
    const int index = FFitter->AddFormula(CompileFormula(text.toStdString()));
    FUserFormulas.prepend(text);
    emit Changed(kFormulaListChanged);
    return index;
}

QString TFitSession::KeepUserFormula(const QString &text)
{
    return ::KeepUserFormula(text);
}

QString TFitSession::RemoveUserFormula(const QString &text)
{
    if (FUserFormulas.removeOne(text))
        emit Changed(kFormulaListChanged);
    return ForgetUserFormula(text);
}

std::vector<std::pair<QString, int>> TFitSession::LoadUserFormulas(QString &problem)
{
    std::vector<std::pair<QString, int>> added;
    for (const QString &text : ::LoadUserFormulas(problem))
        try {
            added.emplace_back(text, FFitter->AddFormula(CompileFormula(text.toStdString())));
            FUserFormulas.append(text);
        } catch (const Exception &) { }
    return added;
}

// ---------------------------------------------------------------------------------------------
// Parameters and options

void TFitSession::TakeGuesses(TParameterTable table)
{
    if (!MayChangeInput())
        return;
    FFitter->SetParameters(std::move(table));
    emit Changed(kResultsChanged);
}

void TFitSession::LoadParameters(const std::string &fileName)
{
    if (!MayChangeInput())
        return;
    FFitter->LoadParameters(fileName);
    FTypedGuesses = {};
    emit Changed(kResultsChanged);
}

void TFitSession::SaveParameters(const std::string &fileName)
{
    // The worker may be changing the parameters the file would hold.
    if (!MayChangeInput())
        return;
    FFitter->SaveParameters(fileName);
}

void TFitSession::SetHeld(const std::array<bool, kMaxParameters> &held)
{
    if (!MayChangeInput())
        return;
    FFitter->SetHeld(held);
    emit Changed(kResultsChanged);
}

void TFitSession::GuessTyped(int index)
{
    if (index < 0 || index >= static_cast<int>(FTypedGuesses.size()))
        return;
    FTypedGuesses[index] = true;
}

void TFitSession::SetOptions(const TFitOptions &options, double relaxFactor)
{
    if (!MayChangeInput())
        return;
    FFitter->SetOptions(options, relaxFactor);
    emit Changed(kResultsChanged);
}

// ---------------------------------------------------------------------------------------------
// Marks

void TFitSession::MarkRows(const std::vector<int> &rows, bool include)
{
    if (!MayChangeInput())
        return;
    const auto N = static_cast<std::size_t>(FFitter->Data().Count());
    std::vector<std::uint8_t> marks = FFitter->ActiveRows().Marks();
    if (marks.size() != N)
        marks.assign(N, 1);
    for (int row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < N)
            marks[row] = include ? 1 : 0;
    // Every row taking part is the fitter's empty list of marks.
    if (std::count(marks.begin(), marks.end(), 0) == 0)
        marks.clear();
    FFitter->SetActiveRows(std::move(marks));
    emit Changed(kMarksChanged);
}

void TFitSession::ToggleRows(const std::vector<int> &rows)
{
    const TRowMarks &marks = FFitter->ActiveRows();
    const bool allExcluded = !marks.empty() && std::all_of(rows.begin(), rows.end(), [&](int row) {
        return row >= 0 && static_cast<std::size_t>(row) < marks.size() && marks[row] == 0;
    });
    MarkRows(rows, allExcluded);
}

void TFitSession::TogglePoint(int row)
{
    const TRowMarks &marks = FFitter->ActiveRows();
    const auto index = static_cast<std::size_t>(row);
    const bool excluded = index < marks.size() && marks[index] == 0;
    MarkRows({ row }, excluded);
}

std::size_t TFitSession::RowsLeftOut() const
{
    return FFitter->ActiveRows().LeftOut();
}

// ---------------------------------------------------------------------------------------------
// Steps

void TFitSession::Iterate()
{
    if (!MayChangeInput())
        return;
    // The history keeps no report's lines, so the step may give the replaced report's memory
    // back.
    TFitState before = FFitter->State();
    before.report.reset();
    try {
        FFitter->Iterate();
    } catch (...) {
        FLastRun = {
            .dataFile = {}, .method = {}, .end = RunEndKey(TConvergenceEnd::Failed), .steps = 0
        };
        throw;
    }
    FLastRun = { .dataFile = {}, .method = {}, .end = "iterations", .steps = 1 };
    FHistory.Stepped(std::move(before), FFitter->State());
    FTypedGuesses = {};
    emit Changed(kResultsChanged);
}

void TFitSession::StartSteps(bool converge, TConvergeMethod method)
{
    if (!MayChangeInput())
        return;
    FConverging = converge;
    FRunMethod = converge ? FitMethodOf(MethodOfRun(method, FFitter->Options())).Key : "";
    FStateBeforeRun = FFitter->State();
    FStateBeforeRun.report.reset();
    FWorkedDifferences->reset();
    if (converge)
        FRunner->StartConverge(*FFitter, method);
    else
        FRunner->StartStep(*FFitter);
}

void TFitSession::RunFinished(const TConvergenceResult &result)
{
    TSessionEnd end;
    end.work = TSessionWork::Steps;
    end.result = result;
    end.converge = std::exchange(FConverging, false);
    // The run as the results file names it: single steps on the worker as "iterations" unless
    // the step failed.
    FLastRun = { .dataFile = {},
        .method = end.converge ? FRunMethod : std::string(),
        .end = end.converge || result.end == TConvergenceEnd::Failed ? RunEndKey(result.end)
                                                                     : "iterations",
        .steps = result.steps };
    if (result.steps > 0) {
        FProfile.reset();
        FHistory.Stepped(std::move(FStateBeforeRun), FFitter->State());
        FTypedGuesses = {};
        end.differences = std::exchange(*FWorkedDifferences, nullptr);
    }
    emit Ended(end);
}

// ---------------------------------------------------------------------------------------------
// The step history

bool TFitSession::CanStepThroughHistory(bool back) const
{
    return back ? FHistory.CanUndo() : FHistory.CanRedo();
}

void TFitSession::StepThroughHistory(bool back)
{
    if (!MayChangeInput() || !CanStepThroughHistory(back))
        return;
    // The history moves only once the fitter has the state: a report that cannot be made again
    // leaves both as they were.
    FFitter->Restore(back ? FHistory.UndoState() : FHistory.RedoState());
    if (back)
        FHistory.Undone();
    else
        FHistory.Redone();
    FTypedGuesses = {};
    emit Changed(kResultsChanged);
}

void TFitSession::BeginRestore(bool back)
{
    if (!MayChangeInput() || !CanStepThroughHistory(back))
        return;
    FOwnWork = back ? TOwnWork::Undo : TOwnWork::Redo;
}

void TFitSession::StartRestore()
{
    if (FOwnWork != TOwnWork::Undo && FOwnWork != TOwnWork::Redo)
        return;
    const bool back = FOwnWork == TOwnWork::Undo;
    // The differences for the bars are worked out there too, as after a run.
    FWorkedDifferences->reset();
    FRunner->StartWork([fitter = FFitter.get(), differences = FWorkedDifferences,
                           state = back ? FHistory.UndoState() : FHistory.RedoState()] {
        fitter->Restore(state);
        if (state.iterations > 0)
            WorkOutDifferences(*fitter, *differences);
    });
}

// ---------------------------------------------------------------------------------------------
// Saves

void TFitSession::BeginSave()
{
    FOwnWork = TOwnWork::Save;
}

void TFitSession::WriteFiles(std::function<void()> write)
{
    FRunner->StartWork(std::move(write));
}

void TFitSession::EndSave(const std::exception_ptr &error)
{
    WorkFinished(error);
}

void TFitSession::WorkFinished(const std::exception_ptr &error)
{
    const TOwnWork work = std::exchange(FOwnWork, TOwnWork::None);
    TSessionEnd end;
    end.work = work == TOwnWork::Save ? TSessionWork::Save
        : work == TOwnWork::FitAll    ? TSessionWork::FitAll
        : work == TOwnWork::Undo      ? TSessionWork::Undo
                                      : TSessionWork::Redo;
    end.error = error;
    if (!error && (work == TOwnWork::Undo || work == TOwnWork::Redo)) {
        FProfile.reset();
        // The history moves only once the fitter has the state.
        if (work == TOwnWork::Undo)
            FHistory.Undone();
        else
            FHistory.Redone();
        FTypedGuesses = {};
        end.differences = std::exchange(*FWorkedDifferences, nullptr);
    }
    emit Ended(end);
}

// ---------------------------------------------------------------------------------------------
// Many data sets

void TFitSession::StartFitAll(std::function<void(const TWorkerLink &)> work)
{
    if (!MayChangeInput())
        return;
    FOwnWork = TOwnWork::FitAll;
    // The runner outlives its worker, which it joins when it goes: the link may ask it to the
    // end.
    TFitRunner *runner = FRunner.get();
    FRunner->StartWork([runner, work = std::move(work)] {
        const TWorkerLink link { [runner] { return runner->StopRequested(); },
            [runner](std::function<void()> call) { runner->PostFromWorker(std::move(call)); } };
        work(link);
    });
}

void TFitSession::ShowDataSet(
    TArray table, TRowMarks marks, const TFitState *state, const TParameterTable *start)
{
    if (!MayChangeInput())
        return;
    FFitter->ReplaceData(std::move(table));
    FFitter->SetActiveRows({});
    if (marks.size() == static_cast<std::size_t>(FFitter->Data().Count()))
        FFitter->SetActiveRows(std::move(marks));
    FHistory.Clear();
    FTypedGuesses = {};
    // A new series on the set's data, as new data start one.
    FFitter->SetOptions(FFitter->Options(), FFitter->RelaxFactor());
    if (state && state->parameters.size() == FFitter->Parameters().size())
        FFitter->Restore(*state);
    else if (start && start->size() == FFitter->Parameters().size())
        FFitter->SetParameters(*start);
    emit Changed(kDataChanged | kMarksChanged | kResultsChanged);
}

// ---------------------------------------------------------------------------------------------
// Profile intervals

void TFitSession::StartProfile(double level)
{
    if (!MayChangeInput())
        return;
    FProfiling = true;
    FRunner->StartProfile(*FFitter, level);
}

void TFitSession::ProfileFinished(
    const std::shared_ptr<const TProfileIntervals> &profile, const std::exception_ptr &error)
{
    FProfiling = false;
    TSessionEnd end;
    end.work = TSessionWork::Profile;
    end.error = error;
    // Stopped intervals are not the fit's: the profile stays the one there was.
    if (profile && !profile->stopped) {
        FProfile = profile;
        end.profile = profile;
    }
    emit Ended(end);
}
