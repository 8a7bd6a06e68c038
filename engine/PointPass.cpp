// SPDX-License-Identifier: GPL-3.0-or-later
// The pass over the points of a fit problem on every core: each point's own work by blocks of
// points on the threads, the sums of the normal equations and of the weights added in point
// order on the calling thread, the point lines handed on in that order, and the first fault in
// point order raised at its data row.
#include "PointPass.h"

#include "FloatChecks.h"
#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// The weights' share of the sums: a point counts with 1/se^2. Returns whether the variance
// is finite: it is only ever divided by, and 1/infinity would hide its overflow in the sums.
template<class TArithmetic = fp::TCheckedArithmetic, class TSums>
bool AddWeight(TSums &sums, const TWeightedY &point, double yc, double meanYc)
{
    using A = TArithmetic;
    const double variance = A::Mul(point.se, point.se);
    sums.sumW = A::Add(sums.sumW, A::Div(1.0, variance));
    sums.sumWYc = A::Add(sums.sumWYc, A::Div(yc, variance));
    const double dev = A::Sub(point.y, meanYc);
    sums.sumWTot = A::Add(sums.sumWTot, A::Div(A::Mul(dev, dev), variance));
    return std::isfinite(variance);
}

// The point's share of chi^2 and of the normal equations M = sum g g^T, right-hand side
// sum g (y - yc)/se, over the F free parameters (Count: F when it is known when compiled, so
// that the loops unroll; 0 for any F).
template<class TArithmetic = fp::TCheckedArithmetic, int Count = 0, class TSums>
void AddToNormalEquations(TSums &sums, const double *g, int F)
{
    using A = TArithmetic;
    const int n = Count == 0 ? F : Count;
    sums.chi2 = A::Add(sums.chi2, A::Mul(g[n], g[n]));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= n; ++j)
            sums.M[i][j] = A::Add(sums.M[i][j], A::Mul(g[i], g[j]));
}

// What one point's own work leaves for the sums: computed apart from the other points, on
// any thread, and added up afterwards in point order.
struct TPointResult
{
    bool active;
    double yc;
    TWeightedY point;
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
    const TDataSet *set = nullptr; // the data set of the points
    int first = 0; // the set's row of the first point
    int size = 0; // points in the block
    int done = 0; // points whose work is complete
    TFailure failure = TFailure::None;
    std::exception_ptr error;
    std::vector<TPointResult> results; // `done`, and the failed point's after them
    // Each result's derivatives (TGradient's first free + 1 values), one after the other: as
    // many as the free parameters need, so that a block of few parameters stays in the cache.
    std::vector<double> gradients;
    TStringList lines; // the lines of the points done
};

// The derivatives of the block's k-th point, of F free parameters.
const double *GradientOf(const TPointBlock &block, int k, int F)
{
    return block.gradients.data() + static_cast<std::size_t>(k) * (F + 1);
}

// What every point's work reads; none of it changes during the pass.
struct TPointWork
{
    const TFitProblem &problem;
    TFreeParameters free;
    int m; // variables
    double q; // share of the points below the curve in least-abs fitting
    double tCrit;
    TParameterSteps steps; // how each parameter moves for its forward difference
    const TPointLineSink *lines;
    bool exact; // the model's exact derivatives are asked for and it has them
};

bool UsesExactDerivatives(const TFitProblem &problem)
{
    return UsesExactDerivatives(problem.options, problem.model);
}

// The next point's variables and exact values, worked out with the point before it.
struct TAhead
{
    int k = -1; // its place in the block; -1: none
    TPointVariables x;
    TModel::TExactPoint exact;
    bool ok = false;
};

// The model's value and exact derivatives of point k of the block, worked out together with
// those of the next point where that is active and its variables read, whose go to `ahead`.
// A next point whose variables fail is left to its own turn, which raises that.
bool ExactPointAndNext(const TPointWork &work, const TPointBlock &block, int k,
    const TPointVariables &x, const TParVector &a, TModel::TExactPoint &exact, TAhead &ahead)
{
    const TFitProblem &problem = work.problem;
    const int next = block.first + k + 1;
    if (k + 1 < block.size && IsActive(*block.set, next)) {
        bool read = true;
        try {
            ahead.x = ReadVariables(block.set->table.GetRow(next), work.m, problem.options.XTrans);
        } catch (...) {
            read = false;
        }
        if (read) {
            bool ok[2];
            problem.model.TryExactPoints(
                x.transformed, ahead.x.transformed, a, exact, ahead.exact, ok);
            ahead.k = k + 1;
            ahead.ok = ok[1];
            return ok[0];
        }
    }
    return problem.model.TryExactPoint(x.transformed, a, exact);
}

