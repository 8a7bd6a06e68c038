// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's parameter tables: the two parameter grids and the Results page (values,
// standard errors, p, the intervals at the chosen confidence level, the limits and the marks of
// parameters at a limit), the limits typed on the Results page, the profile intervals computed
// there on the worker thread, and the copy of the table for a spreadsheet.
#include "FitterControls.h"

#include "ConfidenceLevelBox.h"
#include "GridCells.h"
#include "Messages.h"
#include "ResultsPage.h"
#include "ResultsTable.h"
#include "StringGrid.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include <cstddef>
#include <exception>
#include <limits>
#include <utility>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

} // namespace

void TfmFitterControls::ConnectParameterGrids()
{
    TConfidenceLevelBox *level = FResultsPage->LevelBox();
    const QString problem = level->RestoreLevel();
    connect(level, &QDoubleSpinBox::valueChanged, this, [this, level] {
        Guarded(&TfmFitterControls::ConfidenceLevelChange);
        if (const QString kept = level->KeepLevel(); !kept.isEmpty())
            StatusPanel1->setText(kept);
    });
    connect(FResultsPage->CopyButton(), &QPushButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::CopyResults); });
    connect(FResultsPage->ProfileButton(), &QPushButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::ProfileIntervalsClick); });
    connect(
        FSession.get(), &TFitSession::ProfileProgress, this, &TfmFitterControls::ProfileProgress);
    TStringGrid *results = FResultsPage->Grid();
    connect(results, &TStringGrid::CellEdited, this, [this](int col, int row) {
        if (!FSession->MayChangeInput())
            return;
        try {
            LimitTyped(col == TResultsPage::kLowerLimitColumn ? 0 : 1, row);
        } catch (const std::exception &error) {
            // A click that committed the limit goes no further.
            FExitFailed = true;
            ShowError(this, error);
        }
    });
    // The Results grid's context menu offers the copy with its keys, which the button's
    // shortcut serves; a copy of the whole grid (Ctrl+A, Ctrl+C) is the same table.
    auto *copy = new QAction(QStringLiteral("Copy &results"), this);
    copy->setObjectName(QStringLiteral("acCopyResults"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { Clicked(&TfmFitterControls::CopyResults); });
    // The profile intervals with the keys of the button, which the window's shortcut serves.
    auto *profile = new QAction(QStringLiteral("&Profile intervals"), this);
    profile->setObjectName(QStringLiteral("acProfileIntervals"));
    profile->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    profile->setShortcutContext(Qt::WidgetShortcut);
    connect(profile, &QAction::triggered, this,
        [this] { Clicked(&TfmFitterControls::ProfileIntervalsClick); });
    results->SetMenuActions({ copy, profile });
    results->SetWholeCopy([this] {
        // While work on the worker owns the fitter, the cells as they show.
        if (FSession->Busy() || FSession->WorkerRunning())
            return QString();
        return QString::fromStdString(ResultsTableText(
            Fitter(), FResultsPage->LevelBox()->value(), FSession->TypedGuesses(), ShownProfile()));
    });
    if (!problem.isEmpty())
        StatusPanel1->setText(problem);
}

void TfmFitterControls::ShowParameterGrids(const TParameterTable &table,
    const std::array<bool, kMaxParameters> &typed, bool intervals)
{
    ShowParameterTable(*sgParameters, table, typed, FParameterNames);
    WidenColumnsToTexts(*sgParameters);
    FitParametersGrid();
    ShowParameterTable(*sgParametersShort, table, typed, FParameterNames, true);
    WidenColumnsToTexts(*sgParametersShort);
    // During a run the worker owns the fitter: the intervals wait for its end.
    FResultsPage->ShowTable(table,
        intervals ? ParameterIntervals(Fitter(), FResultsPage->LevelBox()->value(), typed)
                  : std::vector<std::optional<TParameterInterval>>(),
        typed, FParameterNames, intervals ? ShownProfile() : nullptr);
}

