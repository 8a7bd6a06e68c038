// SPDX-License-Identifier: GPL-3.0-or-later
// What the charts draw of a fit, on the scale of the data: the fitted curve, its 95 % band, the
// 95 % band of a new observation and the differences between the observed and the computed y of the points. The window's Graph
// page and the batch tool's pictures read them here.
#pragma once

#include "Fitter.h"

#include <vector>

// The fitted curve at x1 = x (x2..x8 = 0) on the scale of the data: the formula with the
// current values at x transformed as the options say, its value back-transformed as the
// report's yc. Without transformations this is the fitter's Evaluate(x). Throws the faults of
// the transformations, the formula and the arithmetic where the curve is not defined.
double CurveValue(const TNonlinearLeastSquaresCurveFitter &fitter, double x);

// The 95 % band of the curve at x1 = x (x2..x8 = 0) by the rule of the report's point lines:
// the current values, the covariance terms and the critical t of the last successful step,
// the x and y transformations of the options. Where x is a data point's x, it gives what the
// next step's report prints for that point. Throws ENlscfException kNoBandText without a band,
// and the faults of the transformations, the formula and the arithmetic where the band is not
// defined.
TBandValues ConfidenceBand(const TNonlinearLeastSquaresCurveFitter &fitter, double x);

inline constexpr const char *kNoPredictionErrorText
    = "No prediction band where the errors come from the data: a new point's error is not known";
inline constexpr const char *kNoPredictionLeastAbsText
    = "No prediction band for a least-absolute fit: its weights follow the curve";

// Why the options give no prediction band: kNoPredictionErrorText for errors that come from the
// data (Data, Replicates), kNoPredictionLeastAbsText for a least-absolute fit; nullptr where
// they give one. The Graph page disables its prediction band's check box with these words.
const char *NoPredictionBandReason(const TFitOptions &options);

// The 95 % band of a new observation at x1 = x (x2..x8 = 0): where one more measurement of y
// is expected to fall. Its variance in the scale of the fit is the curve's, as ConfidenceBand
// takes it, plus that of the new point, (s se)^2, with s the RMS error of the last successful
// step (1 where the errors are known) and se the weighting's error of a point whose y is the
// curve's value, transformed as a data point's: 1 for Equal, the value for Relative, its
// square root for Counts. The limits are yc -/+ t sqrt(variance), back in the scale of the
// data, with t the two-tailed 5 % critical t of the last step's degrees of freedom to full
// precision (the normal value where the errors are known); seEst is sqrt(variance). Data and replicate errors belong to the points measured and
// say nothing of a new one: those weightings have no prediction band (ENlscfException
// kNoPredictionErrorText), nor has a least-absolute fit (kNoPredictionLeastAbsText). Throws
// too what ConfidenceBand throws.
TBandValues PredictionBand(const TNonlinearLeastSquaresCurveFitter &fitter, double x);

// The observed minus the computed y of every data point: the curve at the point's x, as
// CurveValue gives it; NaN for a row left out of the fit, where the formula is not asked.
struct TPointDifferences
{
    std::vector<double> values; // in the order of the data's rows
    bool failed = false; // the formula failed at a point: no bars, no curve
};

// The differences of two-column data with a formula selected, the points spread over the
// fitter's threads; no values otherwise.
TPointDifferences PointDifferences(const TNonlinearLeastSquaresCurveFitter &fitter);
