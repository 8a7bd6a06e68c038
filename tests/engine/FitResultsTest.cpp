// SPDX-License-Identifier: GPL-3.0-or-later
// The results of a fit as numbers and as the results file, and the curve file.
#include "NistData.h"
#include "RelativeNear.h"
#include "TestFiles.h"

#include "Convergence.h"
#include "CurveFile.h"
#include "FitResults.h"
#include "FittedCurve.h"
#include "NumberText.h"
#include "TypedFormula.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

class TFitResultsTest : public TempDirTest
{
protected:
    // The fitter with `data` (lines "x y") and the formula `formula` from `start`.
    void Prepare(TNonlinearLeastSquaresCurveFitter &fitter, const std::string &data,
        const std::string &formula, const std::vector<double> &start)
    {
        fitter.SetThreadCount(1);
        fitter.Data().LoadFromFile(WriteFile("data.txt", data));
        fitter.SelectFormula(fitter.AddFormula(CompileFormula(formula)));
        fitter.SetValues(start);
        fitter.SetOptions(TFitOptions {}, 1.0);
    }

    // NIST's Misra1a, its x and y as a data file, from its first start.
    void PrepareMisra1a(TNonlinearLeastSquaresCurveFitter &fitter)
    {
        const nist::TData data = nist::Read("Misra1a");
        std::string text;
        for (const std::vector<double> &row : data.rows)
            text += FormatShortest(row[1]) + ' ' + FormatShortest(row[0]) + '\n';
        Prepare(fitter, text, "b1*(1-exp(-b2*x))", data.start1);
    }
};

// The three points of the small fits: y = a x nearly, one step from a = 1 reaches the
// solution of the linear formula.
const char *const kLineData = "1 2\n2 4.1\n3 5.9\n";

TEST_F(TFitResultsTest, ConvergedFitGivesTheFittersFigures)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    PrepareMisra1a(fitter);
    const std::atomic<bool> stop = false;
    const TConvergenceResult run
        = Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, stop);
    ASSERT_EQ(run.end, TConvergenceEnd::Converged);
    const TFitResults results = FitResults(fitter);
    const TStepResult &step = *fitter.LastStep();

    EXPECT_EQ(results.formula, "b1*(1-exp(-b2*x))");
    const TResultStatistics &s = results.statistics;
    EXPECT_EQ(s.points, 14);
    EXPECT_EQ(s.freeParameters, 2);
    EXPECT_EQ(s.degreesOfFreedom, 12);
    EXPECT_EQ(s.weightedSumOfSquares, step.chi2);
    EXPECT_EQ(s.rmsError, fitter.RMSError());
    EXPECT_EQ(s.rSquared, step.genR2);
    // The report prints the same RMS error and values.
    std::string rmsLine, b1Line;
    for (int k = 0; k < fitter.Report().Count(); ++k) {
        const std::string line(fitter.Report()[k]);
        if (line.starts_with("RMS Error"))
            rmsLine = line;
        if (line.starts_with("p1 (b1)="))
            b1Line = line;
    }
    EXPECT_EQ(rmsLine, "RMS Error = " + FormatLong(s.rmsError) + ";  d.f = 12");
    EXPECT_TRUE(
        b1Line.starts_with("p1 (b1)=" + FormatLong(results.parameters[0].value) + " +/- "))
        << b1Line;
    // qt(0.975, 12), to all its digits.
    const double t12 = 2.1788128296672289;
    EXPECT_NEAR(s.criticalT, t12, 1e-15);
    EXPECT_NEAR(s.reducedChiSquare, s.rmsError * s.rmsError, 1e-15);
    // R's AIC and BIC of the same fit (GoodnessOfFitTest), equal weights: the sum of the
    // weights' logarithms is 0.
    EXPECT_NEAR(s.aic, -20.379040083765364, 1e-8);
    EXPECT_NEAR(s.bic, -18.461868094919588, 1e-8);
    EXPECT_NEAR(s.adjustedRSquared, 1 - (1 - s.rSquared) * 13 / 12, 1e-15);

    ASSERT_EQ(results.parameters.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const TParameterResult &parameter = results.parameters[i];
        const TParameter &table = fitter.Parameters()[i];
        EXPECT_EQ(parameter.name, i == 0 ? "b1" : "b2");
        EXPECT_EQ(parameter.value, table.value);
        EXPECT_EQ(parameter.error, table.error);
        EXPECT_EQ(parameter.p, table.p);
        EXPECT_FALSE(parameter.held);
        EXPECT_NEAR(parameter.lower, table.value - t12 * table.error, 1e-13 * table.value);
        EXPECT_NEAR(parameter.upper, table.value + t12 * table.error, 1e-13 * table.value);
        // NIST's certified values.
        EXPECT_NEAR(
            parameter.value, i == 0 ? 2.3894212918E+02 : 5.5015643181E-04, 1e-8 * parameter.value);
    }
    ASSERT_EQ(results.covariance.size(), 2u);
    EXPECT_EQ(results.covariance[0][0], step.covariance[0][0]);
    EXPECT_EQ(results.covariance[1][1], step.covariance[1][1]);
    EXPECT_EQ(results.covariance[0][1], step.covariance[0][1]);
    EXPECT_EQ(results.covariance[1][0], step.covariance[0][1]);
    EXPECT_NEAR(std::sqrt(results.covariance[0][0]), results.parameters[0].error, 1e-12);
}

