// SPDX-License-Identifier: GPL-3.0-or-later
// The larger of two values, the Student t series, tail probability and critical value, and
// the errors of an impossible number of degrees of freedom.
#include "StudentT.h"

#include "Errors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <functional>
#include <limits>
#include <string>

namespace {

// Same value, sign of zero and NaN-ness: tells which operand MaxOfTwo returned.
bool SameDouble(double x, double y)
{
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) && std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
}

TEST(MaxOfTwoTest, ReturnsAOnlyWhenGreater)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char *name;
        double a, b, expected;
    };
    const Row rows[] = {
        { "a_greater", 1.0, 0, 1.0 },
        { "b_greater", 1.0, 7, 7 },
        { "negatives", -2, -3, -2 },
        { "equal_gives_b", 0.0, -0.0, -0.0 },
        { "equal_gives_b_swapped", -0.0, 0.0, 0.0 },
        { "nan_a_gives_b", nan, 1, 1 },
        { "nan_b_gives_b", 1, nan, nan },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_PRED2(SameDouble, MaxOfTwo(row.a, row.b), row.expected);
    }
}

TEST(StudentTSeriesTest, SumsTermsUpToLast)
{
    // Hand calculation with q = 1/2: 1 + q/2 + q^2 (1/2)(3/4) = 1.34375 and
    // 1 + q (2/3) + q^2 (2/3)(4/5) = 22/15.
    struct Row
    {
        const char *name;
        double q, first, last, offset, expected;
    };
    const Row rows[] = {
        { "first_after_last", 0.5, 2, -2, -1, 1 },
        { "one_term", 0.5, 1, 1, -1, 1.25 },
        { "last_included", 0.5, 1, 3, -1, 1.34375 },
        { "steps_by_two", 0.5, 1, 4, -1, 1.34375 },
        { "even_factors", 0.5, 2, 4, -1, 22.0 / 15 },
        { "other_offset", 0.5, 1, 1, 0.5, 2 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(StudentTSeries(row.q, row.first, row.last, row.offset), row.expected);
    }
}

// The series stops once its terms no longer change the sum; the sum has the bits of the whole
// series, added term by term to the last, for ratios from 0 to 1 and up to a million terms.
TEST(StudentTSeriesTest, StoppingEarlyGivesTheWholeSeriesBits)
{
    const auto whole = [](double q, double first, double last) {
        double sum = 1, term = 1;
        for (double k = first; k <= last; k = k + 2) {
            term = term * q * k / (k + 1);
            sum = sum + term;
        }
        return sum;
    };
    for (double q : { 0.0, 1e-300, 1e-3, 0.3, 0.5, 0.9, 0.999, 0.999999, 1.0 })
        for (double first : { 1.0, 2.0 })
            for (double last : { 5.0, 997.0, 999998.0 }) {
                SCOPED_TRACE(
                    std::to_string(q) + " " + std::to_string(first) + " " + std::to_string(last));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(StudentTSeries(q, first, last, -1)),
                    std::bit_cast<std::uint64_t>(whole(q, first, last)));
            }
}

struct ProbabilityCase
{
    const char *name;
    int df;
    double t;
    double expected;
    double relTol;
};

void PrintTo(const ProbabilityCase &c, std::ostream *os)
{
    *os << c.name;
}

class StudentTProbabilityTest : public ::testing::TestWithParam<ProbabilityCase>
{
};

TEST_P(StudentTProbabilityTest, MatchesTwoTailedProbability)
{
    const ProbabilityCase &c = GetParam();
    const double p = StudentTProbability(c.df, c.t);
    EXPECT_NEAR(p, c.expected, c.relTol * c.expected);
    EXPECT_EQ(StudentTProbability(c.df, -c.t), p);
}

