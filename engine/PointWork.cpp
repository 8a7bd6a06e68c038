// SPDX-License-Identifier: GPL-3.0-or-later
#include "PointWork.h"

#include "FloatChecks.h"
#include "StudentT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Reads one column of a data row with its bounds checked: an index outside the row, such as the y
// column m or the error column m + 1 of a row too short for them, throws ERangeError instead of
// reading past it.
double At(std::span<const double> row, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= row.size())
        throw ERangeError();
    return row[index];
}

} // namespace

// Only Ln, Sqrt and Reciprocal have a case, and each goes through the fp operations. Any other
// code throws, and that includes None.
double ApplyTransformation(TTransformation transformation, double x)
{
    switch (transformation) {
    case TTransformation::Ln:
        return fp::Ln(x);
    case TTransformation::Sqrt:
        return fp::Sqrt(x);
    case TTransformation::Reciprocal:
        return fp::Div(1.0, x);
    default:
        throw ENlscfException(kIllegalTransformationText);
    }
}

// Undoes a transformation: Ln by exp (v = 2 gives e^2), Sqrt by squaring, and Reciprocal by taking
// the reciprocal again. Every other code, None included, returns v unchanged, so this never throws
// for an unknown code.
double BackTransform(TTransformation transformation, double v)
{
    switch (transformation) {
    case TTransformation::Ln:
        return fp::Exp(v);
    case TTransformation::Sqrt:
        return fp::Mul(v, v);
    case TTransformation::Reciprocal:
        return fp::Div(1.0, v);
    default:
        return v;
    }
}

// Picks the standard error of y by the rule. Relative gives y itself and Counts gives sqrt(y),
// while Data and Replicates return the values the caller worked out. An unknown rule throws.
double SEyOf(TStandardError rule, double y, double seData, double seReplicates)
{
    switch (rule) {
    case TStandardError::Equal:
        return 1;
    case TStandardError::Relative:
        return y;
    case TStandardError::Counts:
        return fp::Sqrt(y);
    case TStandardError::Data:
        return seData;
    case TStandardError::Replicates:
        return seReplicates;
    default:
        throw ENlscfException("Illegal SEy");
    }
}

// Runs each code once on 1.0, a value that every transformation and rule accepts. An illegal code
// therefore fails here, before a pass, and not at some point's row.
void CheckOptionCodes(const TFitOptions &options)
{
    for (const TTransformation transformation : options.XTrans)
        TransformValue(transformation, 1.0);
    TransformValue(options.YTrans, 1.0);
    SEyOf(options.SEy, 1.0, 1.0, 1.0);
    // Known errors are the points' own: a rule without them, or least-absolute weights that
    // follow the curve, would make the chi-square and the unscaled errors meaningless.
    if (options.ErrorsKnown && (!KnowsPointErrors(options.SEy) || options.LeastAbs))
        throw ENlscfException(kErrorsNotKnownText);
}

// Keeps the indices of the parameters that are not held, in order. For example, with 4 parameters
// and b held, index is {0, 2, 3} and count is 3. parameterCount must not exceed kMaxParameters,
// the size of `held`.
TFreeParameters FreeParameters(int parameterCount, const std::array<bool, kMaxParameters> &held)
{
    TFreeParameters free;
    for (int i = 0; i < parameterCount; ++i)
        if (!held[i])
            free.index[free.count++] = i;
    return free;
}

TFreeParameters AllParameters(int parameterCount)
{
    // The value-initialized array marks no parameter as held, so every parameter is free.
    return FreeParameters(parameterCount, {});
}

TPointVariables ReadVariables(
    std::span<const double> row, int m, const std::array<TTransformation, kMaxVariables> &xTrans)
{
    // m = row.size() is allowed: the row then has variables but no y, which WeighPoint's At check
    // catches.
    if (m < 0 || static_cast<std::size_t>(m) > row.size())
        throw ERangeError();
    // Every element written once, from registers: no clearing first and no copy read back
    // from memory just written, which costs more than the rest of the function.
    TXVector raw;
    // Variables past m are set to 0.0, so the whole vector holds defined values for the model.
    for (int k = 0; k < kMaxVariables; ++k)
        raw[k] = k < m ? row[static_cast<std::size_t>(k)] : 0.0;
    // Most fits transform no variable: the eight codes of None are eight zero bytes.
    static_assert(sizeof(xTrans) == sizeof(std::uint64_t) && TTransformation::None == TTransformation {});
    if (std::bit_cast<std::uint64_t>(xTrans) == 0)
        return { raw, raw };
    TXVector transformed;
    for (int k = 0; k < kMaxVariables; ++k)
        transformed[k] = TransformValue(xTrans[k], raw[k]);
    return { raw, transformed };
}

