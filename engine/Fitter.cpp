// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fitter.h"

#include "FloatChecks.h"
#include "ParameterLimits.h"
#include "SafeFile.h"
#include "SystemCalls.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

// One step of `problem` and its report: the head, the point lines as the step gives them (to
// `writer` where there is one, the report then left empty), the statistics and parameters.
TStepResult WriteStep(
    const TFitProblem &problem, TStepMemory &memory, TStringList &report, TReportWriter *writer)
{
    const TReportLayout &layout = ReportLayoutOf(problem.options.ReportForm);
    if (writer)
        writer->Begin();
    if (writer && !writer->TakesLines()) {
        // Nobody reads the lines: the step alone, and the one fault of its summary.
        TReportPointLines pointLines(report, layout, writer);
        const TStepResult result = Step(problem, memory, &pointLines);
        CheckStepSummary(result);
        return result;
    }
    AddReportHeader(report, problem.model.Text(), problem.model.VariableCount(), layout);
    TReportPointLines pointLines(report, layout, writer);
    const TStepResult result = Step(problem, memory, &pointLines);
    AddStepSummary(report, result, layout, ReportedParameterNames(problem.model));
    if (writer) {
        writer->Write(report);
        report.Clear();
    }
    return result;
}

} // namespace

TNonlinearLeastSquaresCurveFitter::TNonlinearLeastSquaresCurveFitter()
    : FData(0)
    , FThreads(static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u)))
{ }

void TNonlinearLeastSquaresCurveFitter::SetThreadCount(int threads)
{
    FThreads = std::max(threads, 1);
}

TNonlinearLeastSquaresCurveFitter::~TNonlinearLeastSquaresCurveFitter() = default;

namespace {

// The sentence that refuses a table of `given` parameters for a formula of `expected`.
std::string ParameterCountText(std::size_t given, int expected)
{
    return "The parameter table has " + std::to_string(given) + " parameters; the formula has "
        + std::to_string(expected) + ".";
}

} // namespace

int TNonlinearLeastSquaresCurveFitter::TableSize() const
{
    return FFormulas.FormulaSelected() ? ParameterCount() : 0;
}

void TNonlinearLeastSquaresCurveFitter::SetParameters(TParameterTable table)
{
    if (table.size() != static_cast<std::size_t>(TableSize()))
        throw ENlscfException(ParameterCountText(table.size(), TableSize()));
    const std::string fault = LimitsFault(table, ParameterNames());
    if (!fault.empty())
        throw ENlscfException(fault);
    FParameters = std::move(table);
}

void TNonlinearLeastSquaresCurveFitter::SetValues(std::span<const double> values)
try {
    if (values.size() != static_cast<std::size_t>(TableSize()))
        throw ENlscfException(ParameterCountText(values.size(), TableSize()));
    TParameterTable table = FParameters;
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i].value = values[i];
        table[i].error = 0;
        table[i].p = 0;
    }
    FParameters = std::move(table);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

void TNonlinearLeastSquaresCurveFitter::SetHeld(const std::array<bool, kMaxParameters> &held)
{
    for (int i = TableSize(); i < kMaxParameters; ++i)
        if (held[static_cast<std::size_t>(i)])
            throw ENlscfException("Parameter " + std::to_string(i + 1)
                + " is marked held; the formula has " + std::to_string(TableSize()) + ".");
    SetHeldMarks(FParameters, held);
}

void TNonlinearLeastSquaresCurveFitter::SetActiveRows(TRowMarks marks)
{
    if (!marks.empty() && marks.size() != static_cast<std::size_t>(FData.Count()))
        throw ENlscfException("There are " + std::to_string(marks.size()) + " row marks for the "
            + std::to_string(FData.Count()) + " rows of the data.");
    FActiveRows = std::move(marks);
}

TStringList TNonlinearLeastSquaresCurveFitter::ParameterLines() const
{
    // A typed formula's own names head the file, as they label the report's parameter lines.
    const bool named = FFormulas.FormulaSelected() && !ReportedParameterNames(Model()).empty();
    return ParameterFileLines(FParameters, ParameterNames(), named);
}

void TNonlinearLeastSquaresCurveFitter::SaveParameters(const std::string &fileName)
{
    SaveLinesToFile(ParameterLines(), fileName);
}

void TNonlinearLeastSquaresCurveFitter::LoadParameters(const std::string &fileName)
try {
    const TParameterFile file = ReadParameterFileWithLimits(fileName, ParameterCount());
    if (file.values.size() != static_cast<std::size_t>(TableSize()))
        throw ENlscfException(ParameterCountText(file.values.size(), TableSize()));
    // A file without limits keeps the table's; a file with them gives them.
    TParameterTable table = FParameters;
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i].value = file.values[i];
        table[i].error = 0;
        table[i].p = 0;
        if (!file.lower.empty()) {
            table[i].lower = file.lower[i];
            table[i].upper = file.upper[i];
        }
    }
    const std::string fault = LimitsFault(table, ParameterNames());
    if (!fault.empty())
        throw ENlscfException(fault);
    FParameters = std::move(table);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

