// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of one Gauss-Newton step that concern a single point: its weighting, the
// derivatives of the formula, and the standard error and 95 % band of its computed value.
// TNonlinearLeastSquaresCurveFitter::Iterate (Iteration.cpp) strings them together; the
// chart's band uses them too.
#pragma once

#include "Fitter.h"
#include "Report.h"

#include <array>
#include <cstdint>
#include <span>

// The variables of one point: as the data give them, and transformed for the formula
// (x1..x8, those beyond the formula's zero before the transformation).
struct TPointVariables
{
    TXVector raw {};
    TXVector transformed {};
};

// The observed y of one point and its standard error.
struct TWeightedY
{
    double raw; // as observed (the mean of the replicates under replicate weighting)
    double y; // in the scale of the fit: the y transformation applied
    double se; // standard error of y in the scale of the fit, weighting and least-abs applied
};

// The derivatives of one point: g[i] = d yc / d a_i / se for the P parameters, then
// g[P] = (y - yc) / se.
using TGradient = std::array<double, 10>;

// Reads and transforms the first m variables of a data row. Throws ERangeError for a short
// row, and what TransformValue throws.
TPointVariables ReadVariables(
    std::span<const double> row, int m, const std::array<std::uint8_t, 8> &xTrans);

// The observed y of a data row, its standard error by the options' mode, transformation and
// least-abs weight (q: the share of the points to lie below the curve). Throws on a
// floating-point fault.
TWeightedY WeighPoint(
    std::span<const double> row, int m, const TFitOptions &options, double q, double yc);

// How each parameter moves for its forward difference: by h, a thousandth of its value (1e-4
// for a zero value), to `moved`; `overflows` where the moved value is too large for a Double.
// The same for every point of a step, so a step works them out once.
struct TParameterSteps
{
    std::array<double, 9> h {};
    std::array<double, 9> moved {};
    std::array<bool, 9> overflows {};
};
TParameterSteps ParameterSteps(const TParVector &a, int P);

// Forward differences of the formula at the point, each parameter moved as `steps` says,
// divided by the point's se. `a` holds the parameters the steps were made from and is
// restored after each difference. Throws "Calculation error" and the floating-point faults,
// an overflow of a moved parameter where that parameter's difference comes.
TGradient Derivatives(const TFormulaList &formulas, const TXVector &x, TParVector &a, int P,
    double yc, const TWeightedY &point, const TParameterSteps &steps);
// The same, the steps worked out from `a` first.
TGradient Derivatives(const TFormulaList &formulas, const TXVector &x, TParVector &a, int P,
    double yc, const TWeightedY &point);

// The standard error of a computed value and its 95 % band, the one rule of the report's point
// lines and of the band drawn around the curve.
//   covariance: the covariance terms of the parameters (upper triangle, j >= i)
//   g: the forward-difference derivatives of yc by the P parameters, each divided by se
//   se: the point's standard error in the scale of the fit; 1 with plain derivatives
//   yc: the computed value in the scale of the fit; tCrit: the two-tailed 5 % critical t
// SEest = se * sqrt(sum_i cov[i][i] g_i^2 + sum_{i<j} 2 cov[i][j] g_i g_j), summed for each i
// first the diagonal term, then j = i+1..P-1; the band is yc -/+ tCrit * SEest; yc and both
// limits go back through the inverse of the y transformation (SEest stays in the scale of the
// fit). Throws on a floating-point fault: a negative sum under the root, a limit outside the
// back-transformation's domain.
TBandValues BandValues(const std::array<std::array<double, 9>, 9> &covariance, const TGradient &g,
    int P, double se, double yc, double tCrit, std::uint8_t yTrans);

// The values of a point's report line: BandValues of the point and its residual. Throws on a
// floating-point fault.
TPointLineValues PointLineValues(const std::array<std::array<double, 9>, 9> &covariance,
    const TGradient &g, int P, const TWeightedY &point, double yc, double tCrit,
    std::uint8_t yTrans);

// The value back in the scale of the data: the inverse of the y transformation.
double BackTransform(std::uint8_t code, double v);
