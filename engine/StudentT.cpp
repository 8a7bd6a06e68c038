// SPDX-License-Identifier: GPL-3.0-or-later
// Numerical helpers of the fitter: the larger of two values and Student's t distribution.
#include "StudentT.h"

#include "FloatChecks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// pi/2 in extended precision; divisions by it are done in long double and rounded once.
constexpr long double kHalfPi = 1.5707963267948966193L;

// The bisection of StudentTQuantile stops once its step on v falls to this bound.
constexpr long double kQuantileStep = 1e-6L;

// x / (pi/2), divided in extended precision and stored as a double.
double DivideByHalfPi(double x)
{
    return fp::ToDouble(static_cast<long double>(x) / kHalfPi);
}

// The series of StudentTSeries for N ratios q at once: their terms share k and its divisor,
// and N independent chains of multiplications and divisions run side by side, which hides the
// latency of each.
template<class A, int N>
void SeriesSumsIn(const double (&q)[N], double first, double last, double offset, double (&sum)[N])
{
    double term[N];
    bool falling = offset < 0; // the terms fall: see below
    for (int i = 0; i < N; ++i) {
        sum[i] = 1;
        term[i] = 1;
        falling = falling && q[i] >= 0 && q[i] <= 1;
    }
    for (double k = first; k <= last; k = k + 2) {
        const double divisor = A::Sub(k, offset);
        bool changed = false;
        for (int i = 0; i < N; ++i) {
            term[i] = A::Div(A::Mul(A::Mul(term[i], q[i]), k), divisor);
            const double next = A::Add(sum[i], term[i]);
            changed = changed || next != sum[i];
            sum[i] = next;
        }
        // With 0 <= q <= 1 and offset < 0 the terms fall: each is the one before times
        // q k / (k - offset), below 1 by at least -offset / (k - offset), far more than the
        // rounding of its three operations. A term that leaves its sum as it was is at most
        // half its last place, so every later one is less and leaves it too: once no sum
        // changes, the rest of the series changes none, and on a million points that rest is
        // most of the series.
        if (!changed && falling)
            break;
    }
}

// The sums of the series, first in plain arithmetic. A fault of an operation (an overflow, a
// division by zero, an invalid operation) leaves an infinity or a NaN that the sums and
// products after it keep, so sums that end finite had none and are the checked ones to the
// bit; others are worked out again with every operation checked, which raises the fault.
template<int N>
void SeriesSums(const double (&q)[N], double first, double last, double offset, double (&sum)[N])
{
    SeriesSumsIn<fp::TPlainArithmetic>(q, first, last, offset, sum);
    for (int i = 0; i < N; ++i)
        if (!std::isfinite(sum[i])) {
            SeriesSumsIn<fp::TCheckedArithmetic>(q, first, last, offset, sum);
            return;
        }
}

} // namespace

double MaxOfTwo(double a, double b)
{
    return a > b ? a : b;
}

// Partial sum of the cosine series of the Student t distribution function.
// q:      the ratio between successive powers, cos^2(theta) for the distribution.
// first:  the first factor k; each term multiplies the previous one by q * k / (k - offset).
// last:   the last factor k included; k advances by 2, so the series stops at or below last.
// offset: -1 for the distribution, which gives the ratios 2/3, 4/5, ... or 1/2, 3/4, ...
// Result: 1 + the terms, 1 when first > last.
// Source: Abramowitz & Stegun, Handbook of Mathematical Functions, 26.7.3.
double StudentTSeries(double q, double first, double last, double offset)
{
    const double ratio[1] = { q };
    double sum[1];
    SeriesSums(ratio, first, last, offset, sum);
    return sum[0];
}

