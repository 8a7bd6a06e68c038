// SPDX-License-Identifier: GPL-3.0-or-later
// Many data sets in the main window: loading them, showing one of them as the window's data,
// fitting them all on the worker thread (each on its own, or at once with shared parameters)
// and the table of their results on the clipboard or in a file. The fits are the engine's
// (FitFamily, GlobalFit), as the batch tool makes them; the table is its table.
#include "DataSetList.h"
#include "DataSetOverlay.h"
#include "DataSetsPage.h"
#include "FamilyTable.h"
#include "FileDialogs.h"
#include "FitFamily.h"
#include "FitterControls.h"
#include "GlobalFit.h"
#include "GoodnessOfFit.h"
#include "GraphPage.h"
#include "Messages.h"
#include "NumberText.h"
#include "SafeFile.h"
#include "nlscf.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const char *const kNoDataSetsText
    = "No data sets to fit.\nLoad them with \"Load Data Sets...\" (Ctrl+Shift+O) on the Data "
      "sets page.";
const char *const kUnkeptTableText = "The table of results of the data sets has been neither "
                                     "copied nor saved. Save it before loading other data sets?";
const char *const kUnkeptTableOnCloseText = "The table of results of the data sets has been "
                                            "neither copied nor saved. Save it before closing?";

// Fit all ends early at the user's Stop: the sets not handed over stay not fitted.
struct TFitsStopped
{ };

// The names of the columns of a long table's line of names, or their numbers from 1 where it
// has none; empty for a file that does not open or holds no line to read.
QStringList TableColumns(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        std::string line = file.readLine(1 << 20).toStdString();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.starts_with("\xef\xbb\xbf"))
            line.erase(0, 3);
        if (TArray::IsSkippedLine(line))
            continue;
        std::vector<std::string> names;
        QStringList columns;
        if (TArray::ReadColumnNames(line, names)) {
            for (const std::string &name : names)
                columns << QString::fromStdString(name);
        } else {
            int count = 0;
            bool inField = false;
            for (const char c : line) {
                const bool separator = c == ' ' || c == '\t' || c == ';';
                count += !separator && !inField ? 1 : 0;
                inField = !separator;
            }
            for (int k = 1; k <= count; ++k)
                columns << QString::number(k);
        }
        return columns;
    }
    return {};
}

// The state the window shows of a set of a global fit: the start's table with the set's
// values and standard errors, as no report of its own.
TFitState GlobalStateOfSet(const TParameterTable &start, const TFamilyFit &fit)
{
    TFitState state;
    state.parameters = start;
    if (fit.results)
        for (std::size_t i = 0; i < state.parameters.size() && i < fit.results->parameters.size();
             ++i) {
            state.parameters[i].value = fit.results->parameters[i].value;
            state.parameters[i].error = fit.results->parameters[i].error;
            state.parameters[i].p = fit.results->parameters[i].p;
        }
    state.rms = fit.results ? fit.results->statistics.rmsError : 0;
    return state;
}

