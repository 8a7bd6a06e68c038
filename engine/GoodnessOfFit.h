// SPDX-License-Identifier: GPL-3.0-or-later
// How well a fit describes its data, and which of several fits of the same data to prefer: the
// weighted sums of squares, reduced chi-square, R^2 and adjusted R^2, the information criteria
// AIC, AICc and BIC and the Akaike weights, the chi-square test of a fit with known standard
// errors, the F test of two nested fits and the runs test of the signs of the residuals.
//
// The inputs are plain numbers: n, the active points; k, the free parameters; SS, the weighted
// sum of squared residuals sum(w (y - f)^2); SStot, the weighted total sum of squares about the
// weighted mean, sum(w (y - ybar)^2) with ybar = sum(w y) / sum(w). A figure that has no value
// for the numbers given is a quiet NaN, which a report prints as "undefined".
#pragma once

#include <span>
#include <vector>

inline constexpr const char *kNotNestedText
    = "The simpler fit must have more degrees of freedom than the fuller one";

// sum(w r^2) over the residuals r and their weights w, 0 for none. Throws ERangeError where
// the two differ in length, and on a floating-point fault (an overflow).
double WeightedSumOfSquares(std::span<const double> residuals, std::span<const double> weights);

// sum(w (y - ybar)^2) about the weighted mean ybar = sum(w y) / sum(w). A quiet NaN where the
// weights add up to 0 (no points). Throws ERangeError where y and the weights differ in length,
// and on a floating-point fault.
double WeightedTotalSumOfSquares(std::span<const double> y, std::span<const double> weights);

// SS / (n - k); a quiet NaN where n - k < 1.
double ReducedChiSquare(double ss, int n, int k);

// 1 - SS / SStot; a quiet NaN where SStot is 0 (every y the same: no spread to explain).
double RSquared(double ss, double ssTotal);

// 1 - (1 - R^2) (n - 1) / (n - k); a quiet NaN where n - k < 1 or SStot is 0.
double AdjustedRSquared(double ss, double ssTotal, int n, int k);

// The information criteria of a least-squares fit, read as a maximum-likelihood fit with
// independent normal errors: the point i has the variance sigma^2 / w_i, sigma^2 unknown and
// common to all points. At its maximum (sigma^2 = SS / n) the log-likelihood is
//   logLik = -n/2 (ln(2 pi) + 1 - ln n + ln SS) + sum(ln w_i) / 2,
// and sigma^2 counts as a parameter: K = k + 1. Then
//   AIC = -2 logLik + 2 K,  AICc = AIC + 2 K (K + 1) / (n - K - 1),  BIC = -2 logLik + K ln n.
// These are the figures R's logLik(), AIC() and BIC() give for an nls fit (its weights all
// above 0); the weights' logarithms make the figures of fits with other weights comparable.
struct TInformationCriteria
{
    double logLikelihood;
    double aic;
    double aicc; // a quiet NaN where n - K - 1 < 1
    double bic;
};

// The criteria of a fit of n points with k free parameters, its weighted sum of squares `ss` and
// the sum of the logarithms of its points' weights (0 where every weight is 1). Each figure a
// quiet NaN where n < 1 or SS is 0 (the curve through every point: the likelihood has no
// maximum). Throws on a floating-point fault.
TInformationCriteria InformationCriteria(int n, int k, double ss, double sumLogWeights);

// sum(ln w) over the weights, each above 0. Throws EInvalidOperation for a weight of 0 or less.
double SumOfLogWeights(std::span<const double> weights);

// A fit whose weights are 1 / s^2 with each point's standard error s known: chi-square is SS,
// with n - k degrees of freedom, and the probability of a larger chi-square, P(X >= SS), tells
// whether the misfit is more than the errors explain.
struct TChiSquareTest
{
    double chiSquare;
    int df;
    double probability; // a quiet NaN where df < 1
};
TChiSquareTest ChiSquareTest(double ss, int n, int k);

// The Akaike weights of fits with the AICc values `aicc`: with delta_i the difference of fit i to
// the smallest, exp(-delta_i / 2) divided by the sum of these over the fits. A fit whose AICc is
// a quiet NaN takes no part and gets a NaN; the weights of the others add up to 1.
std::vector<double> AkaikeWeights(std::span<const double> aicc);

// The extra-sum-of-squares F test of two nested fits of the same data, the simpler one (ss1,
// df1 degrees of freedom) a special case of the fuller one (ss2, df2):
//   F = ((SS1 - SS2) / (df1 - df2)) / (SS2 / df2), with df1 - df2 and df2 degrees of freedom,
// and p = P(F' >= F), small where the fuller fit's gain is more than its extra parameters buy.
struct TFTest
{
    double f; // a quiet NaN where df2 < 1 or SS2 is 0
    int dfNumerator;
    int dfDenominator;
    double probability; // a quiet NaN where F is
};
// Throws ENlscfException kNotNestedText where df1 <= df2, and on a floating-point fault.
TFTest NestedFTest(double ss1, int df1, double ss2, int df2);

// The Wald-Wolfowitz runs test of the signs of the residuals: a run is a longest stretch of
// residuals of one sign, in the order of the points; zero residuals are left out. With n+
// positive and n- negative residuals and n = n+ + n-, the runs have the mean
// mu = 2 n+ n- / n + 1 and the variance sigma^2 = 2 n+ n- (2 n+ n- - n) / (n^2 (n - 1)); the
// two-sided p is that of z = (runs - mu) / sigma under the normal approximation, without a
// continuity correction: p = erfc(|z| / sqrt 2). Too few runs say the curve misses a trend.
struct TRunsTest
{
    int runs;
    int positive;
    int negative;
    double z; // a quiet NaN where sigma is 0 (n+ or n- is 0, or both are 1)
    double probability; // a quiet NaN where z is
};
TRunsTest RunsTest(std::span<const double> residuals);
