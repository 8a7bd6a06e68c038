// SPDX-License-Identifier: GPL-3.0-or-later
// One Gauss-Newton step of the weighted least-squares fit: the pass over the points for their
// sums, the solution of the normal equations and the statistics, in that order.
#include "Step.h"

#include "FloatChecks.h"
#include "LinearSolve.h"

#include <new>
#include <stdexcept>

// For every active point the model and its derivatives g (divided by the point's standard
// error se) are accumulated into the normal equations M = sum g g^T with the right-hand side
// sum g (y - yc)/se; Gauss-Jordan elimination without pivot search turns M into its inverse
// and the right-hand side into the correction delta. The free parameters move by
// relaxFactor * delta; their standard errors are sqrt(Inv[i][i]) * RMS, the covariance terms
// Inv[i][j] * RMS^2, where RMS = sqrt(Chi2 / max(1, df)) comes from the residuals at the
// starting values (or 1 where the errors are known, the normal distribution then taking the
// place of Student's t). The point lines use the previous step's covariance terms.
TStepResult Step(const TFitProblem &problem, TStepMemory &memory, TPointLineSink *lines)
try {
    const int P = problem.model.ParameterCount();
    const int m = problem.model.VariableCount();
    if (P > kMaxParameters || m > kMaxVariables)
        throw ERangeError();
    TStepResult result;
    result.parameterCount = P;
    result.free = FreeParameters(P, problem.held);
    if (result.free.count == 0)
        throw ENlscfException(kAllHeldText);
    result.values = problem.values;
    result.activeRows = ActiveRowCount(problem);
    result.df = DegreesOfFreedom(result.activeRows, result.free.count);

    // A transformation or weighting that names none would fail at every point alike: it is a
    // fault of the options, not of a data row, and is raised before the points.
    CheckOptionCodes(problem.options);

    // A parameter on a limit that the fit pulls past stays there, out of the equations as a
    // held one: the sums at the start tell which (the pull, then the undamped step).
    if (AnyOnLimit(problem, problem.values, result.free)) {
        const TPointSums start = SumPoints(problem, result.free, memory.meanYc);
        result.kept = KeepAtLimits(problem, problem.values, result.free, start,
            [](const TPointSums &sums, const TFreeParameters &reduced, TFreeVector &d) {
                TFactor L {};
                return SolveDamped(sums.M, TFreeVector {}, 0, reduced.count, L, d);
            });
        result.free = WithoutKept(result.free, result.kept);
        result.df = DegreesOfFreedom(result.activeRows, result.free.count);
    }
    if (result.df != memory.tDegrees) {
        memory.tOfDegrees = CriticalT(result.df);
        memory.tDegrees = result.df;
    }
    // Known errors estimate no variance from the residuals: the band takes the normal value.
    result.tCrit = problem.options.ErrorsKnown ? kNormalCriticalValue : memory.tOfDegrees;

    // The points: their own work on every core, their sums and lines in point order.
    TPointSums sums = PointPass(problem, result.free, result.tCrit, memory.meanYc, lines);

    // The fit as a whole. The next step takes its total sum of squares about this mean even
    // when this one fails from here on.
    result.meanYc = memory.meanYc = fp::Div(sums.sumWYc, sums.sumW);
    result.chi2 = sums.chi2;
    result.sumW = sums.sumW;
    result.sumWYc = sums.sumWYc;
    result.sumWTot = sums.sumWTot;
    const TFitFigures fit = FitFigures(sums, result.df);
    result.genR2 = fit.genR2;
    result.rms = fit.rms;

    // The correction, the parameters and their errors.
    SolveNormalEquations(sums.M, result.free.count);
    const double scale = ErrorScale(result.rms, problem.options.ErrorsKnown);
    MoveParameters(result.free, sums.M, problem.relaxFactor, scale, result.df,
        problem.options.ErrorsKnown, result.values, result.se, result.p);
    CovarianceTerms(result.free, sums.M, scale, result.covariance, result.correlation);
    StopAtLimits(problem, result.free, result.values, result.stopped);
    for (int i = 0; i < P; ++i)
        if (!problem.held[i])
            result.onLimit[i] = result.values[i] == problem.lower[i] ? -1
                : result.values[i] == problem.upper[i]                ? 1
                                                                      : 0;
    return result;
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
} catch (const std::length_error &) {
    throw EOutOfMemory();
}
