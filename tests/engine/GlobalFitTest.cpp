// SPDX-License-Identifier: GPL-3.0-or-later
// The global fit against scipy's fit of the stacked problem (tests/reference/
// global_fit_reference.py): three decays a_i exp(-b x) + c with b and c shared; with limits,
// held parameters and rows left out against scipy's bounded fit of it
// (tests/reference/global_fit_limits_reference.py).
#include "GlobalFit.h"
#include "GoodnessOfFit.h"
#include "RelativeNear.h"
#include "TypedFormula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class TGlobalFitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const double y[3][8] = {
            { 2.2949, 1.9073, 1.5707, 1.312, 1.0945, 0.945, 0.8407, 0.7225 },
            { 2.9207, 2.3811, 1.9657, 1.6275, 1.3238, 1.1612, 0.9842, 0.8482 },
            { 1.7662, 1.4629, 1.2386, 1.0544, 0.916, 0.7861, 0.6993, 0.5977 },
        };
        for (const auto &set : y) {
            FTables.emplace_back(0);
            FTables.back().ResetRows(8);
            for (int k = 0; k < 8; ++k) {
                FTables.back().SetValue(k, 0, 0.5 * k);
                FTables.back().SetValue(k, 1, set[k]);
            }
        }
    }

    TGlobalProblem Problem(int threads) const
    {
        TGlobalProblem problem { .tables = {}, .model = *FModel, .threads = threads };
        for (const TArray &table : FTables)
            problem.tables.push_back(&table);
        problem.values[0] = 1;
        problem.values[1] = 1;
        problem.shared[1] = problem.shared[2] = true;
        return problem;
    }

    // The problem with a in [1.5, 2.5] in every set and c <= 0.3, from a = 1: below its limit.
    TGlobalProblem LimitedProblem(int threads) const
    {
        TGlobalProblem problem = Problem(threads);
        problem.lower[0] = 1.5;
        problem.upper[0] = 2.5;
        problem.upper[2] = 0.3;
        return problem;
    }

    std::shared_ptr<const TModel> FModel = CompileFormula("a * exp(-b * x) + c");
    std::vector<TArray> FTables;
};

TEST_F(TGlobalFitTest, SharedAndOwnParametersAgreeWithTheStackedFit)
{
    const TGlobalFitResult fit = GlobalFit(Problem(1), 1000);
    EXPECT_EQ(fit.run.end, TConvergenceEnd::Converged);
    EXPECT_EQ(fit.points, 24);
    EXPECT_EQ(fit.freeParameters, 5);
    EXPECT_EQ(fit.degreesOfFreedom, 19);
    const double a[3] = { 1.9614723866383992, 2.5807991386250455, 1.4288193295596492 };
    const double aError[3] = { 0.01790949487342678, 0.015380006923334605, 0.020347677397886076 };
    for (int set = 0; set < 3; ++set) {
        const auto &p = fit.parameters[static_cast<std::size_t>(set)];
        EXPECT_TRUE(RelativeNear(p[0].value, a[set], 1e-6));
        EXPECT_TRUE(RelativeNear(p[0].error, aError[set], 1e-6));
        EXPECT_TRUE(RelativeNear(p[1].value, 0.4652328518189501, 1e-6));
        EXPECT_TRUE(RelativeNear(p[1].error, 0.007826863267543786, 1e-6));
        EXPECT_TRUE(RelativeNear(p[2].value, 0.3385564692761756, 1e-6));
        EXPECT_TRUE(RelativeNear(p[2].error, 0.01702481611312905, 1e-6));
        EXPECT_EQ(p[1].value, fit.parameters[0][1].value); // shared: one value in every set
        EXPECT_EQ(p[1].upper, p[1].value + fit.criticalT * p[1].error);
    }
    EXPECT_TRUE(RelativeNear(fit.sumOfSquares, 0.0030935941825859124, 1e-6));
    // Against the independent fits' sum of squares, 15 degrees of freedom.
    const TFTest test = NestedFTest(fit.sumOfSquares, fit.degreesOfFreedom, 0.0027371338476635315, 15);
    EXPECT_TRUE(RelativeNear(test.f, 0.48836714985640284, 1e-5));
    EXPECT_TRUE(RelativeNear(test.probability, 0.744278239439272, 1e-5));
}

// The plain problem, the one with limits, and the three sets twenty times over (60 sets: the
// threads take several blocks of sets each).
TEST_F(TGlobalFitTest, SameBitsOnAnyNumberOfThreads)
{
    for (const int kind : { 0, 1, 2 }) {
        const auto problem = [&](int threads) {
            TGlobalProblem made = kind == 1 ? LimitedProblem(threads) : Problem(threads);
            if (kind == 2)
                for (int copy = 1; copy < 20; ++copy)
                    for (const TArray &table : FTables)
                        made.tables.push_back(&table);
            return made;
        };
        const TGlobalFitResult one = GlobalFit(problem(1), 1000);
        const TGlobalFitResult three = GlobalFit(problem(3), 1000);
        EXPECT_EQ(one.run.end, TConvergenceEnd::Converged);
        EXPECT_EQ(one.run.steps, three.run.steps);
        EXPECT_EQ(one.sumOfSquares, three.sumOfSquares);
        for (std::size_t set = 0; set < one.parameters.size(); ++set)
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(one.parameters[set][k].value, three.parameters[set][k].value);
                EXPECT_EQ(one.parameters[set][k].error, three.parameters[set][k].error);
            }
    }
}

