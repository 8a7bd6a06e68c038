// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter table as the window shows and copies its results: each parameter's interval at
// the confidence level the user chose, its profile-likelihood interval where one was computed,
// its mark (held, or at one of its limits), and the whole table as tab-separated text for a
// spreadsheet.
#pragma once

#include "Limits.h"
#include "ParameterTable.h"
#include "ProfileIntervals.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class TNonlinearLeastSquaresCurveFitter;

// The confidence level of the intervals, in per cent: the user's choice within these bounds.
inline constexpr double kDefaultConfidenceLevel = 95;
inline constexpr double kMinConfidenceLevel = 50;
inline constexpr double kMaxConfidenceLevel = 99.9;

// The marks of a parameter that the steps do not move freely.
inline constexpr const char *kAtLowerLimitMark = "at lower limit";
inline constexpr const char *kAtUpperLimitMark = "at upper limit";

// The interval value - t SE to value + t SE of one parameter.
struct TParameterInterval
{
    double lower = 0;
    double upper = 0;
};

// The titles of the interval columns at `level` per cent: "lower 95 %" and "upper 95 %".
std::string IntervalTitle(bool upper, double level);

// The titles of the profile interval columns at `level` per cent: "profile lower 95 %" and
// "profile upper 95 %".
std::string ProfileIntervalTitle(bool upper, double level);

// A profile shift above this share of the half width of the symmetric interval is shown beside
// the parameter: below it, the two intervals say the same.
inline constexpr double kNotedProfileShift = 0.05;

// One end of a profile interval as the table shows it: nothing for an end not computed (a held
// parameter's), "open, " and the reason for an end without a limit, else the shortest text of
// the limit.
std::string ProfileEndText(const TProfileInterval &interval, bool upper);

// The shift of the profile interval of a parameter of value `value` from its symmetric interval
// at the same level (ProfileShift); a quiet NaN without the symmetric interval.
double ProfileShiftOf(const TProfileInterval &profile,
    const std::optional<TParameterInterval> &interval, double value);

// The interval of every parameter of the fitter's table at confidence `level` per cent, t the
// two-tailed critical t of the last successful step's degrees of freedom (quiet NaNs without
// any). Nothing for a parameter the step held or that is held now, for a guess typed since the
// step (`typed`) and for a value or standard error that is no longer the step's (a parameter
// file read); nothing at all without a successful step since the options were last set. At 95
// the intervals are those of the results file, bit for bit.
std::vector<std::optional<TParameterInterval>> ParameterIntervals(
    const TNonlinearLeastSquaresCurveFitter &fitter, double level,
    const std::array<bool, kMaxParameters> &typed);

// "held" for a held parameter, kAtLowerLimitMark or kAtUpperLimitMark for one the steps keep at
// a limit, else empty.
std::string ParameterMark(const TParameter &parameter);

// The fitter's parameter table as tab-separated lines for a spreadsheet, each ending with a line
// feed: a header line (parameter, value, standard error, the interval's titles at `level`, p,
// mark), then a line per parameter with its name and every number as its shortest exact text.
// A field the grid shows empty or without a value is empty: the standard error and p of a guess
// typed since the last step (`typed`) and of a held parameter, an interval ParameterIntervals
// does not give, a p without degrees of freedom. With `profile` (computed at `level`, one interval
// per parameter) the profile interval's ends (ProfileEndText) and its shift follow the
// symmetric interval's ends, titled "profile lower 95 %", "profile upper 95 %" and "profile
// shift"; without, the table has no such fields.
std::string ResultsTableText(const TNonlinearLeastSquaresCurveFitter &fitter, double level,
    const std::array<bool, kMaxParameters> &typed, const TProfileIntervals *profile = nullptr);
