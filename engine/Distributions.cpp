// SPDX-License-Identifier: GPL-3.0-or-later
// The upper tails of chi-square and F, Student's t two-tailed probability and critical value.
//
// Everything runs in extended precision (a 64-bit significand) and is rounded to a Double once.
// The incomplete gamma and beta functions are a series or a continued fraction times a leading
// factor, x^a e^-x / Gamma(a) or x^a y^b / B(a, b). Taken as written, that factor is the
// exponential of a difference of large logarithms, and for a = 500 it loses three or four
// digits. Here it is written about its peak instead (Stirling's formula with its correction
// term, as in Loader's saddle-point method): the large parts cancel in closed form, and what
// is left is a * (ln(1 + d) - d) for the relative distance d of x from the peak, which is small
// where the factor matters and is computed without cancellation.
#include "Distributions.h"

#include "FloatChecks.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using Real = long double;

constexpr Real kTwoPi = 6.283185307179586476925286766559005768L;
constexpr Real kEpsilon = LDBL_EPSILON;
// Stands in for a zero denominator in the continued fractions (modified Lentz).
constexpr Real kTiny = 1e-300L;
// No series or fraction here needs more terms for degrees of freedom up to kMaxDistributionDf
// (about 10 sqrt(a) of them where x is near its peak a).
constexpr int kMaxTerms = 10'000'000;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool ValidDf(double df)
{
    return df > 0 && df <= kMaxDistributionDf;
}

// ln Gamma(z) - ((z - 1/2) ln z - z + ln sqrt(2 pi)), the correction term of Stirling's formula,
// for z > 0. From 16 up its asymptotic series, whose first left-out term is below 2E-23 there;
// below 16, the same at z + n, brought down by Gamma(z + n) = z (z + 1) ... (z + n - 1) Gamma(z).
Real StirlingCorrection(Real z)
{
    if (z < 16) {
        Real w = z;
        Real product = 1;
        while (w < 16) {
            product *= w;
            w += 1;
        }
        return StirlingCorrection(w) + (w - 0.5L) * std::log(w) - w - std::log(product)
            - (z - 0.5L) * std::log(z) + z;
    }
    // The Bernoulli numbers' terms B(2k) / (2k (2k - 1) z^(2k - 1)), k = 1 .. 9.
    constexpr Real kCoefficients[] = { 1.0L / 12, -1.0L / 360, 1.0L / 1260, -1.0L / 1680,
        1.0L / 1188, -691.0L / 360360, 1.0L / 156, -3617.0L / 122400, 43867.0L / 244188 };
    const Real r = 1 / z;
    const Real r2 = r * r;
    Real sum = 0;
    for (int k = 8; k >= 0; --k)
        sum = sum * r2 + kCoefficients[k];
    return sum * r;
}

// ln(1 + d) - d for d > -1, where `ratio` is 1 + d worked out apart (near d = -1 it has the
// digits that 1 + d would lose). Near 0, with u = d / (2 + d): ln(1 + d) = 2 atanh(u), and
// 2u - d = -d^2 / (2 + d), so the result is -d^2 / (2 + d) + 2 (u^3/3 + u^5/5 + ...), which
// keeps its relative precision as d goes to 0.
Real LogOnePlusMinus(Real d, Real ratio)
{
    if (std::fabs(d) > 0.5L)
        return std::log(ratio) - d;
    const Real u = d / (2 + d);
    const Real u2 = u * u;
    Real power = u * u2;
    Real sum = 0;
    for (int k = 3; k < 200; k += 2) {
        const Real term = power / k;
        sum += term;
        if (std::fabs(term) <= std::fabs(sum) * kEpsilon)
            break;
        power *= u2;
    }
    return -d * d / (2 + d) + 2 * sum;
}

