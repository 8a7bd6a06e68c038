// SPDX-License-Identifier: GPL-3.0-or-later
// The fitting runs of the main window: "Iterate" and "Converge", on the window's thread or on
// the worker, the reading of large data files on the worker, and the lock on the window's
// controls while work runs there; the work itself is its session's (FitSession).
#include "ComparisonPage.h"
#include "DataSetsPage.h"
#include "EditCombo.h"
#include "FitterControls.h"
#include "GraphPage.h"
#include "GridCells.h"
#include "Messages.h"
#include "NumberText.h"
#include "ResultsPage.h"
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

const char *const kBadGuessesText
    = "Your first guesses for the parameters might be wrong. Try again with another ones.";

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

void TfmFitterControls::btIterateClick()
{
    if (!FSession->MayChangeInput())
        return;
    CheckOptionBoxes();
    if (!ReadyToStep())
        return;
    if (FSession->StepsInBackground()) {
        StartSteps(false);
        return;
    }
    {
        // The controls are refreshed after the step, outside the handling of its failure.
        const THeldChanges held(*this);
        try {
            FSession->Iterate();
        } catch (const std::exception &error) {
            throw StepFailure(error, Fitter(), true);
        }
    }
    // A step that stopped a parameter on its limit, or started it there, says so, once the
    // refresh has shown the step.
    if (!Fitter().LimitNotice().empty())
        lbRunStatus->setText(QString::fromStdString(Fitter().LimitNotice()));
}

void TfmFitterControls::ConnectRunHandlers()
{
    connect(SpdConverge, &QToolButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btConvergeClick); });
    connect(FStopShortcut, &QShortcut::activated, this, [this] { FSession->RequestStop(); });
    connect(FSession.get(), &TFitSession::Progress, this, &TfmFitterControls::RunProgress);
    connect(FSession.get(), &TFitSession::LoadProgress, pbLoad, &QProgressBar::setValue);
}

void TfmFitterControls::SessionEnded(const TSessionEnd &end)
{
    switch (end.work) {
    case TSessionWork::Steps:
        RunFinished(end);
        break;
    case TSessionWork::Load:
        LoadFinished(end);
        break;
    case TSessionWork::Save:
    case TSessionWork::Undo:
    case TSessionWork::Redo:
        WorkFinished(end);
        break;
    case TSessionWork::FitAll:
        DataSetsFitted(end);
        break;
    case TSessionWork::Profile:
        ProfileFinished(end);
        break;
    }
}

void TfmFitterControls::btConvergeClick()
{
    if (FSession->Converging() || FSession->Profiling()) {
        FSession->RequestStop();
        return;
    }
    if (!FSession->MayChangeInput())
        return;
    CheckOptionBoxes();
    if (!ReadyToStep())
        return;
    // Always on the worker, whatever the number of points, so that the run can be stopped.
    StartSteps(true);
}

void TfmFitterControls::DisableInputs(bool converge, const QString &reason)
{
    QList<QWidget *> inputs { SpdLoadData, cbFormula, btLoadParameters, btSaveParameters,
        sgParametersShort, sgData, btChangeDimensions, cbMethod, cbRelaxF, cbDerivatives, cbSEy,
        chbErrorsKnown, cbYTrans, chbLeastAbs, edPctile, SpdIterate, SpdSaveAs,
        FResultsPage->Grid(), FResultsPage->CopyButton(), FResultsPage->ProfileButton(),
        FGraphPage->DifferencesViewBox(), FDataSetsPage->LoadButton(),
        FDataSetsPage->SharedList() };
    for (TEditComboBox *combo : cbXTrans)
        inputs.append(combo);
    // "Fit all" reads "Stop" while the sets are fitted.
    if (!FFittingSets)
        inputs.append(FDataSetsPage->FitAllButton());
    if (!converge)
        inputs.append(SpdConverge);
    FLockedInputs.Lock(inputs, reason);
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
    DisableInputs(converge, TFitSession::LockReasonOf(TSessionWork::Steps));
    ShowData(true);
    if (converge) {
        SpdConverge->setText(QStringLiteral("Stop"));
        FStopShortcut->setEnabled(true);
        lbRunStatus->setText(QStringLiteral("Converging"));
    } else
        lbRunStatus->setText(QStringLiteral("Iterating"));
    FSession->StartSteps(converge, ChosenMethod());
}

void TfmFitterControls::RunProgress(const TRunProgress &progress)
{
    const QString rms = QString::fromStdString(FormatGeneralDigits(progress.rms, 6));
    lbRunStatus->setText("Step " + QString::number(progress.step) + ", RMS error " + rms);
    edRMS->setText(rms);
    lbIterates->setText(QString::number(progress.iterations));
    // A step has succeeded: every guess has its standard error and p again (the session forgets
    // the typed ones), but for the inner steps of a Levenberg-Marquardt run, which work none out.
    std::array<bool, kMaxParameters> blank {};
    blank.fill(!progress.hasErrors);
    ShowParameterGrids(progress.parameters, blank, false);
}