// The free fit has a_2 = 2.58, a_3 = 1.43 and c = 0.339: a_2 ends on its upper limit and a_3 on
// its lower one, each in its own set, and the shared c on its upper limit in every set. Those
// kept count as held for the degrees of freedom and the errors, as scipy's active set.
TEST_F(TGlobalFitTest, LimitsKeepSharedAndOwnParametersAsTheBoundedStackedFit)
{
    const TGlobalFitResult fit = GlobalFit(LimitedProblem(1), 1000);
    ASSERT_EQ(fit.run.end, TConvergenceEnd::Converged);
    EXPECT_EQ(fit.notice, "The start of a, 1, was below its lower limit 1.5; the fit starts at 1.5.");
    EXPECT_EQ(fit.points, 24);
    EXPECT_EQ(fit.freeParameters, 2);
    EXPECT_EQ(fit.degreesOfFreedom, 22);
    EXPECT_TRUE(RelativeNear(fit.sumOfSquares, 0.0321020747032893, 1e-6));
    const double aLimit[3] = { 0, 2.5, 1.5 };
    for (int set = 0; set < 3; ++set) {
        const auto &p = fit.parameters[static_cast<std::size_t>(set)];
        if (set == 0) {
            EXPECT_TRUE(RelativeNear(p[0].value, 1.978109298242229, 1e-6));
            EXPECT_TRUE(RelativeNear(p[0].error, 0.024893466893036953, 1e-6));
            EXPECT_EQ(p[0].limit, 0);
        } else {
            EXPECT_EQ(p[0].value, aLimit[set]);
            EXPECT_EQ(p[0].limit, set == 1 ? 1 : -1);
            EXPECT_EQ(p[0].error, 0);
            EXPECT_TRUE(std::isnan(p[0].lower));
            EXPECT_FALSE(p[0].held);
        }
        EXPECT_TRUE(RelativeNear(p[1].value, 0.4369835154307095, 1e-6));
        EXPECT_TRUE(RelativeNear(p[1].error, 0.005987782273741908, 1e-6));
        EXPECT_EQ(p[2].value, 0.3);
        EXPECT_EQ(p[2].limit, 1);
        EXPECT_EQ(p[2].error, 0);
        EXPECT_EQ(p[2].upperLimit, 0.3);
    }
}

// A held c (each set's own, or shared: the same value everywhere) stays at its value and is out
// of the degrees of freedom; rows 1 and 2 of set 1 and row 8 of set 3 take no part.
TEST_F(TGlobalFitTest, HeldParametersAndRowsLeftOutAsTheStackedFit)
{
    const std::vector<std::uint8_t> first { 0, 0, 1, 1, 1, 1, 1, 1 };
    const std::vector<std::uint8_t> third { 1, 1, 1, 1, 1, 1, 1, 0 };
    for (const bool sharedC : { false, true }) {
        TGlobalProblem problem = Problem(2);
        problem.values[2] = 0.3;
        problem.held[2] = true;
        problem.shared[2] = sharedC;
        problem.activeRows = { first, {}, third };
        const TGlobalFitResult fit = GlobalFit(problem, 1000);
        ASSERT_EQ(fit.run.end, TConvergenceEnd::Converged);
        EXPECT_EQ(fit.rows, (std::vector<int> { 6, 8, 7 }));
        EXPECT_EQ(fit.points, 21);
        EXPECT_EQ(fit.freeParameters, 4);
        EXPECT_EQ(fit.degreesOfFreedom, 17);
        EXPECT_TRUE(RelativeNear(fit.sumOfSquares, 0.0035852181826768518, 1e-6));
        const double a[3] = { 1.9857406932093706, 2.6062624390045737, 1.4701762249291344 };
        const double aError[3] = { 0.017817602503311845, 0.011026469811395162, 0.009581893387441226 };
        for (int set = 0; set < 3; ++set) {
            const auto &p = fit.parameters[static_cast<std::size_t>(set)];
            EXPECT_TRUE(RelativeNear(p[0].value, a[set], 1e-6));
            EXPECT_TRUE(RelativeNear(p[0].error, aError[set], 1e-6));
            EXPECT_TRUE(RelativeNear(p[1].value, 0.4478756104657095, 1e-6));
            EXPECT_TRUE(RelativeNear(p[1].error, 0.003275118856468907, 1e-6));
            EXPECT_EQ(p[2].value, 0.3);
            EXPECT_TRUE(p[2].held);
            EXPECT_EQ(p[2].error, 0);
        }
    }
}

TEST_F(TGlobalFitTest, RefusesNothingSharedAndReportsAStartThatFails)
{
    TGlobalProblem problem = Problem(1);
    problem.shared = {};
    EXPECT_THROW(GlobalFit(problem, 1000), ENlscfException);
    // ln of a negative value at the start: the fit fails with the point's message.
    const std::shared_ptr<const TModel> log = CompileFormula("a * ln(b * x) + c");
    TGlobalProblem failing { .tables = Problem(1).tables, .model = *log, .threads = 2 };
    failing.values[1] = -1;
    failing.shared[1] = true;
    const TGlobalFitResult fit = GlobalFit(failing, 1000);
    EXPECT_EQ(fit.run.end, TConvergenceEnd::Failed);
    EXPECT_FALSE(fit.message.empty());
}

} // namespace
