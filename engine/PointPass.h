// SPDX-License-Identifier: GPL-3.0-or-later
// The pass over the points of a fit problem: model values, derivatives and weights of every
// active point, worked on by blocks on every core and added up in point order into the sums of
// the normal equations and of the weights; the point lines made on the way; the first fault in
// point order raised at its data row. A Gauss-Newton step and Levenberg-Marquardt both take
// their sums from here.
#pragma once

#include "FitProblem.h"
#include "LinearSolve.h"
#include "PointWork.h"
#include "StringList.h"

#include <span>

// Points per block of a pass at the most: a block's results and lines (about 380 KB) are still
// in the caches when the calling thread adds them up, and a written report's block stays small.
inline constexpr int kMaxBlockPoints = 2048;

// Takes the point lines of a step: made on the threads that work on the points, handed over
// in point order on the calling thread.
class TPointLineSink
{
public:
    virtual ~TPointLineSink() = default;
    // Appends one point's line to `lines`: x are its variables as the data give them. Called
    // on several threads at once, each with lines of its own.
    virtual void AddLine(
        TStringList &lines, std::span<const double> x, const TPointLineValues &values) const = 0;
    // The lines of the next points, in point order. May throw: the step fails with that error.
    virtual void Take(const TStringList &lines) = 0;
};

// The sums of the points of a problem at its values, each added in point order.
struct TPointSums
{
    double chi2 = 0; // sum of the squared weighted residuals
    TNormalMatrix M = {}; // sum g g^T, right-hand side sum g (y - yc)/se, over the free parameters
    double sumW = 0; // sum of the weights 1/se^2
    double sumWYc = 0; // weighted sum of the computed values
    double sumWTot = 0; // weighted sum of the squared deviations from `meanYc`
    // Whether the active points' y (in the scale of the fit) differ: without a spread r^2 has
    // no value. `firstY` is the first active point's y, once `hasY`.
    bool yVaries = false;
    bool hasY = false;
    double firstY = 0;
};

// The pass over the problem's points at its values, by the free parameters `free`: their own
// work by blocks on `problem.threads` threads, the sums added and the lines handed to `lines`
// (may be null: no lines are made) by the calling thread in point order as the blocks are done;
// the lines' bands take `tCrit` and the problem's covariance terms, the total sum of squares is
// taken about `meanYc`. The same sums, lines and first error as point after point on one thread,
// whatever the number of threads. Throws the error of the first point that fails, naming its
// data row, and what `lines` throws; EOutOfMemory where memory runs out. The problem's counts
// and option codes are the caller's to check first.
TPointSums PointPass(const TFitProblem &problem, const TFreeParameters &free, double tCrit,
    double meanYc, TPointLineSink *lines);

// The sums of the active points at the problem's values, by the free parameters `free`,
// without point lines: the pass of a step up to its sums, for runs that try steps before they
// take one. Throws what a step throws for its points, naming the data row.
TPointSums SumPoints(const TFitProblem &problem, const TFreeParameters &free, double meanYc);
// The same into `sums`, whose figures of the free parameters are set (the normal matrix's
// first F rows and F + 1 columns, the rest left as it is): for runs that sum many trials, so
// that no sums of kMaxParameters are cleared or copied for each. Where it throws, `sums` holds
// no figures to use.
void SumPoints(
    const TFitProblem &problem, const TFreeParameters &free, double meanYc, TPointSums &sums);
