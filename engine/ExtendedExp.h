// SPDX-License-Identifier: GPL-3.0-or-later
// The exponential in extended precision, the one the formulas use.
//
// On x86 the system's exp(long double) works on the x87 unit: it splits x * log2(e) into a
// whole number n and a rest r, with log2(e) taken in two parts so that r is exact to the last
// bits, takes 2^r - 1 with F2XM1 and scales by 2^n with FSCALE. It rounds n and the whole part
// of x with FRNDINT under a control word it sets and resets for the purpose, and these, FSCALE
// and the library call cost about as much as F2XM1 itself. ExtendedExp does the same operations
// in the same order, so it gives the same bits, but rounds to a whole number by adding and
// taking away 1.5 * 2^63 (exact when the unit rounds to nearest with 64 bits, as it does unless
// someone changes its control word; each call checks that), and scales by multiplying by 2^n
// built as a Double, which is exact while the result stays far from the ends of the range.
// Arguments beyond that range, below 2^-67 in magnitude (where the result is 1 + x) and NaN go to
// the system's exp, and so does every argument while the x87 unit has been set to another rounding
// or a lower precision. The per-point numbers of formula 0, two exponentials a point
// (bench/IterateBench BM_PointNumbers, one thread): 166 to 210 ns with the system's exp, 114 to 135
// ns with this one.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64 && defined(__GNUC__)

namespace extended_exp_detail {

// 2^r - 1 for |r| <= 1, the x87 instruction.
inline long double TwoToPowerMinusOne(long double r)
{
    asm("f2xm1" : "+t"(r));
    return r;
}

// Whether the x87 unit rounds to nearest with the full 64-bit precision, as it does unless
// someone changed its control word: the rounding to whole numbers below depends on both.
inline bool RoundsToNearestInFullPrecision()
{
    std::uint16_t control;
    asm volatile("fnstcw %0" : "=m"(control));
    return (control & 0x0f00) == 0x0300; // precision control 11 (64 bits), rounding control 00
}

} // namespace extended_exp_detail

inline long double ExtendedExp(long double x)
{
    const long double magnitude = x < 0 ? -x : x;
    if (!(magnitude >= 0x1p-67L && magnitude < 700.0L)
        || !extended_exp_detail::RoundsToNearestInFullPrecision()) [[unlikely]]
        return std::exp(x);
    constexpr long double kLog2E = 0x1.71547652b82fe178p0L; // log2(e) to 64 bits (FLDL2E)
    constexpr long double kLog2EHigh = 0x1.7154p0L; // its first 16 bits
    constexpr long double kLog2ELow = 0x1.d94ae0bf85ddf44p-18L; // what log2(e) has beyond them
    constexpr long double kRound = 0x1.8p63L; // x + kRound - kRound: x rounded to a whole number
    const long double n = (x * kLog2E + kRound) - kRound;
    const long double whole = (x + kRound) - kRound;
    // r = x log2(e) - n, exact but for the last bits: the whole part of x times the high part
    // of log2(e) is exact, and so is its difference from n.
    const long double r = (whole * kLog2EHigh - n + kLog2EHigh * (x - whole)) + kLog2ELow * x;
    const long double mantissa = extended_exp_detail::TwoToPowerMinusOne(r) + 1;
    // 2^n as a Double: |n| <= 1010 here. n goes through a Double and its bits, not a
    // conversion to int, which would switch the x87 unit's rounding back and forth.
    constexpr double kRoundDouble = 0x1.8p52;
    const std::int64_t exponent = std::bit_cast<std::int64_t>(static_cast<double>(n) + kRoundDouble)
        - std::bit_cast<std::int64_t>(kRoundDouble);
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
    return mantissa * scale;
}

#else

inline long double ExtendedExp(long double x)
{
    return std::exp(x);
}

#endif
