// SPDX-License-Identifier: GPL-3.0-or-later
// The upper tails of chi-square and F and Student's t critical value against R at a table of
// points, closed forms of a few small degrees of freedom, and what the functions give outside
// their range.
#include "Distributions.h"

#include "Errors.h"
#include "RelativeNear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The largest relative difference any reference row may show.
constexpr double kTolerance = 1e-14;

::testing::AssertionResult Near(double actual, double expected, double tolerance = kTolerance)
{
    return RelativeNear(actual, expected, tolerance);
}

// The reference values below were printed by
//   Rscript tests/reference/distributions_reference.R
// (pchisq(x, df, lower.tail=FALSE), pf(f, d1, d2, lower.tail=FALSE), qt(alpha/2, df,
// lower.tail=FALSE), 2 * pt(t, df, lower.tail=FALSE)).

TEST(DistributionsTest, ChiSquareUpperTailMatchesR)
{
    struct Row
    {
        double df, x, expected;
    };
    const Row rows[] = {
        { 1, 1e-08, 0.99992021154405275 },
        { 1, 0.5, 0.47950012218695348 },
        { 1, 3.8414588206941236, 0.049999999999999982 },
        { 1, 53.799999999999997, 2.2197272201765323e-13 },
        { 2, 1, 0.60653065971263342 },
        { 3, 0.5, 0.91889141165467592 },
        { 5, 10, 0.075235246146512197 },
        { 10, 30, 0.00085664121077530053 },
        { 10, 80.099999999999994, 4.7989080606033749e-13 },
        { 50, 100, 3.4549313829848641e-05 },
        { 100, 150, 0.00090393204235400938 },
        { 100, 70, 0.99015449752359141 },
        { 1000, 950, 0.86912406574568846 },
        { 1000, 1200, 1.2255942330622908e-05 },
        { 4000, 5000, 1.663315603880433e-25 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "df " << row.df << ", x " << row.x);
        EXPECT_TRUE(Near(ChiSquareUpperTail(row.df, row.x), row.expected));
    }
}

