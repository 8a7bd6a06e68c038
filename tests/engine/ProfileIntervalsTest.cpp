// SPDX-License-Identifier: GPL-3.0-or-later
// The profile-likelihood intervals of the parameters: their limits against R's, the ends that
// cannot be found, the stop request, and their place in the results.
#include "RelativeNear.h"
#include "TestFiles.h"

#include "Convergence.h"
#include "Distributions.h"
#include "FitStatistics.h"
#include "FitResults.h"
#include "ProfileIntervals.h"
#include "TypedFormula.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

// R's Puromycin data, the treated rows: concentration and rate.
const char *const kPuromycinTreated = "0.02 76\n0.02 47\n0.06 97\n0.06 107\n0.11 123\n0.11 139\n"
                                      "0.22 159\n0.22 152\n0.56 191\n0.56 201\n1.1 207\n1.1 200\n";

class TProfileIntervalsTest : public TempDirTest
{
protected:
    // The fitter with `data`, the formula and the options, converged from `start`.
    void Fit(TNonlinearLeastSquaresCurveFitter &fitter, const std::string &data,
        const std::string &formula, const std::vector<double> &start, TFitOptions options = {})
    {
        fitter.SetThreadCount(1);
        fitter.Data().LoadFromFile(WriteFile("data.txt", data));
        fitter.SelectFormula(fitter.AddFormula(CompileFormula(formula)));
        fitter.SetValues(start);
        fitter.SetOptions(options, 1.0);
        const std::atomic<bool> stop = false;
        ASSERT_EQ(Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, stop)
                      .end,
            TConvergenceEnd::Converged);
    }
    static TProfileIntervals Profile(const TNonlinearLeastSquaresCurveFitter &fitter)
    {
        const std::atomic<bool> stop = false;
        return ProfileIntervals(fitter, stop);
    }
};

// The limits against R (tests/reference/profile_and_prediction_reference.R): the exact roots of
// the profile, found by uniroot on fits with the parameter held, to 7 digits; and confint()'s,
// which read them off a spline through a few points of the profile and are themselves off by
// up to 1e-4, to that.
TEST_F(TProfileIntervalsTest, PuromycinLimitsAgreeWithR)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    // The parameters in the order of their names: K, Vm.
    Fit(fitter, kPuromycinTreated, "Vm*x/(K+x)", { 0.05, 200 });
    const TProfileIntervals profile = Profile(fitter);
    ASSERT_EQ(profile.parameters.size(), 2u);
    EXPECT_FALSE(profile.stopped);
    struct TCase
    {
        int index;
        double exactLower, exactUpper, confintLower, confintUpper;
    };
    const TCase cases[] = {
        { 0, 0.0469203420332, 0.0861569134303, 0.046925168394, 0.0861599529872 },
        { 1, 197.301932899, 229.289055056, 197.302128476, 229.290064893 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.index);
        const TProfileInterval &interval = profile.parameters[static_cast<std::size_t>(c.index)];
        ASSERT_TRUE(interval.computed);
        EXPECT_EQ(interval.lower.open, "");
        EXPECT_EQ(interval.upper.open, "");
        EXPECT_TRUE(RelativeNear(interval.lower.value, c.exactLower, 1e-7));
        EXPECT_TRUE(RelativeNear(interval.upper.value, c.exactUpper, 1e-7));
        EXPECT_TRUE(RelativeNear(interval.lower.value, c.confintLower, 2e-4));
        EXPECT_TRUE(RelativeNear(interval.upper.value, c.confintUpper, 2e-4));
    }

    // In the results beside the symmetric intervals: the profile's lie higher, as the curvature
    // of the formula has it, and the shift says by how much.
    TFitResults results = FitResults(fitter);
    EXPECT_TRUE(std::isnan(results.parameters[0].profileLower));
    AddProfileIntervals(results, profile);
    const TParameterResult &K = results.parameters[0];
    EXPECT_EQ(K.profileLower, profile.parameters[0].lower.value);
    EXPECT_EQ(K.profileUpper, profile.parameters[0].upper.value);
    EXPECT_GT(K.profileLower, K.lower);
    EXPECT_GT(K.profileUpper, K.upper);
    const double halfWidth = K.upper - K.value;
    EXPECT_NEAR(K.profileShift,
        std::max(K.profileLower - K.lower, K.profileUpper - K.upper) / halfWidth, 1e-15);
    const std::string json = ResultsJson(results, {});
    EXPECT_NE(json.find("\"profileLower\": " + FormatShortest(K.profileLower)
                  + ", \"profileUpper\": " + FormatShortest(K.profileUpper)),
        std::string::npos)
        << json;

    const TStringList lines = ProfileIntervalLines(profile);
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_EQ(std::string(lines[3]), "");
    EXPECT_EQ(std::string(lines[0]), kProfileHeading);
    EXPECT_EQ(std::string(lines[1]),
        "p1 (K) =" + FormatLong(profile.values[0]) + "; lower=" + FormatLong(K.profileLower)
            + "; upper=" + FormatLong(K.profileUpper));
}

