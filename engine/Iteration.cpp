// SPDX-License-Identifier: GPL-3.0-or-later
// One Gauss-Newton step of the weighted least-squares fit, with its report: the pass over the
// points on every core, the sums in point order, the solution and the statistics.
#include "PointWork.h"

#include "FloatChecks.h"
#include "Parallel.h"
#include "StudentT.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The sums of one step over the points, each added in point order.
struct TStepSums
{
    double chi2 = 0; // sum of the squared weighted residuals
    double M[9][10] = {}; // normal matrix, right-hand side in column P
    double sumW = 0; // sum of the weights 1/se^2
    double sumWYc = 0; // weighted sum of the computed values
    double sumWTot = 0; // weighted sum of the squared deviations from the previous mean
};

// The weights' share of the sums: a point counts with 1/se^2.
void AddWeight(TStepSums &sums, const TWeightedY &point, double yc, double meanYc)
{
    const double variance = fp::Mul(point.se, point.se);
    sums.sumW = fp::Add(sums.sumW, fp::Div(1.0, variance));
    sums.sumWYc = fp::Add(sums.sumWYc, fp::Div(yc, variance));
    const double dev = fp::Sub(point.y, meanYc);
    sums.sumWTot = fp::Add(sums.sumWTot, fp::Div(fp::Mul(dev, dev), variance));
}

// The point's share of chi^2 and of the normal equations M = sum g g^T, right-hand side
// sum g (y - yc)/se.
void AddToNormalEquations(TStepSums &sums, const TGradient &g, int P)
{
    sums.chi2 = fp::Add(sums.chi2, fp::Mul(g[P], g[P]));
    for (int i = 0; i < P; ++i)
        for (int j = 0; j <= P; ++j)
            sums.M[i][j] = fp::Add(sums.M[i][j], fp::Mul(g[i], g[j]));
}

// Goodness of the fit as a whole.
struct TFitFigures
{
    double genR2; // generalised r^2
    double rms; // sqrt(chi^2 / max(1, df))
};

// Throws ENlscfException "The value GenR2 is negative", and on a floating-point fault.
TFitFigures FitFigures(const TStepSums &sums, int df)
{
    const double meanTot = fp::Div(sums.sumWTot, sums.sumW);
    const double genR2 = fp::Div(fp::Sub(meanTot, fp::Div(sums.chi2, sums.sumW)), meanTot);
    if (genR2 < 0)
        throw ENlscfException(kGenR2NegativeText);
    return { genR2, fp::Sqrt(fp::Div(sums.chi2, MaxOfTwo(1, df))) };
}

// Gauss-Jordan elimination in place, without pivot search: turns the normal matrix into its
// inverse and the right-hand side (column P) into the correction. A zero pivot is a fault.
void SolveNormalEquations(double M[9][10], int P)
{
    for (int k = 0; k < P; ++k) {
        const double pivot = M[k][k];
        M[k][k] = 1;
        for (int j = 0; j <= P; ++j)
            M[k][j] = fp::Div(M[k][j], pivot);
        for (int i = 0; i < P; ++i) {
            if (i == k)
                continue;
            const double f = M[i][k];
            M[i][k] = 0;
            for (int j = 0; j <= P; ++j)
                M[i][j] = fp::Sub(M[i][j], fp::Mul(f, M[k][j]));
        }
    }
}

// The parameters' standard errors and p-values after the step.
struct TParameterFigures
{
    double SE[9] = {};
    double p[9] = {};
};

// Moves each parameter by `relax` times its correction; its standard error is
// sqrt(Inv[i][i]) * RMS, its p the two-tailed probability of a / SE (0 for SE = 0).
TParameterFigures MoveParameters(
    TParVector &a, const double M[9][10], int P, double relax, double rms, int df)
{
    TParameterFigures figures;
    // With degrees of freedom the probabilities cannot fail, so they are summed together after
    // the moves, each to the same bits as alone; without, the first one fails where it comes.
    double statistics[9];
    int withSE[9];
    int count = 0;
    for (int i = 0; i < P; ++i) {
        a[i] = fp::Add(a[i], fp::Mul(M[i][P], relax));
        figures.SE[i] = fp::Mul(fp::Sqrt(M[i][i]), rms);
        if (figures.SE[i] == 0)
            continue;
        const double t = fp::Div(a[i], figures.SE[i]);
        if (df < 1)
            figures.p[i] = StudentTProbability(df, t);
        else {
            statistics[count] = t;
            withSE[count++] = i;
        }
    }
    double probabilities[9];
    StudentTProbabilities(df, std::span<const double>(statistics, count),
        std::span<double>(probabilities, count));
    for (int k = 0; k < count; ++k)
        figures.p[withSE[k]] = probabilities[k];
    return figures;
}