// The summary of a global fit: how it ended, the shared values once, the joint figures and the
// F test of sharing against the sets fitted one by one.
QString GlobalSummary(const TGlobalFitResult &global, const std::vector<std::string> &names,
    const std::array<bool, kMaxParameters> &shared, int independentFailed, double independentSS,
    int independentDf)
{
    std::string text = "Global fit: " + ConvergenceEndText(global.run) + '\n';
    if (!global.notice.empty())
        text += global.notice + '\n';
    if (global.run.end == TConvergenceEnd::Failed)
        return QString::fromStdString(text + global.message);
    text += "Shared:";
    for (std::size_t i = 0; i < names.size() && i < global.parameters.front().size(); ++i)
        if (shared[i]) {
            const TParameterResult &p = global.parameters.front()[i];
            text += "  " + names[i] + " = " + FormatGeneralDigits(p.value, 6) + " +/- "
                + FormatGeneralDigits(p.error, 6)
                + (p.limit < 0 ? " (at lower limit)" : p.limit > 0 ? " (at upper limit)" : "");
        }
    text += "\nPoints " + std::to_string(global.points) + ", free parameters "
        + std::to_string(global.freeParameters) + ", RMS error "
        + FormatGeneralDigits(global.rmsError, 6)
        + '\n';
    if (independentFailed > 0)
        text += "No F test of sharing: " + std::to_string(independentFailed)
            + " of the fits of the sets one by one failed";
    else {
        const TFTest test = NestedFTest(
            global.sumOfSquares, global.degreesOfFreedom, independentSS, independentDf);
        text += "Is sharing justified? F = " + FormatGeneralDigits(test.f, 6) + " ("
            + std::to_string(test.dfNumerator) + ", " + std::to_string(test.dfDenominator)
            + " degrees of freedom), p = " + FormatGeneralDigits(test.probability, 6)
            + (test.probability < 0.05 ? ": the sets differ beyond chance in the shared parameters"
                                       : ": sharing fits as well as the sets one by one");
    }
    return QString::fromStdString(text);
}

} // namespace

void TfmFitterControls::ConnectDataSets()
{
    connect(FDataSetsPage->LoadButton(), &QPushButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btLoadDataSetsClick); });
    connect(FDataSetsPage->FitAllButton(), &QPushButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btFitAllClick); });
    connect(FDataSetsPage->CopyButton(), &QPushButton::clicked, this,
        [this] { Guarded(&TfmFitterControls::btCopyTableClick); });
    connect(FDataSetsPage->SaveButton(), &QPushButton::clicked, this,
        [this] { Guarded(&TfmFitterControls::btSaveTableClick); });
    connect(FDataSetsPage, &TDataSetsPage::SetChosen, this, [this](int set) {
        try {
            SelectDataSet(set);
        } catch (const std::exception &error) {
            ShowError(this, error);
        }
        // A choice refused (the input locked, a failure) leaves the row of the set shown.
        FDataSetsPage->ShowCurrent(FDataSets->Current());
    });
    // The Graph page draws every set, or the set shown alone again, the zoom kept; while the
    // worker has the fitter, once it is the window's again.
    connect(FDataSetsPage, &TDataSetsPage::AllSetsToggled, this, [this] { RedrawGraphWhenFree(); });
    // Edits of the set shown and its rows left out are the set's; they are kept after the
    // handler that made them, once new data of another kind would have left the sets.
    connect(FSession.get(), &TFitSession::Changed, this, [this](unsigned what) {
        if ((what & (kDataChanged | kMarksChanged)) == 0 || FDataSets->Current() < 0)
            return;
        QTimer::singleShot(0, this, [this, shown = FSetShown, edited = (what & kDataChanged) != 0] {
            if (shown == FSetShown && FDataSets->Current() >= 0 && !FSession->Busy())
                KeepShownDataSet(edited);
        });
    });
}

void TfmFitterControls::KeepShownDataSet(bool edited)
{
    const int set = FDataSets->Current();
    if (set < 0)
        return;
    FDataSets->KeepShown(set, Fitter().Data(), Fitter().ActiveRows(), edited);
}

void TfmFitterControls::LeaveDataSets()
{
    ++FSetShown;
    if (FDataSets->Current() < 0)
        return;
    FDataSets->SetCurrent(-1);
    FDataSetsPage->ShowCurrent(-1);
    ShowDataSetsState();
}

void TfmFitterControls::ShowDataSetsState()
{
    const int set = FDataSets->Current();
    const int count = FDataSets->Count();
    QString text;
    if (count == 0)
        text = QStringLiteral("No data sets: load several files, or one long table.");
    else if (set >= 0)
        text = QStringLiteral("%1 data sets of %2. The window shows %3 (%4 of %5).")
                   .arg(count)
                   .arg(FDataSets->Origin(), QString::fromStdString(FDataSets->Set(set).name))
                   .arg(set + 1)
                   .arg(count);
    else
        text = QStringLiteral("%1 data sets of %2. The window shows other data: select a set to "
                              "show it.")
                   .arg(count)
                   .arg(FDataSets->Origin());
    FDataSetsPage->ShowState(text);
    FDataSetsPage->ShowSummary(FDataSets->Summary());
}

