// SPDX-License-Identifier: GPL-3.0-or-later
// The fitting runs of the main window: "Iterate" and "Converge", on the window's thread or on
// the worker, the reading of large data files on the worker, and the lock on the fit's input
// while work runs there.
#include "FitRuns.h"

#include "EditCombo.h"
#include "FitRunner.h"
#include "FitterControls.h"
#include "GraphPage.h"
#include "GridCells.h"
#include "Messages.h"
#include "NumberText.h"
#include "SaveDialog.h"
#include "StringGrid.h"
#include "nlscf.h"
#include "UserSettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace {

const char *const kStepsOwnInputText
    = "Locked while the steps run: press Stop (Esc) or wait for their end.";
const char *const kLoadOwnsInputText = "Locked while the data file is read.";
const char *const kSaveOwnsInputText = "Locked while the results are saved.";
const char *const kRestoreOwnsInputText = "Locked while the step is taken back or made again.";
const char *const kBadGuessesText
    = "Your first guesses for the parameters might be wrong. Try again with another ones.";

// Steps on more points than this run on the worker thread: about a twentieth of a second each.
constexpr int kBackgroundPoints = 100000;
// Data files larger than this are read on the worker thread: about a tenth of a second.
constexpr qint64 kBackgroundFileBytes = 10 * 1000 * 1000;

// A failed step as the window reports it, wherever it ran: the hint about the first guesses,
// then the engine's message, which names the cause (a transformation outside its domain, an
// overflow) and may lie elsewhere than in the guesses, then the advice on it (StepAdvice: the
// operation that fails at the row, and Levenberg-Marquardt after a Gauss-Newton step).
ENlscfException StepFailure(
    const std::exception &error, const TNonlinearLeastSquaresCurveFitter &fitter, bool gaussNewton)
{
    return ENlscfException(
        std::string(kBadGuessesText) + '\n' + WithStepAdvice(fitter, error.what(), gaussNewton));
}

// The same for the error a run of steps on the worker ended with.
ENlscfException StepFailure(const std::exception_ptr &error,
    const TNonlinearLeastSquaresCurveFitter &fitter, bool gaussNewton)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return StepFailure(e, fitter, gaussNewton);
    } catch (...) { }
    return ENlscfException(kBadGuessesText);
}

} // namespace

void TLockedInputs::Lock(const QList<QWidget *> &inputs, const QString &hint)
{
    FInputs.clear();
    for (QWidget *input : inputs) {
        FInputs.append({ input, !input->testAttribute(Qt::WA_Disabled), input->toolTip() });
        input->setEnabled(false);
        // A disabled control still shows its hint: it says why it waits.
        input->setToolTip(hint);
    }
}

void TLockedInputs::Unlock()
{
    for (const auto &[input, enabled, hint] : std::as_const(FInputs))
        if (input) {
            input->setEnabled(enabled);
            input->setToolTip(hint);
        }
    FInputs.clear();
}

bool TfmFitterControls::RunOwnsInput()
{
    if (!FRunner->Running() && FOwnWork == TOwnWork::None)
        return false;
    StatusPanel1->setText(LockReason());
    return true;
}

QString TfmFitterControls::LockReason() const
{
    switch (FOwnWork) {
    case TOwnWork::Save:
        return QString::fromLatin1(kSaveOwnsInputText);
    case TOwnWork::Undo:
    case TOwnWork::Redo:
        return QString::fromLatin1(kRestoreOwnsInputText);
    case TOwnWork::None:
        break;
    }
    return QString::fromLatin1(FLoadingFile.isEmpty() ? kStepsOwnInputText : kLoadOwnsInputText);
}

void TfmFitterControls::btIterateClick()
{
    if (RunOwnsInput())
        return;
    CheckOptionBoxes();
    if (!ReadyToStep())
        return;
    if (StepsInBackground()) {
        StartSteps(false);
        return;
    }
    // The history keeps no report's lines, so the step may give the replaced report's memory
    // back.
    TFitState before = FFitter->State();
    before.report.reset();
    try {
        FFitter->Iterate();
    } catch (const std::exception &error) {
        throw StepFailure(error, *FFitter, true);
    }
    FHistory.Stepped(std::move(before), FFitter->State());
    FTypedGuesses = {};
    RefreshControls();
}

void TfmFitterControls::ConnectRunHandlers()
{
    connect(SpdConverge, &QToolButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btConvergeClick); });
    connect(FStopShortcut, &QShortcut::activated, this, [this] { FRunner->RequestStop(); });
    connect(FRunner.get(), &TFitRunner::Progress, this, &TfmFitterControls::RunProgress);
    connect(FRunner.get(), &TFitRunner::Finished, this, &TfmFitterControls::RunFinished);
    connect(FRunner.get(), &TFitRunner::LoadProgress, pbLoad, &QProgressBar::setValue);
    connect(FRunner.get(), &TFitRunner::LoadFinished, this, &TfmFitterControls::LoadFinished);
    connect(FRunner.get(), &TFitRunner::WorkFinished, this, &TfmFitterControls::WorkFinished);
}