// The covariance terms Inv[i][j] * RMS^2 (upper triangle; the rest kept from `previous`) and
// the error correlations Inv[i][j] / sqrt(Inv[i][i] Inv[j][j]).
struct TCovarianceFigures
{
    std::array<std::array<double, 9>, 9> covariance;
    double r[9][9] = {};
};

TCovarianceFigures CovarianceTerms(
    const double M[9][10], int P, double rms, const std::array<std::array<double, 9>, 9> &previous)
{
    TCovarianceFigures figures { previous };
    for (int i = 0; i < P; ++i)
        for (int j = i; j < P; ++j) {
            figures.covariance[i][j] = fp::Mul(fp::Mul(M[i][j], rms), rms);
            figures.r[i][j] = fp::Div(M[i][j], fp::Sqrt(fp::Mul(M[i][i], M[j][j])));
        }
    return figures;
}

// What one point's own work leaves for the sums: computed apart from the other points, on
// any thread, and added up afterwards in point order.
struct TPointResult
{
    double yc;
    TWeightedY point;
    TGradient g;
};

// How far a point's own work came before it failed. A step on one thread adds the point's
// weight before its derivatives and its share of the normal equations before its line, so
// those sums are still added, and may fail first, before the point's own error is raised.
enum class TFailure : std::uint8_t { None, BeforeWeight, InDerivatives, InLine };

// Consecutive points worked on by one thread: their results and report lines, and where the
// work stopped when a point failed (the points after it do not matter).
// Each on cache lines of its own: two threads updating neighbouring blocks would otherwise
// fight over the line that holds both.
struct alignas(64) TPointBlock
{
    int first = 0; // index of the first point
    int size = 0; // points in the block
    int done = 0; // points whose work is complete
    TFailure failure = TFailure::None;
    std::exception_ptr error;
    std::vector<TPointResult> results; // `done`, and the failed point's after them
    TStringList lines; // the report lines of the points done
};

// What every point's work reads; none of it changes during the pass.
struct TPointWork
{
    const TArray &data;
    const TFormulaList &formulas;
    const TFitOptions &options;
    const TParVector &a; // the parameters at the start of the step
    const std::array<std::array<double, 9>, 9> &covariance; // of the previous step
    int P;
    int m;
    double q; // share of the points below the curve in least-abs fitting
    double tCrit;
    TParameterSteps steps; // how each parameter moves for its forward difference
};

// The points of one block: variables, model value, weighting, derivatives, the point's line.
// Catches the first failure and keeps it in the block.
void WorkOnPoints(const TPointWork &work, TPointBlock &block)
{
    TParVector a = work.a; // Derivatives moves one parameter at a time
    TLineBuffer line;
    block.done = 0;
    block.failure = TFailure::None;
    block.error = nullptr;
    block.lines.ClearKeepingRoom();
    try {
        block.results.resize(block.size);
    } catch (...) {
        block.failure = TFailure::BeforeWeight; // at the block's first point
        block.error = std::current_exception();
        return;
    }
    for (int k = 0; k < block.size; ++k) {
        TPointResult &result = block.results[k];
        TFailure stage = TFailure::BeforeWeight;
        try {
            const std::span<const double> row = work.data.GetRow(block.first + k);
            const TPointVariables x = ReadVariables(row, work.m, work.options.XTrans);
            result.yc = work.formulas.Calculate(x.transformed, a);
            result.point = WeighPoint(row, work.m, work.options, work.q, result.yc);
            stage = TFailure::InDerivatives;
            result.g = Derivatives(
                work.formulas, x.transformed, a, work.P, result.yc, result.point, work.steps);
            stage = TFailure::InLine;
            AddPointLine(block.lines, line, work.options.TabDelimited,
                std::span<const double>(x.raw.data(), work.m),
                PointLineValues(work.covariance, result.g, work.P, result.point, result.yc,
                    work.tCrit, work.options.YTrans));
        } catch (...) {
            block.failure = stage;
            block.error = std::current_exception();
            return;
        }
        ++block.done;
    }
}

