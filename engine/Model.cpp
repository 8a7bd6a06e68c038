// SPDX-License-Identifier: GPL-3.0-or-later
#include "Model.h"

#include "Errors.h"
#include "FloatChecks.h"

#include <cmath>
#include <exception>

std::string TModel::ParameterName(int index) const
{
    return std::string(1, static_cast<char>('a' + index));
}

void TModel::Derivatives(const TXVector &, const TParVector &, std::span<long double>) const
{
    throw ERangeError();
}

long double TModel::ValueAndDerivatives(
    const TXVector &x, const TParVector &p, std::span<long double> d) const
{
    Derivatives(x, p, d);
    return Value(x, p);
}

bool TModel::TakeExactPoint(long double value, const long double *d, int count, TExactPoint &point)
{
    // As Doubles, where each must be finite: a value that is not finite, or too large for a
    // Double, ends up infinite or NaN alike.
    point.value = value;
    point.yc = static_cast<double>(value);
    bool finite = std::isfinite(point.yc);
    for (int i = 0; i < count; ++i) {
        point.d[i] = static_cast<double>(d[i]);
        finite &= std::isfinite(point.d[i]);
    }
    return finite;
}

bool TModel::TryExactPoint(const TXVector &x, const TParVector &p, TExactPoint &point) const
{
    std::array<long double, kMaxParameters> exact; // the first `count` are written
    const int count = ParameterCount();
    long double value;
    try {
        if (!InDomain(x))
            return false;
        value = ValueAndDerivatives(x, p, std::span<long double>(exact.data(), count));
    } catch (const std::exception &) {
        return false;
    }
    return TakeExactPoint(value, exact.data(), count, point);
}

void TModel::TryExactPoints(const TXVector &x0, const TXVector &x1, const TParVector &p,
    TExactPoint &point0, TExactPoint &point1, bool (&ok)[2]) const
{
    ok[0] = TryExactPoint(x0, p, point0);
    ok[1] = TryExactPoint(x1, p, point1);
}

double TModel::Calculate(const TXVector &x, const TParVector &p) const
{
    try {
        if (!InDomain(x))
            throw ENlscfIllegalArgument();
        return fp::ToDouble(Value(x, p));
    } catch (const std::exception &) {
        throw ENlscfException(kCalculationErrorText);
    }
}

void TModel::CalculateDerivatives(const TXVector &x, const TParVector &p, std::span<double> d) const
{
    try {
        if (!InDomain(x))
            throw ENlscfIllegalArgument();
        std::array<long double, kMaxParameters> exact {};
        const int count = ParameterCount();
        Derivatives(x, p, std::span<long double>(exact.data(), count));
        for (int i = 0; i < count; ++i)
            d[i] = fp::ToDouble(exact[i]);
    } catch (const std::exception &) {
        throw ENlscfException(kCalculationErrorText);
    }
}
