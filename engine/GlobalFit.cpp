// SPDX-License-Identifier: GPL-3.0-or-later
#include "GlobalFit.h"

#include "Errors.h"
#include "FitStatistics.h"
#include "ParameterLimits.h"
#include "ParameterTable.h"
#include "Parallel.h"
#include "PointPass.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

using TLong = long double;

// The damping starts at this share of the scaled diagonal, falls tenfold after a step taken
// and grows tenfold after one refused...
constexpr TLong kFirstDamping = 1e-3L;
// ...and a damping beyond this finds no step that lowers the sum: the values are the solution.
constexpr TLong kMaxDamping = 1e20L;
// The sets a thread takes at a time in a pass.
constexpr int kPassBlockSets = 16;

// Factorises the symmetric positive definite n x n matrix `a` (row-major) in place into its
// lower Cholesky factor. False where it is not positive definite in this arithmetic.
bool Factorise(TLong *a, int n)
{
    for (int j = 0; j < n; ++j) {
        TLong d = a[j * n + j];
        for (int k = 0; k < j; ++k)
            d -= a[j * n + k] * a[j * n + k];
        if (!(d > 0) || !std::isfinite(d))
            return false;
        a[j * n + j] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            TLong s = a[i * n + j];
            for (int k = 0; k < j; ++k)
                s -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = s / a[j * n + j];
        }
    }
    return true;
}

