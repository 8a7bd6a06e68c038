// SPDX-License-Identifier: GPL-3.0-or-later
// One Gauss-Newton step as a function of an explicit problem (FitProblem.h): the pass over the
// points for their sums (PointPass.h), the solution of the normal equations (LinearSolve.h) and
// the statistics (FitStatistics.h). It returns the new values with their errors and the
// statistics; the point lines go to a sink as they are made.
#pragma once

#include "FitProblem.h"
#include "FitStatistics.h"
#include "ParameterLimits.h"
#include "PointPass.h"
#include "PointWork.h"

#include <optional>

// What a step keeps for the next one, even when it fails after the points: the weighted mean
// of the fitted values, about which the next step takes the total sum of squares, and the
// critical t of the last degrees of freedom, which costs as much as a fifth of a step on a
// million points and is computed again only when they change.
struct TStepMemory
{
    double meanYc = 0;
    std::optional<int> tDegrees;
    double tOfDegrees = 0;
};

// What one step found.
struct TStepResult
{
    int parameterCount = 0;
    TFreeParameters free; // the parameters the step moved
    // The parameters the step kept on a limit that the fit pulls them past: left out of its
    // equations and counted as held for the degrees of freedom, their standard errors 0.
    TLimitMarks kept {};
    // The parameters whose correction would have carried them past a limit: the step stopped
    // them exactly on it.
    TLimitMarks stopped {};
    // Where each parameter not held is after the step: on its lower limit (-1), on its upper
    // limit (+1), or within them (0).
    std::array<signed char, kMaxParameters> onLimit {};
    TParVector values {}; // after the step
    TParVector se {}; // standard errors; 0 for a held parameter
    TParVector p {}; // two-tailed p of value / se; 0 where se is 0, NaN where df = 0
    // Inv[i][j] * RMS^2 (Inv[i][j] where the errors are known), upper triangle; 0 for a held
    // parameter
    TCovariance covariance {};
    TCovariance correlation {}; // Inv[i][j] / sqrt(Inv[i][i] Inv[j][j]), upper triangle
    int activeRows = 0;
    int df = 0; // active rows less free parameters
    double chi2 = 0; // sum of the squared weighted residuals at the starting values
    double sumW = 0; // sum of the weights 1/se^2
    double sumWYc = 0; // weighted sum of the computed values
    double sumWTot = 0; // weighted sum of the squared deviations from the previous mean
    double genR2 = 0; // generalised r^2; NaN where every y is the same (no spread to explain)
    double rms = 0; // sqrt(chi2 / max(1, df))
    // two-tailed 5 % critical t for df; NaN for df = 0 (no band); the normal value where the
    // errors are known
    double tCrit = 0;
    double meanYc = 0; // weighted mean of the fitted values
};

// One Gauss-Newton step of the weighted least-squares fit. `memory` is read and updated (see
// TStepMemory); `lines` (may be null: no lines are made) takes the point lines. Where a free
// parameter starts on one of its limits, a pass without lines first finds whether the fit pulls
// it past (KeepAtLimits); a correction that would carry a parameter past a limit stops on it.
// Throws the error of the first point that fails, naming its data row, ENlscfException
// kGenR2NegativeText and the floating-point faults of the statistics and the solution;
// EOutOfMemory where memory runs out.
TStepResult Step(const TFitProblem &problem, TStepMemory &memory, TPointLineSink *lines);
