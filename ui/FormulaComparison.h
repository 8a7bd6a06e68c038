// SPDX-License-Identifier: GPL-3.0-or-later
// The fits of several formulas to the same data, side by side: for each formula (and set of
// held parameters) the last fit that converged, with its free parameters, degrees of freedom,
// weighted sum of squares and AICc, the difference of its AICc to the best and its Akaike
// weight; and for two fits whose free parameters are one's among the other's, the
// extra-sum-of-squares F test. The fits are comparable only on the same points with the same
// weights and scale: new data, other rows left out, another weighting or transformation forget
// them. No widget: the Compare page shows it.
#pragma once

#include "FitOptions.h"
#include "GoodnessOfFit.h"

#include <optional>
#include <string>
#include <vector>

class TNonlinearLeastSquaresCurveFitter;

// One converged fit.
struct TComparedFit
{
    std::string formula; // the formula's text
    std::vector<std::string> freeNames; // the names of the parameters the fit moved
    std::vector<std::string> heldNames; // and of those it held
    int points = 0;
    int freeParameters = 0;
    int degreesOfFreedom = 0;
    double weightedSumOfSquares = 0;
    double aicc = 0; // a quiet NaN where it has no value
};

// The F test of a pair of fits, or why there is none.
struct TPairTest
{
    std::optional<TFTest> test;
    int simpler = -1; // the fit whose free parameters are among the other's
    int fuller = -1;
    std::string whyNot; // empty where there is a test
};

class TFormulaComparison
{
public:
    // Keeps the fitter's last successful step as the fit of its formula and free parameters,
    // in place of an earlier one of the same, or after the others. Fits made with another
    // weighting, transformation or least-absolute setting than those kept are forgotten first.
    // Throws what FitResults throws (no successful step), keeping what it held.
    void Keep(const TNonlinearLeastSquaresCurveFitter &fitter);
    // Forgets every fit: the data or the rows in the fit changed.
    void Forget();
    // Forgets every fit where `options` weigh or transform the points otherwise than those the
    // kept fits were made with; true when it forgot.
    bool Follow(const TFitOptions &options);

    const std::vector<TComparedFit> &Fits() const { return FFits; }
    // The Akaike weights of the fits by their AICc, and each one's AICc less the smallest (NaN
    // where a fit's AICc has none).
    std::vector<double> Weights() const;
    std::vector<double> DeltaAicc() const;
    // The F test of fits `a` and `b` when the free parameters of one are among those of the
    // other, by name, and it has more degrees of freedom; otherwise why not.
    TPairTest PairTest(int a, int b) const;
    // The table as tab-separated text: a header line, then a line per fit, each ending with a
    // line feed.
    std::string TableText() const;

private:
    std::vector<TComparedFit> FFits;
    TFitOptions FOptions; // the options of the kept fits
};

// The words a pair's F test is shown with: "F = ..., df = (a, b), p = ... (valid only for nested
// models)", or why there is none.
std::string PairTestText(const TPairTest &pair);