void TNonlinearLeastSquaresCurveFitter::SetOptions(const TFitOptions &options, double relaxFactor)
{
    FRelaxFactor = relaxFactor;
    FOptions = options;
    FReport = std::make_shared<TStringList>();
    FReportSource.reset();
    FSpareReport = TStringList();
    FStepMemory.meanYc = 0;
    FCovariance = {};
    FCritT = 0;
    FIterations = 0;
    FLastStep.reset();
}

std::vector<std::string> TNonlinearLeastSquaresCurveFitter::ParameterNames() const
{
    std::vector<std::string> names;
    if (!FFormulas.FormulaSelected())
        return names;
    const TModel &model = FFormulas.Model();
    for (int i = 0; i < model.ParameterCount(); ++i)
        names.push_back(model.ParameterName(i));
    return names;
}

void TNonlinearLeastSquaresCurveFitter::SelectFormula(int index)
try {
    FFormulas.SetFormulaIndex(index);
    FParameters = ZeroParameters(ParameterCount());
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

int TNonlinearLeastSquaresCurveFitter::AddFormula(std::shared_ptr<const TModel> model)
try {
    FFormulas.AddModel(std::move(model));
    return FFormulas.Count() - 1;
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

TParVector TNonlinearLeastSquaresCurveFitter::Values() const
{
    return ParameterValues(FParameters);
}

double TNonlinearLeastSquaresCurveFitter::Evaluate(double x) const
{
    TXVector variables {};
    variables[0] = x;
    return FFormulas.Calculate(variables, Values());
}

TNonlinearLeastSquaresCurveFitter::TColumnsNeeded
TNonlinearLeastSquaresCurveFitter::ColumnsNeeded() const
{
    const int m = FFormulas.VariableCount();
    switch (FOptions.SEy) {
    case TStandardError::Data:
        return { m + 2, false };
    case TStandardError::Replicates:
        return { m + 1, true };
    default:
        return { m + 1, false };
    }
}

bool TNonlinearLeastSquaresCurveFitter::IsSuitable() const
{
    const TColumnsNeeded needed = ColumnsNeeded();
    const int c = FData.ColumnCount();
    return needed.orMore ? c >= needed.columns : c == needed.columns;
}

TFitProblem TNonlinearLeastSquaresCurveFitter::Problem() const
{
    return TFitProblem { .sets = { TDataSet { FData, FActiveRows } },
        .model = FFormulas.Model(),
        .values = Values(),
        .held = Held(),
        .lower = LowerLimits(FParameters),
        .upper = UpperLimits(FParameters),
        .options = FOptions,
        .relaxFactor = FRelaxFactor,
        .threads = FThreads,
        .covariance = FCovariance };
}

void TNonlinearLeastSquaresCurveFitter::TakeRunValues(
    const TParVector &values, int steps, double meanYc, const TCovariance &covariance)
{
    FCovariance = covariance;
    for (std::size_t i = 0; i < FParameters.size(); ++i)
        FParameters[i].value = values[i];
    FIterations += steps;
    FStepMemory.meanYc = meanYc;
}

TStringList TNonlinearLeastSquaresCurveFitter::NewReport()
{
    TStringList report = std::exchange(FSpareReport, TStringList());
    ReserveReport(report, FReportWriter != nullptr);
    return report;
}

void TNonlinearLeastSquaresCurveFitter::ReserveReport(TStringList &report, bool toWriter) const
{
    // The lines a report holds: formula and header, the points, a blank line and two of
    // statistics, a heading and the P parameters, a heading and the covariance terms, the end.
    // A report that goes to a writer holds one block of points at a time.
    const std::size_t N = static_cast<std::size_t>(FData.Count());
    const std::size_t points = toWriter ? std::min<std::size_t>(N, kMaxBlockPoints) : N;
    const std::size_t P = static_cast<std::size_t>(ParameterCount());
    const std::size_t m = static_cast<std::size_t>(VariableCount());
    const std::size_t lines = points + 10 + P + P * (P + 1) / 2;
    report.Reserve(lines, lines * (11 * (m + 6)));
}

void TNonlinearLeastSquaresCurveFitter::Commit(
    const TStepResult &result, TStringList report, std::shared_ptr<const TReportSource> source)
{
    auto shared = std::make_shared<TStringList>(std::move(report));
    TParameterTable table = FParameters;
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i].value = result.values[i];
        table[i].error = result.se[i];
        table[i].p = result.p[i];
    }
    FParameters = std::move(table);
    FCovariance = result.covariance;
    FRMSError = result.rms;
    FCritT = result.tCrit;
    FLastStep = result;
    FReportSource = std::move(source);
    std::shared_ptr<const TStringList> replaced = std::exchange(FReport, std::move(shared));
    ++FIterations;
    if (replaced.use_count() != 1)
        return; // a reader still holds it
    // In a run, a replaced report lends its room to the next step. It was made as a changeable
    // object, and nobody else can reach it any more.
    if (FStepRuns > 0) {
        FSpareReport = std::move(*std::const_pointer_cast<TStringList>(replaced));
        FSpareReport.ClearKeepingRoom();
        return;
    }
    // The C library keeps the blocks of a large report for reuse; a step alone gives them back.
    const bool large = replaced->Count() > kMaxBlockPoints;
    replaced.reset();
    if (large)
        ReleaseRoom();
}