// y is column m. Data reads its error from column m + 1, and Replicates averages y with every
// column after m. For example, y = 2 with the replicate 4 gives count 2, mean 3 and sumSquares 20,
// so seRepl = sqrt(|10 - 9| / 2) ≈ 0.707. The returned raw value is this mean, before the y
// transformation.
TWeightedY WeighPoint(
    std::span<const double> row, int m, const TFitOptions &options, double q, double yc)
{
    const TStandardError rule = options.SEy;
    double y = At(row, m);
    double seData = 0, seRepl = 0;
    if (rule == TStandardError::Data)
        seData = At(row, m + 1);
    if (rule == TStandardError::Replicates) {
        double count = 1, sum = y, sumSquares = fp::Mul(y, y);
        for (int k = m + 1; k < static_cast<int>(row.size()); ++k) {
            const double v = At(row, k);
            count += 1;
            sum = fp::Add(sum, v);
            sumSquares = fp::Add(sumSquares, fp::Mul(v, v));
        }
        y = sum / count;
        seRepl = fp::Sqrt(std::fabs(sumSquares / count - fp::Mul(y, y)) / count);
    }
    const double yRaw = y;
    double se = SEyOf(rule, y, seData, seRepl);
    // A zero error would make the weight 1/se^2 infinite, so it becomes 0.001.
    if (se == 0)
        se = 0.001;
    const double yt = TransformValue(options.YTrans, y);
    // Carries se into the scale of the transformed y: divided by y for Ln, by the transformed y
    // for Sqrt, and by y^2 for Reciprocal.
    switch (options.YTrans) {
    case TTransformation::Ln:
        se = fp::Div(se, y);
        break;
    case TTransformation::Sqrt:
        se = fp::Div(se, yt);
        break;
    case TTransformation::Reciprocal:
        se = fp::Div(se, fp::Mul(y, y));
        break;
    default:
        break;
    }
    y = yt;
    if (options.LeastAbs) {
        // The point's weight shrinks with its distance from the curve: least absolute values
        // at 50 %, and the share q of the points ends up below the curve.
        const double d = std::fabs(fp::Sub(y, yc));
        // With q = 0.5, y = 3 and yc = 1: d = 2 and the point lies above the curve, so w = sqrt(2
        // * 0.5) = 1 and se is left as it is. The floor of 0.001 * y keeps a point on the curve
        // from getting a zero error.
        const double w = y < yc ? fp::Sqrt(fp::Mul(d, q)) : fp::Sqrt(fp::Mul(d, 1 - q));
        se = fp::Mul(MaxOfTwo(w, 0.001 * y), se);
    }
    return { yRaw, y, se };
}

// Works out the line of a row left out of the fit. Any Exception while reading, computing or
// weighing it only clears `computed`, and y then stays as column m reads. The 0.5 passed as q does
// not matter here, because only the raw y and the computed value are used.
TPointLineValues ExcludedLineValues(const TModel &model, std::span<const double> row, int m,
    const TFitOptions &options, const TParVector &a)
{
    TPointLineValues values {};
    values.excluded = true;
    values.y = At(row, m);
    try {
        const TPointVariables x = ReadVariables(row, m, options.XTrans);
        const double yc = model.Calculate(x.transformed, a);
        const TWeightedY point = WeighPoint(row, m, options, 0.5, yc);
        values.y = point.raw;
        values.yc = BackTransform(options.YTrans, yc);
        values.residual = fp::Sub(point.raw, values.yc);
    } catch (const Exception &) {
        values.computed = false;
    }
    return values;
}

TParameterSteps ParameterSteps(const TParVector &a, int P)
{
    TParameterSteps steps;
    for (int i = 0; i < P; ++i) {
        const double s = a[i];
        // The step is a thousandth of the value, or 0.0001 at zero. For example, a = 2 gives h =
        // 0.002 and moved = 2.002, and a negative value steps downwards.
        steps.h[i] = s == 0 ? 0.0001 : s / 1000;
        // A finite sum of finite values, or an overflow: the one fault fp::Add can raise here.
        steps.moved[i] = s + steps.h[i];
        steps.overflows[i] = !std::isfinite(steps.moved[i]);
    }
    return steps;
}

bool UsesExactDerivatives(const TFitOptions &options, const TModel &model)
{
    // Exact takes the model's derivatives wherever it has them, Automatic only where the model
    // also prefers them by default, and every other rule never does.
    switch (options.Derivatives) {
    case TDerivativeRule::Exact:
        return model.HasDerivatives();
    case TDerivativeRule::Automatic:
        return model.ExactByDefault() && model.HasDerivatives();
    default:
        return false;
    }
}

