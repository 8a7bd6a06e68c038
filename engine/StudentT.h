// SPDX-License-Identifier: GPL-3.0-or-later
// Numerical helpers of the fitter: the larger of two values and Student's t distribution.
#pragma once

#include <cstddef>
#include <span>

// The larger of a and b: a when a > b holds, otherwise b (also when they are equal or unordered).
double MaxOfTwo(double a, double b);

// 1 plus the terms term(k) = term(k - 2) * q * k / (k - offset), term before the first = 1, for
// k = first, first + 2, ... up to and including last; 1 when first > last. Throws EZeroDivide
// (EInvalidOperation for 0/0) when k equals offset, EOverflow when a term or the sum overflows.
double StudentTSeries(double q, double first, double last, double offset);

// Two-tailed probability P(|T| >= |t|) of Student's t with df degrees of freedom. Throws
// EZeroDivide for df = 0 (EInvalidOperation when t is 0 too), EInvalidOperation for df < 0.
double StudentTProbability(int df, double t);

// The probabilities of several statistics, each the bits StudentTProbability gives for it; up
// to kMaxStatistics of them have their series summed side by side, which takes little longer
// than one. `probability` has room for as many as `t`.
inline constexpr std::size_t kMaxStatistics = 9;
void StudentTProbabilities(int df, std::span<const double> t, std::span<double> probability);

// Two-tailed critical value: the t > 0 with StudentTProbability(df, t) = p, to the resolution of
// a fixed bisection (about 1.9073e-6 <= result <= 524287). Throws like StudentTProbability for
// df <= 0.
double StudentTQuantile(int df, double p);