// Solves L L^T x = b in place, L a factor of Factorise; b has `stride` between its elements.
void SolveFactorised(const TLong *L, int n, TLong *b, int stride = 1)
{
    for (int i = 0; i < n; ++i) {
        TLong s = b[i * stride];
        for (int k = 0; k < i; ++k)
            s -= L[i * n + k] * b[k * stride];
        b[i * stride] = s / L[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        TLong s = b[i * stride];
        for (int k = i + 1; k < n; ++k)
            s -= L[k * n + i] * b[k * stride];
        b[i * stride] = s / L[i * n + i];
    }
}

// Where each free parameter goes: among a set's own (`own`) or the shared (`shared`), as
// positions in the set's normal matrix.
struct TSplit
{
    TFreeParameters free;
    int ownCount = 0;
    int sharedCount = 0;
    std::array<int, kMaxParameters> own {};
    std::array<int, kMaxParameters> shared {};
};

// The normal matrix of one set by its free parameters, F x (F + 1) with the right-hand side in
// its last column, read as M[i][j].
struct TSetMatrix
{
    const double *first;
    int columns;
    const double *operator[](int i) const { return first + static_cast<std::ptrdiff_t>(i) * columns; }
};

// The sums of every set that a global fit keeps between its passes: each set's sum of squares
// and its normal matrix by the free parameters alone, one block after another, rather than a
// whole TPointSums (whose matrix has room for every parameter the program allows) per set.
class TSetSums
{
public:
    // Room for `sets` sets of `F` free parameters.
    void Reset(int sets, int F)
    {
        FColumns = F + 1;
        FStride = 1 + static_cast<std::size_t>(F) * static_cast<std::size_t>(FColumns);
        FValues.assign(static_cast<std::size_t>(sets) * FStride, 0);
    }
    // Keeps the sums of set `set`.
    void Take(int set, const TPointSums &sums)
    {
        double *at = FValues.data() + static_cast<std::size_t>(set) * FStride;
        *at++ = sums.chi2;
        for (int i = 0; i + 1 < FColumns; ++i)
            for (int j = 0; j < FColumns; ++j)
                *at++ = sums.M[i][j];
    }
    double Chi2(int set) const { return FValues[static_cast<std::size_t>(set) * FStride]; }
    TSetMatrix M(int set) const
    {
        return TSetMatrix { FValues.data() + static_cast<std::size_t>(set) * FStride + 1, FColumns };
    }
    void swap(TSetSums &other) noexcept
    {
        FValues.swap(other.FValues);
        std::swap(FColumns, other.FColumns);
        std::swap(FStride, other.FStride);
    }

private:
    std::vector<double> FValues;
    int FColumns = 1;
    std::size_t FStride = 1;
};

// What one set adds to a step through the shared block, at a damping: X = A^-1 B and
// y = A^-1 g_own of its own block A, its coupling B and its own right-hand side, and its share
// C - B^T X of the shared block, g_shared - B^T y of the shared right-hand side. Held in one
// block of `Size` numbers: the Cholesky factor of A (own x own), X (own x shared), y (own), the
// share of the shared block (shared x shared) and of its right-hand side (shared).
struct TSetSolve
{
    static std::size_t Size(int no, int ns)
    {
        return static_cast<std::size_t>(no * no + no * ns + no + ns * ns + ns);
    }
    std::vector<TLong> numbers;
    bool solved = false;
    TLong *Factor() { return numbers.data(); }
    const TLong *Factor() const { return numbers.data(); }
};

// The places of the parts of a TSetSolve's numbers.
struct TSolveLayout
{
    std::size_t x, y, schur, rhs;
    TSolveLayout(int no, int ns)
        : x(static_cast<std::size_t>(no * no))
        , y(x + static_cast<std::size_t>(no * ns))
        , schur(y + static_cast<std::size_t>(no))
        , rhs(schur + static_cast<std::size_t>(ns * ns))
    { }
};

class TGlobalRun
{
public:
    TGlobalRun(const TGlobalProblem &problem, const TSplit &split)
        : FProblem(problem)
        , FSplit(split)
        , FSets(static_cast<int>(problem.tables.size()))
        , FSolves(static_cast<std::size_t>(FSets))
    { }

    // The sums of every set at `values`, added up in set order into `chi2`. Returns the first
    // error in set order, or null. With a finite `bound` the pass ends at the first error, or
    // as soon as the sum of the sets so far is no longer below the bound: the sets after them
    // can only add to it, so the whole sum would not be below it either; `chi2` is then the
    // sum so far. A pass to the end gives the same sums and errors as one without a bound.
    std::exception_ptr Pass(const std::vector<TParVector> &values, TSetSums &sums, double &chi2,
        double bound = std::numeric_limits<double>::infinity()) const
    {
        // Thrown by the hand-over of the sets once the pass can end.
        struct TPassEnds
        { };
        std::vector<std::exception_ptr> errors(static_cast<std::size_t>(FSets));
        sums.Reset(FSets, FSplit.free.count);
        const int blocks = (FSets + kPassBlockSets - 1) / kPassBlockSets;
        const int threads = std::max(1, FProblem.threads);
        const bool bounded = std::isfinite(bound);
        chi2 = 0;
        std::exception_ptr first;
        try {
            RunBlocksInOrder(
                blocks, threads, 2 * threads,
                [&](int block, int) {
                    const int end = std::min(FSets, (block + 1) * kPassBlockSets);
                    for (int set = block * kPassBlockSets; set < end; ++set) {
                        const std::size_t s = static_cast<std::size_t>(set);
                        try {
                            const TFitProblem one { .sets = { TDataSet {
                                                        *FProblem.tables[s], ActiveRows(s) } },
                                .model = FProblem.model,
                                .values = values[s],
                                .held = FProblem.held,
                                .options = FProblem.options,
                                .relaxFactor = 1,
                                .threads = 1 };
                            sums.Take(set, SumPoints(one, FSplit.free, 0));
                        } catch (...) {
                            errors[s] = std::current_exception();
                        }
                    }
                },
                [&](int block, int) {
                    const int end = std::min(FSets, (block + 1) * kPassBlockSets);
                    for (int set = block * kPassBlockSets; set < end; ++set) {
                        if (errors[static_cast<std::size_t>(set)]) {
                            first = errors[static_cast<std::size_t>(set)];
                            throw TPassEnds {};
                        }
                        chi2 += sums.Chi2(set);
                        if (bounded && !(chi2 < bound))
                            throw TPassEnds {};
                    }
                });
        } catch (const TPassEnds &) {
        }
        return first;
    }

    // The step of the damping `lambda` from the sums: each set's own correction in `own` (the
    // sets' own parameters one set after another), the shared one in `shared`. The shared
    // block's factor stays in FShared for the covariance. False where a damped block is not
    // positive definite.
    bool Solve(const TSetSums &sums, TLong lambda, std::vector<TLong> &own,
        std::array<TLong, kMaxParameters> &shared)
    {
        const int F = FSplit.free.count;
        const int no = FSplit.ownCount;
        const int ns = FSplit.sharedCount;
        const TSolveLayout at(no, ns);
        RunBlocks(FSets, FProblem.threads, [&](int set) {
            const std::size_t s = static_cast<std::size_t>(set);
            const TSetMatrix M = sums.M(set);
            TSetSolve &solve = FSolves[s];
            solve.numbers.assign(TSetSolve::Size(no, ns), 0);
            TLong *const factor = solve.Factor();
            TLong *const x = factor + at.x;
            TLong *const y = factor + at.y;
            TLong *const schur = factor + at.schur;
            TLong *const rhs = factor + at.rhs;
            const TLong *const scale = FOwnScale.data() + s * static_cast<std::size_t>(no);
            for (int a = 0; a < no; ++a)
                for (int b = 0; b < no; ++b)
                    factor[a * no + b] = M[FSplit.own[a]][FSplit.own[b]];
            for (int a = 0; a < no; ++a)
                factor[a * no + a] += lambda * scale[a];
            const bool anyKept = FAnyKept && KeepsAny(s);
            if (anyKept)
                for (int a = 0; a < no; ++a)
                    if (FKeptOwn[s][static_cast<std::size_t>(a)])
                        for (int b = 0; b < no; ++b)
                            factor[a * no + b] = factor[b * no + a] = a == b ? 1 : 0;
            solve.solved = Factorise(factor, no);
            if (!solve.solved)
                return;
            for (int a = 0; a < no; ++a) {
                for (int c = 0; c < ns; ++c)
                    x[a * ns + c] = M[FSplit.own[a]][FSplit.shared[c]];
                y[a] = M[FSplit.own[a]][F];
            }
            // A kept parameter moves by nothing and is coupled to nothing.
            if (anyKept)
                for (int a = 0; a < no; ++a)
                    for (int c = 0; c < ns; ++c)
                        if (FKeptOwn[s][static_cast<std::size_t>(a)]
                            || FKeptShared[static_cast<std::size_t>(c)]) {
                            x[a * ns + c] = 0;
                            if (FKeptOwn[s][static_cast<std::size_t>(a)])
                                y[a] = 0;
                        }
            for (int c = 0; c < ns; ++c)
                SolveFactorised(factor, no, x + c, ns);
            SolveFactorised(factor, no, y);
            for (int c = 0; c < ns; ++c) {
                for (int d = 0; d < ns; ++d) {
                    TLong v = M[FSplit.shared[c]][FSplit.shared[d]];
                    for (int a = 0; a < no; ++a)
                        v -= M[FSplit.own[a]][FSplit.shared[c]] * x[a * ns + d];
                    schur[c * ns + d] = v;
                }
                TLong r = M[FSplit.shared[c]][F];
                for (int a = 0; a < no; ++a)
                    r -= M[FSplit.own[a]][FSplit.shared[c]] * y[a];
                rhs[c] = r;
            }
            // A kept shared parameter's row and column are the shared block's identity, added
            // once below.
            if (FAnyKept)
                for (int c = 0; c < ns; ++c)
                    if (FKeptShared[static_cast<std::size_t>(c)]) {
                        for (int d = 0; d < ns; ++d)
                            schur[c * ns + d] = schur[d * ns + c] = 0;
                        rhs[c] = 0;
                    }
        });
        // The shared block, added up in set order.
        FShared.assign(static_cast<std::size_t>(ns * ns), 0);
        std::array<TLong, kMaxParameters> rhs {};
        for (const TSetSolve &solve : FSolves) {
            if (!solve.solved)
                return false;
            const TLong *const schur = solve.Factor() + at.schur;
            for (int k = 0; k < ns * ns; ++k)
                FShared[static_cast<std::size_t>(k)] += schur[k];
            for (int c = 0; c < ns; ++c)
                rhs[static_cast<std::size_t>(c)] += solve.Factor()[at.rhs + static_cast<std::size_t>(c)];
        }
        for (int c = 0; c < ns; ++c)
            FShared[static_cast<std::size_t>(c * ns + c)]
                += lambda * FSharedScale[static_cast<std::size_t>(c)];
        if (FAnyKept)
            for (int c = 0; c < ns; ++c)
                if (FKeptShared[static_cast<std::size_t>(c)])
                    FShared[static_cast<std::size_t>(c * ns + c)] = 1;
        if (!Factorise(FShared.data(), ns))
            return false;
        shared = rhs;
        SolveFactorised(FShared.data(), ns, shared.data());
        own.resize(static_cast<std::size_t>(FSets) * static_cast<std::size_t>(no));
        for (int set = 0; set < FSets; ++set) {
            const TLong *const x = FSolves[static_cast<std::size_t>(set)].Factor() + at.x;
            const TLong *const y = FSolves[static_cast<std::size_t>(set)].Factor() + at.y;
            TLong *const d = own.data() + static_cast<std::size_t>(set) * static_cast<std::size_t>(no);
            for (int a = 0; a < no; ++a) {
                TLong v = y[a];
                for (int c = 0; c < ns; ++c)
                    v -= x[a * ns + c] * shared[static_cast<std::size_t>(c)];
                d[a] = v;
                if (!std::isfinite(v))
                    return false;
            }
        }
        for (int c = 0; c < ns; ++c)
            if (!std::isfinite(shared[static_cast<std::size_t>(c)]))
                return false;
        return true;
    }

    // The free parameters a step from `values` keeps on their limits, as a single fit's step
    // keeps them: first those on a limit whose pull (the right-hand side of the normal
    // equations; a shared one's added up over the sets) points past it or is zero, then, one
    // solve at the damping `lambda` after another, those on a limit whose step would carry them
    // past it. A shared parameter is kept in every set, a set's own in that set alone. Where a
    // solve fails the marks found so far stand.
    void KeepAtLimits(const std::vector<TParVector> &values, const TSetSums &sums, TLong lambda)
    {
        const int F = FSplit.free.count;
        const int no = FSplit.ownCount;
        const int ns = FSplit.sharedCount;
        const TParVector &lower = FProblem.lower;
        const TParVector &upper = FProblem.upper;
        FKeptOwn.assign(static_cast<std::size_t>(FSets), {});
        FKeptShared = {};
        FAnyKept = false;
        // -1 on the lower limit, +1 on the upper one, 0 within them.
        const auto onLimit = [&](int i, double value) {
            return value == lower[static_cast<std::size_t>(i)] ? -1
                : value == upper[static_cast<std::size_t>(i)]  ? 1
                                                               : 0;
        };
        // Whether a parameter on limit `side` is kept by a pull or a step `by`.
        const auto pulledPast = [](int side, TLong by) {
            return (side < 0 && by <= 0) || (side > 0 && by >= 0);
        };
        bool pending = false; // a parameter on a limit that its pull moves inward
        for (int c = 0; c < ns; ++c) {
            const int i = FSplit.free.index[FSplit.shared[c]];
            const int side = onLimit(i, values[0][static_cast<std::size_t>(i)]);
            if (side == 0)
                continue;
            TLong pull = 0;
            for (int set = 0; set < FSets; ++set)
                pull += sums.M(set)[FSplit.shared[c]][F];
            FKeptShared[static_cast<std::size_t>(c)] = pulledPast(side, pull);
            pending = pending || !FKeptShared[static_cast<std::size_t>(c)];
        }
        for (int set = 0; set < FSets; ++set) {
            const std::size_t s = static_cast<std::size_t>(set);
            for (int a = 0; a < no; ++a) {
                const int i = FSplit.free.index[FSplit.own[a]];
                const int side = onLimit(i, values[s][static_cast<std::size_t>(i)]);
                if (side == 0)
                    continue;
                FKeptOwn[s][static_cast<std::size_t>(a)]
                    = pulledPast(side, sums.M(set)[FSplit.own[a]][F]);
                pending = pending || !FKeptOwn[s][static_cast<std::size_t>(a)];
            }
        }
        FAnyKept = std::find(FKeptShared.begin(), FKeptShared.end(), true) != FKeptShared.end();
        for (const auto &kept : FKeptOwn)
            FAnyKept = FAnyKept || std::find(kept.begin(), kept.end(), true) != kept.end();
        std::vector<TLong> own;
        std::array<TLong, kMaxParameters> shared {};
        while (pending) {
            pending = false;
            if (!Solve(sums, lambda, own, shared))
                break;
            const auto keep = [&](bool &kept, int i, double value, TLong by) {
                const int side = onLimit(i, value);
                if (side != 0 && !kept && by != 0 && pulledPast(side, by)) {
                    kept = true;
                    pending = true;
                    FAnyKept = true;
                }
            };
            for (int c = 0; c < ns; ++c) {
                const int i = FSplit.free.index[FSplit.shared[c]];
                keep(FKeptShared[static_cast<std::size_t>(c)], i,
                    values[0][static_cast<std::size_t>(i)], shared[static_cast<std::size_t>(c)]);
            }
            for (int set = 0; set < FSets; ++set) {
                const std::size_t s = static_cast<std::size_t>(set);
                for (int a = 0; a < no; ++a) {
                    const int i = FSplit.free.index[FSplit.own[a]];
                    keep(FKeptOwn[s][static_cast<std::size_t>(a)], i,
                        values[s][static_cast<std::size_t>(i)], own[s * static_cast<std::size_t>(no) + static_cast<std::size_t>(a)]);
                }
            }
        }
    }

    // Whether the last KeepAtLimits kept the shared parameter `c`, or set `set`'s own `a`.
    bool KeptShared(int c) const { return FAnyKept && FKeptShared[static_cast<std::size_t>(c)]; }
    bool KeptOwn(int set, int a) const
    {
        return FAnyKept
            && FKeptOwn[static_cast<std::size_t>(set)][static_cast<std::size_t>(a)];
    }

    // Widens the scales of the damping to the largest diagonal of the normal matrix seen.
    void WidenScales(const TSetSums &sums)
    {
        const int no = FSplit.ownCount;
        const int ns = FSplit.sharedCount;
        FOwnScale.resize(static_cast<std::size_t>(FSets) * static_cast<std::size_t>(no));
        FSharedScale.resize(static_cast<std::size_t>(ns));
        std::vector<TLong> shared(static_cast<std::size_t>(ns), 0);
        for (int set = 0; set < FSets; ++set) {
            const TSetMatrix M = sums.M(set);
            TLong *const scale = FOwnScale.data() + static_cast<std::size_t>(set) * static_cast<std::size_t>(no);
            for (int a = 0; a < no; ++a)
                scale[a] = std::max<TLong>(scale[a], M[FSplit.own[a]][FSplit.own[a]]);
            for (int c = 0; c < ns; ++c)
                shared[static_cast<std::size_t>(c)] += M[FSplit.shared[c]][FSplit.shared[c]];
        }
        for (int c = 0; c < ns; ++c)
            FSharedScale[static_cast<std::size_t>(c)]
                = std::max(FSharedScale[static_cast<std::size_t>(c)], shared[static_cast<std::size_t>(c)]);
        // A parameter without influence yet is scaled by 1.
        for (TLong &s : FOwnScale)
            if (s == 0)
                s = 1;
        for (TLong &s : FSharedScale)
            if (s == 0)
                s = 1;
    }

    // The variances of the parameters from the undamped solve last made: the shared ones from
    // the inverse of the shared block, each set's own from A^-1 + X S^-1 X^T.
    void Variances(std::vector<TLong> &own, std::array<TLong, kMaxParameters> &shared) const
    {
        const int no = FSplit.ownCount;
        const int ns = FSplit.sharedCount;
        // The inverse of the shared block, column by column.
        std::vector<TLong> inverse(static_cast<std::size_t>(ns * ns), 0);
        for (int c = 0; c < ns; ++c) {
            inverse[static_cast<std::size_t>(c * ns + c)] = 1;
            SolveFactorised(FShared.data(), ns, inverse.data() + c, ns);
        }
        for (int c = 0; c < ns; ++c)
            shared[static_cast<std::size_t>(c)] = inverse[static_cast<std::size_t>(c * ns + c)];
        own.resize(static_cast<std::size_t>(FSets) * static_cast<std::size_t>(no));
        const TSolveLayout at(no, ns);
        for (int set = 0; set < FSets; ++set) {
            const TLong *const factor = FSolves[static_cast<std::size_t>(set)].Factor();
            const TLong *const x = factor + at.x;
            for (int a = 0; a < no; ++a) {
                std::array<TLong, kMaxParameters> unit {};
                unit[static_cast<std::size_t>(a)] = 1;
                SolveFactorised(factor, no, unit.data());
                TLong v = unit[static_cast<std::size_t>(a)];
                for (int c = 0; c < ns; ++c)
                    for (int d = 0; d < ns; ++d)
                        v += x[a * ns + c] * inverse[static_cast<std::size_t>(c * ns + d)] * x[a * ns + d];
                own[static_cast<std::size_t>(set) * static_cast<std::size_t>(no) + static_cast<std::size_t>(a)] = v;
            }
        }
    }

private:
    // The marks of the rows of set `s` that take part; empty: every row.
    std::span<const std::uint8_t> ActiveRows(std::size_t s) const
    {
        return FProblem.activeRows.empty() ? std::span<const std::uint8_t>() : FProblem.activeRows[s];
    }
    bool KeepsAny(std::size_t s) const
    {
        const auto &kept = FKeptOwn[s];
        return std::find(kept.begin(), kept.end(), true) != kept.end()
            || std::find(FKeptShared.begin(), FKeptShared.end(), true) != FKeptShared.end();
    }

    const TGlobalProblem &FProblem;
    const TSplit &FSplit;
    int FSets;
    std::vector<TSetSolve> FSolves;
    std::vector<TLong> FShared; // the factor of the shared block of the last solve
    std::vector<TLong> FOwnScale; // each set's own parameters, one set after another
    std::vector<TLong> FSharedScale;
    // The parameters kept on their limits: each set's own by their place among its own, the
    // shared ones by theirs. FAnyKept: whether any is.
    std::vector<std::array<bool, kMaxParameters>> FKeptOwn;
    std::array<bool, kMaxParameters> FKeptShared {};
    bool FAnyKept = false;
};

// The error's text.
std::string ErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return kOutOfMemoryText;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

TGlobalFitResult GlobalFit(const TGlobalProblem &given, int maxSteps)
{
    const int P = given.model.ParameterCount();
    const int sets = static_cast<int>(given.tables.size());
    TSplit split;
    split.free = FreeParameters(P, given.held);
    for (int k = 0; k < split.free.count; ++k) {
        if (given.shared[static_cast<std::size_t>(split.free.index[k])])
            split.shared[static_cast<std::size_t>(split.sharedCount++)] = k;
        else
            split.own[static_cast<std::size_t>(split.ownCount++)] = k;
    }
    if (split.sharedCount == 0)
        throw ENlscfException(kNothingSharedText);
    if (!given.activeRows.empty() && given.activeRows.size() != given.tables.size())
        throw ERangeError();

    TGlobalFitResult result;
    // A start outside its limits starts on the nearest one, as a single fit's does.
    TGlobalProblem problem = given;
    bool limited = false;
    for (int k = 0; k < split.free.count; ++k) {
        const std::size_t i = static_cast<std::size_t>(split.free.index[k]);
        limited = limited || std::isfinite(problem.lower[i]) || std::isfinite(problem.upper[i]);
    }
    if (limited) {
        TParameterTable table(static_cast<std::size_t>(P));
        std::vector<std::string> names;
        for (int i = 0; i < P; ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            table[at] = TParameter { .value = problem.values[at],
                .held = problem.held[at],
                .lower = problem.lower[at],
                .upper = problem.upper[at] };
            names.push_back(problem.model.ParameterName(i));
        }
        result.notice = MoveIntoLimits(table, names);
        problem.values = ParameterValues(table);
    }

    result.rows.resize(static_cast<std::size_t>(sets));
    for (int set = 0; set < sets; ++set) {
        const std::size_t s = static_cast<std::size_t>(set);
        const TFitProblem one { .sets = { TDataSet { *problem.tables[s],
                                    problem.activeRows.empty() ? std::span<const std::uint8_t>()
                                                               : problem.activeRows[s] } },
            .model = problem.model };
        result.rows[s] = ActiveRowCount(one);
        result.points += result.rows[s];
    }
    result.freeParameters = split.sharedCount + sets * split.ownCount;
    result.degreesOfFreedom = DegreesOfFreedom(result.points, result.freeParameters);

    TGlobalRun run(problem, split);
    std::vector<TParVector> values(static_cast<std::size_t>(sets), problem.values);
    TSetSums sums;
    double chi2 = 0;
    const auto fail = [&](const std::exception_ptr &error) {
        result.run.end = TConvergenceEnd::Failed;
        result.run.error = error;
        result.message = ErrorText(error);
        return result;
    };
    if (const std::exception_ptr error = run.Pass(values, sums, chi2))
        return fail(error);
    run.WidenScales(sums);
    TLong lambda = kFirstDamping;
    std::vector<TLong> own; // each set's own parameters, one set after another
    std::array<TLong, kMaxParameters> shared {};
    TSetSums trialSums;
    std::vector<TParVector> trial;
    result.run.end = TConvergenceEnd::Converged;
    while (chi2 > 0) {
        if (result.run.steps >= maxSteps) {
            result.run.end = TConvergenceEnd::StepLimit;
            break;
        }
        // The parameters on a limit that the fit pulls past, or that this damping's step would
        // carry past, stay there: the step is solved without them.
        if (limited)
            run.KeepAtLimits(values, sums, lambda);
        if (!run.Solve(sums, lambda, own, shared)) {
            lambda *= 10;
            if (lambda > kMaxDamping)
                break;
            continue;
        }
        // The trial values, and the largest move of a parameter as a share of its value. A
        // move that would carry a parameter past a limit stops it there.
        trial = values;
        bool moved = false;
        TLong largestMove = 0;
        const auto move = [&](double &value, int i, TLong by) {
            const double from = value;
            value = static_cast<double>(from + by);
            if (limited) {
                const double low = problem.lower[static_cast<std::size_t>(i)];
                const double high = problem.upper[static_cast<std::size_t>(i)];
                if (value < low || value > high) {
                    value = value < low ? low : high;
                    by = static_cast<TLong>(value) - from;
                }
            }
            moved = moved || value != from;
            largestMove = std::max(largestMove,
                std::fabs(by) / std::max<TLong>(std::fabs(from), std::numeric_limits<double>::min()));
        };
        for (int set = 0; set < sets; ++set) {
            TParVector &v = trial[static_cast<std::size_t>(set)];
            for (int a = 0; a < split.ownCount; ++a) {
                const int i = split.free.index[split.own[a]];
                move(v[static_cast<std::size_t>(i)], i,
                    own[static_cast<std::size_t>(set * split.ownCount + a)]);
            }
            for (int c = 0; c < split.sharedCount; ++c) {
                const int i = split.free.index[split.shared[c]];
                v[static_cast<std::size_t>(i)] = values[0][static_cast<std::size_t>(i)];
                move(v[static_cast<std::size_t>(i)], i, shared[static_cast<std::size_t>(c)]);
            }
        }
        if (!moved)
            break;
        double trialChi2 = 0;
        // A trial whose sum reaches the present one is refused: its pass ends there.
        const std::exception_ptr error = run.Pass(trial, trialSums, trialChi2, chi2);
        if (error || !(trialChi2 < chi2)) {
            // The trial left the model's domain or did not lower the sum: a shorter step.
            lambda *= 10;
            if (lambda > kMaxDamping)
                break;
            continue;
        }
        const double fall = (chi2 - trialChi2) / chi2;
        values.swap(trial);
        sums.swap(trialSums);
        chi2 = trialChi2;
        run.WidenScales(sums);
        ++result.run.steps;
        const bool nearlyUndamped = lambda <= kFirstDamping;
        lambda = std::max<TLong>(lambda / 10, std::numeric_limits<double>::min());
        if (largestMove <= kLMParameterTolerance
            || (nearlyUndamped && fall <= static_cast<double>(kLMSumTolerance)))
            break;
    }
    // The errors from the undamped normal equations at the values reached; a parameter kept on
    // its limit there counts as held, for the degrees of freedom and the covariance.
    if (limited)
        run.KeepAtLimits(values, sums, 0);
    if (!run.Solve(sums, 0, own, shared)) {
        result.run.end = TConvergenceEnd::Failed;
        result.message = "The normal matrix of the global fit is singular at its solution";
        result.run.error = std::make_exception_ptr(ENlscfException(result.message));
        return result;
    }
    for (int c = 0; c < split.sharedCount; ++c)
        result.freeParameters -= run.KeptShared(c) ? 1 : 0;
    for (int set = 0; set < sets; ++set)
        for (int a = 0; a < split.ownCount; ++a)
            result.freeParameters -= run.KeptOwn(set, a) ? 1 : 0;
    result.degreesOfFreedom = DegreesOfFreedom(result.points, result.freeParameters);
    run.Variances(own, shared);
    result.sumOfSquares = chi2;
    result.rmsError = std::sqrt(chi2 / std::max(1, result.degreesOfFreedom));
    result.criticalT = CriticalT(result.degreesOfFreedom);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    result.parameters.resize(static_cast<std::size_t>(sets));
    for (int set = 0; set < sets; ++set) {
        auto &parameters = result.parameters[static_cast<std::size_t>(set)];
        parameters.resize(static_cast<std::size_t>(P));
        std::array<bool, kMaxParameters> kept {};
        for (int i = 0; i < P; ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            TParameterResult &p = parameters[at];
            p.name = problem.model.ParameterName(i);
            p.value = values[static_cast<std::size_t>(set)][at];
            p.held = problem.held[at];
            p.error = 0;
            p.lower = p.upper = p.p = nan;
            p.lowerLimit = problem.lower[at];
            p.upperLimit = problem.upper[at];
            p.limit = p.held ? 0 : p.value == p.lowerLimit ? -1 : p.value == p.upperLimit ? 1 : 0;
        }
        for (int a = 0; a < split.ownCount; ++a) {
            const std::size_t i = static_cast<std::size_t>(split.free.index[split.own[a]]);
            kept[i] = run.KeptOwn(set, a);
            if (!kept[i])
                parameters[i].error = static_cast<double>(std::sqrt(own[static_cast<std::size_t>(set * split.ownCount + a)])) * result.rmsError;
        }
        for (int c = 0; c < split.sharedCount; ++c) {
            const std::size_t i = static_cast<std::size_t>(split.free.index[split.shared[c]]);
            kept[i] = run.KeptShared(c);
            if (!kept[i])
                parameters[i].error = static_cast<double>(std::sqrt(shared[static_cast<std::size_t>(c)])) * result.rmsError;
        }
        for (int i = 0; i < P; ++i) {
            TParameterResult &p = parameters[static_cast<std::size_t>(i)];
            if (!p.held && !kept[static_cast<std::size_t>(i)] && std::isfinite(result.criticalT)) {
                p.lower = p.value - result.criticalT * p.error;
                p.upper = p.value + result.criticalT * p.error;
            }
        }
    }
    return result;
}

TFamilyFit GlobalFitOfSet(const TGlobalFitResult &global, std::size_t set)
{
    TFamilyFit fit;
    fit.end = RunEndKey(global.run.end);
    fit.steps = global.run.steps;
    fit.rows = set < global.rows.size() ? global.rows[set] : 0;
    fit.message = global.message;
    if (global.run.end == TConvergenceEnd::Failed || set >= global.parameters.size())
        return fit;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TFitResults results;
    results.parameters = global.parameters[set];
    TResultStatistics &s = results.statistics;
    s.points = global.points;
    s.freeParameters = global.freeParameters;
    s.degreesOfFreedom = global.degreesOfFreedom;
    s.weightedSumOfSquares = global.sumOfSquares;
    s.rmsError = global.rmsError;
    s.reducedChiSquare = ReducedChiSquare(global.sumOfSquares, global.points, global.freeParameters);
    s.rSquared = s.adjustedRSquared = nan;
    s.logLikelihood = s.aic = s.aicc = s.bic = nan;
    s.criticalT = global.criticalT;
    fit.results = std::move(results);
    return fit;
}