// The points of one block: variables, model value, weighting, derivatives, the point's line.
// Catches the first failure and keeps it in the block.
void WorkOnPoints(const TPointWork &work, TPointBlock &block)
{
    const TFitProblem &problem = work.problem;
    TParVector a = problem.values; // Derivatives moves one parameter at a time
    block.done = 0;
    block.failure = TFailure::None;
    block.error = nullptr;
    block.lines.ClearKeepingRoom();
    try {
        block.results.resize(block.size);
        block.gradients.resize(static_cast<std::size_t>(block.size) * (work.free.count + 1));
    } catch (...) {
        block.failure = TFailure::BeforeWeight; // at the block's first point
        block.error = std::current_exception();
        return;
    }
    // With exact derivatives the model works on a point and the next one together, and the
    // next one's variables and model values wait here for its turn.
    TAhead ahead;
    // A point's own variables and exact values, or the ones worked out ahead for it; made
    // once for the block, not cleared for every point.
    TPointVariables own;
    TModel::TExactPoint ownExact;
    for (int k = 0; k < block.size; ++k) {
        TPointResult &result = block.results[k];
        result.active = IsActive(*block.set, block.first + k);
        if (!result.active) {
            // A row left out has its line, in place, and nothing else.
            if (work.lines)
                try {
                    const std::span<const double> row = block.set->table.GetRow(block.first + k);
                    work.lines->AddLine(block.lines, row.first(static_cast<std::size_t>(work.m)),
                        ExcludedLineValues(problem.model, row, work.m, problem.options, a));
                } catch (...) {
                    block.failure = TFailure::BeforeWeight;
                    block.error = std::current_exception();
                    return;
                }
            ++block.done;
            continue;
        }
        TFailure stage = TFailure::BeforeWeight;
        try {
            const std::span<const double> row = block.set->table.GetRow(block.first + k);
            const bool early = ahead.k == k;
            if (!early)
                own = ReadVariables(row, work.m, problem.options.XTrans);
            const TPointVariables &x = early ? ahead.x : own;
            // Exact derivatives come with the value from one pass of the model; where that
            // fails, the value and the derivatives are asked for apart, so that the failure
            // comes where it comes without them.
            bool together = false;
            if (early)
                together = ahead.ok;
            else if (work.exact)
                together = ExactPointAndNext(work, block, k, x, a, ownExact, ahead);
            const TModel::TExactPoint &exact = early ? ahead.exact : ownExact;
            result.yc = together ? exact.yc : problem.model.Calculate(x.transformed, a);
            result.point = WeighPoint(row, work.m, problem.options, work.q, result.yc);
            stage = TFailure::InDerivatives;
            const TGradient g = together
                ? ExactGradient(exact, work.free, result.point)
                : Derivatives(problem.model, work.exact, x.transformed, a,
                    work.free, result.yc, result.point, work.steps);
            std::copy_n(g.begin(), work.free.count + 1,
                block.gradients.begin() + static_cast<std::ptrdiff_t>(k) * (work.free.count + 1));
            stage = TFailure::InLine;
            if (work.lines)
                work.lines->AddLine(block.lines, std::span<const double>(x.raw.data(), work.m),
                    PointLineValues(problem.covariance, g, work.free, result.point,
                        result.yc, work.tCrit, problem.options.YTrans));
        } catch (...) {
            block.failure = stage;
            block.error = std::current_exception();
            return;
        }
        ++block.done;
    }
}