void TfmFitterControls::btConvergeClick()
{
    if (FConverging) {
        FRunner->RequestStop();
        return;
    }
    if (RunOwnsInput())
        return;
    CheckOptionBoxes();
    if (!ReadyToStep())
        return;
    // Always on the worker, whatever the number of points, so that the run can be stopped.
    StartSteps(true);
}

bool TfmFitterControls::StepsInBackground() const
{
    return FFitter->Data().Count() > kBackgroundPoints;
}

bool TfmFitterControls::LoadsInBackground(const QString &fileName) const
{
    const QFileInfo file(fileName);
    return file.isFile() && file.size() > kBackgroundFileBytes;
}

void TfmFitterControls::DisableInputs(bool converge)
{
    QList<QWidget *> inputs { SpdLoadData, cbFormula, btLoadParameters, btSaveParameters,
        sgParametersShort, sgData, btChangeDimensions, cbMethod, cbRelaxF, cbDerivatives, cbSEy,
        cbYTrans, chbLeastAbs, edPctile, SpdIterate, SpdSaveAs };
    for (TEditComboBox *combo : cbXTrans)
        inputs.append(combo);
    if (!converge)
        inputs.append(SpdConverge);
    FLockedInputs.Lock(inputs, LockReason());
}

void TfmFitterControls::EnableInputs()
{
    FLockedInputs.Unlock();
    MarkOptionBoxes();
}

void TfmFitterControls::StartSteps(bool converge)
{
    // The controls go first: a box losing the focus to the disabling still applies its options
    // to the fitter here, before the worker has it.
    DisableInputs(converge);
    ShowData(true);
    FConverging = converge;
    FStateBeforeRun = FFitter->State();
    FStateBeforeRun.report.reset();
    if (converge) {
        SpdConverge->setText(QStringLiteral("Stop"));
        FStopShortcut->setEnabled(true);
        lbRunStatus->setText(QStringLiteral("Converging"));
        FRunner->StartConverge(*FFitter,
            ChosenMethod());
    } else {
        lbRunStatus->setText(QStringLiteral("Iterating"));
        FRunner->StartStep(*FFitter);
    }
}

void TfmFitterControls::RunProgress(const TRunProgress &progress)
{
    const QString rms = QString::fromStdString(FormatGeneralDigits(progress.rms, 6));
    lbRunStatus->setText("Step " + QString::number(progress.step) + ", RMS error " + rms);
    edRMS->setText(rms);
    lbIterates->setText(QString::number(progress.iterations));
    // A step has succeeded: every guess has its standard error and p again, but for the inner
    // steps of a Levenberg-Marquardt run, which work none out.
    FTypedGuesses = {};
    std::array<bool, kMaxParameters> blank {};
    blank.fill(!progress.hasErrors);
    ShowParameterTable(*sgParameters, progress.parameters, blank, FParameterNames);
    ShowParameterTable(*sgParametersShort, progress.parameters, blank, FParameterNames, true);
}

TConvergeMethod TfmFitterControls::ChosenMethod() const
{
    return FitMethodAt(cbMethod->ItemIndex());
}

void TfmFitterControls::RunFinished(const TRunEnd &end)
{
    const TConvergenceResult &result = end.result;
    // The fitter is the window's again: the data grid reads its table, and the copy goes.
    ShowData(false);
    const bool converge = FConverging;
    FConverging = false;
    FStopShortcut->setEnabled(false);
    SpdConverge->setText(QStringLiteral("Converge"));
    EnableInputs();
    if (FCloseWhenDone) {
        close();
        return;
    }
    if (result.steps > 0) {
        FHistory.Stepped(std::move(FStateBeforeRun), FFitter->State());
        FTypedGuesses = {};
        FStepDifferences = end.differences;
        // Memory running out while the charts are refilled is a message, not the end of the
        // program: this call comes from the event loop, where nothing would catch it.
        Guarded(&TfmFitterControls::RefreshStepResults);
    }
    lbRunStatus->setText(converge ? QString::fromStdString(ConvergenceEndText(result)) : QString());
    // A failed step is shown as a failed "Iterate" on the window's thread is, with the engine's
    // message; the steps before it stay.
    if (result.end == TConvergenceEnd::Failed)
        ShowError(this,
            StepFailure(result.error, *FFitter,
                !converge || MethodOfRun(ChosenMethod(), FFitter->Options()) == TConvergeMethod::GaussNewton));
}

void TfmFitterControls::StartLoad(const QString &fileName)
{
    FLoadingFile = fileName;
    DisableInputs(false);
    pbLoad->setValue(0);
    pbLoad->show();
    lbRunStatus->setText("Loading " + QFileInfo(fileName).fileName());
    FRunner->StartLoad(fileName.toStdString());
}

