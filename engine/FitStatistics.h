// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics of a fit from the sums of its points and the inverse of their normal matrix:
// the degrees of freedom and their critical t, the generalised r^2 and the RMS error, the
// parameters' standard errors and p, their covariance terms and error correlations.
#pragma once

#include "LinearSolve.h"
#include "PointPass.h"
#include "PointWork.h"

inline constexpr const char *kGenR2NegativeText = "The value GenR2 is negative";
inline constexpr const char *kNoActiveRowsText = "Every data row is left out: take one back to fit";
inline constexpr const char *kTooFewRowsText = "Fewer data rows take part than parameters are free";

// Active rows less free parameters. Throws ENlscfException kNoActiveRowsText without an active
// row, and one that begins with kTooFewRowsText and gives both counts where the rows are fewer
// than the free parameters (the fit has no single solution). Zero is a fit: the curve goes
// through its points, and the statistics that need degrees of freedom have no value.
int DegreesOfFreedom(int activeRows, int freeCount);
// The two-tailed 5 % critical t of `df` degrees of freedom; a quiet NaN (no band) for df < 1.
double CriticalT(int df);
// The two-tailed 5 % critical value of the normal distribution: the intervals' and bands'
// multiple of the standard error where the errors are known, so that no variance is estimated
// from the residuals.
inline constexpr double kNormalCriticalValue = 1.959963984540054;
// The two-tailed p of a normal statistic z, erfc(|z| / sqrt 2).
double NormalTwoTail(double z);
// The factor of the normal matrix's inverse in the parameters' standard errors: the RMS error,
// or 1 where the errors are known.
double ErrorScale(double rms, bool errorsKnown);

// Goodness of the fit as a whole.
struct TFitFigures
{
    double genR2; // generalised r^2; NaN where every y is the same (no spread to explain)
    double rms; // sqrt(chi^2 / max(1, df))
};

// The figures of the fit whose points gave `sums`, with `df` degrees of freedom. Throws
// ENlscfException kGenR2NegativeText, and on a floating-point fault.
TFitFigures FitFigures(const TPointSums &sums, int df);

// Moves each free parameter of `values` by `relax` times its correction (column F of the
// solved normal equations `Inv`); its standard error `se` is sqrt(Inv[k][k]) * scale, its p the
// two-tailed probability of value / se with `df` degrees of freedom (0 for se = 0, NaN for
// df < 1), or of the normal distribution where the errors are known (any df). Held parameters
// are left as they are. Throws on a floating-point fault.
void MoveParameters(const TFreeParameters &free, const TNormalMatrix &Inv, double relax,
    double scale, int df, bool errorsKnown, TParVector &values, TParVector &se, TParVector &p);

// The covariance terms Inv[k][l] * scale^2 and the error correlations
// Inv[k][l] / sqrt(Inv[k][k] Inv[l][l]) of the free parameters, by parameter index, upper
// triangle. Throws on a floating-point fault.
void CovarianceTerms(const TFreeParameters &free, const TNormalMatrix &Inv, double scale,
    TCovariance &covariance, TCovariance &correlation);

// The covariance terms a step from the values of `sums` works out (Inv[i][j] * RMS^2, RMS =
// sqrt(chi2 / max(1, df)); 1 where the errors are known), for a run that reached those values
// without one: the band of the next step's point lines. Throws the step's floating-point faults
// (a singular matrix).
TCovariance CovarianceAt(
    const TPointSums &sums, const TFreeParameters &free, int df, bool errorsKnown);
