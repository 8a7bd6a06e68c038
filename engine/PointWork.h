// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of one Gauss-Newton step that concern a single point: the transformations, its
// weighting, the derivatives of the model, and the standard error and 95 % band of its computed
// value. The pass over the points (PointPass.cpp) strings them together; the fitted curve and
// its band use them too.
#pragma once

#include "FitOptions.h"
#include "Model.h"

#include <array>
#include <span>

inline constexpr const char *kIllegalTransformationText = "Illegal xTrans or yTrans";

// The transformation of x, Ln, Sqrt or Reciprocal. Throws ENlscfException
// kIllegalTransformationText for another value, a floating-point error outside the domain.
double ApplyTransformation(TTransformation transformation, double x);

// The transformation, None as well. Most variables are not transformed, so None is answered
// here, without the call, for every point of a step.
inline double TransformValue(TTransformation transformation, double x)
{
    return transformation == TTransformation::None ? x : ApplyTransformation(transformation, x);
}

// The value back in the scale of the data: the inverse of the y transformation.
double BackTransform(TTransformation transformation, double v);

// The standard error of one point's y by the rule. Throws ENlscfException "Illegal SEy" for
// NotSelected and any value without a name.
double SEyOf(TStandardError rule, double y, double seData, double seReplicates);

// Refuses options that would fail at every point alike, before any point is looked at: a
// transformation or rule that names none, with the error the point would raise; known errors
// with a rule that has none, or with least-absolute fitting, with kErrorsNotKnownText.
void CheckOptionCodes(const TFitOptions &options);

// The parameters a step moves, in order; a held parameter is not among them.
struct TFreeParameters
{
    int count = 0;
    std::array<int, kMaxParameters> index {};
};
// The parameters 0..parameterCount-1 that are not held.
TFreeParameters FreeParameters(int parameterCount, const std::array<bool, kMaxParameters> &held);
// All of 0..parameterCount-1.
TFreeParameters AllParameters(int parameterCount);

// A computed value with its standard error and 95 % band.
struct TBandValues
{
    double yc; // the computed value, back in the scale of the data
    double seEst; // its standard error, in the scale of the fit
    double ycLo; // yc - tCrit * SEest, back in the scale of the data
    double ycHi; // yc + tCrit * SEest, back in the scale of the data
};

// The values of one point's report line, in the scale of the data.
struct TPointLineValues
{
    double y; // observed (the mean of the replicates under replicate weighting)
    double yc; // computed
    double residual; // y - yc
    double seEst; // standard error of yc
    double ycLo; // lower limit of the 95 % band
    double ycHi; // upper limit
    // A row left out of the fit: its line shows "excluded" in place of SEest and the limits,
    // and in place of yc and y - yc too where they cannot be computed.
    bool excluded = false;
    bool computed = true;
};

// The values of the line of a row left out of the fit: its y and, where they can be computed,
// yc at the parameters `a` and y - yc, on the scale of the data. Never throws for the row's
// values: what cannot be computed is left out.
TPointLineValues ExcludedLineValues(const TModel &model, std::span<const double> row, int m,
    const TFitOptions &options, const TParVector &a);

// The covariance terms of the parameters (upper triangle, j >= i, by parameter index).
using TCovariance = std::array<std::array<double, kMaxParameters>, kMaxParameters>;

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

// The derivatives of one point: g[k] = d yc / d a_i / se for the k-th free parameter i, then
// g[F] = (y - yc) / se after the F free ones.
using TGradient = std::array<double, kMaxParameters + 1>;

// Reads and transforms the first m variables of a data row. Throws ERangeError for a short
// row, and what TransformValue throws.
TPointVariables ReadVariables(
    std::span<const double> row, int m, const std::array<TTransformation, kMaxVariables> &xTrans);

// The observed y of a data row, its standard error by the options' rule, transformation and
// least-abs weight (q: the share of the points to lie below the curve). Throws on a
// floating-point fault.
TWeightedY WeighPoint(
    std::span<const double> row, int m, const TFitOptions &options, double q, double yc);

// How each parameter moves for its forward difference: by h, a thousandth of its value (1e-4
// for a zero value), to `moved`; `overflows` where the moved value is too large for a Double.
// The same for every point of a step, so a step works them out once.
struct TParameterSteps
{
    std::array<double, kMaxParameters> h {};
    std::array<double, kMaxParameters> moved {};
    std::array<bool, kMaxParameters> overflows {};
};
TParameterSteps ParameterSteps(const TParVector &a, int P);

// Whether a step takes the model's exact derivatives under `options`: where the model has them
// and the rule asks for them (Exact), or leaves them to the model (Automatic, ExactByDefault).
bool UsesExactDerivatives(const TFitOptions &options, const TModel &model);

// The derivatives of the model at the point by the free parameters, divided by the point's
// se: the model's exact ones where it has them and `exact` asks for them, else forward
// differences with each parameter moved as `steps` says. `a` holds the parameters the steps were
// made from and is restored after each difference. Throws "Calculation error" and the
// floating-point faults, an overflow of a moved parameter where that parameter's difference comes.
TGradient Derivatives(const TModel &model, bool exact, const TXVector &x, TParVector &a,
    const TFreeParameters &free, double yc, const TWeightedY &point, const TParameterSteps &steps);

// The derivatives of one point from the model's exact ones, divided by the point's se; its
// residual (y - yc)/se from the value in extended precision, so that the residuals of a fit
// that is exact but for the data's last digits keep their own digits. Throws on a
// floating-point fault.
TGradient ExactGradient(
    const TModel::TExactPoint &exact, const TFreeParameters &free, const TWeightedY &point);

// The standard error of a computed value and its 95 % band, the one rule of the report's point
// lines and of the band drawn around the curve.
//   covariance: the covariance terms of the parameters
//   g: the derivatives of yc by the free parameters, each divided by se
//   se: the point's standard error in the scale of the fit; 1 with plain derivatives
//   yc: the computed value in the scale of the fit; tCrit: the two-tailed 5 % critical t
// SEest = se * sqrt(sum_i cov[i][i] g_i^2 + sum_{i<j} 2 cov[i][j] g_i g_j) over the free
// parameters, summed for each i first the diagonal term, then the free j after i; the band is
// yc -/+ tCrit * SEest; yc and both limits go back through the inverse of the y transformation
// (SEest stays in the scale of the fit). Throws on a floating-point fault: a negative sum under
// the root, a limit outside the back-transformation's domain.
TBandValues BandValues(const TCovariance &covariance, const TGradient &g,
    const TFreeParameters &free, double se, double yc, double tCrit, TTransformation yTrans);

// The values of a point's report line: BandValues of the point and its residual. Throws on a
// floating-point fault.
TPointLineValues PointLineValues(const TCovariance &covariance, const TGradient &g,
    const TFreeParameters &free, const TWeightedY &point, double yc, double tCrit,
    TTransformation yTrans);
