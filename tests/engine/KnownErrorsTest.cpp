// SPDX-License-Identifier: GPL-3.0-or-later
// Fits whose standard errors are taken as known: errors and covariance not scaled by the RMS
// error, the normal distribution for the intervals and p, the chi-square test of the fit; and
// the weightings that have no errors of their own to know.
#include "RelativeNear.h"
#include "TestFiles.h"

#include "Convergence.h"
#include "FitResults.h"
#include "FitStatistics.h"
#include "FittedCurve.h"
#include "TypedFormula.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

// x, y and the standard error of y: an exponential decay to an offset.
const char *const kDecayWithErrors
    = "0 10.21 0.20\n1 8.05 0.18\n2 6.71 0.15\n3 5.38 0.14\n4 4.66 0.12\n5 3.87 0.11\n"
      "6 3.55 0.10\n7 3.06 0.10\n8 2.96 0.09\n9 2.63 0.09\n10 2.60 0.08\n11 2.41 0.08\n";

class TKnownErrorsTest : public TempDirTest
{
protected:
    void Prepare(TNonlinearLeastSquaresCurveFitter &fitter, const std::string &data,
        const TFitOptions &options)
    {
        fitter.SetThreadCount(1);
        fitter.Data().LoadFromFile(WriteFile("data.txt", data));
        fitter.SelectFormula(fitter.AddFormula(CompileFormula("a*exp(-b*x)+c")));
        fitter.SetValues(std::vector<double> { 8, 0.3, 2 });
        fitter.SetOptions(options, 1.0);
    }
    // Converged with the errors of the data column, known or not.
    TFitResults Converged(bool known)
    {
        TNonlinearLeastSquaresCurveFitter fitter;
        TFitOptions options;
        options.SEy = TStandardError::Data;
        options.ErrorsKnown = known;
        Prepare(fitter, kDecayWithErrors, options);
        const std::atomic<bool> stop = false;
        EXPECT_EQ(Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, stop)
                      .end,
            TConvergenceEnd::Converged);
        return FitResults(fitter);
    }
};

// Against scipy's curve_fit with sigma the column, absolute_sigma=True and without
// (tests/reference/known_errors_reference.py).
TEST_F(TKnownErrorsTest, ErrorsAgreeWithScipy)
{
    const double values[] = { 8.07380176126811, 0.29634947412187834, 2.1285028670047326 };
    const double known[] = { 0.15239332729705585, 0.013032922316953471, 0.0855429358617284 };
    const double relative[] = { 0.11171748567902277, 0.00955425895690247, 0.06271036850219645 };
    const TFitResults k = Converged(true);
    const TFitResults r = Converged(false);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(RelativeNear(k.parameters[i].value, values[i], 1e-8));
        EXPECT_TRUE(RelativeNear(k.parameters[i].error, known[i], 1e-6));
        EXPECT_TRUE(RelativeNear(r.parameters[i].error, relative[i], 1e-6));
        // Known errors: the normal distribution's interval and p, whatever the df.
        const TParameterResult &p = k.parameters[i];
        EXPECT_NEAR(p.upper - p.value, kNormalCriticalValue * p.error, 1e-15 * p.value);
        EXPECT_NEAR(p.p, std::erfc(std::fabs(p.value / p.error) / std::sqrt(2.0)), 1e-300);
    }
    EXPECT_TRUE(RelativeNear(k.covariance[0][1], 0.0004333222795890525, 1e-6));
    EXPECT_EQ(k.statistics.criticalT, kNormalCriticalValue);
    EXPECT_TRUE(RelativeNear(k.statistics.chiSquare, 4.836741893529902, 1e-8));
    EXPECT_EQ(k.statistics.degreesOfFreedom, 9);
    EXPECT_TRUE(RelativeNear(k.statistics.chiSquareProbability, 0.8483012701079815, 1e-7));
    // The same fit: the sum of squares and RMS error do not depend on the flag.
    EXPECT_EQ(k.statistics.weightedSumOfSquares, r.statistics.weightedSumOfSquares);
    EXPECT_TRUE(std::isnan(r.statistics.chiSquare));
    EXPECT_TRUE(std::isnan(r.statistics.chiSquareProbability));

    const std::string json = ResultsJson(k, {});
    EXPECT_NE(json.find("\"errorsKnown\": true"), std::string::npos);
    EXPECT_NE(json.find("\"chiSquare\": " + FormatShortest(k.statistics.chiSquare)
                  + ",\n    \"chiSquareProbability\": "
                  + FormatShortest(k.statistics.chiSquareProbability) + "\n"),
        std::string::npos)
        << json;
    const std::string relativeJson = ResultsJson(r, {});
    EXPECT_NE(relativeJson.find("\"errorsKnown\": false"), std::string::npos);
    EXPECT_NE(relativeJson.find("\"chiSquare\": null,\n    \"chiSquareProbability\": null\n"),
        std::string::npos);
}

// Counts know their errors; equal and relative weights and least-absolute fits do not, and a
// step refuses them rather than report an unscaled error that means nothing.
TEST_F(TKnownErrorsTest, WhichWeightingsKnowTheirErrors)
{
    struct TCase
    {
        TStandardError rule;
        bool leastAbs;
        bool refused;
    };
    const TCase cases[] = {
        { TStandardError::Equal, false, true },
        { TStandardError::Relative, false, true },
        { TStandardError::Counts, false, false },
        { TStandardError::Replicates, false, false },
        { TStandardError::Counts, true, true },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rule) * 10 + c.leastAbs);
        EXPECT_EQ(KnowsPointErrors(c.rule), c.rule != TStandardError::Equal
                && c.rule != TStandardError::Relative);
        TNonlinearLeastSquaresCurveFitter fitter;
        TFitOptions options;
        options.SEy = c.rule;
        options.LeastAbs = c.leastAbs;
        options.Percentile = 50;
        options.ErrorsKnown = true;
        // Counts as y; replicates in a second y column.
        const std::string data = c.rule == TStandardError::Replicates
            ? "0 100 98\n1 74 77\n2 56 52\n3 42 44\n4 33 30\n"
            : "0 100\n1 74\n2 56\n3 42\n4 33\n";
        Prepare(fitter, data, options);
        if (c.refused) {
            try {
                fitter.Iterate();
                ADD_FAILURE() << "no error";
            } catch (const ENlscfException &e) {
                EXPECT_STREQ(e.what(), kErrorsNotKnownText);
            }
            EXPECT_EQ(fitter.Iterations(), 0);
            continue;
        }
        fitter.Iterate();
        // Unscaled: the covariance is the inverse of the normal matrix, so the error of a
        // parameter is that of the same step without the flag divided by its RMS error.
        TNonlinearLeastSquaresCurveFitter scaled;
        options.ErrorsKnown = false;
        Prepare(scaled, data, options);
        scaled.Iterate();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(RelativeNear(fitter.Parameters()[i].error,
                scaled.Parameters()[i].error / scaled.RMSError(), 1e-12));
        EXPECT_EQ(fitter.CriticalT(), kNormalCriticalValue);
    }
}

} // namespace