void TNonlinearLeastSquaresCurveFitter::ReleaseRoom()
{
    FSpareReport = TStringList();
    SystemCalls::ReturnFreedMemory();
}

TNonlinearLeastSquaresCurveFitter::TStepRun::TStepRun(TNonlinearLeastSquaresCurveFitter &fitter)
    : FFitter(fitter)
{
    ++FFitter.FStepRuns;
}

TNonlinearLeastSquaresCurveFitter::TStepRun::~TStepRun()
{
    if (--FFitter.FStepRuns == 0)
        FFitter.ReleaseRoom();
}

std::string TNonlinearLeastSquaresCurveFitter::MoveStartIntoLimits()
{
    if (IsWithinLimits(FParameters))
        return {};
    TParameterTable table = FParameters;
    std::string notice = MoveIntoLimits(table, ParameterNames());
    FParameters = std::move(table);
    return notice;
}

TFitState TNonlinearLeastSquaresCurveFitter::State() const
{
    return TFitState { FParameters, FReport, FReportSource, FCovariance, FRMSError, FCritT,
        FIterations, FStepMemory, FLastStep };
}

void TNonlinearLeastSquaresCurveFitter::Restore(const TFitState &state)
{
    if (state.parameters.size() != FParameters.size())
        throw ERangeError();
    // Everything that can fail comes first: the report made again, the table copied.
    std::shared_ptr<const TStringList> report = state.report;
    if (!report)
        report = state.reportSource ? MakeReport(*state.reportSource)
                                    : std::make_shared<const TStringList>();
    TParameterTable parameters = state.parameters;
    FParameters = std::move(parameters);
    FReport = std::move(report);
    FReportSource = state.reportSource;
    FSpareReport = TStringList();
    FCovariance = state.covariance;
    FRMSError = state.rms;
    FCritT = state.critT;
    FIterations = state.iterations;
    FStepMemory = state.memory;
    FLastStep = state.lastStep;
}

TFitProblem TNonlinearLeastSquaresCurveFitter::ProblemOf(const TReportSource &source) const
{
    return TFitProblem { .sets = { TDataSet { FData, source.activeRows } },
        .model = FFormulas.Model(),
        .values = ParameterValues(source.parameters),
        .held = HeldMarks(source.parameters),
        .lower = LowerLimits(source.parameters),
        .upper = UpperLimits(source.parameters),
        .options = source.options,
        .relaxFactor = source.relaxFactor,
        .threads = FThreads,
        .covariance = source.covariance };
}

std::shared_ptr<const TStringList> TNonlinearLeastSquaresCurveFitter::MakeReport(
    const TReportSource &source) const
try {
    auto report = std::make_shared<TStringList>();
    ReserveReport(*report, false);
    TStepMemory memory = source.memory;
    WriteStep(ProblemOf(source), memory, *report, nullptr);
    return report;
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
} catch (const std::length_error &) {
    throw EOutOfMemory();
}

void TNonlinearLeastSquaresCurveFitter::ReplaceData(TArray table)
{
    TRowMarks marks = FActiveRows.ForRows(table.Count());
    std::swap(FData, table);
    FActiveRows = std::move(marks);
    table = TArray(0);
    SystemCalls::ReturnFreedMemory();
}

// One step from the current state: the report's head, the step with the point lines going
// into the report (or to the writer), the statistics and parameters after them; the fitter
// takes the results only when all of it has succeeded. Memory that runs out ends the step as
// any other failure, with EOutOfMemory.
void TNonlinearLeastSquaresCurveFitter::Iterate()
try {
    // What the step starts from is kept with its report, so that the report can be made again
    // once its lines are let go. A start outside its limits starts on the nearest one.
    TParameterTable start = FParameters;
    std::string notice
        = IsWithinLimits(start) ? std::string() : MoveIntoLimits(start, ParameterNames());
    auto source
        = std::make_shared<const TReportSource>(TReportSource { .parameters = std::move(start),
            .activeRows = FActiveRows,
            .options = FOptions,
            .relaxFactor = FRelaxFactor,
            .covariance = FCovariance,
            .memory = FStepMemory });
    TStringList report = NewReport();
    const TStepResult result = WriteStep(ProblemOf(*source), FStepMemory, report, FReportWriter);
    Commit(result, std::move(report), std::move(source));
    if (std::find(result.stopped.begin(), result.stopped.end(), true) != result.stopped.end()) {
        if (!notice.empty())
            notice += ' ';
        notice += StoppedAtLimitsText(FParameters, result.stopped, ParameterNames());
    }
    FLimitNotice = std::move(notice);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
} catch (const std::length_error &) {
    throw EOutOfMemory();
}