// x^a e^-x / Gamma(a) for a, x > 0. With x = a (1 + d) and Stirling's formula for Gamma(a) this
// is sqrt(a / (2 pi)) exp(a (ln(1 + d) - d) - StirlingCorrection(a)).
Real GammaFactor(Real a, Real x)
{
    const Real d = (x - a) / a;
    return std::sqrt(a / kTwoPi) * std::exp(a * LogOnePlusMinus(d, x / a) - StirlingCorrection(a));
}

// Q(a, x) = Gamma(a, x) / Gamma(a), the regularised upper incomplete gamma function, for a > 0
// and x > 0. Below x = a + 1, one less the series of P(a, x): from a = 1/2 (one degree of
// freedom) up, Q is at least 0.08 there, so the difference in extended precision keeps the
// digits of a Double. From there on, Legendre's continued fraction for Q itself.
// Source of both forms: Numerical Recipes, 6.2.
Real UpperIncompleteGamma(Real a, Real x)
{
    if (x < a + 1) {
        // P(a, x) = x^a e^-x / Gamma(a + 1) * sum over n of x^n / ((a + 1) ... (a + n)).
        Real term = 1;
        Real sum = 1;
        for (int n = 1; n < kMaxTerms; ++n) {
            term *= x / (a + n);
            sum += term;
            if (term <= sum * kEpsilon)
                break;
        }
        return 1 - GammaFactor(a, x) / a * sum;
    }
    // Q(a, x) = x^a e^-x / Gamma(a) * 1 / (x + 1 - a - 1 (1 - a) / (x + 3 - a - 2 (2 - a) / ...)),
    // evaluated forward by the modified Lentz method.
    Real b = x + 1 - a;
    Real c = 1 / kTiny;
    Real d = 1 / b;
    Real fraction = d;
    for (int i = 1; i < kMaxTerms; ++i) {
        const Real an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < kTiny)
            d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny)
            c = kTiny;
        d = 1 / d;
        const Real factor = d * c;
        fraction *= factor;
        if (std::fabs(factor - 1) <= kEpsilon)
            break;
    }
    return GammaFactor(a, x) * fraction;
}

// x^a y^b / B(a, b) for a, b > 0 and x + y = 1, each of x and y given with its own digits. With
// s = a + b, x = (a / s) (1 + dx), y = (b / s) (1 + dy) and Stirling's formula for the three
// gamma functions of B, with C its correction term (StirlingCorrection), this is
//   sqrt(a b / (2 pi s)) exp(a (ln(1 + dx) - dx) + b (ln(1 + dy) - dy) + C(s) - C(a) - C(b)),
// since a dx + b dy = 0.
Real BetaFactor(Real a, Real b, Real x, Real y)
{
    const Real s = a + b;
    const Real dx = (x * s - a) / a;
    const Real dy = (y * s - b) / b;
    const Real exponent = a * LogOnePlusMinus(dx, x * s / a) + b * LogOnePlusMinus(dy, y * s / b)
        + StirlingCorrection(s) - StirlingCorrection(a) - StirlingCorrection(b);
    return std::sqrt(a * b / (kTwoPi * s)) * std::exp(exponent);
}

// A number as the unevaluated sum hi + lo of two extended-precision numbers, |lo| at most half
// a unit in the last place of hi: some 128 bits. The operations are the exact sum and product
// of two numbers (Knuth's and Dekker's, splitting the significand in halves, 32 bits each on
// the x87 unit) and the usual double-length sum, product and quotient built on them; they rely
// on every operation rounding once to the type's precision, as the x87 unit does.
struct TWide
{
    Real hi;
    Real lo;
};

TWide QuickTwoSum(Real a, Real b) // |a| >= |b|
{
    const Real sum = a + b;
    return { sum, b - (sum - a) };
}

TWide TwoSum(Real a, Real b)
{
    const Real sum = a + b;
    const Real bPart = sum - a;
    return { sum, (a - (sum - bPart)) + (b - bPart) };
}

