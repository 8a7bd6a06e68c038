// SPDX-License-Identifier: GPL-3.0-or-later
#include "Model.h"

#include "Errors.h"
#include "FloatChecks.h"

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

bool TModel::TryExactPoint(const TXVector &x, const TParVector &p, TExactPoint &point) const
{
    try {
        if (!InDomain(x))
            return false;
        std::array<long double, kMaxParameters> exact; // the first `count` are written
        const int count = ParameterCount();
        point.value = ValueAndDerivatives(x, p, std::span<long double>(exact.data(), count));
        point.yc = fp::ToDouble(point.value);
        for (int i = 0; i < count; ++i)
            point.d[i] = fp::ToDouble(exact[i]);
        return true;
    } catch (const std::exception &) {
        return false;
    }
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