TGradient Derivatives(const TModel &model, bool exact, const TXVector &x, TParVector &a,
    const TFreeParameters &free, double yc, const TWeightedY &point, const TParameterSteps &steps)
{
    TGradient g;
    // Each column is one free parameter's derivative divided by se. The extra last element is the
    // weighted residual (y - yc)/se, so the pass can form both the matrix and the right-hand side
    // from g.
    if (exact && model.HasDerivatives()) {
        std::array<double, kMaxParameters> exact {};
        model.CalculateDerivatives(x, a, exact);
        for (int k = 0; k < free.count; ++k)
            g[k] = fp::Div(exact[free.index[k]], point.se);
    } else
        for (int k = 0; k < free.count; ++k) {
            const int i = free.index[k];
            if (steps.overflows[i]) [[unlikely]]
                fp::RaiseOverflow();
            const double s = a[i];
            // A forward difference on one parameter at a time, with a[i] put back before the next
            // parameter. For example, a = 2 with h = 0.002, yc = 5, shifted = 5.004 and se = 1
            // gives g = 2.
            a[i] = steps.moved[i];
            const double shifted = model.Calculate(x, a);
            a[i] = s;
            g[k] = fp::Div(fp::Sub(shifted, yc), fp::Mul(steps.h[i], point.se));
        }
    g[free.count] = fp::Div(fp::Sub(point.y, yc), point.se);
    return g;
}

TGradient ExactGradient(
    const TModel::TExactPoint &exact, const TFreeParameters &free, const TWeightedY &point)
{
    // Plain divisions first, checked only where a result is not finite: a fault of Div
    // (a zero divisor, an overflow) and of ToDouble always leaves one that is not, and the
    // checked operations then raise it as they would have.
    TGradient g;
    bool finite = true;
    for (int k = 0; k < free.count; ++k) {
        g[k] = exact.d[free.index[k]] / point.se;
        finite &= std::isfinite(g[k]);
    }
    // The subtraction is done in long double and rounded once to double.
    const double residual = static_cast<double>(static_cast<long double>(point.y) - exact.value);
    g[free.count] = residual / point.se;
    finite &= std::isfinite(g[free.count]);
    if (finite) [[likely]]
        return g;
    for (int k = 0; k < free.count; ++k)
        g[k] = fp::Div(exact.d[free.index[k]], point.se);
    g[free.count] = fp::Div(fp::ToDouble(static_cast<long double>(point.y) - exact.value), point.se);
    return g;
}

TBandValues BandValues(const TCovariance &covariance, const TGradient &g,
    const TFreeParameters &free, double se, double yc, double tCrit, TTransformation yTrans)
{
    // Forms g^T C g over the free parameters. Each pair above the diagonal is counted twice, so C
    // is read as symmetric. Because g carries 1/se, the sum is in units of se^2, and multiplying
    // by se gives the error of yc.
    double ycVariance = 0; // of yc, in units of se^2
    for (int k = 0; k < free.count; ++k) {
        const auto &row = covariance[free.index[k]];
        ycVariance = fp::Add(ycVariance, fp::Mul(row[free.index[k]], fp::Mul(g[k], g[k])));
        for (int l = k + 1; l < free.count; ++l)
            ycVariance = fp::Add(
                ycVariance, fp::Mul(fp::Mul(fp::Mul(2.0, row[free.index[l]]), g[k]), g[l]));
    }
    const double seEst = fp::Mul(se, fp::Sqrt(ycVariance));
    const double ycBack = BackTransform(yTrans, yc);
    // Without degrees of freedom there is no critical t, and the band has no limits.
    if (std::isnan(tCrit))
        return { ycBack, seEst, tCrit, tCrit };
    const double band = fp::Mul(tCrit, seEst);
    // The band is laid in the fitted scale and then transformed back, so under Ln or Reciprocal it
    // need not be symmetric about the computed value.
    const double ycLo = BackTransform(yTrans, fp::Sub(yc, band));
    const double ycHi = BackTransform(yTrans, fp::Add(yc, band));
    return { ycBack, seEst, ycLo, ycHi };
}

TPointLineValues PointLineValues(const TCovariance &covariance, const TGradient &g,
    const TFreeParameters &free, const TWeightedY &point, double yc, double tCrit,
    TTransformation yTrans)
{
    const TBandValues band = BandValues(covariance, g, free, point.se, yc, tCrit, yTrans);
    // The residual is taken in the data's own scale, as the raw y minus the back-transformed
    // computed value.
    const double residual = fp::Sub(point.raw, band.yc);
    return { point.raw, band.yc, residual, band.seEst, band.ycLo, band.ycHi };
}
