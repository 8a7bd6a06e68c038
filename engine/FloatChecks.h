// SPDX-License-Identifier: GPL-3.0-or-later
// Checked floating-point operations: a fault raises at the operation that causes it.
//
// Every value entering the engine is finite (the number reader refuses "inf" and "nan"), so a
// result that is not finite can only come from the operation that produced it. Checking the
// result, and the operands where the result alone cannot tell (0/0, logarithm of zero), is
// reliable under any optimisation, unlike the processor's sticky status flags, which the
// compiler may test before or after the operation it moved. Underflow and inexact results
// pass: a tiny result simply becomes zero or subnormal.
#pragma once

#include "Errors.h"
#include "ExtendedExp.h"

#include <cmath>

namespace fp {

[[noreturn]] inline void RaiseZeroDivide()
{
    throw EZeroDivide();
}
[[noreturn]] inline void RaiseInvalidOperation()
{
    throw EInvalidOperation();
}
[[noreturn]] inline void RaiseOverflow()
{
    throw EOverflow();
}

// The result of an operation on finite operands: infinity is an overflow, NaN an invalid one.
template<class T>
inline T Checked(T result)
{
    if (!std::isfinite(result)) [[unlikely]] {
        if (std::isnan(result))
            RaiseInvalidOperation();
        RaiseOverflow();
    }
    return result;
}

template<class T>
inline T Add(T a, T b)
{
    return Checked(a + b);
}

template<class T>
inline T Sub(T a, T b)
{
    return Checked(a - b);
}

template<class T>
inline T Mul(T a, T b)
{
    return Checked(a * b);
}

// a / b; 0/0 is an invalid operation, any other division by zero a division by zero.
template<class T>
inline T Div(T a, T b)
{
    if (b == 0) [[unlikely]] {
        if (a == 0)
            RaiseInvalidOperation();
        RaiseZeroDivide();
    }
    return Checked(a / b);
}

template<class T>
inline T Sqrt(T x)
{
    if (x < 0) [[unlikely]]
        RaiseInvalidOperation();
    return std::sqrt(x);
}

// Natural logarithm; the logarithm of zero is an invalid operation here, not a division by zero.
template<class T>
inline T Ln(T x)
{
    if (x <= 0) [[unlikely]]
        RaiseInvalidOperation();
    return std::log(x);
}

template<class T>
inline T Exp(T x)
{
    return Checked(std::exp(x));
}

inline long double Exp(long double x)
{
    return Checked(ExtendedExp(x));
}

// A value computed in extended precision, stored as a Double: rounding may overflow.
inline double ToDouble(long double x)
{
    return Checked(static_cast<double>(Checked(x)));
}

// The four operations as arithmetic for code that runs either way: each checked, or plain. A
// long run of sums and products can go plainly and be checked at its end, since an infinity or
// a NaN stays one through them: a result that ends finite had no fault on the way, and one that
// does not is worked out again checked, which raises the fault where it arose.
struct TCheckedArithmetic
{
    static double Add(double a, double b) { return fp::Add(a, b); }
    static double Sub(double a, double b) { return fp::Sub(a, b); }
    static double Mul(double a, double b) { return fp::Mul(a, b); }
    static double Div(double a, double b) { return fp::Div(a, b); }
};
struct TPlainArithmetic
{
    static double Add(double a, double b) { return a + b; }
    static double Sub(double a, double b) { return a - b; }
    static double Mul(double a, double b) { return a * b; }
    static double Div(double a, double b) { return a / b; }
};

} // namespace fp
