// SPDX-License-Identifier: GPL-3.0-or-later
// The curve file: the fitted curve of a one-variable formula on evenly spaced points over the
// data's x range, with its 95 % band and the 95 % band of a new observation, as comma-separated text for other programs to draw or
// read (docs/results-schema.md).
#pragma once

#include "Fitter.h"

#include <functional>
#include <optional>
#include <string_view>

inline constexpr int kMinCurvePoints = 2;
inline constexpr int kMaxCurvePoints = 1000000;
inline constexpr int kDefaultCurvePoints = 200;
inline constexpr const char *kCurveHeader = "x,y,lower,upper,predictionLower,predictionUpper";
inline constexpr const char *kCurveOneVariableText
    = "The curve is drawn for formulas of one variable only";
inline constexpr const char *kCurveNoDataText = "The curve needs data for its x range";

// The x of point `index` (0-based) of `points` evenly spaced from `low` to `high`: `low` first,
// `high` last.
double CurvePointX(double low, double high, int index, int points);

// Writes the curve file of `fitter`, piece by piece, to `write`: the line kCurveHeader, then
// `points` lines "x,y,lower,upper,predictionLower,predictionUpper" for x evenly spaced from the
// smallest to the largest x of the data's rows (all of them, those left out of the fit
// included), y the curve (CurveValue), lower and upper the limits of its 95 % band
// (ConfidenceBand) and the prediction limits those of a new observation (PredictionBand);
// every line ends with a line feed. Numbers are their shortest texts that read back exactly; a
// field without a value (the formula or a band not defined there, no band before a successful
// step, no prediction band for the weighting) is left empty.
// Throws ENlscfException kCurveOneVariableText for a formula of more variables,
// kCurveNoDataText without data rows, ERangeError for `points` outside kMinCurvePoints to
// kMaxCurvePoints, EOutOfMemory, and what `write` throws.
// With `range`, x runs evenly from its first to its second number instead (the first below
// the second, both finite; ERangeError otherwise), beyond the data or within them.
struct TCurveRange
{
    double low = 0;
    double high = 0;
};
void WriteCurveFile(const TNonlinearLeastSquaresCurveFitter &fitter, int points,
    const std::function<void(std::string_view)> &write,
    const std::optional<TCurveRange> &range = std::nullopt);
