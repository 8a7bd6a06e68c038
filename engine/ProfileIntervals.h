// SPDX-License-Identifier: GPL-3.0-or-later
// Profile-likelihood intervals of the parameters: for each free parameter, the values at which
// the sum of squares, minimised over the other parameters with this one held, has risen from
// its minimum by as much as a 95 % test of one parameter allows. Unlike value +/- t SE they
// follow the curvature of the model, so they may lie unevenly about the value.
//
// The profile of parameter j is tau(theta) = sign(theta - value) sqrt(S(theta) - S) / s, with
// S(theta) the least sum of squares with the parameter held at theta, S the fit's own and s its
// RMS error (1 where the standard errors are known). A limit is where |tau| reaches the
// two-tailed 5 % critical t of the degrees of freedom, sqrt of the 95 % F of 1 and df (the
// normal 1.959964 where the standard errors are known); at another confidence level, the
// critical t (or normal value) of that level.
#pragma once

#include "Fitter.h"
#include "StringList.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

inline constexpr const char *kNoProfileText = "No profile intervals without a successful step";
inline constexpr const char *kProfileLeastAbsText
    = "No profile intervals for a least-absolute fit: its weights follow the curve";
inline constexpr const char *kProfileNoDegreesText
    = "No profile intervals without degrees of freedom";

// Why one end of an interval has no limit.
inline constexpr const char *kProfileLevelsOffText
    = "the sum of squares levels off before the limit";
inline constexpr const char *kProfileFailsText = "the formula cannot be computed before the limit";
inline constexpr const char *kProfileStepLimitText = "a refit reached its step limit";
inline constexpr const char *kProfileLowerSumText
    = "a lower sum of squares lies on this side: the fit has not converged";
inline constexpr const char *kProfileStoppedText = "stopped";

// One end of a parameter's interval: its limit, or why it has none.
struct TProfileLimit
{
    double value = 0; // a quiet NaN where open
    std::string open; // empty where the limit was found
};

// The interval of one parameter. A held parameter has none: both ends open, `computed` false.
struct TProfileInterval
{
    bool computed = false;
    TProfileLimit lower;
    TProfileLimit upper;
};

struct TProfileIntervals
{
    std::vector<TProfileInterval> parameters; // one per parameter of the formula
    // The parameters' names as the formula's report shows them (ReportedParameterNames); empty
    // for a catalogue formula.
    std::vector<std::string> names;
    TParVector values {}; // the least-squares values the profiles start from
    double sumOfSquares = 0; // the least weighted sum of squares, S
    double scale = 0; // s: the RMS error, or 1 where the standard errors are known
    double criticalTau = 0; // the |tau| of the limits
    double level = 95; // the confidence level of the intervals, in per cent
    int refits = 0; // fits with one parameter held, over all the profiles
    bool stopped = false; // the stop request ended the work; the ends not reached are open
};

// Where the profiles have got to: `done` of `total` ends (two per free parameter), after each
// refit.
struct TProfileProgress
{
    int parameter = 0; // 0-based, the one being profiled
    int done = 0;
    int total = 0;
    int refits = 0;
};
using TProfileObserver = std::function<void(const TProfileProgress &)>;

// Steps along each side of a profile at the most before the side is declared to level off.
inline constexpr int kMaxProfileSteps = 60;
// Refits that close in on a limit once it lies between two of them, at the most.
inline constexpr int kMaxProfileRefinements = 80;

// The profile intervals of the fitter's current fit: the least-squares values found again by
// Levenberg-Marquardt from the current ones, then each free parameter stepped away from them,
// on each side, refitting the others from the last values found, until |tau| passes the
// critical value, and the crossing closed in on by regula falsi. An end that cannot be reached
// (the sum levels off, the formula fails, a refit reaches its step limit, a lower sum turns up)
// is open with the reason, never a guessed number. `stop` may be set from any thread: the ends
// not yet found are then open as stopped. `observer` is called on the calling thread after
// each refit. The intervals are those of confidence `level` per cent (0 < level < 100); at 95
// they are those of the results file, bit for bit. The fitter is only read. Throws
// ENlscfException kNoProfileText without a successful step, kProfileLeastAbsText for a
// least-absolute fit, kProfileNoDegreesText for df = 0, and what a Levenberg-Marquardt run from
// the current values fails with.
TProfileIntervals ProfileIntervals(const TNonlinearLeastSquaresCurveFitter &fitter,
    const std::atomic<bool> &stop, const TProfileObserver &observer = {}, double level = 95);

// How far the ends of `interval` lie from the symmetric interval lower..upper about `value`:
// the larger of the two distances as a share of the half width upper - value, of the ends
// found; a quiet NaN without one, for an interval not computed and for a half width that is
// not above 0.
double ProfileShift(const TProfileInterval &interval, double lower, double value, double upper);

// The z >= 0 with erfc(z / sqrt 2) = alpha, the normal counterpart of StudentTCriticalValue:
// the half width, in standard errors, of an interval at confidence 1 - alpha where the
// standard errors of y are known.
double NormalCriticalValue(double alpha);

inline constexpr const char *kProfileHeading = "Profile-Likelihood Intervals (95 %)...";

// The intervals as lines of text beneath kProfileHeading, meant to follow a report (which ends
// with a blank line), one per parameter labelled as the report's parameter lines and in their
// number format: "p1=    212.683743; lower=    197.303040; upper=    229.295720" ("p1 (Vm)=" for
// a typed formula); an open end as "upper= open, " and its reason; a held parameter as
// "p2=      0.064100 (held)"; then a blank line, as a report ends.
TStringList ProfileIntervalLines(const TProfileIntervals &profile);