TEST_F(TFitResultsTest, HeldParameterHasNoIntervalNorCovariance)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    PrepareMisra1a(fitter);
    std::array<bool, kMaxParameters> held {};
    held[1] = true;
    fitter.SetHeld(held);
    fitter.Iterate();
    fitter.Iterate();
    const TFitResults results = FitResults(fitter);
    EXPECT_EQ(results.statistics.freeParameters, 1);
    EXPECT_EQ(results.statistics.degreesOfFreedom, 13);
    const TParameterResult &b2 = results.parameters[1];
    EXPECT_TRUE(b2.held);
    EXPECT_EQ(b2.value, nist::Read("Misra1a").start1[1]);
    EXPECT_EQ(b2.error, 0);
    EXPECT_TRUE(std::isnan(b2.lower) && std::isnan(b2.upper) && std::isnan(b2.p));
    EXPECT_FALSE(std::isnan(results.parameters[0].lower));
    EXPECT_EQ(results.covariance[0], (std::vector<double> { results.covariance[0][0], 0 }));
    EXPECT_EQ(results.covariance[1], (std::vector<double> { 0, 0 }));
    const std::string json = ResultsJson(results, {});
    EXPECT_NE(json.find(R"({"name": "b2", "value": )" + FormatShortest(b2.value)
                  + R"(, "error": 0, "interval": null, "p": null, "held": true, "lower": null, )"
                  + R"("upper": null, "limit": null, "profileLower": null, "profileUpper": null, )"
                  + R"("profileShift": null, "profileOpen": null})"),
        std::string::npos)
        << json;
}

// A step back gives the results of the step it goes back to.
TEST_F(TFitResultsTest, RestoredStateGivesItsResults)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, kLineData, "a*x", { 1 });
    fitter.Iterate();
    const TFitState first = fitter.State();
    const std::string json = ResultsJson(FitResults(fitter), {});
    fitter.Iterate();
    ASSERT_NE(ResultsJson(FitResults(fitter), {}), json);
    fitter.Restore(first);
    EXPECT_EQ(ResultsJson(FitResults(fitter), {}), json);
}

TEST_F(TFitResultsTest, NoResultsBeforeAStep)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, kLineData, "a*x", { 1 });
    try {
        FitResults(fitter);
        FAIL() << "results without a step";
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), kNoResultsText);
    }
    // A step, then new options: the step's results no longer describe the fit.
    fitter.Iterate();
    EXPECT_NO_THROW(FitResults(fitter));
    fitter.SetOptions(TFitOptions {}, 1.0);
    EXPECT_THROW(FitResults(fitter), ENlscfException);
}