// A one-parameter formula: the profile is the sum of squares itself, no refit, and for a
// formula linear in its parameter the limits are value -/+ t SE.
TEST_F(TProfileIntervalsTest, LinearFormulaGivesTheSymmetricInterval)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Fit(fitter, "1 2\n2 4.1\n3 5.9\n4 8.3\n", "a*x", { 1 });
    const TProfileIntervals profile = Profile(fitter);
    TFitResults results = FitResults(fitter);
    AddProfileIntervals(results, profile);
    const TParameterResult &a = results.parameters[0];
    EXPECT_TRUE(RelativeNear(a.profileLower, a.lower, 1e-9));
    EXPECT_TRUE(RelativeNear(a.profileUpper, a.upper, 1e-9));
    EXPECT_LT(a.profileShift, 1e-8);
}

// An end whose limit the profile cannot reach is open with the reason, not a number: the plateau
// of a saturating curve on points that barely bend. A larger plateau with a slower rate fits
// nearly as well, all the way to the straight line through the origin, whose sum of squares
// stays below the limit's: the plateau has no upper limit. Its lower one is found.
TEST_F(TProfileIntervalsTest, EndThatLevelsOffIsOpen)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Fit(fitter, "1 0.92\n2 1.98\n3 2.94\n4 4.08\n5 4.93\n6 5.87\n", "a*(1-exp(-b*x))",
        { 100, 0.01 });
    const TProfileIntervals profile = Profile(fitter);
    const TProfileInterval &a = profile.parameters[0];
    ASSERT_TRUE(a.computed);
    EXPECT_TRUE(std::isnan(a.upper.value));
    EXPECT_FALSE(a.upper.open.empty());
    EXPECT_EQ(a.lower.open, "");
    EXPECT_TRUE(std::isfinite(a.lower.value));
    EXPECT_LT(a.lower.value, profile.values[0]);

    TFitResults results = FitResults(fitter);
    AddProfileIntervals(results, profile);
    const std::string json = ResultsJson(results, {});
    EXPECT_NE(json.find("\"profileUpper\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"profileOpen\": {\"upper\": \"" + a.upper.open + "\"}"),
        std::string::npos)
        << json;
    EXPECT_NE(std::string(ProfileIntervalLines(profile)[1]).find("upper= open, " + a.upper.open),
        std::string::npos);
}