void TfmFitterControls::btLoadDataSetsClick()
{
    if (!FSession->MayChangeInput() || !MayDiscardDataSetTable(false))
        return;
    TFileRequest request;
    request.filters = DataFileFilters();
    request.filterIndex = 1;
    const QStringList files = AskFileNames(this, request);
    if (files.isEmpty())
        return;
    std::vector<TDataSetSource> sources;
    std::vector<std::string> columnNames;
    QString origin;
    if (files.size() == 1) {
        // One file is a long table: its group column names each row's set.
        const QStringList columns = TableColumns(files.front());
        const QString column = AskGroupColumn(this, files.front(), columns);
        if (column.isEmpty())
            return;
        sources = SplitByGroupColumn(files.front().toStdString(), column.toStdString());
        for (TDataSetSource &source : sources)
            source.fileName = files.front().toStdString();
        // The axes take the names of the columns but the group's.
        const qsizetype group = columns.indexOf(column) >= 0 ? columns.indexOf(column)
                                                             : column.toLongLong() - 1;
        if (columns.size() > 0 && columns.front() != u"1")
            for (qsizetype k = 0; k < columns.size(); ++k)
                if (k != group)
                    columnNames.push_back(columns[k].toStdString());
        origin = QFileInfo(files.front()).fileName() + " by " + column;
    } else {
        std::vector<std::string> names;
        for (const QString &file : files)
            names.push_back(file.toStdString());
        sources = DataSetsOfFiles(names);
        origin = QString::number(files.size()) + " files";
    }
    // Every table is read before the list changes: a file that does not read leaves it whole.
    FDataSets->Load(std::move(sources), origin, std::move(columnNames));
    if (Fitter().FormulaIndex() >= 0)
        FSetStart = Fitter().Parameters();
    // The window's data are none of the new sets until the first is shown.
    ++FSetShown;
    ShowDataSetsState();
    if (FDataSets->Count() > 0)
        SelectDataSet(0);
    FDataSetsPage->ShowCurrent(FDataSets->Current());
}

bool TfmFitterControls::MayDiscardDataSetTable(bool closing)
{
    if (!FDataSets->Unkept() || FDataSets->FittedCount() == 0)
        return true;
    switch (AskBeforeClosing(
        this, QString::fromLatin1(closing ? kUnkeptTableOnCloseText : kUnkeptTableText))) {
    case TCloseAnswer::Cancel:
        return false;
    case TCloseAnswer::Save:
        return SaveTable();
    case TCloseAnswer::Discard:
        break;
    }
    return true;
}

void TfmFitterControls::KeepConvergedDataSet(const TSessionEnd &end)
{
    // A run of Converge on a set of the fits' formula gives the set's row: a set that failed
    // in Fit all may be fitted again from other first guesses.
    const int set = FDataSets->Current();
    if (set < 0 || !end.converge || FDataSets->FitFormula() != Fitter().FormulaIndex()
        || (end.result.steps == 0 && end.result.end != TConvergenceEnd::Failed))
        return;
    TFamilyFit fit;
    fit.end = RunEndKey(end.result.end);
    fit.steps = end.result.steps;
    fit.rows = ActiveRowCount(Fitter().Problem());
    if (end.result.end == TConvergenceEnd::Failed && end.result.error)
        try {
            std::rethrow_exception(end.result.error);
        } catch (const std::exception &error) {
            fit.message = error.what();
        } catch (...) { }
    if (Fitter().HasConfidenceBand())
        fit.results = FitResults(Fitter());
    std::optional<TFitState> state;
    if (Fitter().Iterations() > 0)
        state = Fitter().State();
    FDataSets->KeepShown(set, Fitter().Data(), Fitter().ActiveRows(), false);
    FDataSets->SetFit(set, std::move(fit), std::move(state));
}

