// SPDX-License-Identifier: GPL-3.0-or-later
// The ways "Converge" can take a fit to its solution, as one table: each method is a row with
// its key (the batch tool's --method), its label (the window's "Converge by" list), its run and
// its default limit of steps. A run takes the fitter (its problem, values and report), a limit
// of steps, a stop request and an observer of its steps, and returns how it ended. Here too are
// the ends a run can have and the tolerances by which the methods decide they have converged.
#pragma once

#include "Limits.h"
#include "ParameterTable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class TNonlinearLeastSquaresCurveFitter;

// How a run of steps ended.
enum class TConvergenceEnd {
    Converged, // the last step changed the parameters and the RMS error by too little to matter
    StepLimit, // the run made its maximum of steps without converging
    Stopped, // the stop request was seen between two steps
    Failed, // a step failed; the fitter is as after the last successful step
};

// Gauss-Newton steps have converged when every parameter moved by at most this share of its
// value...
inline constexpr double kParameterTolerance = 1e-10;
// ...or by at most this much where the value is zero...
inline constexpr double kZeroParameterTolerance = 1e-300;
// ...and the RMS error changed by at most this share of its previous value.
inline constexpr double kRMSTolerance = 1e-12;
// A Levenberg-Marquardt run has converged when its trust region has shrunk to this share of
// the scaled parameters (no step that far changes them any more)...
inline constexpr long double kLMParameterTolerance = 1e-10L;
// ...or when both the fall of the sum of squares and the fall the step's linear model promised
// are at most this share of the sum, the fall at most twice the promise.
inline constexpr long double kLMSumTolerance = 1e-15L;

// Steps of one run at the most, unless the caller gives another limit: Gauss-Newton steps...
inline constexpr int kDefaultMaxSteps = 200;
// ...and Levenberg-Marquardt steps.
inline constexpr int kDefaultMaxLMSteps = 1000;

struct TConvergenceResult
{
    TConvergenceEnd end = TConvergenceEnd::Converged;
    int steps = 0; // successful steps of the run
    std::exception_ptr error; // the failed step's error, with TConvergenceEnd::Failed
};

// Where a run has got to after one of its steps.
struct TRunProgress
{
    int step = 0; // steps made so far in this run
    int iterations = 0; // the fitter's count of steps in the series, these included
    double rms = 0; // the RMS error at the values
    // The parameter table at the values, with the held marks of the run.
    TParameterTable parameters;
    // Whether the standard errors and p are those of the values: not so within a
    // Levenberg-Marquardt run, whose steps work none out (they are left 0).
    bool hasErrors = true;
};

// Called on the running thread after each successful step.
using TStepObserver = std::function<void(const TRunProgress &)>;

// A run of one method: from the fitter's values, steps until the first of convergence,
// `maxSteps` steps, a failed step or `stop` found set before a step, the fitter left with the
// last step's values and report. The stop request may be set from any thread. Never throws for
// a failed step: its error is in the result.
using TFitMethodRun = TConvergenceResult (*)(TNonlinearLeastSquaresCurveFitter &fitter,
    int maxSteps, const std::atomic<bool> &stop, const TStepObserver &observer);

// One row of the table of methods.
struct TFitMethod
{
    const char *Key; // the batch tool's name of the method: "lm"
    const char *Label; // the window's: "Levenberg-Marquardt"
    TFitMethodRun Run;
    int DefaultSteps; // the limit of steps of a run where the caller gives none
};

// The methods, in the order of the window's list; the first is the default.
std::span<const TFitMethod> FitMethods();

// A method by its row in FitMethods(). The two the program picks by name are named here;
// a method added to the table needs no name, its row is its number.
enum class TConvergeMethod : std::uint8_t {
    LevenbergMarquardt, // damped steps without reports, then one ordinary step
    GaussNewton, // ordinary steps, each with its report, as Iterate makes them
};

// The row of `method`; the first row for a number beyond the table.
const TFitMethod &FitMethodOf(TConvergeMethod method);
// The method of row `row` of FitMethods(); the first for a row beyond the table (-1 included).
TConvergeMethod FitMethodAt(int row);
// The method whose key is `key`, if one is.
std::optional<TConvergeMethod> FindFitMethod(std::string_view key);
// The keys as a choice to name in a message: "lm or gn".
std::string FitMethodKeys();