// The confidence level sets the critical value of the limits: at 95 the default's limits bit for
// bit, at 90 Student's t of 10 %, or the normal 1.6448536 with known errors, and limits within
// the 95 % ones.
TEST_F(TProfileIntervalsTest, LevelSetsTheCriticalValue)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Fit(fitter, kPuromycinTreated, "Vm*x/(K+x)", { 0.05, 200 });
    const std::atomic<bool> stop = false;
    const TProfileIntervals at95 = Profile(fitter);
    const TProfileIntervals same = ProfileIntervals(fitter, stop, {}, 95);
    const TProfileIntervals at90 = ProfileIntervals(fitter, stop, {}, 90);
    EXPECT_EQ(at95.level, 95);
    EXPECT_EQ(at90.level, 90);
    EXPECT_EQ(at90.criticalTau, StudentTCriticalValue(10, 0.1));
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(same.parameters[i].lower.value, at95.parameters[i].lower.value);
        EXPECT_EQ(same.parameters[i].upper.value, at95.parameters[i].upper.value);
        EXPECT_GT(at90.parameters[i].lower.value, at95.parameters[i].lower.value);
        EXPECT_LT(at90.parameters[i].upper.value, at95.parameters[i].upper.value);
    }

    TNonlinearLeastSquaresCurveFitter known;
    TFitOptions options;
    options.SEy = TStandardError::Counts;
    options.ErrorsKnown = true;
    Fit(known, kPuromycinTreated, "Vm*x/(K+x)", { 0.05, 200 }, options);
    EXPECT_EQ(ProfileIntervals(known, stop, {}, 95).criticalTau, kNormalCriticalValue);
    EXPECT_NEAR(ProfileIntervals(known, stop, {}, 90).criticalTau, 1.6448536269514722, 1e-15);
}

// A held parameter has no profile; the stop request, here from the first progress report,
// leaves every end not yet found open as stopped.
TEST_F(TProfileIntervalsTest, HeldParameterAndStopRequest)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Fit(fitter, kPuromycinTreated, "Vm*x/(K+x) + c", { 0, 0.05, 200 });
    ASSERT_EQ(fitter.ParameterNames(), (std::vector<std::string> { "c", "K", "Vm" }));
    std::array<bool, kMaxParameters> held {};
    held[0] = true;
    fitter.SetHeld(held);
    fitter.Iterate();
    std::atomic<bool> stop = false;
    std::vector<TProfileProgress> reports;
    const TProfileIntervals profile = ProfileIntervals(fitter, stop, [&](const TProfileProgress &p) {
        reports.push_back(p);
        stop = true;
    });
    EXPECT_TRUE(profile.stopped);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().total, 4);
    EXPECT_FALSE(profile.parameters[0].computed);
    EXPECT_EQ(std::string(ProfileIntervalLines(profile)[1]),
        "p1 (c) =" + FormatLong(profile.values[0]) + " " + kHeldText);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(profile.parameters[i].lower.open, kProfileStoppedText);
        EXPECT_EQ(profile.parameters[i].upper.open, kProfileStoppedText);
    }
}

TEST_F(TProfileIntervalsTest, RefusedWithoutAFitOfItsOwn)
{
    struct TCase
    {
        const char *name;
        bool step;
        bool leastAbs;
        const char *data;
        const char *text;
    };
    const TCase cases[] = {
        { "no step", false, false, kPuromycinTreated, kNoProfileText },
        { "least-absolute", true, true, kPuromycinTreated, kProfileLeastAbsText },
        { "no degrees of freedom", true, false, "0.02 76\n1.1 207\n", kProfileNoDegreesText },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TNonlinearLeastSquaresCurveFitter fitter;
        fitter.SetThreadCount(1);
        fitter.Data().LoadFromFile(WriteFile("data.txt", c.data));
        fitter.SelectFormula(fitter.AddFormula(CompileFormula("Vm*x/(K+x)")));
        fitter.SetValues(std::vector<double> { 0.06, 210 });
        TFitOptions options;
        options.LeastAbs = c.leastAbs;
        options.Percentile = 50;
        fitter.SetOptions(options, 1.0);
        if (c.step)
            fitter.Iterate();
        try {
            Profile(fitter);
            ADD_FAILURE() << "no error";
        } catch (const ENlscfException &e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

} // namespace