// Two-tailed tail probability of Student's t distribution.
// df: degrees of freedom, >= 1.
// t:  the statistic; only |t| counts.
// Result: P(|T| >= |t|) in [0, 1], 1 for t = 0.
// With theta = arctan(|t| / sqrt(df)), P(|T| < |t|) is
//   2/pi * theta                                                   for df = 1,
//   2/pi * (theta + sin cos (1 + 2/3 c + 2*4/(3*5) c^2 + ...))     for odd df,
//   sin (1 + 1/2 c + 1*3/(2*4) c^2 + ...)                          for even df,
// with c = cos^2(theta) and the series ending at the power (df - 3) / 2 or (df - 2) / 2.
// Source: Abramowitz & Stegun, Handbook of Mathematical Functions, 26.7.3.
namespace {

// The probabilities of N statistics at once, each computed exactly as StudentTProbability
// computes one: the bisection of StudentTQuantile evaluates a pass and both candidates of the
// next one together, and their series run side by side.
template<int N>
void Probabilities(int df, const double (&t)[N], double (&probability)[N])
{
    double theta[N];
    for (int i = 0; i < N; ++i)
        theta[i] = std::atan(fp::Div(std::fabs(t[i]), fp::Sqrt(static_cast<double>(df))));
    if (df == 1) {
        for (int i = 0; i < N; ++i)
            probability[i] = 1 - DivideByHalfPi(theta[i]);
    } else {
        double s[N], c[N], q[N], sum[N];
        for (int i = 0; i < N; ++i) {
            s[i] = std::sin(theta[i]);
            c[i] = std::cos(theta[i]);
            q[i] = c[i] * c[i];
        }
        const bool odd = df % 2 == 1;
        SeriesSums(q, odd ? 2 : 1, df - 3, -1, sum);
        for (int i = 0; i < N; ++i)
            probability[i]
                = odd ? 1 - DivideByHalfPi(theta[i] + s[i] * c[i] * sum[i]) : 1 - s[i] * sum[i];
    }
    // Far in the tail the difference from 1 is below the rounding of the sum, which can leave
    // a probability of -2.2E-16; a probability is never negative.
    for (int i = 0; i < N; ++i)
        if (probability[i] < 0)
            probability[i] = 0;
}

} // namespace

double StudentTProbability(int df, double t)
{
    const double statistic[1] = { t };
    double probability[1];
    Probabilities(df, statistic, probability);
    return probability[0];
}

namespace {

template<int N>
void ProbabilitiesOf(int df, std::span<const double> t, std::span<double> probability)
{
    double statistic[N];
    double result[N];
    std::copy_n(t.begin(), N, statistic);
    Probabilities(df, statistic, result);
    std::copy_n(result, N, probability.begin());
}

template<int... N>
void ProbabilitiesUpTo(std::integer_sequence<int, N...>, int df, std::span<const double> t,
    std::span<double> probability)
{
    ((t.size() == N + 1 ? ProbabilitiesOf<N + 1>(df, t, probability) : void()), ...);
}

} // namespace

void StudentTProbabilities(int df, std::span<const double> t, std::span<double> probability)
{
    if (t.size() > kMaxStatistics) {
        for (std::size_t i = 0; i < t.size(); ++i)
            probability[i] = StudentTProbability(df, t[i]);
        return;
    }
    ProbabilitiesUpTo(std::make_integer_sequence<int, kMaxStatistics>(), df, t, probability);
}

// Two-tailed critical value of Student's t distribution by bisection.
// df: degrees of freedom, >= 1.
// p:  the two-tailed probability wanted, e.g. 0.05 for a 95% interval.
// Result: t with StudentTProbability(df, t) close to p. The search runs on v = 1 / (1 + t),
// which maps t in (0, inf) to v in (0, 1), and halves the step on v from 1/4 down to 2^-19:
// 19 passes, each returning the t of the v it starts from, so the result is 1/v - 1 for a v
// between 2^-19 and 1 - 2^-19. A p the search cannot reach gives one of those ends.
double StudentTQuantile(int df, double p)
{
    double v = 0.5;
    double dv = 0.5;
    double t = 0;
    bool known = false; // the probability at this pass's t came with the previous pass
    double probability = 0;
    double lower = 0, upper = 0; // at the two places the next pass may start from
    while (dv > kQuantileStep) {
        t = fp::Div(1.0, v) - 1;
        dv = dv / 2;
        // The last pass only moves v, which is not used any more: its probability, which
        // costs df/2 series terms, is left out.
        if (!(dv > kQuantileStep))
            break;
        const bool ahead = !known && dv / 2 > kQuantileStep;
        if (ahead) {
            // The next pass starts from v - dv or v + dv: evaluate those with this one.
            const double statistics[3] = { t, fp::Div(1.0, v - dv) - 1, fp::Div(1.0, v + dv) - 1 };
            double probabilities[3];
            Probabilities(df, statistics, probabilities);
            probability = probabilities[0];
            lower = probabilities[1];
            upper = probabilities[2];
        } else if (!known)
            probability = StudentTProbability(df, t);
        const bool down = probability > p;
        v = down ? v - dv : v + dv;
        known = ahead;
        probability = down ? lower : upper;
    }
    return t;
}
