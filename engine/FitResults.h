// SPDX-License-Identifier: GPL-3.0-or-later
// The results of a fit as numbers, for other programs to read: the formula, the parameters
// with their standard errors, 95 % intervals and p, their covariance matrix and the figures of
// the fit as a whole, all of the last successful step; and the results file that holds them as
// JSON text (docs/results-schema.md).
//
// The figures are those of the fit the report shows: the statistics (sum of squares, RMS error,
// r^2, the information criteria) describe the values the last step started from, the
// parameters the values after it, as the report's lines do. Once a fit has converged, the two
// agree.
#pragma once

#include "FitOptions.h"
#include "FitRun.h"
#include "Fitter.h"
#include "ProfileIntervals.h"

#include <limits>
#include <string>
#include <vector>

inline constexpr const char *kNoResultsText = "No results without a successful step";

// One parameter of the results.
struct TParameterResult
{
    std::string name;
    double value = 0;
    double error = 0; // standard error; 0 for a held parameter
    // value - t SE and value + t SE with t the two-tailed 5 % critical t of the degrees of
    // freedom; quiet NaNs for a held parameter and where the fit has no degrees of freedom.
    double lower = 0;
    double upper = 0;
    double p = 0; // two-tailed p of value / SE; a quiet NaN for a held parameter and for df = 0
    bool held = false; // held by the user; one kept on its limit is not, but has SE 0 and no p
    // The range the steps keep the value in: -infinity and +infinity where it has no limit.
    double lowerLimit = -std::numeric_limits<double>::infinity();
    double upperLimit = std::numeric_limits<double>::infinity();
    // Where the last step left the value: on its lower limit (-1), its upper limit (+1) or
    // within them (0).
    int limit = 0;
    // The profile-likelihood interval (ProfileIntervals.h), quiet NaNs unless computed; an end
    // without a limit is a quiet NaN with the reason in the text beside it.
    double profileLower = std::numeric_limits<double>::quiet_NaN();
    double profileUpper = std::numeric_limits<double>::quiet_NaN();
    std::string profileLowerOpen {};
    std::string profileUpperOpen {};
    // How far the profile interval's ends lie from lower and upper, the larger of the two
    // distances as a share of t SE: 0 where the model is linear in the parameter, 0.1 where an
    // end moved by a tenth of the half width. Of the ends found; a quiet NaN without one.
    double profileShift = std::numeric_limits<double>::quiet_NaN();
};

// The figures of the fit as a whole. A figure without a value for the fit is a quiet NaN.
struct TResultStatistics
{
    int points = 0; // the active data rows, n
    int freeParameters = 0; // the parameters the step moved, k
    int degreesOfFreedom = 0; // n - k
    double weightedSumOfSquares = 0; // sum(w (y - yc)^2) at the step's starting values
    double rmsError = 0; // sqrt(SS / max(1, df)), the report's RMS error
    double reducedChiSquare = 0; // SS / df; NaN for df = 0
    // The report's r^2, 1 - SS / SStot, with SStot taken about the weighted mean of the fitted
    // values of the step before; adjusted, 1 - (1 - r^2) (n - 1) / (n - k). NaN where y is
    // transformed or the fit is least-absolute (a sum of squares on another scale or with
    // other weights than the data's), and where every y is the same.
    double rSquared = 0;
    double adjustedRSquared = 0;
    // The information criteria of the normal likelihood with variances sigma^2 / w
    // (GoodnessOfFit.h), on the scale of the fit; NaN for a least-absolute fit, whose weights
    // follow the residuals rather than the data.
    double logLikelihood = 0;
    double aic = 0;
    double aicc = 0;
    double bic = 0;
    // the t of the intervals; NaN for df = 0; the normal 1.959964 where the errors are known
    double criticalT = 0;
    // Where the errors are known: the chi-square of the fit (the weighted sum of squares) and
    // the probability of a larger one with the degrees of freedom, had the model and the errors
    // been right. Quiet NaNs otherwise, and the probability for df = 0.
    double chiSquare = std::numeric_limits<double>::quiet_NaN();
    double chiSquareProbability = std::numeric_limits<double>::quiet_NaN();
};

// The results of the fitter's last successful step.
struct TFitResults
{
    std::string formula;
    TFitOptions options;
    double relaxFactor = 1;
    int variableCount = 0;
    std::vector<TParameterResult> parameters;
    // The covariance matrix of the parameters, full and symmetric, P x P; the rows and columns
    // of a held parameter are 0.
    std::vector<std::vector<double>> covariance;
    TResultStatistics statistics;
};

// The results of the last successful step of `fitter`. Throws ENlscfException kNoResultsText
// where no step has succeeded since the options or the formula were last set, and what the
// weights of the data rows throw where the information criteria read them.
TFitResults FitResults(const TNonlinearLeastSquaresCurveFitter &fitter);

// Puts the profile intervals of the same fit beside the symmetric ones: their ends, the reasons
// of the open ones and the shift. A profile of another count of parameters is ignored.
void AddProfileIntervals(TFitResults &results, const TProfileIntervals &profile);

// What the caller adds to the results file: the data file and how the run went.
struct TResultsRun
{
    std::string dataFile; // empty: none named
    std::string method; // the key of the converging method ("lm"); empty: single steps
    std::string end; // RunEndKey, or "iterations" for single steps; empty: no run recorded
    int steps = 0;
};

// The name of how a run of Converge ended in the results file: "converged", "step limit",
// "stopped" or "failed".
const char *RunEndKey(TConvergenceEnd end);

// The results file: JSON text, its keys in a fixed order, every number as its shortest text that
// reads back exactly and null where it has no value, ending with a line feed. The same bytes for
// the same results, whatever the number of threads.
std::string ResultsJson(const TFitResults &results, const TResultsRun &run);
