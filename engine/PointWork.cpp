// SPDX-License-Identifier: GPL-3.0-or-later
#include "PointWork.h"

#include "FloatChecks.h"
#include "StudentT.h"

#include <cmath>
#include <cstddef>

namespace {

double At(std::span<const double> row, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= row.size())
        throw ERangeError();
    return row[index];
}

} // namespace

TPointVariables ReadVariables(
    std::span<const double> row, int m, const std::array<std::uint8_t, 8> &xTrans)
{
    TPointVariables v;
    for (int k = 0; k < m; ++k)
        v.raw[k] = At(row, k);
    for (int k = 0; k < 8; ++k)
        v.transformed[k] = TransformValue(xTrans[k], v.raw[k]);
    return v;
}

TWeightedY WeighPoint(
    std::span<const double> row, int m, const TFitOptions &options, double q, double yc)
{
    const std::uint8_t sey = options.SEy;
    double y = At(row, m);
    double seData = 0, seRepl = 0;
    if (sey == 3)
        seData = At(row, m + 1);
    if (sey == 4) {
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
    double se = SEyOf(sey, y, seData, seRepl);
    if (se == 0)
        se = 0.001;
    const double yt = TransformValue(options.YTrans, y);
    switch (options.YTrans) {
    case 1:
        se = fp::Div(se, y);
        break;
    case 2:
        se = fp::Div(se, yt);
        break;
    case 3:
        se = fp::Div(se, fp::Mul(y, y));
        break;
    }
    y = yt;
    if (options.LeastAbs) {
        // The point's weight shrinks with its distance from the curve: least absolute values
        // at 50 %, and the share q of the points ends up below the curve.
        const double d = std::fabs(fp::Sub(y, yc));
        const double w = y < yc ? fp::Sqrt(fp::Mul(d, q)) : fp::Sqrt(fp::Mul(d, 1 - q));
        se = fp::Mul(MaxOfTwo(w, 0.001 * y), se);
    }
    return { yRaw, y, se };
}

TParameterSteps ParameterSteps(const TParVector &a, int P)
{
    TParameterSteps steps;
    for (int i = 0; i < P; ++i) {
        const double s = a[i];
        steps.h[i] = s == 0 ? 0.0001 : s / 1000;
        // A finite sum of finite values, or an overflow: the one fault fp::Add can raise here.
        steps.moved[i] = s + steps.h[i];
        steps.overflows[i] = !std::isfinite(steps.moved[i]);
    }
    return steps;
}

TGradient Derivatives(const TFormulaList &formulas, const TXVector &x, TParVector &a, int P,
    double yc, const TWeightedY &point, const TParameterSteps &steps)
{
    TGradient g;
    for (int i = 0; i < P; ++i) {
        if (steps.overflows[i]) [[unlikely]]
            fp::RaiseOverflow();
        const double s = a[i];
        a[i] = steps.moved[i];
        const double shifted = formulas.Calculate(x, a);
        a[i] = s;
        g[i] = fp::Div(fp::Sub(shifted, yc), fp::Mul(steps.h[i], point.se));
    }
    g[P] = fp::Div(fp::Sub(point.y, yc), point.se);
    return g;
}

TGradient Derivatives(const TFormulaList &formulas, const TXVector &x, TParVector &a, int P,
    double yc, const TWeightedY &point)
{
    return Derivatives(formulas, x, a, P, yc, point, ParameterSteps(a, P));
}

double BackTransform(std::uint8_t code, double v)
{
    switch (code) {
    case 1:
        return fp::Exp(v);
    case 2:
        return fp::Mul(v, v);
    case 3:
        return fp::Div(1.0, v);
    default:
        return v;
    }
}

TBandValues BandValues(const std::array<std::array<double, 9>, 9> &covariance, const TGradient &g,
    int P, double se, double yc, double tCrit, std::uint8_t yTrans)
{
    double ycVariance = 0; // of yc, in units of se^2
    for (int i = 0; i < P; ++i) {
        ycVariance = fp::Add(ycVariance, fp::Mul(covariance[i][i], fp::Mul(g[i], g[i])));
        for (int j = i + 1; j < P; ++j)
            ycVariance
                = fp::Add(ycVariance, fp::Mul(fp::Mul(fp::Mul(2.0, covariance[i][j]), g[i]), g[j]));
    }
    const double seEst = fp::Mul(se, fp::Sqrt(ycVariance));
    const double band = fp::Mul(tCrit, seEst);
    const double ycBack = BackTransform(yTrans, yc);
    const double ycLo = BackTransform(yTrans, fp::Sub(yc, band));
    const double ycHi = BackTransform(yTrans, fp::Add(yc, band));
    return { ycBack, seEst, ycLo, ycHi };
}

TPointLineValues PointLineValues(const std::array<std::array<double, 9>, 9> &covariance,
    const TGradient &g, int P, const TWeightedY &point, double yc, double tCrit,
    std::uint8_t yTrans)
{
    const TBandValues band = BandValues(covariance, g, P, point.se, yc, tCrit, yTrans);
    const double residual = fp::Sub(point.raw, band.yc);
    return { point.raw, band.yc, residual, band.seEst, band.ycLo, band.ycHi };
}