// Adds a block's points to the sums and its lines to the report, in point order; at a failed
// point adds what comes before its failure, then raises its error. A fault of a point, in its
// own work or in its share of the sums, names the point's data row.
void AddBlock(TStepSums &sums, TStringList &report, const TPointBlock &block, int P, double meanYc)
{
    int k = 0;
    try {
        for (; k < block.done; ++k) {
            const TPointResult &result = block.results[k];
            AddWeight(sums, result.point, result.yc, meanYc);
            AddToNormalEquations(sums, result.g, P);
        }
        if (block.failure != TFailure::None) {
            const TPointResult &result = block.results[block.done];
            if (block.failure >= TFailure::InDerivatives)
                AddWeight(sums, result.point, result.yc, meanYc);
            if (block.failure >= TFailure::InLine)
                AddToNormalEquations(sums, result.g, P);
            std::rethrow_exception(block.error);
        }
    } catch (...) {
        RethrowAtDataRow(std::current_exception(), block.first + k + 1);
    }
    report.Append(block.lines);
}

// Points per block at the most: a block's results and lines (about 380 KB) are still in the
// caches when the calling thread adds them up, and a batch report's block stays small.
constexpr int kMaxBlockPoints = 2048;

// The pass over the points: their own work by blocks on every core, the sums and the report
// lines added on the calling thread in point order as the blocks are done. The same sums,
// lines and first error as point after point on one thread, whatever the number of threads.
// With a writer, the report's lines go to it block by block, and `report` keeps only those of
// one block.
TStepSums PointPass(
    const TPointWork &work, int N, double meanYc, TStringList &report, TReportWriter *writer)
{
    const int threads = std::clamp(WorkerThreadCount(), 1, std::max(N, 1));
    const int blockPoints = static_cast<int>(
        std::min<long long>(kMaxBlockPoints, (static_cast<long long>(N) + threads - 1) / threads));
    const int blocks = N == 0 ? 0 : (N + blockPoints - 1) / blockPoints;
    // Two blocks a thread: one worked on, one waiting to be added up.
    std::vector<TPointBlock> slots(std::min(blocks, 2 * threads));
    TStepSums sums;
    RunBlocksInOrder(
        blocks, threads, static_cast<int>(slots.size()),
        [&](int b, int slot) {
            TPointBlock &block = slots[slot];
            block.first = b * blockPoints;
            block.size = std::min(blockPoints, N - block.first);
            WorkOnPoints(work, block);
        },
        [&](int, int slot) {
            AddBlock(sums, report, slots[slot], work.P, meanYc);
            if (writer) {
                writer->Write(report);
                report.ClearKeepingRoom();
            }
        });
    return sums;
}

} // namespace