TConvergeMethod TfmFitterControls::ChosenMethod() const
{
    return FitMethodAt(cbMethod->ItemIndex());
}

void TfmFitterControls::RunFinished(const TSessionEnd &end)
{
    const TConvergenceResult &result = end.result;
    // The fitter is the window's again: the data grid reads its table, and the copy goes.
    ShowData(false);
    const bool converge = end.converge;
    FStopShortcut->setEnabled(false);
    SpdConverge->setText(QStringLiteral("Converge"));
    EnableInputs();
    if (FCloseWhenDone) {
        close();
        return;
    }
    if (result.steps > 0) {
        // The session has taken the steps into the history.
        FStepDifferences = end.differences;
        // Memory running out while the charts are refilled is a message, not the end of the
        // program: this call comes from the event loop, where nothing would catch it.
        Guarded(&TfmFitterControls::RefreshStepResults);
        // A converged fit joins the comparison of the formulas.
        if (converge && result.end == TConvergenceEnd::Converged)
            Guarded(&TfmFitterControls::KeepConvergedFit);
    }
    try {
        KeepConvergedDataSet(end);
    } catch (const std::exception &error) {
        ShowError(this, error);
    }
    lbRunStatus->setText(QString::fromStdString(converge ? ConvergenceEndText(result)
            : result.end == TConvergenceEnd::Failed      ? std::string()
                                                         : Fitter().LimitNotice()));
    // A failed step is shown as a failed "Iterate" on the window's thread is, with the engine's
    // message; the steps before it stay.
    if (result.end == TConvergenceEnd::Failed)
        ShowError(this,
            StepFailure(result.error, Fitter(),
                !converge
                    || MethodOfRun(ChosenMethod(), Fitter().Options())
                        == TConvergeMethod::GaussNewton));
}

void TfmFitterControls::KeepConvergedFit()
{
    FComparisonPage->KeepFit(Fitter());
}

void TfmFitterControls::StartLoad(const QString &fileName)
{
    DisableInputs(false, TFitSession::LockReasonOf(TSessionWork::Load));
    pbLoad->setValue(0);
    pbLoad->show();
    lbRunStatus->setText("Loading " + QFileInfo(fileName).fileName());
    FSession->StartLoad(fileName);
}

void TfmFitterControls::LoadFinished(const TSessionEnd &end)
{
    pbLoad->hide();
    lbRunStatus->clear();
    EnableInputs();
    const QString &fileName = end.fileName;
    if (FCloseWhenDone) {
        close();
        return;
    }
    try {
        if (end.error)
            std::rethrow_exception(end.error);
        // The session has put the table read aside in the place of the fitter's whole.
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
    if (!FSession->StepsInBackground()) {
        FGraphPage->DrawForPictures();
        FSaveDialog.SaveResults(Fitter(), FGraphPage->ChartData().Plot());
        FSavedFit = Fitter().SharedReportSource();
        FSavedIterations = Fitter().Iterations();
        ShowTitle();
        return true;
    }
    FSavingFit = Fitter().SharedReportSource();
    FSavingIterations = Fitter().Iterations();
    FSession->BeginSave();
    DisableInputs(false, FSession->LockReason());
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
        files = FSaveDialog.PrepareResults(Fitter(), FGraphPage->ChartData().Plot());
    } catch (...) {
        FSession->EndSave(std::current_exception());
        return;
    }
    // The files hold the report shared and the pictures drawn: the worker reads no widget and
    // nothing of the fitter.
    FSession->WriteFiles([files] { files->Write(); });
}

void TfmFitterControls::StartRestore(bool back)
{
    FSession->BeginRestore(back);
    DisableInputs(false, FSession->LockReason());
    ShowData(true);
    lbRunStatus->setText(back ? QStringLiteral("Undoing step") : QStringLiteral("Redoing step"));
    FSession->StartRestore();
}

void TfmFitterControls::WorkFinished(const TSessionEnd &end)
{
    const TSessionWork work = end.work;
    const std::exception_ptr &error = end.error;
    lbRunStatus->clear();
    EnableInputs();
    if (work != TSessionWork::Save)
        ShowData(false);
    if (work == TSessionWork::Save) {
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
        if (work == TSessionWork::Save)
            return;
        // The session has moved the history, now that the fitter has the state. As after a
        // load, the Graph page is refilled in a turn of its own.
        FGraphLater = true;
        RefreshControls();
        FGraphLater = false;
        FStepDifferences = end.differences;
        RefreshGraphLater();
        lbRunStatus->setText(work == TSessionWork::Undo ? QStringLiteral("Step undone")
                                                        : QStringLiteral("Step redone"));
    } catch (const std::exception &e) {
        ShowError(this, e);
    }
}

void TfmFitterControls::closeEvent(QCloseEvent *event)
{
    if (FSession && FSession->Busy()) {
        FCloseWhenDone = true;
        FSession->RequestStop();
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
