// SPDX-License-Identifier: GPL-3.0-or-later
// The exponential, the logarithm and the power rule of the model formulas, in extended
// precision. The catalogue's formulas and the formulas the user types both compute with these,
// so the same operations on the same values give the same bits in either.
#pragma once

#include "FloatChecks.h"

#include <cmath>
#include <cstdint>

namespace model_math {

// The exponential and logarithm of the model functions, remembering their last arguments.
// One step evaluates a formula P + 1 times per point with one parameter moved at a time, so
// most evaluations repeat the argument of an earlier one: the base value's exp(-b x) comes back
// for every parameter but b, and ln x never changes within a point. An extended-precision exp
// costs far more than the lookup; the result is the same either way. The numbers of a point of
// formula 0 on one thread (bench/IterateBench BM_PointNumbers): 120 to 135 ns with the memory,
// 180 to 215 ns without. Each thread has its own memory, so points computed on several threads
// get the same values as on one.
template<long double (*Function)(long double)>
class TRecentValues
{
public:
    long double operator()(long double x)
    {
        if (FFilled[0] && x == FArgument[0])
            return FValue[0];
        if (FFilled[1] && x == FArgument[1])
            return FValue[1];
        const int slot = FNext;
        FNext ^= 1;
        FValue[slot] = Function(x); // may throw: the slot is filled only with a value
        FArgument[slot] = x;
        FFilled[slot] = true;
        return FValue[slot];
    }

private:
    long double FArgument[2] {};
    long double FValue[2] {};
    bool FFilled[2] {};
    int FNext = 0;
};

inline long double ExpOf(long double x)
{
    return fp::Exp(x);
}
inline long double LnOf(long double x)
{
    return fp::Ln(x);
}

// -0 and +0 compare equal and have the same exponential; a NaN never reaches these.
inline long double Exp(long double x)
{
    thread_local TRecentValues<ExpOf> recent;
    return recent(x);
}

inline long double Ln(long double x)
{
    thread_local TRecentValues<LnOf> recent;
    return recent(x);
}

// base^exponent by the program's power rule: 1 for exponent 0, 0 for base 0 and a positive
// exponent, repeated squaring for an integral exponent up to 2^31 - 1 in magnitude (a
// negative base allowed, the reciprocal for a negative exponent), else exp(exponent * ln base),
// which refuses a negative base.
inline long double Power(long double base, long double exponent)
{
    if (exponent == 0)
        return 1;
    if (base == 0 && exponent > 0)
        return 0;
    if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0L) {
        auto n = static_cast<std::uint32_t>(std::fabs(exponent));
        long double result = 1;
        long double factor = base;
        while (n != 0) {
            if (n & 1u)
                result = fp::Checked(result * factor);
            n >>= 1;
            if (n != 0)
                factor = fp::Checked(factor * factor);
        }
        return exponent < 0 ? fp::Div<long double>(1, result) : result;
    }
    return Exp(fp::Mul(exponent, Ln(base)));
}

} // namespace model_math
