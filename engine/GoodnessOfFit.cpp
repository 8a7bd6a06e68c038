// SPDX-License-Identifier: GPL-3.0-or-later
// How well a fit describes its data, and which of several fits to prefer.
#include "GoodnessOfFit.h"

#include "Distributions.h"
#include "Errors.h"
#include "FloatChecks.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace {

// Returned wherever a statistic is undefined, such as when no degree of freedom is left or there
// is no spread to compare with.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// Sums w_i r_i^2 over paired entries, so the two spans must have the same length or ERangeError is
// thrown; empty spans give 0.
double WeightedSumOfSquares(std::span<const double> residuals, std::span<const double> weights)
{
    if (weights.size() != residuals.size())
        throw ERangeError();
    double sum = 0;
    for (std::size_t i = 0; i < residuals.size(); ++i)
        sum = fp::Add(sum, fp::Mul(weights[i], fp::Mul(residuals[i], residuals[i])));
    return sum;
}

double WeightedTotalSumOfSquares(std::span<const double> y, std::span<const double> weights)
{
    if (weights.size() != y.size())
        throw ERangeError();
    double sumW = 0;
    double sumWY = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        sumW = fp::Add(sumW, weights[i]);
        sumWY = fp::Add(sumWY, fp::Mul(weights[i], y[i]));
    }
    // Weights summing to zero, as with no rows at all, leave no weighted mean to measure from.
    if (sumW == 0)
        return kNaN;
    // For y = 1, 3 with weights 1, 1 the mean is 2 and the sum below is 1 + 1 = 2.
    const double mean = fp::Div(sumWY, sumW);
    double sum = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double difference = fp::Sub(y[i], mean);
        sum = fp::Add(sum, fp::Mul(weights[i], fp::Mul(difference, difference)));
    }
    return sum;
}

double ReducedChiSquare(double ss, int n, int k)
{
    const int df = n - k;
    // For ss = 14, n = 10 and k = 3 this gives 14 / 7 = 2.
    return df < 1 ? kNaN : fp::Div(ss, static_cast<double>(df));
}

double RSquared(double ss, double ssTotal)
{
    return ssTotal == 0 ? kNaN : 1 - fp::Div(ss, ssTotal);
}

double AdjustedRSquared(double ss, double ssTotal, int n, int k)
{
    if (n - k < 1 || ssTotal == 0)
        return kNaN;
    // 1 - (1 - r^2)(n - 1)/(n - k): r^2 = 0.9, n = 11 and k = 2 give 1 - 0.1 * 10 / 9, about
    // 0.889.
    const double unexplained = 1 - RSquared(ss, ssTotal);
    return 1
        - fp::Div(fp::Mul(unexplained, static_cast<double>(n - 1)), static_cast<double>(n - k));
}

TInformationCriteria InformationCriteria(int n, int k, double ss, double sumLogWeights)
{
    // The negated test also turns away a NaN sum, and a zero sum would have no logarithm.
    if (n < 1 || !(ss > 0))
        return { kNaN, kNaN, kNaN, kNaN };
    const double count = n;
    const double parameters = static_cast<double>(k) + 1; // the variance counts too
    // The Gaussian log-likelihood with the variance estimated as ss / n, so ln(ss / n) is split
    // into ln ss - ln n; the weights' logarithms add to it below.
    const double inner = std::log(2 * std::numbers::pi) + 1 - std::log(count) + fp::Ln(ss);
    const double logLikelihood = -count * inner / 2 + sumLogWeights / 2;
    const double aic = -2 * logLikelihood + 2 * parameters;
    // AICc needs n - p - 1 of at least 1: n = 5 and k = 3 give p = 4, so rest is 0 and AICc is
    // NaN.
    const double rest = count - parameters - 1;
    const double aicc = rest < 1 ? kNaN : aic + fp::Div(2 * parameters * (parameters + 1), rest);
    const double bic = -2 * logLikelihood + parameters * std::log(count);
    return { logLikelihood, aic, aicc, bic };
}

double SumOfLogWeights(std::span<const double> weights)
{
    double sum = 0;
    for (double w : weights)
        sum += fp::Ln(w);
    return sum;
}

TChiSquareTest ChiSquareTest(double ss, int n, int k)
{
    const int df = n - k;
    return { ss, df, df < 1 ? kNaN : ChiSquareUpperTail(df, ss) };
}

std::vector<double> AkaikeWeights(std::span<const double> aicc)
{
    std::vector<double> weights(aicc.size(), kNaN);
    double best = kNaN;
    for (double value : aicc)
        if (!std::isnan(value) && !(value >= best))
            best = value;
    if (std::isnan(best))
        return weights;
    // Each difference to the best is 0 or more, so each term is at most 1 and the sum at least 1.
    double sum = 0;
    for (std::size_t i = 0; i < aicc.size(); ++i)
        if (!std::isnan(aicc[i])) {
            // AICc of 10 and 12 give terms 1 and e^-1 (about 0.368), so weights of about 0.731 and
            // 0.269.
            weights[i] = std::exp(-fp::Sub(aicc[i], best) / 2);
            sum += weights[i];
        }
    for (double &w : weights)
        if (!std::isnan(w))
            w /= sum;
    return weights;
}

TFTest NestedFTest(double ss1, int df1, double ss2, int df2)
{
    // The first fit must have more degrees of freedom, being the one with fewer parameters.
    if (df1 <= df2)
        throw ENlscfException(kNotNestedText);
    const int numerator = df1 - df2;
    if (df2 < 1 || ss2 == 0)
        return { kNaN, numerator, df2, kNaN };
    const double f = fp::Div(fp::Div(fp::Sub(ss1, ss2), static_cast<double>(numerator)),
        fp::Div(ss2, static_cast<double>(df2)));
    return { f, numerator, df2, FUpperTail(numerator, df2, f) };
}

TRunsTest RunsTest(std::span<const double> residuals)
{
    int runs = 0, positive = 0, negative = 0;
    int lastSign = 0;
    for (double r : residuals) {
        const int sign = r > 0 ? 1 : r < 0 ? -1 : 0;
        // Zero residuals are skipped and do not break a run: signs +, 0, +, -, + make 3 runs.
        if (sign == 0)
            continue;
        (sign > 0 ? positive : negative) += 1;
        if (sign != lastSign)
            ++runs;
        lastSign = sign;
    }
    // In doubles: 2 n+ n- overflows an int from some 33,000 points of each sign.
    const double np = positive, nm = negative, n = np + nm;
    const double product = 2 * np * nm;
    // Fewer than two signed points, or points of one sign alone, give no variance, so z and p stay
    // NaN.
    const double variance = n < 2 ? 0 : product * (product - n) / (n * n * (n - 1));
    if (!(variance > 0))
        return { runs, positive, negative, kNaN, kNaN };
    const double mean = product / n + 1;
    const double z = (runs - mean) / std::sqrt(variance);
    // The two-sided p of z under the normal approximation, whose mean is 2 n+ n- / n + 1.
    return { runs, positive, negative, z, std::erfc(std::fabs(z) / std::numbers::sqrt2) };
}