// Adds a block's points to the sums, in point order; at a failed point adds what comes before
// its failure, then raises its error. A fault of a point, in its own work or in its share of
// the sums, names the point's data row.
//
// A block that did not fail is added first without a check at each operation. An infinity or
// NaN stays one through the sums and products that follow it, so the sums end finite exactly
// where every result on the way was (the variances, which are only divided by, are looked at
// on their own): those sums are the checked ones to the bit. Sums that are not are dropped and
// the block is added again with every operation checked, which raises the fault at its point.
template<int Count, class TSums>
bool AddPlainly(TSums &quick, const TPointBlock &block, int F, double meanYc)
{
    bool finite = true;
    for (int k = 0; k < block.done; ++k) {
        const TPointResult &result = block.results[k];
        if (!result.active)
            continue;
        finite &= AddWeight<fp::TPlainArithmetic>(quick, result.point, result.yc, meanYc);
        AddToNormalEquations<fp::TPlainArithmetic, Count>(quick, GradientOf(block, k, F), F);
    }
    return finite;
}

// Notes whether the y of the block's complete active points (in the scale of the fit) differ
// from the first active point's, until one does.
void NoteSpread(TPointSums &sums, const TPointBlock &block)
{
    for (int k = 0; k < block.done && !sums.yVaries; ++k) {
        const TPointResult &result = block.results[k];
        if (!result.active)
            continue;
        if (!sums.hasY) {
            sums.hasY = true;
            sums.firstY = result.point.y;
        } else if (result.point.y != sums.firstY)
            sums.yVaries = true;
    }
}

// The figures of the sums a block adds to, for Count free parameters: the normal matrix in
// room of its own size, so that a block of a few parameters copies a few numbers in and out
// rather than the whole matrix of kMaxParameters.
template<int Count>
struct TBlockSums
{
    double chi2;
    double M[Count][Count + 1];
    double sumW;
    double sumWYc;
    double sumWTot;
};

// Whether every figure of the sums is finite.
template<class TSums>
bool AllFinite(const TSums &sums, int F)
{
    bool finite = std::isfinite(sums.chi2) && std::isfinite(sums.sumW)
        && std::isfinite(sums.sumWYc) && std::isfinite(sums.sumWTot);
    for (int i = 0; i < F; ++i)
        for (int j = 0; j <= F; ++j)
            finite &= std::isfinite(sums.M[i][j]);
    return finite;
}

// The sums and the first Count rows of the normal matrix (with its right-hand side) of `from`
// into `to`, between the sums of a block and the whole.
template<int Count, class To, class From>
void CopySums(To &to, const From &from)
{
    to.chi2 = from.chi2;
    to.sumW = from.sumW;
    to.sumWYc = from.sumWYc;
    to.sumWTot = from.sumWTot;
    for (int i = 0; i < Count; ++i)
        for (int j = 0; j <= Count; ++j)
            to.M[i][j] = from.M[i][j];
}

// The block added without checks to a copy of the sums of Count free parameters, which
// replaces them where everything stayed finite (AddBlock). Returns whether it did.
template<int Count>
bool AddBlockPlainly(TPointSums &sums, const TPointBlock &block, double meanYc)
{
    TBlockSums<Count> quick;
    CopySums<Count>(quick, sums);
    const bool finite = AddPlainly<Count>(quick, block, Count, meanYc) && AllFinite(quick, Count);
    if (!finite)
        return false;
    CopySums<Count>(sums, quick);
    return true;
}

void AddBlock(TPointSums &sums, const TPointBlock &block, int F, double meanYc)
{
    NoteSpread(sums, block);
    if (block.failure == TFailure::None) {
        bool added = false;
        switch (F) {
        case 1:
            added = AddBlockPlainly<1>(sums, block, meanYc);
            break;
        case 2:
            added = AddBlockPlainly<2>(sums, block, meanYc);
            break;
        case 3:
            added = AddBlockPlainly<3>(sums, block, meanYc);
            break;
        case 4:
            added = AddBlockPlainly<4>(sums, block, meanYc);
            break;
        default: {
            TPointSums quick = sums;
            if (AddPlainly<0>(quick, block, F, meanYc) && AllFinite(quick, F)) {
                sums = quick;
                added = true;
            }
            break;
        }
        }
        if (added)
            return;
    }
    int k = 0;
    try {
        for (; k < block.done; ++k) {
            const TPointResult &result = block.results[k];
            if (!result.active)
                continue;
            AddWeight(sums, result.point, result.yc, meanYc);
            AddToNormalEquations(sums, GradientOf(block, k, F), F);
        }
        if (block.failure != TFailure::None) {
            const TPointResult &result = block.results[block.done];
            if (block.failure >= TFailure::InDerivatives)
                AddWeight(sums, result.point, result.yc, meanYc);
            if (block.failure >= TFailure::InLine)
                AddToNormalEquations(sums, GradientOf(block, block.done, F), F);
            std::rethrow_exception(block.error);
        }
    } catch (...) {
        RethrowAtDataRow(std::current_exception(), block.first + k + 1);
    }
}