void TfmFitterControls::SelectDataSet(int set)
{
    if (set < 0 || set >= FDataSets->Count() || set == FDataSets->Current())
        return;
    if (!FSession->MayChangeInput())
        return;
    KeepShownDataSet(false);
    // First guesses typed while no fit was shown are those the sets start from.
    if (Fitter().FormulaIndex() >= 0 && Fitter().Iterations() == 0)
        FSetStart = Fitter().Parameters();
    ShowDataSet(set);
}

void TfmFitterControls::ShowDataSet(int set)
{
    const TDataSetEntry &entry = FDataSets->Set(set);
    {
        const THeldChanges held(*this);
        // A fit of another formula than the one selected is not shown.
        const bool fitShown = entry.state && FDataSets->FitFormula() == Fitter().FormulaIndex();
        FSession->ShowDataSet(*entry.table, entry.marks, fitShown ? &*entry.state : nullptr,
            FSetStart.empty() ? nullptr : &FSetStart);
        // As new data: the axes' titles, the fits compared and the summary go; the window's
        // title names where the sets came from.
        NewData(FDataSets->ColumnNames().empty() ? entry.table->ColumnNames()
                                                 : FDataSets->ColumnNames(),
            QString::fromStdString(entry.fileName));
        FDataSets->SetCurrent(set);
    }
    FDataSetsPage->ShowCurrent(set);
    ShowDataSetsState();
    lbRunStatus->setText("Data set " + QString::fromStdString(entry.name));
}