TWide TwoProduct(Real a, Real b)
{
    // 2^ceil(p/2) + 1 for a significand of p bits: 2^32 + 1 on the x87 unit.
    constexpr Real kSplitter = static_cast<Real>(1ULL << ((LDBL_MANT_DIG + 1) / 2)) + 1;
    const auto split = [](Real v, Real &high, Real &low) {
        const Real scaled = kSplitter * v;
        high = scaled - (scaled - v);
        low = v - high;
    };
    Real aHigh, aLow, bHigh, bLow;
    split(a, aHigh, aLow);
    split(b, bHigh, bLow);
    const Real product = a * b;
    return { product, ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow };
}

TWide operator+(TWide a, TWide b)
{
    TWide sum = TwoSum(a.hi, b.hi);
    const TWide low = TwoSum(a.lo, b.lo);
    sum.lo += low.hi;
    sum = QuickTwoSum(sum.hi, sum.lo);
    sum.lo += low.lo;
    return QuickTwoSum(sum.hi, sum.lo);
}

TWide operator-(TWide a, TWide b)
{
    return a + TWide { -b.hi, -b.lo };
}

TWide operator*(TWide a, TWide b)
{
    TWide product = TwoProduct(a.hi, b.hi);
    product.lo += a.hi * b.lo + a.lo * b.hi;
    return QuickTwoSum(product.hi, product.lo);
}

TWide operator/(TWide a, TWide b)
{
    const Real q1 = a.hi / b.hi;
    TWide rest = a - b * TWide { q1, 0 };
    const Real q2 = rest.hi / b.hi;
    rest = rest - b * TWide { q2, 0 };
    const Real q3 = rest.hi / b.hi;
    return QuickTwoSum(q1, q2) + TWide { q3, 0 };
}

TWide Wide(Real v)
{
    return { v, 0 };
}

// A step of the modified Lentz method, for a zero denominator.
TWide NotZero(TWide v)
{
    return std::fabs(v.hi) < kTiny ? Wide(kTiny) : v;
}

// I(x; a, b) = x^a y^b / (a B(a, b)) * the continued fraction of Numerical Recipes, 6.4,
// evaluated forward by the modified Lentz method; it converges fast for x < (a + 1) / (a + b + 2).
// With a large and x near 1, where the fraction serves a tail of Student's t or of F with many
// degrees of freedom below, its odd terms are all close to -1 and each step 1 + term d loses
// digits: a million degrees of freedom cost four of them in extended precision. So the fraction
// runs in double length, with x taken as exactly 1 - y above one half.
Real IncompleteBetaByFraction(Real a, Real b, Real x, Real y)
{
    const TWide wa = Wide(a);
    const TWide sum = TwoSum(a, b);
    const TWide wx = x < 0.5L ? Wide(x) : TwoSum(1, -y);
    const TWide one = Wide(1);
    TWide c = one;
    TWide d = one / NotZero(one - sum * wx / (wa + one));
    TWide fraction = d;
    for (int m = 1; m < kMaxTerms; ++m) {
        const TWide wm = Wide(m);
        const TWide twoM = Wide(2 * static_cast<Real>(m));
        // The even step of the fraction.
        TWide term = wm * TwoSum(b, -static_cast<Real>(m)) * wx / ((wa - one + twoM) * (wa + twoM));
        d = one / NotZero(one + term * d);
        c = NotZero(one + term / c);
        fraction = fraction * d * c;
        // The odd step.
        term = Wide(0) - (wa + wm) * (sum + wm) * wx / ((wa + twoM) * (wa + one + twoM));
        d = one / NotZero(one + term * d);
        c = NotZero(one + term / c);
        const TWide factor = d * c;
        fraction = fraction * factor;
        if (std::fabs((factor - one).hi) <= kEpsilon / 16)
            break;
    }
    return BetaFactor(a, b, x, y) * fraction.hi / a;
}

// I(x; a, b), the regularised incomplete beta function, for a, b > 0, x, y >= 0 and x + y = 1.
// Beyond the point where the fraction converges fast, 1 - I(y; b, a); the value is then large
// enough for the difference to keep its digits.
Real IncompleteBeta(Real a, Real b, Real x, Real y)
{
    if (x <= 0)
        return 0;
    if (y <= 0)
        return 1;
    if (x > (a + 1) / (a + b + 2))
        return 1 - IncompleteBetaByFraction(b, a, y, x);
    return IncompleteBetaByFraction(a, b, x, y);
}