// The pass over the points of one data set: their own work by blocks on every thread, added to
// `sums` and the lines handed on by the calling thread in point order as the blocks are done.
// The same sums, lines and first error as point after point on one thread, whatever the number
// of threads.
void PassInBlocks(const TPointWork &work, const TDataSet &set, double meanYc,
    TPointLineSink *lines, TPointSums &sums)
{
    const int N = set.table.Count();
    const int threads = std::clamp(work.problem.threads, 1, std::max(N, 1));
    const int blockPoints = static_cast<int>(
        std::min<long long>(kMaxBlockPoints, (static_cast<long long>(N) + threads - 1) / threads));
    const int blocks = N == 0 ? 0 : (N + blockPoints - 1) / blockPoints;
    // Two blocks a thread: one worked on, one waiting to be added up.
    std::vector<TPointBlock> slots(std::min(blocks, 2 * threads));
    RunBlocksInOrder(
        blocks, threads, static_cast<int>(slots.size()),
        [&](int b, int slot) {
            TPointBlock &block = slots[slot];
            block.set = &set;
            block.first = b * blockPoints;
            block.size = std::min(blockPoints, N - block.first);
            WorkOnPoints(work, block);
        },
        [&](int, int slot) {
            AddBlock(sums, slots[slot], work.free.count, meanYc);
            if (lines)
                lines->Take(slots[slot].lines);
        });
}

// The pass over the points of every data set, set after set, into one sum.
TPointSums PassOverSets(const TPointWork &work, double meanYc, TPointLineSink *lines)
{
    TPointSums sums;
    for (const TDataSet &set : work.problem.sets)
        PassInBlocks(work, set, meanYc, lines, sums);
    return sums;
}

// The same into `sums`, cleared first as far as the free parameters reach.
void PassOverSets(const TPointWork &work, double meanYc, TPointSums &sums)
{
    const int F = work.free.count;
    sums.chi2 = 0;
    for (int i = 0; i < F; ++i)
        std::fill_n(sums.M[i], F + 1, 0.0);
    sums.sumW = 0;
    sums.sumWYc = 0;
    sums.sumWTot = 0;
    sums.yVaries = false;
    sums.hasY = false;
    sums.firstY = 0;
    for (const TDataSet &set : work.problem.sets)
        PassInBlocks(work, set, meanYc, nullptr, sums);
}

// What every point's work of a pass over `problem` reads, `free` the parameters it moves.
TPointWork WorkOf(const TFitProblem &problem, const TFreeParameters &free, double tCrit,
    const TPointLineSink *lines)
{
    return TPointWork { problem, free, problem.model.VariableCount(),
        problem.options.Percentile / 100.0, tCrit,
        ParameterSteps(problem.values, problem.model.ParameterCount()), lines,
        UsesExactDerivatives(problem) };
}

} // namespace

TPointSums PointPass(const TFitProblem &problem, const TFreeParameters &free, double tCrit,
    double meanYc, TPointLineSink *lines)
try {
    return PassOverSets(WorkOf(problem, free, tCrit, lines), meanYc, lines);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
} catch (const std::length_error &) {
    throw EOutOfMemory();
}

TPointSums SumPoints(const TFitProblem &problem, const TFreeParameters &free, double meanYc)
{
    TPointSums sums;
    SumPoints(problem, free, meanYc, sums);
    return sums;
}

void SumPoints(
    const TFitProblem &problem, const TFreeParameters &free, double meanYc, TPointSums &sums)
try {
    const int P = problem.model.ParameterCount();
    const int m = problem.model.VariableCount();
    if (P > kMaxParameters || m > kMaxVariables)
        throw ERangeError();
    ActiveRowCount(problem); // marks that do not match the rows
    CheckOptionCodes(problem.options);
    PassOverSets(WorkOf(problem, free, 0, nullptr), meanYc, sums);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
} catch (const std::length_error &) {
    throw EOutOfMemory();
}