// One Gauss-Newton step of the weighted least-squares fit, with its report.
//
// For every point the model and its forward-difference derivatives g[i] (divided by the
// point's standard error se) are accumulated into the normal equations M = sum g g^T with the
// right-hand side sum g (y - yc)/se; Gauss-Jordan elimination without pivot search turns M
// into its inverse and the right-hand side into the correction delta. The parameters move by
// FRelaxFactor * delta; their standard errors are sqrt(Inv[i][i]) * RMS, the covariance terms
// Inv[i][j] * RMS^2, where RMS = sqrt(Chi2 / max(1, df)) comes from the residuals at the
// starting values. The point lines use the previous step's covariance terms.
//
// The report, the RMS error and the covariance of this step are built aside and take the
// place of the previous ones only when the step succeeds; only the weighted mean of the
// fitted values is stored as soon as it is known, since a second press relies on it. Memory
// that runs out ends the step as any other failure, with EOutOfMemory.
void TNonlinearLeastSquaresCurveFitter::Iterate()
try {
    const int P = ParameterCount();
    const int m = VariableCount();
    if (P > 9 || m > 8)
        throw ERangeError();
    const int N = FData.Count();
    const int df = N - P;
    // The critical t depends on the degrees of freedom alone, and costs as much as a fifth
    // of a step on a million points: it is computed again only when they change.
    if (df != FCritTDegrees) {
        FCritTOfDegrees = StudentTQuantile(df, 0.05);
        FCritTDegrees = df;
    }
    const double tCrit = FCritTOfDegrees;
    const double q = FOptions.Percentile / 100.0;
    TParVector a = StartingValues();
    const bool tabs = FOptions.TabDelimited;

    // The room of the report the last step replaced, when it was kept.
    TStringList report = std::exchange(FSpareReport, TStringList());
    // The lines a report holds: formula and header, the points, a blank line and two of
    // statistics, a heading and the P parameters, a heading and the covariance terms, the end.
    // A report that goes to a writer holds one block of points at a time.
    const std::size_t points = FReportWriter
        ? std::min<std::size_t>(static_cast<std::size_t>(N), kMaxBlockPoints)
        : static_cast<std::size_t>(N);
    const std::size_t lines = points + 10 + P + P * (P + 1) / 2;
    report.Reserve(lines, lines * (11 * (m + 6)));
    if (FReportWriter)
        FReportWriter->Begin();
    TLineBuffer line;
    AddReportHeader(report, line, FFormulas.Line(FormulaIndex()), m, tabs);

    // A code that names no transformation or weighting would fail at every point alike: it is
    // a fault of the options, not of a data row, and is raised before the points.
    for (const std::uint8_t code : FOptions.XTrans)
        TransformValue(code, 1.0);
    TransformValue(FOptions.YTrans, 1.0);
    SEyOf(FOptions.SEy, 1.0, 1.0, 1.0);

    // The points: their own work on every core, their sums and lines added in point order.
    const TPointWork work { FData, FFormulas, FOptions, a, FCovariance, P, m, q, tCrit,
        ParameterSteps(a, P) };
    TStepSums sums = PointPass(work, N, FMeanYc, report, FReportWriter);

    // The fit as a whole.
    FMeanYc = fp::Div(sums.sumWYc, sums.sumW);
    const TFitFigures fit = FitFigures(sums, df);
    AddFitLines(report, line, tabs, fit.genR2, fit.rms, df);

    // The correction, the parameters and their errors.
    SolveNormalEquations(sums.M, P);
    const TParameterFigures parameters = MoveParameters(a, sums.M, P, FRelaxFactor, fit.rms, df);
    AddHeading(report, kParameterHeading);
    for (int i = 0; i < P; ++i)
        AddParameterLine(report, line, tabs, i, a[i], parameters.SE[i], parameters.p[i]);
    const TCovarianceFigures covariance = CovarianceTerms(sums.M, P, fit.rms, FCovariance);
    AddHeading(report, kCovarianceHeading);
    for (int i = 0; i < P; ++i)
        for (int j = i; j < P; ++j)
            AddCovarianceLine(
                report, line, tabs, i, j, covariance.covariance[i][j], covariance.r[i][j]);
    report.Add("");
    if (FReportWriter) {
        FReportWriter->Write(report);
        report.Clear();
    }

    // The step succeeded: its results take the place of the previous ones.
    auto shared = std::make_shared<TStringList>(std::move(report));
    TParameters table = FParameters;
    for (int i = 0; i < table.Count(); ++i) {
        table.SetValue(i, 0, a[i]);
        table.SetValue(i, 1, parameters.SE[i]);
        table.SetValue(i, 2, parameters.p[i]);
    }
    table.ValuesToLines();
    FParameters = std::move(table);
    FCovariance = covariance.covariance;
    FRMSError = fit.rms;
    FCritT = tCrit;
    std::shared_ptr<const TStringList> replaced = std::exchange(FReport, std::move(shared));
    ++FIterations;
    // A replaced report that no reader holds lends its room to the next step. It was made as
    // a changeable object, and nobody else can reach it any more.
    if (replaced.use_count() == 1) {
        FSpareReport = std::move(*std::const_pointer_cast<TStringList>(replaced));
        FSpareReport.ClearKeepingRoom();
    }
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
} catch (const std::length_error &) {
    throw EOutOfMemory();
}