void TfmFitterControls::btFitAllClick()
{
    if (FFittingSets) {
        FSession->RequestStop();
        return;
    }
    if (!FSession->MayChangeInput())
        return;
    if (FDataSets->Count() == 0) {
        ShowMessage(this, QString::fromLatin1(kNoDataSetsText));
        return;
    }
    CheckOptionBoxes();
    if (!ReadyToStep())
        return;
    const std::array<bool, kMaxParameters> shared = FDataSetsPage->Shared();
    const bool global = std::any_of(shared.begin(), shared.end(), [](bool s) { return s; });
    KeepShownDataSet(false);
    FSetStart = Fitter().Parameters();
    // The fits start a new series from the values shown, in copies of the fitter that the
    // worker alone uses.
    auto prototype = std::make_shared<TNonlinearLeastSquaresCurveFitter>(Fitter());
    prototype->SetOptions(prototype->Options(), prototype->RelaxFactor());
    const TConvergeMethod method = ChosenMethod();
    const TFamilyRun run { .converge = true,
        .method = method,
        .maxSteps = DefaultMaxSteps(MethodOfRun(method, Fitter().Options())) };
    const int threads = Fitter().ThreadCount();
    auto sources = std::make_shared<std::vector<TDataSetSource>>();
    for (int set = 0; set < FDataSets->Count(); ++set)
        sources->push_back({ FDataSets->Set(set).name, {}, FDataSets->Set(set).table,
            FDataSets->Set(set).marks });
    const int count = FDataSets->Count();
    FDataSets->BeginFits(Fitter().FormulaIndex(), Fitter().ParameterNames());
    FDataSetsPage->ShowSummary(QString());

    FFittingSets = true;
    FSetsDone = 0;
    DisableInputs(false, TFitSession::LockReasonOf(TSessionWork::FitAll));
    ShowData(true);
    FDataSetsPage->FitAllButton()->setText(QStringLiteral("Stop"));
    FStopShortcut->setEnabled(true);
    pbLoad->setRange(0, count);
    pbLoad->setValue(0);
    pbLoad->setFormat(QStringLiteral("%v of %m"));
    pbLoad->show();
    lbRunStatus->setText(global ? QStringLiteral("Fitting the data sets one by one for the F test")
                                : QStringLiteral("Fitting the data sets"));
    // Each set handed over on the window's thread: its row, and the count done.
    const auto handOver = [this](int set, TFamilyFit fit, std::optional<TFitState> state) {
        FDataSets->SetFit(set, std::move(fit), std::move(state));
        pbLoad->setValue(++FSetsDone);
    };
    if (!global) {
        FSession->StartFitAll([prototype, sources, run, threads, handOver](
                                  const TFitSession::TWorkerLink &link) {
            try {
                FitFamily(*prototype, *sources, run, threads,
                    [&](int set, const TFamilyFit &fit,
                        const TNonlinearLeastSquaresCurveFitter &fitter) {
                        std::optional<TFitState> state;
                        if (fitter.Iterations() > 0)
                            state = fitter.State();
                        link.post([handOver, set, fit, state = std::move(state)]() mutable {
                            handOver(set, fit, std::move(state));
                        });
                        if (link.stopRequested())
                            throw TFitsStopped {};
                    });
            } catch (const TFitsStopped &) { }
        });
        return;
    }
    const std::vector<std::string> names = Fitter().ParameterNames();
    const TParameterTable start = FSetStart;
    FSession->StartFitAll([this, prototype, sources, run, threads, shared, names, start,
                              handOver](const TFitSession::TWorkerLink &link) {
        for (const TDataSetSource &source : *sources) {
            TNonlinearLeastSquaresCurveFitter check = *prototype;
            check.Data() = *source.table;
            if (!check.IsSuitable())
                throw ENlscfException(
                    "The formula is not suitable for the data set " + source.name + ".");
        }
        // The sets one by one first, for the test of sharing.
        double independentSS = 0;
        int independentDf = 0;
        int independentFailed = 0;
        try {
            FitFamily(*prototype, *sources, run, threads,
                [&](int, const TFamilyFit &fit, const TNonlinearLeastSquaresCurveFitter &) {
                    if (fit.Failed() || !fit.results)
                        ++independentFailed;
                    else {
                        independentSS += fit.results->statistics.weightedSumOfSquares;
                        independentDf += fit.results->statistics.degreesOfFreedom;
                    }
                    link.post([this] { pbLoad->setValue(++FSetsDone); });
                    if (link.stopRequested())
                        throw TFitsStopped {};
                });
        } catch (const TFitsStopped &) {
            return;
        }
        // The joint fit counts no sets: its rows come at its end.
        link.post([this] {
            FSetsDone = 0;
            pbLoad->setValue(0);
            lbRunStatus->setText(QStringLiteral("Global fit of the data sets"));
        });
        TGlobalProblem problem { .tables = {},
            .model = prototype->Model(),
            .values = prototype->Values(),
            .held = prototype->Held(),
            .shared = shared,
            .lower = LowerLimits(prototype->Parameters()),
            .upper = UpperLimits(prototype->Parameters()),
            .options = prototype->Options(),
            .threads = threads };
        // The rows each set leaves out take no part, as in its fit alone.
        const bool anyLeftOut = std::any_of(sources->begin(), sources->end(),
            [](const TDataSetSource &source) { return !source.marks.empty(); });
        for (const TDataSetSource &source : *sources) {
            problem.tables.push_back(source.table.get());
            if (anyLeftOut)
                problem.activeRows.push_back(source.marks);
        }
        const TGlobalFitResult result = GlobalFit(problem, run.maxSteps);
        for (std::size_t set = 0; set < sources->size(); ++set) {
            TFamilyFit fit = GlobalFitOfSet(result, set);
            std::optional<TFitState> state;
            if (fit.results)
                state = GlobalStateOfSet(start, fit);
            link.post([handOver, set, fit = std::move(fit), state = std::move(state)]() mutable {
                handOver(static_cast<int>(set), std::move(fit), std::move(state));
            });
        }
        const QString summary = GlobalSummary(
            result, names, shared, independentFailed, independentSS, independentDf);
        link.post([this, summary] { FDataSets->SetSummary(summary); });
    });
}