void TfmFitterControls::LoadFinished(const std::exception_ptr &error)
{
    pbLoad->hide();
    lbRunStatus->clear();
    EnableInputs();
    const QString fileName = std::exchange(FLoadingFile, QString());
    if (FCloseWhenDone) {
        close();
        return;
    }
    try {
        if (error)
            std::rethrow_exception(error);
        // The table read aside takes the place of the fitter's whole, as a load in place would.
        FFitter->ReplaceData(FRunner->TakeLoadedTable());
        DataLoaded(fileName);
        // The Graph page is refilled in a turn of the event loop of its own: with the data
        // grid in the same turn, the window would not answer for as long as both take on a
        // million rows.
        FGraphLater = true;
        ApplyOptions();
        FGraphLater = false;
        RefreshGraphLater();
    } catch (const std::exception &e) {
        ShowError(this, e);
    }
}

void TfmFitterControls::RefreshGraphLater()
{
    if (PageControl1->currentWidget() == tsGraph)
        QTimer::singleShot(0, this, [this] { Guarded(&TfmFitterControls::RefreshStaleGraph); });
}

bool TfmFitterControls::StartSave()
{
    RefreshStaleGraph();
    if (!StepsInBackground()) {
        FGraphPage->DrawForPictures();
        FSaveDialog.SaveResults(*FFitter, FGraphPage->ChartData().Plot());
        FSavedFit = FFitter->SharedReportSource();
        FSavedIterations = FFitter->Iterations();
        ShowTitle();
        return true;
    }
    FSavingFit = FFitter->SharedReportSource();
    FSavingIterations = FFitter->Iterations();
    FOwnWork = TOwnWork::Save;
    DisableInputs(false);
    lbRunStatus->setText(QStringLiteral("Saving"));
    DrawForSave(0);
    return false;
}

void TfmFitterControls::DrawForSave(int drawing)
{
    std::shared_ptr<const TResultFiles> files;
    try {
        if (drawing < TGraphPage::kPictureDrawings) {
            FGraphPage->DrawForPictures(drawing);
            QTimer::singleShot(0, this, [this, drawing] { DrawForSave(drawing + 1); });
            return;
        }
        files = FSaveDialog.PrepareResults(*FFitter, FGraphPage->ChartData().Plot());
    } catch (...) {
        WorkFinished(std::current_exception());
        return;
    }
    // The files hold the report shared and the pictures drawn: the worker reads no widget and
    // nothing of the fitter.
    FRunner->StartWork([files] { files->Write(); });
}

void TfmFitterControls::StartRestore(bool back)
{
    FOwnWork = back ? TOwnWork::Undo : TOwnWork::Redo;
    DisableInputs(false);
    ShowData(true);
    lbRunStatus->setText(back ? QStringLiteral("Undoing step") : QStringLiteral("Redoing step"));
    // The differences for the bars are worked out there too, as after a run; when they fail
    // (memory running out), the window works them out itself.
    auto differences = std::make_shared<std::shared_ptr<const TPointDifferences>>();
    FRestoredDifferences = differences;
    FRunner->StartWork(
        [this, differences, state = back ? FHistory.UndoState() : FHistory.RedoState()] {
            FFitter->Restore(state);
            if (state.iterations > 0)
                try {
                    *differences
                        = std::make_shared<const TPointDifferences>(PointDifferences(*FFitter));
                } catch (...) { }
        });
}

void TfmFitterControls::WorkFinished(const std::exception_ptr &error)
{
    const TOwnWork work = std::exchange(FOwnWork, TOwnWork::None);
    lbRunStatus->clear();
    EnableInputs();
    if (work != TOwnWork::Save)
        ShowData(false);
    if (work == TOwnWork::Save) {
        // Files that could not be written keep the window and its fit, whoever asked to close.
        const bool close = std::exchange(FCloseAfterSave, false) || FCloseWhenDone;
        FCloseWhenDone = FCloseWhenDone && !error;
        if (!error) {
            FSavedFit = FSavingFit;
            FSavedIterations = FSavingIterations;
            ShowTitle();
            if (close)
                this->close();
            return;
        }
    }
    if (FCloseWhenDone) {
        close();
        return;
    }
    try {
        if (error)
            std::rethrow_exception(error);
        if (work == TOwnWork::Save)
            return;
        // The history moves only once the fitter has the state.
        if (work == TOwnWork::Undo)
            FHistory.Undone();
        else
            FHistory.Redone();
        FTypedGuesses = {};
        // As after a load, the Graph page is refilled in a turn of its own.
        FGraphLater = true;
        RefreshControls();
        FGraphLater = false;
        FStepDifferences = *FRestoredDifferences;
        RefreshGraphLater();
        lbRunStatus->setText(
            work == TOwnWork::Undo ? QStringLiteral("Step undone") : QStringLiteral("Step redone"));
    } catch (const std::exception &e) {
        ShowError(this, e);
    }
}

void TfmFitterControls::closeEvent(QCloseEvent *event)
{
    if (FRunner && (FRunner->Running() || FOwnWork != TOwnWork::None)) {
        FCloseWhenDone = true;
        FRunner->RequestStop();
        event->ignore();
        return;
    }
    // A window closed during work on the worker closes when it has ended, as before, without
    // a question.
    if (!FCloseWhenDone && !MayClose()) {
        event->ignore();
        return;
    }
    SaveWindowGeometry(*this, QString::fromLatin1(kGeometryKey));
    QWidget::closeEvent(event);
}
