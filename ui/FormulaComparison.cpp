// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormulaComparison.h"

#include "FitResults.h"
#include "NumberText.h"
#include "nlscf.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

// Whether two sets of options weigh and scale the points alike: the same weighting, the same
// transformations and the same least-absolute setting (and percentile, where it counts).
bool SameScale(const TFitOptions &a, const TFitOptions &b)
{
    // The percentile only counts when both sets use least-absolute fitting; two least-squares fits
    // with different percentiles still compare.
    return a.SEy == b.SEy && a.YTrans == b.YTrans && a.XTrans == b.XTrans
        && a.LeastAbs == b.LeastAbs && (!a.LeastAbs || a.Percentile == b.Percentile);
}

// Whether every name of `part` is in `whole`.
bool AllAmong(const std::vector<std::string> &part, const std::vector<std::string> &whole)
{
    return std::all_of(part.begin(), part.end(), [&whole](const std::string &name) {
        return std::find(whole.begin(), whole.end(), name) != whole.end();
    });
}

// NaN reads "undefined", as an AICc without a value does; any other value goes through
// FormatGeneralDigits with 6 digits.
std::string Number(double x)
{
    return std::isnan(x) ? std::string("undefined") : FormatGeneralDigits(x, 6);
}

} // namespace

void TFormulaComparison::Keep(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    // FitResults runs before anything is changed, so when it throws, the kept fits and options
    // stay as they were.
    const TFitResults results = FitResults(fitter);
    TComparedFit fit;
    fit.formula = results.formula;
    for (const TParameterResult &parameter : results.parameters)
        (parameter.held ? fit.heldNames : fit.freeNames).push_back(parameter.name);
    const TResultStatistics &s = results.statistics;
    fit.points = s.points;
    fit.freeParameters = s.freeParameters;
    fit.degreesOfFreedom = s.degreesOfFreedom;
    fit.weightedSumOfSquares = s.weightedSumOfSquares;
    fit.aicc = s.aicc;
    // Fits of other points or on another scale do not compare with this one.
    if (!FFits.empty()
        && (!SameScale(FOptions, results.options) || FFits.front().points != fit.points))
        FFits.clear();
    // The options are taken even when the fits stay, so a change SameScale ignores, such as the
    // percentile of a least-squares fit, is still recorded.
    FOptions = results.options;
    // A fit replaces an earlier one only when both the formula text and the list of free names
    // match. The same formula with other parameters held is kept as a fit of its own.
    const auto same = std::find_if(FFits.begin(), FFits.end(), [&fit](const TComparedFit &kept) {
        return kept.formula == fit.formula && kept.freeNames == fit.freeNames;
    });
    if (same != FFits.end())
        *same = std::move(fit);
    else
        FFits.push_back(std::move(fit));
}

void TFormulaComparison::Forget()
{
    FFits.clear();
}

bool TFormulaComparison::Follow(const TFitOptions &options)
{
    // Nothing kept, or the same scale: nothing is forgotten and FOptions is left alone, since only
    // Keep sets it.
    if (FFits.empty() || SameScale(FOptions, options))
        return false;
    FFits.clear();
    return true;
}

std::vector<double> TFormulaComparison::Weights() const
{
    std::vector<double> aicc;
    for (const TComparedFit &fit : FFits)
        aicc.push_back(fit.aicc);
    return AkaikeWeights(aicc);
}

std::vector<double> TFormulaComparison::DeltaAicc() const
{
    double best = std::numeric_limits<double>::quiet_NaN();
    // While best is NaN, !(aicc >= best) is true, so the first AICc with a value becomes best and
    // any smaller one replaces it. For AICc 10, NaN, 7: best is 7 and the deltas are 3, NaN, 0. If
    // every AICc is NaN, every delta is NaN.
    for (const TComparedFit &fit : FFits)
        if (!std::isnan(fit.aicc) && !(fit.aicc >= best))
            best = fit.aicc;
    std::vector<double> delta;
    for (const TComparedFit &fit : FFits)
        delta.push_back(fit.aicc - best);
    return delta;
}

TPairTest TFormulaComparison::PairTest(int a, int b) const
{
    TPairTest pair;
    const auto count = static_cast<int>(FFits.size());
    if (a < 0 || b < 0 || a >= count || b >= count || a == b) {
        pair.whyNot = "Select two fits to test one against the other";
        return pair;
    }
    const TComparedFit *first = &FFits[static_cast<std::size_t>(a)];
    const TComparedFit *second = &FFits[static_cast<std::size_t>(b)];
    // first becomes the fit with more degrees of freedom. a and b are swapped with the fits, so
    // simpler and fuller name the right indices.
    if (first->degreesOfFreedom < second->degreesOfFreedom) {
        std::swap(first, second);
        std::swap(a, b);
    }
    // This check comes after the index check, so a bad selection reports that message even for
    // least-absolute fits.
    if (FOptions.LeastAbs) {
        pair.whyNot = "No F test for least-absolute fits, whose sums of squares follow the curve";
        return pair;
    }
    // Nesting is checked one way only: the free names of the fit with more degrees of freedom must
    // all be among the other's.
    if (first->degreesOfFreedom == second->degreesOfFreedom
        || !AllAmong(first->freeNames, second->freeNames)) {
        pair.whyNot = "No F test: the free parameters of neither fit are among the other's "
                      "(the fits are not nested)";
        return pair;
    }
    pair.simpler = a;
    pair.fuller = b;
    // The simpler fit's sum of squares and degrees of freedom go first, then the fuller fit's.
    pair.test = NestedFTest(first->weightedSumOfSquares, first->degreesOfFreedom,
        second->weightedSumOfSquares, second->degreesOfFreedom);
    return pair;
}

std::string TFormulaComparison::TableText() const
{
    std::string text
        = "Formula\tHeld\tFree parameters\tdf\tWeighted SS\tAICc\tDelta AICc\tAkaike weight\n";
    const std::vector<double> weights = Weights();
    const std::vector<double> delta = DeltaAicc();
    for (std::size_t i = 0; i < FFits.size(); ++i) {
        const TComparedFit &fit = FFits[i];
        std::string held;
        for (const std::string &name : fit.heldNames)
            held += (held.empty() ? "" : " ") + name;
        // weights and delta are built from FFits in the same order, so index i matches this fit.
        text += fit.formula + '\t' + held + '\t' + std::to_string(fit.freeParameters) + '\t'
            + std::to_string(fit.degreesOfFreedom) + '\t' + Number(fit.weightedSumOfSquares)
            + '\t' + Number(fit.aicc) + '\t' + Number(delta[i]) + '\t' + Number(weights[i])
            + '\n';
    }
    return text;
}

std::string PairTestText(const TPairTest &pair)
{
    if (!pair.test)
        return pair.whyNot;
    const TFTest &test = *pair.test;
    return "F = " + Number(test.f) + ", df = (" + std::to_string(test.dfNumerator) + ", "
        + std::to_string(test.dfDenominator) + "), p = " + Number(test.probability)
        + " (valid only for nested models)";
}