void TfmFitterControls::LimitTyped(int side, int row)
{
    TStringGrid &grid = *FResultsPage->Grid();
    const int index = row - grid.FixedRows();
    const TParameterTable &shown = Fitter().Parameters();
    if (index < 0 || index >= static_cast<int>(shown.size()))
        return;
    // The parameter's limits as its row now reads: a text that is no number, or a lower limit
    // above the upper one, is refused naming the parameter, and the row shows the fitter's
    // limits again; limits that read go into the parameter table at once.
    TParameterTable table = shown;
    TParameter &parameter = table[static_cast<std::size_t>(index)];
    const std::array<QString, 2> texts = FResultsPage->LimitTexts(row);
    (side == 0 ? parameter.lower : parameter.upper) = ReadLimitText(
        texts[static_cast<std::size_t>(side)].toStdString(), side == 0 ? -kInfinity : kInfinity);
    if (const std::string fault = LimitsFault(table, Fitter().ParameterNames()); !fault.empty()) {
        ShowParameterLimits(grid, shown, TResultsPage::kLowerLimitColumn,
            TResultsPage::kUpperLimitColumn);
        throw ENlscfException(fault);
    }
    // The values, errors and marks stay those of the last step: a limit changes the steps to
    // come, not the fit so far.
    const THeldChanges held(*this);
    FSession->TakeGuesses(std::move(table));
}

void TfmFitterControls::ConfidenceLevelChange()
{
    // The worker's run shows its own parameters; the level is taken at its end.
    if (FSession->Busy() || FSession->WorkerRunning())
        return;
    FSession->ForgetProfile();
    ShowParameterGrids(Fitter().Parameters(), FSession->TypedGuesses(), true);
}

const TProfileIntervals *TfmFitterControls::ShownProfile() const
{
    const TProfileIntervals *profile = FSession->Profile().get();
    return profile && profile->level == FResultsPage->LevelBox()->value() ? profile : nullptr;
}

void TfmFitterControls::CopyResults()
{
    // The worker may be changing the table the text would hold.
    if (!FSession->MayChangeInput())
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(ResultsTableText(
        Fitter(), FResultsPage->LevelBox()->value(), FSession->TypedGuesses(), ShownProfile())));
    StatusPanel1->setText(QStringLiteral("Parameter table copied"));
}

void TfmFitterControls::ProfileIntervalsClick()
{
    if (!FSession->MayChangeInput())
        return;
    // Each parameter's profile refits the others many times: on the worker, with the inputs
    // locked and "Converge" reading "Stop", as for a run until converged.
    DisableInputs(true, TFitSession::LockReasonOf(TSessionWork::Profile));
    SpdConverge->setText(QStringLiteral("Stop"));
    FStopShortcut->setEnabled(true);
    lbRunStatus->setText(QStringLiteral("Profile intervals"));
    pbLoad->setValue(0);
    pbLoad->show();
    FSession->StartProfile(FResultsPage->LevelBox()->value());
}

void TfmFitterControls::ProfileProgress(const TProfileProgress &progress)
{
    const auto at = static_cast<std::size_t>(progress.parameter);
    const QString name = at < FParameterNames.size()
        ? QString::fromStdString(FParameterNames[at])
        : QString(QChar(char16_t(u'a' + progress.parameter)));
    lbRunStatus->setText(
        "Profile of " + name + ", " + QString::number(progress.refits) + " refits");
    if (progress.total > 0)
        pbLoad->setValue(progress.done * 100 / progress.total);
}

void TfmFitterControls::ProfileFinished(const TSessionEnd &end)
{
    pbLoad->hide();
    FStopShortcut->setEnabled(false);
    SpdConverge->setText(QStringLiteral("Converge"));
    EnableInputs();
    lbRunStatus->clear();
    if (FCloseWhenDone) {
        close();
        return;
    }
    try {
        if (end.error)
            std::rethrow_exception(end.error);
    } catch (const std::exception &error) {
        ShowError(this, error);
        return;
    }
    // Stopped: the session kept the profile it had, and the page stays as it was.
    if (!end.profile) {
        lbRunStatus->setText(QStringLiteral("Profile intervals stopped"));
        return;
    }
    ShowParameterGrids(Fitter().Parameters(), FSession->TypedGuesses(), true);
    lbRunStatus->setText(
        "Profile intervals found, " + QString::number(end.profile->refits) + " refits");
}
