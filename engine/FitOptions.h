// SPDX-License-Identifier: GPL-3.0-or-later
// The options of a fit: the transformations of y and of the variables, the rule for the
// standard error of y, least-absolute-value fitting and the report's layout.
#pragma once

#include "Limits.h"

#include <array>
#include <cstdint>

// The transformation of a value before the fit. A box of the window left without a picked
// item gives NotSelected; a step refuses it, as it refuses any value without a name here.
enum class TTransformation : std::uint8_t {
    None = 0,
    Ln = 1,
    Sqrt = 2,
    Reciprocal = 3,
    NotSelected = 255,
};

// The rule for the standard error of a point's y. NotSelected as for TTransformation.
enum class TStandardError : std::uint8_t {
    Equal = 0, // 1 for every point
    Relative = 1, // y
    Counts = 2, // sqrt(y)
    Data = 3, // the column after y
    Replicates = 4, // from the replicates of y in the columns after it
    NotSelected = 255,
};

// The transformation or the rule a number names in the order of the window's lists (0 for the
// first item); any other number gives NotSelected.
TTransformation TransformationOfCode(int code);
TStandardError StandardErrorOfCode(int code);

// How a step takes the model's derivatives by its parameters. Numbered in the order of the
// window's list; DerivativeRuleOfCode gives NotSelected for any other number.
enum class TDerivativeRule : std::uint8_t {
    Automatic = 0, // exact for a typed formula, forward differences for a catalogue formula
    Forward = 1, // forward differences, a thousandth of each value apart
    Exact = 2, // the model's own derivatives
    NotSelected = 255,
};
TDerivativeRule DerivativeRuleOfCode(int code);

// The form of the report: columns aligned by blanks, or separated by tabs with every number in
// 15 significant digits (the window's "Tab-delimited output", the batch tool's --tab).
enum class TReportForm : std::uint8_t {
    Spaced = 0,
    TabDelimited = 1,
};

// The percentiles of a least-absolute-value fit, in per cent: beyond them a point's weight would
// be the square root of a negative number.
inline constexpr int kMinPercentile = 0;
inline constexpr int kMaxPercentile = 100;

// Whether a fractional adjustment factor, the share of a step's correction applied, moves the
// parameters at all and no further than the correction: 0 < factor <= 1.
bool IsRelaxFactor(double factor);

// The fitting options, copied whole into the fitter.
struct TFitOptions
{
    int Percentile = 0; // per cent of the points to lie below the curve in least-abs fitting,
                        // kMinPercentile to kMaxPercentile
    bool LeastAbs = false;
    TReportForm ReportForm = TReportForm::Spaced;
    TTransformation YTrans = TTransformation::None;
    std::array<TTransformation, kMaxVariables> XTrans {}; // of x1..x8
    TStandardError SEy = TStandardError::Equal;
    // Where the model's exact derivatives take the place of forward differences: always,
    // never, or (Automatic) for a typed formula.
    TDerivativeRule Derivatives = TDerivativeRule::Automatic;
    // Whether the rule's standard errors are the points' true errors in the units of y, as
    // counts and a column of errors may be: the parameters' errors, their covariance and the
    // bands are then not scaled by the RMS error, and the sum of squares is a chi-square of the
    // degrees of freedom. Only for a rule that KnowsPointErrors.
    bool ErrorsKnown = false;
};

// Whether the rule gives each point an error of its own in the units of y, which may be taken
// as known: Counts (the Poisson error of a count), Data (the column of errors) and Replicates
// (the error of the mean of the replicates, estimated from them). Equal gives every point the
// error 1 and Relative the error y, 100 % of the value: both say only how the points weigh
// against each other, not how large their errors are.
bool KnowsPointErrors(TStandardError rule);
inline constexpr const char *kErrorsNotKnownText
    = "Known standard errors need a least-squares fit with a weighting of errors of its own: "
      "counts, data or replicates";