// A probability rounded to a Double; the last rounding of a difference near 0 or 1 cannot take
// it outside [0, 1].
double Probability(Real p)
{
    return static_cast<double>(p < 0 ? 0 : p > 1 ? 1 : p);
}

// P(|T| >= t) for t > 0 in extended precision, and 2 t times the density of T at t (the
// derivative of the tail by ln t, negated), which the critical value's Newton steps use.
struct TTwoTail
{
    Real probability;
    Real slope;
};

TTwoTail TwoTail(Real df, Real t)
{
    const Real t2 = t * t;
    const Real x = df / (df + t2);
    const Real y = t2 / (df + t2);
    const Real a = df / 2;
    // The density of T is (df / (df + t^2))^(df/2) / (sqrt(df + t^2) B(df/2, 1/2)), so 2 t
    // times it is 2 x^a y^(1/2) / B(a, 1/2).
    return { IncompleteBeta(a, 0.5L, x, y), 2 * BetaFactor(a, 0.5L, x, y) };
}

} // namespace

double ChiSquareUpperTail(double df, double x)
{
    if (!ValidDf(df) || std::isnan(x) || std::isinf(x))
        return kNaN;
    if (x <= 0)
        return 1;
    return Probability(UpperIncompleteGamma(static_cast<Real>(df) / 2, static_cast<Real>(x) / 2));
}

double FUpperTail(double d1, double d2, double f)
{
    if (!ValidDf(d1) || !ValidDf(d2) || std::isnan(f) || std::isinf(f))
        return kNaN;
    if (f <= 0)
        return 1;
    // x and 1 - x each from their own quotient, so neither loses digits to the other.
    const Real below = static_cast<Real>(d2) + static_cast<Real>(d1) * f;
    const Real x = d2 / below;
    const Real y = static_cast<Real>(d1) * f / below;
    return Probability(IncompleteBeta(static_cast<Real>(d2) / 2, static_cast<Real>(d1) / 2, x, y));
}

double StudentTTwoTail(double df, double t)
{
    if (!ValidDf(df) || std::isnan(t) || std::isinf(t))
        return kNaN;
    if (t == 0)
        return 1;
    return Probability(TwoTail(df, std::fabs(static_cast<Real>(t))).probability);
}

// Newton's method on ln P(|T| >= t) - ln alpha as a function of ln t, which is nearly straight
// (far out the tail falls as a power of t), kept inside a bracket that each evaluation narrows;
// a step that would leave the bracket bisects it instead. The bracket starts at [0, 1] and
// doubles its upper end until the tail there is below alpha.
double StudentTCriticalValue(double df, double alpha)
{
    if (!(df >= 1) || df > kMaxDistributionDf || !(alpha > 0) || !(alpha <= 1))
        return kNaN;
    if (alpha == 1)
        return 0;
    const Real target = alpha;
    Real low = 0;
    Real high = 1;
    TTwoTail tail = TwoTail(df, high);
    while (tail.probability > target) {
        low = high;
        high *= 2;
        if (high > DBL_MAX)
            fp::RaiseOverflow();
        tail = TwoTail(df, high);
    }
    Real t = high;
    for (int i = 0; i < 200; ++i) {
        if (tail.probability == target)
            break;
        if (tail.probability > target)
            low = t;
        else
            high = t;
        Real next
            = t * std::exp(std::log(tail.probability / target) * tail.probability / tail.slope);
        if (!(next > low && next < high))
            next = low > 0 ? std::sqrt(low * high) : high / 2;
        const bool settled = std::fabs(next - t) <= 4 * kEpsilon * t;
        t = next;
        if (settled)
            break;
        tail = TwoTail(df, t);
    }
    return fp::ToDouble(t);
}
