// SPDX-License-Identifier: GPL-3.0-or-later
// The distributions that judge and compare fits, to the last bits of a Double: the upper tails
// of chi-square and of F, and Student's t two-tailed probability and critical value at any
// confidence level. Each is worked out in extended precision from the regularised incomplete
// gamma and beta functions, whose leading factor is taken about its peak so that large degrees
// of freedom keep their digits; the relative error is near 1E-15 wherever the value is not
// below the smallest normal Double, for a few degrees of freedom as for a hundred million.
//
// Degrees of freedom are any numbers above 0 (Student's critical value: at least 1) up to
// kMaxDistributionDf; outside that, or with an argument that is NaN or infinite, a function
// gives a quiet NaN, which a report prints as "undefined".
#pragma once

// Degrees of freedom beyond this have no value here: the series and fractions would take too
// long. A fit's own degrees of freedom, rows less parameters, are far below.
inline constexpr double kMaxDistributionDf = 1e10;

// P(X >= x) for X chi-square with df degrees of freedom: the regularised upper incomplete gamma
// function Q(df/2, x/2). 1 for x <= 0.
double ChiSquareUpperTail(double df, double x);

// P(F >= f) for F with d1 degrees of freedom above and d2 below: the regularised incomplete
// beta function I(d2 / (d2 + d1 f); d2/2, d1/2). 1 for f <= 0.
double FUpperTail(double d1, double d2, double f);

// P(|T| >= |t|) for Student's t with df degrees of freedom: I(df / (df + t^2); df/2, 1/2).
// 1 for t = 0.
double StudentTTwoTail(double df, double t);

// The t >= 0 with StudentTTwoTail(df, t) = alpha, for 0 < alpha <= 1 and df >= 1: the half
// width of a two-sided interval at confidence 1 - alpha, in standard errors. 0 for alpha = 1.
// A quiet NaN for df < 1 and for alpha outside (0, 1]; throws EOverflow where t is beyond the
// largest Double (df = 1 and alpha below about 5.6E-309).
double StudentTCriticalValue(double df, double alpha);