TEST(DistributionsTest, FUpperTailMatchesR)
{
    struct Row
    {
        double d1, d2, f, expected;
    };
    const Row rows[] = {
        { 1, 1, 1, 0.50000000000000044 },
        { 1, 1, 1000000, 0.00063661956016111774 },
        { 2, 2, 0.01, 0.99009900990099009 },
        { 2, 10, 4, 0.052922149401344654 },
        { 3, 7, 0.5, 0.69403638756881381 },
        { 5, 20, 3.5, 0.019583556387980365 },
        { 1, 30, 70, 2.4456010369958698e-09 },
        { 3, 30, 40, 1.322735745057204e-10 },
        { 10, 100, 2, 0.040988139770403241 },
        { 100, 1000, 1.1000000000000001, 0.24480979862248511 },
        { 500, 800, 1.2, 0.011269059161457365 },
        { 4, 1000, 16, 1.0509929064017996e-12 },
        { 1000, 4, 2, 0.26424099527547407 },
        { 3, 1000000, 5, 0.0018167386976020274 },
        { 2, 100000000, 20, 2.0611618670673323e-09 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(
            ::testing::Message() << "d1 " << row.d1 << ", d2 " << row.d2 << ", f " << row.f);
        EXPECT_TRUE(Near(FUpperTail(row.d1, row.d2, row.f), row.expected));
    }
}

// The critical value matches R's, and the two-tailed probability at it gives alpha back.
TEST(DistributionsTest, StudentTCriticalValueMatchesR)
{
    struct Row
    {
        double df, alpha, expected;
    };
    const Row rows[] = {
        { 1, 0.05, 12.706204736174707 },
        { 1, 0.5, 1 },
        { 1, 1e-12, 636619772367.58142 },
        { 2, 0.05, 4.3026527297494637 },
        { 3, 0.05, 3.1824463052837091 },
        { 4, 0.001, 8.6103015813792751 },
        { 7, 0.01, 3.4994832973504937 },
        { 10, 0.05, 2.2281388519862744 },
        { 10, 1e-12, 43.456904513887572 },
        { 15, 0.9, 0.12780625811073043 },
        { 30, 0.05, 2.0422724563012382 },
        { 5, 0.31731050786291404, 1.1105065783609565 },
        { 1000, 0.05, 1.9623390808264078 },
        { 1000, 1e-12, 7.2239545867941439 },
        { 1000000, 0.05, 1.9599663568141066 },
        { 10000000, 1e-6, 4.8916415241848714 },
        { 100000000, 0.05, 1.9599640082627663 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "df " << row.df << ", alpha " << row.alpha);
        const double t = StudentTCriticalValue(row.df, row.alpha);
        EXPECT_TRUE(Near(t, row.expected));
        EXPECT_TRUE(Near(StudentTTwoTail(row.df, t), row.alpha, 1e-13));
    }
}

// Many degrees of freedom put 1 - x far below 1 in the incomplete beta function, where its
// continued fraction needs double length to keep the digits of the tail.
TEST(DistributionsTest, StudentTTwoTailMatchesR)
{
    struct Row
    {
        double df, t, expected;
    };
    const Row rows[] = {
        { 1, 0.3, 0.81445284184451539 },
        { 3, 2, 0.13932596855884313 },
        { 30, 8, 6.2658224757007723e-09 },
        { 1000, 1.5, 0.13393003882208621 },
        { 1000000, 3, 0.0026998625414217923 },
        { 10000000, 5, 5.7331280750085435e-07 },
        { 100000000, 7.5, 6.3818356078352927e-14 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "df " << row.df << ", t " << row.t);
        EXPECT_TRUE(Near(StudentTTwoTail(row.df, row.t), row.expected));
        EXPECT_TRUE(Near(StudentTTwoTail(row.df, -row.t), row.expected));
    }
}

// Closed forms: chi-square with 2 degrees of freedom is exponential, F(1, 1) at 1 is one half
// by symmetry, Student's t with 1 and 2 degrees of freedom has elementary tails. Each checks
// one branch of the series and fractions without a second program.
TEST(DistributionsTest, SmallDegreesOfFreedomMatchClosedForms)
{
    for (double x : { 0.001, 0.5, 2.5, 3.0, 40.0, 700.0 }) {
        SCOPED_TRACE(::testing::Message() << "x " << x);
        EXPECT_TRUE(Near(ChiSquareUpperTail(2, x), std::exp(-x / 2)));
    }
    EXPECT_EQ(FUpperTail(1, 1, 1), 0.5);
    EXPECT_EQ(FUpperTail(7, 7, 1), 0.5);
    for (double t : { 1e-6, 0.3, 1.0, 4.0, 1e3, 1e9 }) {
        SCOPED_TRACE(::testing::Message() << "t " << t);
        // For one degree of freedom the tail is 2/pi atan(1/t), for two 1 - t / sqrt(2 + t^2),
        // which is 2 / (sqrt(2 + t^2) (sqrt(2 + t^2) + t)) without the difference.
        EXPECT_TRUE(Near(StudentTTwoTail(1, t), 2 / std::numbers::pi * std::atan(1 / t), 2e-15));
        const double root = std::sqrt(2 + t * t);
        EXPECT_TRUE(Near(StudentTTwoTail(2, t), 2 / (root * (root + t)), 2e-15));
        EXPECT_EQ(StudentTTwoTail(2, -t), StudentTTwoTail(2, t));
    }
}

// Outside their range the functions give a quiet NaN; at the ends of it the exact probability.
TEST(DistributionsTest, EdgesAndUndefinedArguments)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        const char *name;
        double actual, expected;
    };
    const Row rows[] = {
        { "chi-square at 0", ChiSquareUpperTail(3, 0), 1 },
        { "chi-square below 0", ChiSquareUpperTail(3, -2), 1 },
        { "chi-square far out", ChiSquareUpperTail(1, 1e5), 0 },
        { "chi-square df 0", ChiSquareUpperTail(0, 1), kNaN },
        { "chi-square df below 0", ChiSquareUpperTail(-1, 1), kNaN },
        { "chi-square df too large", ChiSquareUpperTail(2e10, 2e10), kNaN },
        { "chi-square x NaN", ChiSquareUpperTail(3, kNaN), kNaN },
        { "chi-square x infinite", ChiSquareUpperTail(3, inf), kNaN },
        { "F at 0", FUpperTail(2, 3, 0), 1 },
        { "F below 0", FUpperTail(2, 3, -0.5), 1 },
        { "F d1 0", FUpperTail(0, 3, 1), kNaN },
        { "F d2 0", FUpperTail(2, 0, 1), kNaN },
        { "F f NaN", FUpperTail(2, 3, kNaN), kNaN },
        { "t at 0", StudentTTwoTail(4, 0), 1 },
        { "t df 0", StudentTTwoTail(0, 1), kNaN },
        { "t infinite", StudentTTwoTail(4, -inf), kNaN },
        { "critical value alpha 1", StudentTCriticalValue(4, 1), 0 },
        { "critical value alpha 0", StudentTCriticalValue(4, 0), kNaN },
        { "critical value alpha above 1", StudentTCriticalValue(4, 1.5), kNaN },
        { "critical value alpha NaN", StudentTCriticalValue(4, kNaN), kNaN },
        { "critical value df below 1", StudentTCriticalValue(0.5, 0.05), kNaN },
        { "critical value df NaN", StudentTCriticalValue(kNaN, 0.05), kNaN },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (std::isnan(row.expected))
            EXPECT_TRUE(std::isnan(row.actual)) << row.actual;
        else
            EXPECT_EQ(row.actual, row.expected);
    }
    // One degree of freedom puts the critical value near 2 / (pi alpha): beyond the Doubles for
    // the smallest alpha, just within them for alpha = 1E-307.
    EXPECT_THROW(StudentTCriticalValue(1, 1e-310), EOverflow);
    EXPECT_TRUE(Near(StudentTCriticalValue(1, 1e-307), 2 / (std::numbers::pi * 1e-307), 1e-14));
}

} // namespace