void TfmFitterControls::DataSetsFitted(const TSessionEnd &end)
{
    FFittingSets = false;
    pbLoad->hide();
    pbLoad->setRange(0, 100);
    pbLoad->setFormat(QStringLiteral("%p%"));
    FDataSetsPage->FitAllButton()->setText(QStringLiteral("Fit all"));
    FStopShortcut->setEnabled(false);
    EnableInputs();
    ShowData(false);
    if (FCloseWhenDone) {
        close();
        return;
    }
    const int fitted = FDataSets->FittedCount();
    int failed = 0;
    for (int set = 0; set < FDataSets->Count(); ++set)
        failed += FDataSets->Set(set).fit && FDataSets->Set(set).fit->Failed() ? 1 : 0;
    QString words = QStringLiteral("%1 of %2 data sets fitted").arg(fitted).arg(FDataSets->Count());
    if (failed > 0)
        words += QStringLiteral(", %1 failed").arg(failed);
    if (fitted < FDataSets->Count() && !end.error)
        words += QStringLiteral(": stopped");
    // The set shown shows its new fit.
    if (const int set = FDataSets->Current(); set >= 0 && !end.error)
        try {
            ShowDataSet(set);
        } catch (const std::exception &error) {
            ShowError(this, error);
        }
    else if (FDataSetsPage->AllSets())
        try {
            RefreshGraph(true);
        } catch (const std::exception &error) {
            ShowError(this, error);
        }
    ShowDataSetsState();
    lbRunStatus->setText(words);
    if (end.error)
        try {
            std::rethrow_exception(end.error);
        } catch (const std::exception &error) {
            ShowError(this, error);
        }
}

void TfmFitterControls::ShowDataSetOverlay()
{
    std::vector<TFitChartData> sets;
    if (FDataSetsPage->AllSets() && FDataSets->Count() > 0) {
        sets.resize(static_cast<std::size_t>(FDataSets->Count()));
        for (int set = 0; set < FDataSets->Count(); ++set) {
            // The set shown is the fit's own; each other keeps its colour whichever is shown.
            if (set == FDataSets->Current())
                continue;
            const TDataSetEntry &entry = FDataSets->Set(set);
            std::vector<double> values;
            if (entry.state && FDataSets->FitFormula() == Fitter().FormulaIndex()
                && entry.state->parameters.size() == Fitter().Parameters().size())
                for (const TParameter &parameter : entry.state->parameters)
                    values.push_back(parameter.value);
            sets[static_cast<std::size_t>(set)] = DataSetChartData(
                Fitter(), *entry.table, entry.state && !values.empty() ? &values : nullptr);
        }
    }
    FGraphPage->ShowDataSets(sets);
}

void TfmFitterControls::btCopyTableClick()
{
    if (FDataSets->Count() == 0) {
        ShowMessage(this, QString::fromLatin1(kNoDataSetsText));
        return;
    }
    QApplication::clipboard()->setText(QString::fromStdString(FDataSets->TableText('\t')));
    if (!FFittingSets)
        FDataSets->Kept();
    lbRunStatus->setText(QStringLiteral("Table of %1 data sets copied").arg(FDataSets->Count()));
}

void TfmFitterControls::btSaveTableClick()
{
    SaveTable();
}

bool TfmFitterControls::SaveTable()
{
    if (FDataSets->Count() == 0) {
        ShowMessage(this, QString::fromLatin1(kNoDataSetsText));
        return false;
    }
    TFileRequest request;
    request.save = true;
    request.filters = OutputFileFilters(QStringLiteral("Tables (*.csv *.tsv)"));
    request.fileName = QStringLiteral("table.csv");
    const QString fileName = AskFileName(this, request);
    if (fileName.isEmpty())
        return false;
    const std::string name = fileName.toStdString();
    // Written whole beside the file and then put in its place: a failure leaves it as it was.
    TSafeFileWriter file(name);
    file.Write(FDataSets->TableText(TableSeparator(name)));
    file.Commit();
    if (!FFittingSets)
        FDataSets->Kept();
    lbRunStatus->setText("Table saved: " + QFileInfo(fileName).fileName());
    return true;
}
