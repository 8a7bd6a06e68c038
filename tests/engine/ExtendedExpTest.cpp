// SPDX-License-Identifier: GPL-3.0-or-later
// The formulas' exponential against the system's exp(long double): the same bits everywhere,
// on the fast path, at its edges and beyond them.
#include "ExtendedExp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The 80 value bits of an extended value; padding bytes do not take part.
bool SameBits(long double a, long double b)
{
    return std::memcmp(&a, &b, 10) == 0;
}

void ExpectSystemBits(long double x)
{
    const long double ours = ExtendedExp(x);
    const long double system = std::exp(x);
    ASSERT_TRUE(SameBits(ours, system))
        << std::hexfloat << "x = " << x << ": " << ours << " instead of " << system;
}

TEST(ExtendedExpTest, EdgesAndTiesGiveTheSystemsBits)
{
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double cases[] = {
        0.0L,
        -0.0L,
        1.0L,
        -1.0L,
        0x1p-67L,
        -0x1p-67L,
        0x1.fffffffffffffffep-68L,
        0x1p-66L,
        // x a whole number and a half: its whole part is rounded to even.
        0.5L,
        -0.5L,
        1.5L,
        -1.5L,
        2.5L,
        -2.5L,
        700.5L,
        -699.5L,
        // at and around the end of the fast range, and far beyond it
        700.0L,
        -700.0L,
        0x1.5dfffffffffffffep9L,
        -0x1.5dfffffffffffffep9L,
        709.0L,
        -745.0L,
        11356.0L,
        -11399.0L,
        20000.0L,
        -20000.0L,
        inf,
        -inf,
        std::numeric_limits<long double>::quiet_NaN(),
        std::numeric_limits<long double>::max(),
        std::numeric_limits<long double>::denorm_min(),
    };
    for (const long double x : cases)
        ExpectSystemBits(x);
    // x log2(e) near a whole number and a half, where n is rounded
    for (int k = -1000; k <= 1000; ++k) {
        const long double x = (k + 0.5L) / 0x1.71547652b82fe178p0L;
        ExpectSystemBits(x);
        ExpectSystemBits(std::nextafter(x, 0.0L));
        ExpectSystemBits(std::nextafter(x, 1e5L));
    }
}

TEST(ExtendedExpTest, RandomArgumentsGiveTheSystemsBits)
{
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> wide(-720, 720);
    for (int i = 0; i < 300000; ++i) {
        // a Double and an extended value with all 64 bits set
        const long double x = wide(random);
        ExpectSystemBits(x);
        ExpectSystemBits(x + std::ldexp(static_cast<long double>(random() & 0x7ff), -62) * x);
        // every scale from 2^-80 up
        const auto bits = static_cast<std::int64_t>(random());
        ExpectSystemBits(
            std::ldexp(static_cast<long double>(bits), -static_cast<int>(random() % 150)));
        // the arguments of a decay over a million points
        ExpectSystemBits(-0.4004L * ((i * std::int64_t { 7919 }) % 1000000) * 1e-5L);
    }
}

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64 && defined(__GNUC__)

// Sets the x87 control word for a test and puts the old one back afterwards.
class TControlWord
{
public:
    explicit TControlWord(std::uint16_t bits)
    {
        asm volatile("fnstcw %0" : "=m"(FSaved));
        const std::uint16_t changed = (FSaved & ~0x0f00) | bits;
        asm volatile("fldcw %0" : : "m"(changed));
    }
    ~TControlWord() { asm volatile("fldcw %0" : : "m"(FSaved)); }

private:
    std::uint16_t FSaved;
};

TEST(ExtendedExpTest, AnotherRoundingOrPrecisionGivesTheSystemsBits)
{
    struct Row
    {
        const char *name;
        std::uint16_t bits; // precision control (bits 8, 9) and rounding control (10, 11)
    };
    const Row rows[] = {
        { "53_bits_to_nearest", 0x0200 },
        { "24_bits_to_nearest", 0x0000 },
        { "64_bits_upward", 0x0b00 },
        { "64_bits_downward", 0x0700 },
        { "64_bits_toward_zero", 0x0f00 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TControlWord controlWord(row.bits);
        for (const long double x : { -0.4004L, 0.3L, 1.5L, -2.5L, 12.345678L, -600.25L })
            ExpectSystemBits(x);
    }
}

#endif

} // namespace
