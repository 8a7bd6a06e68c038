// SPDX-License-Identifier: GPL-3.0-or-later
// What the charts draw of a fit, on the scale of the data: the fitted curve, its 95 % band and
// the differences between the observed and the computed y of the points. The window's Graph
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