// The results file of one step of a line through three points, byte for byte. The statistics
// are those at the values the step started from (a = 1: SS = 1 + 2.1^2 + 2.9^2 = 13.82, RMS
// sqrt(13.82 / 2)), the parameter the value after it (a = 27.9 / 14, its variance 6.91 / 14), as
// the report shows them. The first step takes r^2 about 0, the mean of the fitted values before
// it: 1 - 13.82 / (2^2 + 4.1^2 + 5.9^2). p = 1 - t / sqrt(2 + t^2) for two degrees of freedom,
// t = 4.302652729749464 to all its digits; the likelihood's figures by their formulas.
TEST_F(TFitResultsTest, ResultsFileOfAFixedFit)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, kLineData, "a*x", { 1 });
    fitter.Iterate();
    const TResultsRun run {
        .dataFile = "line \"3\".txt", .method = "", .end = "iterations", .steps = 1
    };
    EXPECT_EQ(ResultsJson(FitResults(fitter), run), R"({
  "format": "kurvalo-results",
  "version": 2,
  "formula": "a*x",
  "data": "line \"3\".txt",
  "options": {
    "weighting": "equal",
    "yTransformation": "none",
    "xTransformations": ["none"],
    "leastAbsolute": false,
    "percentile": null,
    "derivatives": "auto",
    "errorsKnown": false,
    "method": null,
    "relaxFactor": 1
  },
  "parameters": [
    {"name": "a", "value": 1.9928571428571429, "error": 0.7025463889106744, "interval": [-1.029955995164999, 5.015670280879284], "p": 0.10505644151288007, "held": false, "lower": null, "upper": null, "limit": null, "profileLower": null, "profileUpper": null, "profileShift": null, "profileOpen": null}
  ],
  "covariance": [
    [0.4935714285714286]
  ],
  "statistics": {
    "points": 3,
    "freeParameters": 1,
    "degreesOfFreedom": 2,
    "weightedSumOfSquares": 13.82,
    "rmsError": 2.6286878856189833,
    "reducedChiSquare": 6.91,
    "rSquared": 0.7515282272563827,
    "adjustedRSquared": 0.7515282272563827,
    "logLikelihood": -6.548072394121139,
    "aic": 17.096144788242277,
    "aicc": null,
    "bic": 15.293369365578497,
    "criticalT": 4.302652729749464,
    "chiSquare": null,
    "chiSquareProbability": null
  },
  "run": {"end": "iterations", "steps": 1}
}
)");
}

TEST_F(TFitResultsTest, CurveFile)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, "3 5.9\n1 2\n2 4.1\n", "a*x", { 1 });
    const auto curve = [&](int points) {
        std::string text;
        WriteCurveFile(fitter, points, [&](std::string_view piece) { text += piece; });
        return text;
    };
    // Before a step the curve has no band; x runs from the smallest x to the largest.
    EXPECT_EQ(curve(3),
        "x,y,lower,upper,predictionLower,predictionUpper\n1,1,,,,\n2,2,,,,\n3,3,,,,\n");
    fitter.Iterate();
    const double a = fitter.Parameters()[0].value;
    std::string expected = "x,y,lower,upper,predictionLower,predictionUpper\n";
    for (const double x : { 1.0, 1.5, 2.0, 2.5, 3.0 }) {
        const TBandValues band = ConfidenceBand(fitter, x);
        const TBandValues prediction = PredictionBand(fitter, x);
        expected += FormatShortest(x) + ',' + FormatShortest(a * x) + ','
            + FormatShortest(band.ycLo) + ',' + FormatShortest(band.ycHi) + ','
            + FormatShortest(prediction.ycLo) + ',' + FormatShortest(prediction.ycHi) + '\n';
    }
    EXPECT_EQ(curve(5), expected);
    EXPECT_THROW(curve(1), ERangeError);
    EXPECT_THROW(curve(kMaxCurvePoints + 1), ERangeError);
}