// Expected: P(|T| >= t) = I_x(df/2, 1/2) with x = df / (df + t^2), the regularized incomplete
// beta function evaluated with mpmath 1.3.0 at 50 digits. Rows with a rational sin(theta) are
// hand calculations: df = 1, t = 1 is 1 - (pi/4)/(pi/2); df = 2 is 1 - t / sqrt(2 + t^2);
// df = 4, t = 1.5 is 1 - 0.6 (1 + 0.64/2); df = 6, t = 0.5 is 1 - 0.2 (1 + 0.96/2 + 3/8 0.96^2).
// Tail rows lose digits to the cancellation in 1 - (...), hence their wider tolerance.
INSTANTIATE_TEST_SUITE_P(Table, StudentTProbabilityTest,
    ::testing::Values(ProbabilityCase { "df1_t1", 1, 1, 0.5, 1e-15 },
        ProbabilityCase { "df1_small_t", 1, 0.1, 0.93654896513889285747, 1e-14 },
        ProbabilityCase { "df1_tail", 1, 100, 0.0063659855298165102982, 1e-12 },
        ProbabilityCase { "df2_t1", 2, 1, 0.42264973081037423549, 1e-14 },
        ProbabilityCase { "df2_t_half", 2, 0.5, 2.0 / 3, 1e-14 },
        ProbabilityCase { "df3_t2", 3, 2, 0.13932596855884317685, 1e-14 },
        ProbabilityCase { "df3_tail", 3, 10, 0.0021283990584141500574, 1e-12 },
        ProbabilityCase { "df4_t1_5", 4, 1.5, 0.208, 1e-14 },
        ProbabilityCase { "df5_t1", 5, 1, 0.3632174676491226256, 1e-14 },
        ProbabilityCase { "df6_t_half", 6, 0.5, 0.63488, 1e-14 },
        ProbabilityCase { "df7_t3", 7, 3, 0.019942126131992537922, 1e-13 },
        ProbabilityCase { "df10_t2", 10, 2, 0.073388034770740365618, 1e-13 },
        ProbabilityCase { "df11_tail", 11, 5, 0.0004025298181245196114, 1e-12 },
        ProbabilityCase { "df30_t3", 30, 3, 0.0053899640656519466128, 1e-12 },
        ProbabilityCase { "df100_t2", 100, 2, 0.048212178731133679601, 1e-13 },
        ProbabilityCase { "df1000_t1_5", 1000, 1.5, 0.13393003882208617211, 1e-12 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StudentTProbabilityEdgeTest, ZeroStatisticGivesOne)
{
    for (int df : { 1, 2, 3, 4, 5, 100, 1001 }) {
        SCOPED_TRACE(df);
        EXPECT_EQ(StudentTProbability(df, 0), 1);
        EXPECT_EQ(StudentTProbability(df, -0.0), 1);
    }
}

// Up to ten statistics at once, more than are summed side by side: each the bits of its own
// probability, for odd, even and large degrees of freedom.
TEST(StudentTProbabilityEdgeTest, SeveralAtOnceGiveTheBitsOfEach)
{
    const double statistics[] = { 0.5, -2.25, 0, 17.0, 1e-9, 3.3, -0.01, 250.0, 1.96, 4e5 };
    for (int df : { 1, 2, 7, 1000, 1000001 }) {
        for (std::size_t count = 0; count <= std::size(statistics); ++count) {
            SCOPED_TRACE(std::to_string(df) + " df, " + std::to_string(count) + " statistics");
            double probabilities[std::size(statistics)] = {};
            StudentTProbabilities(df, std::span<const double>(statistics, count),
                std::span<double>(probabilities, count));
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(probabilities[i]),
                    std::bit_cast<std::uint64_t>(StudentTProbability(df, statistics[i])))
                    << i;
        }
    }
}

struct QuantileCase
{
    const char *name;
    int df;
    double p;
    double bisection; // outcome of the 19 passes
    double exact; // true critical value
};

void PrintTo(const QuantileCase &c, std::ostream *os)
{
    *os << c.name;
}

class StudentTQuantileTest : public ::testing::TestWithParam<QuantileCase>
{
};

TEST_P(StudentTQuantileTest, BisectsToCriticalValue)
{
    const QuantileCase &c = GetParam();
    const double t = StudentTQuantile(c.df, c.p);
    EXPECT_EQ(t, c.bisection);
    // The last v lies within 2^-19 of 1 / (1 + exact), and dt/dv = -(1 + t)^2.
    EXPECT_NEAR(t, c.exact, 1.1 * (1 + t) * (1 + t) * std::ldexp(1.0, -19));
}

// Expected: an independent Python program ran the same 19-pass bisection on v = 1 / (1 + t),
// deciding each pass with the probability from mpmath 1.3.0 (regularized incomplete beta, 50
// digits) and forming t = 1/v - 1 in IEEE doubles; every decision cleared p by a relative
// 4e-7 or more, so ordinary rounding cannot flip it. The exact critical values are mpmath
// roots of the same probability (df = 1: tan(0.475 pi) = 12.7062047362).
INSTANTIATE_TEST_SUITE_P(Table, StudentTQuantileTest,
    ::testing::Values(QuantileCase { "df1_p05", 1, 0.05, 12.706517476667276, 12.7062047362 },
        QuantileCase { "df2_p05", 2, 0.05, 4.302640761380761, 4.30265272975 },
        QuantileCase { "df3_p05", 3, 0.05, 3.1824259104144232, 3.18244630528 },
        QuantileCase { "df4_p05", 4, 0.05, 2.77644762336942, 2.7764451052 },
        QuantileCase { "df5_p05", 5, 0.05, 2.57059284230599, 2.57058183564 },
        QuantileCase { "df10_p05", 10, 0.05, 2.2281557283681526, 2.22813885199 },
        QuantileCase { "df20_p05", 20, 0.05, 2.085953088672415, 2.08596344727 },
        QuantileCase { "df30_p05", 30, 0.05, 2.042260713145908, 2.0422724563 },
        QuantileCase { "df100_p05", 100, 0.05, 1.9839784634122744, 1.98397151852 },
        QuantileCase { "df1_p01", 1, 0.01, 63.65507460845974, 63.6567411629 },
        QuantileCase { "df10_p01", 10, 0.01, 3.1692551152674726, 3.16927267262 },
        QuantileCase { "df2_p50", 2, 0.5, 0.8165023819835426, 0.816496580928 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StudentTQuantileEdgeTest, UnreachableProbabilityGivesAnEnd)
{
    // Hand calculation: p >= 1 is never exceeded, so v climbs to 1 - 2^-19 and
    // 1/v = 1 + 2^-19 + 2^-38 + 2^-57 + ... rounds to 1 + 2^-19 + 2^-38. A p <= 0 is always
    // exceeded for df = 1 and 2 (their tails stay above 1e-12 here), so v falls to 2^-19.
    const double smallest = std::ldexp(1.0, -19) + std::ldexp(1.0, -38);
    for (int df : { 1, 2, 7, 100 }) {
        SCOPED_TRACE(df);
        EXPECT_EQ(StudentTQuantile(df, 1), smallest);
        EXPECT_EQ(StudentTQuantile(df, 2), smallest);
    }
    for (int df : { 1, 2 }) {
        SCOPED_TRACE(df);
        EXPECT_EQ(StudentTQuantile(df, 0), 524287);
        EXPECT_EQ(StudentTQuantile(df, -1), 524287);
    }
}

std::string ErrorText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.what();
    }
    return "no error";
}

TEST(StudentTErrorTest, ImpossibleArgumentsRaise)
{
    struct Row
    {
        const char *name;
        std::function<void()> call;
        const char *expected;
    };
    const Row rows[] = {
        { "probability_df0", [] { StudentTProbability(0, 2); }, "Floating point division by zero" },
        { "probability_df0_t0", [] { StudentTProbability(0, 0); },
            "Invalid floating point operation" },
        { "probability_negative_df", [] { StudentTProbability(-3, 2); },
            "Invalid floating point operation" },
        { "quantile_df0", [] { StudentTQuantile(0, 0.05); }, "Floating point division by zero" },
        { "quantile_negative_df", [] { StudentTQuantile(-1, 0.05); },
            "Invalid floating point operation" },
        { "series_factor_equals_offset", [] { StudentTSeries(0.5, 1, 1, 1); },
            "Floating point division by zero" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(ErrorText(row.call).c_str(), row.expected);
    }
}

} // namespace

namespace {

// The quantile evaluates a pass and both candidates of the next together; the result must be
// the plain bisection's to the last bit.
TEST(StudentTQuantileTest, EqualsThePlainBisection)
{
    for (int df : { 1, 2, 3, 4, 7, 10, 31, 100, 1001, 4000 })
        for (double p : { 1e-9, 0.001, 0.01, 0.05, 0.1, 0.5, 0.9, 1.0 }) {
            double v = 0.5, dv = 0.5, t = 0;
            while (dv > 1e-6L) {
                t = 1 / v - 1;
                dv = dv / 2;
                v = StudentTProbability(df, t) > p ? v - dv : v + dv;
            }
            EXPECT_EQ(StudentTQuantile(df, p), t) << "df " << df << ", p " << p;
        }
}

} // namespace
