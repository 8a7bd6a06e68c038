// SPDX-License-Identifier: GPL-3.0-or-later
// The goodness and comparison of fits against R's nls fits of classic data sets and against
// scipy, the weighted sums on a small fixture, and the figures that have no value.
#include "GoodnessOfFit.h"

#include "Errors.h"
#include "RelativeNear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

::testing::AssertionResult Near(double actual, double expected, double tolerance = 1e-13)
{
    return RelativeNear(actual, expected, tolerance);
}

// The fits and figures below were printed by
//   Rscript tests/reference/goodness_of_fit_reference.R
// R's nls on Puromycin (the treated cells, Michaelis-Menten and the same plus a linear term),
// NIST Misra1a, NIST DanWood weighted by 1 / y^2 and NIST Chwirut2: n, k, SS = deviance(),
// SStot about the weighted mean, sum(log(w)), logLik(), AIC(), AICc = AIC + 2K(K+1)/(n-K-1)
// with K = k + 1, BIC(), R^2 = 1 - SS/SStot and 1 - (1 - R^2)(n - 1)/(n - k).
struct TFitRow
{
    const char *name;
    int n, k;
    double ss, ssTotal, sumLogWeights;
    double logLikelihood, aic, aicc, bic, r2, adjustedR2;
};
const TFitRow kFits[] = {
    { "Puromycin", 12, 2, 1195.4488144403178, 30858.916666666668, 0, -44.635484324478583,
        95.270968648957165, 98.270968648957165, 96.72568859832117, 0.96126083014017072,
        0.95738691315418778 },
    { "PuromycinLinear", 12, 3, 1030.5770278905441, 30858.916666666668, 0, -43.745067373395834,
        95.490134746791668, 101.20442046107738, 97.429761345943675, 0.96660359017062458,
        0.95918216576409676 },
    { "Misra1a", 14, 2, 0.1245513889444414, 6761.7878928571427, 0, 13.189520041882682,
        -20.379040083765364, -17.979040083765366, -18.461868094919588, 0.99998158011003624,
        0.99998004511920591 },
    { "DanWoodWeighted", 6, 2, 0.00027194164020637028, 0.63844955416086702, -16.113514191219963,
        13.434659331108046, -20.869318662216092, -8.8693186622160916, -21.494040254531924,
        0.99957405931536158, 0.99946757414420195 },
    { "Chwirut2", 54, 3, 513.04802940716513, 36695.893166203707, 0, -137.410087100635,
        282.82017420126999, 283.63650073188222, 290.77611038752707, 0.98601892514011147,
        0.98547064769462567 },
};

TEST(GoodnessOfFitTest, FiguresOfRFitsMatchR)
{
    for (const TFitRow &row : kFits) {
        SCOPED_TRACE(row.name);
        const TInformationCriteria criteria
            = InformationCriteria(row.n, row.k, row.ss, row.sumLogWeights);
        EXPECT_TRUE(Near(criteria.logLikelihood, row.logLikelihood));
        EXPECT_TRUE(Near(criteria.aic, row.aic));
        EXPECT_TRUE(Near(criteria.aicc, row.aicc));
        EXPECT_TRUE(Near(criteria.bic, row.bic));
        EXPECT_TRUE(Near(RSquared(row.ss, row.ssTotal), row.r2));
        EXPECT_TRUE(Near(AdjustedRSquared(row.ss, row.ssTotal, row.n, row.k), row.adjustedR2));
        EXPECT_TRUE(Near(ReducedChiSquare(row.ss, row.n, row.k), row.ss / (row.n - row.k)));
    }
}

// The nested pair of Puromycin: R's anova(fit_small, fit_big) and the Akaike weights of the
// pair's AICc values, from the same script.
TEST(GoodnessOfFitTest, ComparisonOfNestedFitsMatchesR)
{
    const TFTest test = NestedFTest(1195.4488144403178, 10, 1030.5770278905441, 9);
    EXPECT_EQ(test.dfNumerator, 1);
    EXPECT_EQ(test.dfDenominator, 9);
    EXPECT_TRUE(Near(test.f, 1.4398206429898814));
    EXPECT_TRUE(Near(test.probability, 0.26080081271416478));

    const double aicc[] = { kFits[0].aicc, kFits[1].aicc };
    const std::vector<double> weights = AkaikeWeights(aicc);
    ASSERT_EQ(weights.size(), 2U);
    EXPECT_TRUE(Near(weights[0], 0.81255922972949746));
    EXPECT_TRUE(Near(weights[1], 0.18744077027050265));
}