// The band of a new observation against R (tests/reference/profile_and_prediction_reference.R):
// Puromycin's treated rows fitted unweighted and with counts' errors, the limits
// yhat -/+ t sqrt(g' V g + s^2 se^2) worked out from R's fit, se^2 the weighting's variance of a
// point at yhat (1 and yhat).
TEST_F(TFitResultsTest, PredictionBandAgreesWithR)
{
    struct TCase
    {
        TStandardError rule;
        double x, yc, lower, upper;
    };
    const TCase cases[] = {
        { TStandardError::Equal, 0.02, 50.5659778008, 24.7281831413, 76.4037724603 },
        { TStandardError::Equal, 0.3, 175.230414023, 149.506784002, 200.954044043 },
        { TStandardError::Equal, 1.1, 200.968851915, 173.650621561, 228.287082269 },
        { TStandardError::Counts, 0.02, 51.9744431686, 32.1433764132, 71.805509924 },
        { TStandardError::Counts, 0.3, 174.347378769, 139.884804727, 208.809952812 },
        { TStandardError::Counts, 1.1, 198.643641003, 160.076348939, 237.210933067 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.rule)) + " at " + std::to_string(c.x));
        TNonlinearLeastSquaresCurveFitter fitter;
        Prepare(fitter,
            "0.02 76\n0.02 47\n0.06 97\n0.06 107\n0.11 123\n0.11 139\n0.22 159\n0.22 152\n"
            "0.56 191\n0.56 201\n1.1 207\n1.1 200\n",
            "Vm*x/(K+x)", { 0.05, 200 });
        TFitOptions options;
        options.SEy = c.rule;
        fitter.SetOptions(options, 1.0);
        const std::atomic<bool> stop = false;
        ASSERT_EQ(Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, stop)
                      .end,
            TConvergenceEnd::Converged);
        const TBandValues band = PredictionBand(fitter, c.x);
        EXPECT_TRUE(RelativeNear(band.yc, c.yc, 1e-8));
        EXPECT_TRUE(RelativeNear(band.ycLo, c.lower, 1e-7));
        EXPECT_TRUE(RelativeNear(band.ycHi, c.upper, 1e-7));
        // Wider than the curve's own band, about the same value.
        const TBandValues curve = ConfidenceBand(fitter, c.x);
        EXPECT_EQ(curve.yc, band.yc);
        EXPECT_LT(band.ycLo, curve.ycLo);
        EXPECT_GT(band.ycHi, curve.ycHi);
    }
}

// Errors from a column or from replicates belong to the points measured: no band of a new
// point, and the curve file leaves its columns empty.
TEST_F(TFitResultsTest, NoPredictionBandForErrorsFromTheData)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, "1 2 0.1\n2 4.1 0.2\n3 5.9 0.1\n", "a*x", { 1 });
    TFitOptions options;
    options.SEy = TStandardError::Data;
    fitter.SetOptions(options, 1.0);
    fitter.Iterate();
    try {
        PredictionBand(fitter, 2);
        FAIL() << "a prediction band from data errors";
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), kNoPredictionErrorText);
    }
    std::string text;
    WriteCurveFile(fitter, 2, [&](std::string_view piece) { text += piece; });
    const TBandValues band = ConfidenceBand(fitter, 3);
    EXPECT_TRUE(text.ends_with("\n3," + FormatShortest(CurveValue(fitter, 3)) + ','
        + FormatShortest(band.ycLo) + ',' + FormatShortest(band.ycHi) + ",,\n"))
        << text;
}

TEST_F(TFitResultsTest, CurveNeedsOneVariable)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    Prepare(fitter, "1 2 3\n2 3 5\n3 1 4\n", "a*x1 + b*x2", { 1, 1 });
    try {
        WriteCurveFile(fitter, 10, [](std::string_view) {});
        FAIL() << "a curve of two variables";
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), kCurveOneVariableText);
    }
}

} // namespace