// The figures that need a second program, from
//   /usr/bin/python3 tests/reference/known_errors_and_runs_reference.py
// scipy's curve_fit with sigma = s, absolute_sigma=True on twelve points: chi-square, its
// degrees of freedom and scipy.stats.chi2.sf; and the runs test of a fixed vector of residuals
// with two zeros, its runs counted by itertools.groupby and p from scipy.stats.norm.sf.
TEST(GoodnessOfFitTest, KnownErrorsAndRunsMatchScipy)
{
    const TChiSquareTest chi = ChiSquareTest(4.836741893529902, 12, 3);
    EXPECT_EQ(chi.chiSquare, 4.836741893529902);
    EXPECT_EQ(chi.df, 9);
    EXPECT_TRUE(Near(chi.probability, 0.8483012701079815));

    const double residuals[] = { 0.8, 1.1, -0.3, -0.7, -1.2, 0.4, 0.0, 0.9, -0.2, 0.5, 0.6, 1.3,
        -0.9, -0.4, 0.0, -0.8, 0.2, -0.1, 0.3, 0.7, -0.6, -1.0, 1.4, 0.1 };
    const TRunsTest runs = RunsTest(residuals);
    EXPECT_EQ(runs.runs, 11);
    EXPECT_EQ(runs.positive, 12);
    EXPECT_EQ(runs.negative, 10);
    EXPECT_TRUE(Near(runs.z, -0.40068748260408144));
    EXPECT_TRUE(Near(runs.probability, 0.6886502278052764));
}

// y = 1, 2, 4 with weights 1, 1, 2: the weighted mean is 11/4, SStot = 1.75^2 + 0.75^2 +
// 2 * 1.25^2 = 6.75; residuals 0.5, -1, 0.25 give SS = 0.25 + 1 + 2 * 0.0625 = 1.375.
TEST(GoodnessOfFitTest, WeightedSumsOfAFixture)
{
    const double y[] = { 1, 2, 4 };
    const double w[] = { 1, 1, 2 };
    const double r[] = { 0.5, -1, 0.25 };
    EXPECT_EQ(WeightedTotalSumOfSquares(y, w), 6.75);
    EXPECT_EQ(WeightedSumOfSquares(r, w), 1.375);
    EXPECT_EQ(SumOfLogWeights(w), std::log(2.0));
    const double none[] = { 0, 0, 0 };
    EXPECT_TRUE(std::isnan(WeightedTotalSumOfSquares(y, none)));
    EXPECT_THROW(SumOfLogWeights(none), EInvalidOperation);
    const double two[] = { 1, 1 };
    EXPECT_THROW(WeightedSumOfSquares(r, two), ERangeError);
    EXPECT_THROW(WeightedTotalSumOfSquares(y, two), ERangeError);
}

// Every figure that has no value for its numbers is a quiet NaN; the one refusal is a sentence.
TEST(GoodnessOfFitTest, UndefinedFiguresAndRefusals)
{
    const double aiccWithUndefined[] = { 10, kNaN, 12 };
    const std::vector<double> weights = AkaikeWeights(aiccWithUndefined);
    const double alternating[] = { 1, -1 };
    const double onlyPositive[] = { 1, 2, 0, 3 };
    struct Row
    {
        const char *name;
        double actual, expected;
    };
    const Row rows[] = {
        { "reduced chi-square, df 0", ReducedChiSquare(1, 3, 3), kNaN },
        { "reduced chi-square, df 1", ReducedChiSquare(1.5, 4, 3), 1.5 },
        { "R^2, no spread", RSquared(1, 0), kNaN },
        { "R^2, worse than the mean", RSquared(3, 2), -0.5 },
        { "adjusted R^2, df 0", AdjustedRSquared(1, 4, 3, 3), kNaN },
        { "adjusted R^2, no spread", AdjustedRSquared(1, 0, 10, 2), kNaN },
        { "logLik, SS 0", InformationCriteria(5, 2, 0, 0).logLikelihood, kNaN },
        { "BIC, no points", InformationCriteria(0, 2, 1, 0).bic, kNaN },
        { "AICc, n - K - 1 = 0", InformationCriteria(4, 2, 1, 0).aicc, kNaN },
        { "AIC, n - K - 1 = 0", InformationCriteria(4, 2, 1, 0).aic,
            4 * (std::log(2 * std::numbers::pi) + 1 - std::log(4.0)) + 6 },
        { "chi-square p, df 0", ChiSquareTest(2, 3, 3).probability, kNaN },
        { "F, fuller fit through every point", NestedFTest(2, 3, 0, 2).f, kNaN },
        { "F, fuller fit without df", NestedFTest(2, 1, 1, 0).probability, kNaN },
        { "F, fuller fit worse: p", NestedFTest(1, 5, 2, 4).probability, 1 },
        { "Akaike weight, best", weights[0], 1 / (1 + std::exp(-1.0)) },
        { "Akaike weight, undefined", weights[1], kNaN },
        { "Akaike weight, other", weights[2], std::exp(-1.0) / (1 + std::exp(-1.0)) },
        { "runs z, one of each sign", RunsTest(alternating).z, kNaN },
        { "runs p, one sign only", RunsTest(onlyPositive).probability, kNaN },
        { "runs, one sign only", static_cast<double>(RunsTest(onlyPositive).runs), 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (std::isnan(row.expected))
            EXPECT_TRUE(std::isnan(row.actual)) << row.actual;
        else
            EXPECT_TRUE(Near(row.actual, row.expected, 1e-15));
    }
    EXPECT_TRUE(AkaikeWeights(std::vector<double> {}).empty());
    for (const auto &[df1, df2] : { std::pair { 3, 3 }, std::pair { 2, 3 } }) {
        try {
            NestedFTest(1, df1, 2, df2);
            ADD_FAILURE() << "df1 " << df1 << " <= df2 " << df2 << " was not refused";
        } catch (const ENlscfException &e) {
            EXPECT_EQ(std::string(e.what()), kNotNestedText);
        }
    }
}

} // namespace
