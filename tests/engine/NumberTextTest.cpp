// SPDX-License-Identifier: GPL-3.0-or-later
// Number text: formatting checked against an exact decimal reference, parsing against the grammar.
#include "NumberText.h"
#include "Report.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The slow reference works on the exact decimal expansion of the Double (to_chars with far
// more digits than any Double has) and rounds that text half-up, digit by digit, sharing
// nothing with the fast code.

// Digits d1 d2 ... and exponent of 0.d1d2... x 10^exponent.
struct Decimal
{
    std::string digits;
    int exponent;
};

Decimal ExactScientific(double absX)
{
    std::string text(1200, '\0');
    const auto r = std::to_chars(
        text.data(), text.data() + text.size(), absX, std::chars_format::scientific, 1100);
    text.resize(r.ptr - text.data());
    const std::size_t e = text.find('e');
    int exponent = 0;
    const char *first = text.data() + e + 1 + (text[e + 1] == '+');
    std::from_chars(first, text.data() + text.size(), exponent);
    return { text.substr(0, 1) + text.substr(2, e - 2), exponent + 1 };
}

// Adds one in the last place of a digit string; a carry out of the front prepends "1".
std::string Increment(std::string digits)
{
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return std::string("1") + digits;
}

// Half-up to `keep` significant digits, trailing zeros dropped.
Decimal RoundHalfUp(const Decimal &exact, int keep)
{
    Decimal r { exact.digits.substr(0, keep), exact.exponent };
    if (exact.digits[keep] >= '5') {
        const std::size_t before = r.digits.size();
        r.digits = Increment(r.digits);
        if (r.digits.size() > before) {
            r.digits.pop_back();
            ++r.exponent;
        }
    }
    while (!r.digits.empty() && r.digits.back() == '0')
        r.digits.pop_back();
    return r;
}

// `exact` is ExactScientific(|x|), worked out once for all digit counts.
std::string ReferenceGeneral(double x, int d, const Decimal &exact)
{
    if (x == 0)
        return "0";
    const Decimal r = RoundHalfUp(exact, d);
    const std::string sign = x < 0 ? "-" : "";
    const int e = r.exponent;
    const int k = static_cast<int>(r.digits.size());
    if (e >= -3 && e <= d) {
        if (e <= 0)
            return sign + "0." + std::string(-e, '0') + r.digits;
        std::string whole
            = r.digits.substr(0, std::min(e, k)) + std::string(std::max(0, e - k), '0');
        return sign + whole + (k > e ? std::string(".") + r.digits.substr(e) : "");
    }
    return sign + r.digits.substr(0, 1) + (k > 1 ? std::string(".") + r.digits.substr(1) : "") + "E"
        + std::to_string(e - 1);
}

std::string ReferenceGeneral(double x, int d)
{
    return ReferenceGeneral(x, d, ExactScientific(std::fabs(x)));
}

// Works on the exact fixed-point text instead: 6 places, at most 15 significant digits.
std::string ReferenceFixed6(double x)
{
    if (!(std::fabs(x) < 1e15))
        return ReferenceGeneral(x, 15);
    std::string text(1500, '\0');
    const auto r = std::to_chars(
        text.data(), text.data() + text.size(), std::fabs(x), std::chars_format::fixed, 1100);
    text.resize(r.ptr - text.data());
    const std::size_t point = text.find('.');
    // A leading "0" leaves room for a carry into a new digit.
    std::string digits = std::string("0") + text.substr(0, point) + text.substr(point + 1);
    const std::size_t pointAt = point + 1;
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant == std::string::npos)
        return "0.000000";
    const std::size_t keep = std::min(pointAt + 6, firstSignificant + 15);
    std::string kept = digits.substr(0, keep);
    if (digits[keep] >= '5')
        kept = Increment(kept);
    kept.resize(pointAt + 6, '0');
    std::string whole = kept.substr(0, pointAt);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    if (whole.size() > 15)
        return ReferenceGeneral(x, 15);
    const std::string fraction = kept.substr(pointAt, 6);
    const bool zero = whole == "0" && fraction == "000000";
    return (x < 0 && !zero ? "-" : "") + whole + "." + fraction;
}

// Values across the range, weighted to the hard cases: decimal texts whose last digit is a
// 5 (ties for one digit less), binary fractions that are exact ties, and neighbours of powers
// of ten. Fixed seed, so a failure repeats.
std::vector<double> SampleValues(int perKind, int minPow10, int maxPow10)
{
    std::mt19937_64 rng(20240611);
    std::vector<double> values;
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < perKind; ++i) {
        // Any bit pattern within the decimal range.
        const double mantissa = 1.0 + static_cast<double>(rng() >> 12) * 0x1p-52;
        const int binary = uniform(minPow10 * 10 / 3, std::min(1023, maxPow10 * 10 / 3));
        values.push_back(std::ldexp(mantissa, binary));

        // A decimal text of 1..17 digits, often ending in 5.
        const int n = uniform(1, 17);
        std::string text;
        for (int j = 0; j < n; ++j)
            text += static_cast<char>('0' + uniform(j == 0 ? 1 : 0, 9));
        if (uniform(0, 1) == 1)
            text.back() = '5';
        text += std::string("e") + std::to_string(uniform(minPow10, maxPow10) - n);
        double fromText = 0;
        std::from_chars(text.data(), text.data() + text.size(), fromText);
        values.push_back(fromText);

        // An integer plus a binary fraction: an exact tie for some digit counts.
        const double integer = static_cast<double>(rng() >> uniform(12, 63));
        values.push_back(std::ldexp(integer * 2 + 1, -uniform(1, 12)));
    }
    for (int k = minPow10; k <= maxPow10; ++k) {
        double p = 1;
        const std::string text = "1e" + std::to_string(k);
        std::from_chars(text.data(), text.data() + text.size(), p);
        for (double v : { p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY),
                 std::nextafter(std::nextafter(p, 0.0), 0.0) })
            values.push_back(v);
    }
    const std::size_t positives = values.size();
    for (std::size_t i = 0; i < positives; i += 3)
        values.push_back(-values[i]);
    return values;
}

std::uint64_t Bits(double x)
{
    return std::bit_cast<std::uint64_t>(x);
}

} // namespace

// Expected texts worked out by hand from the exact binary values (Python's decimal module).
TEST(NumberTextTest, GeneralFormatExamples)
{
    struct Row
    {
        const char *name;
        double x;
        int digits;
        const char *expected;
    };
    const Row rows[] = {
        { "zero", 0.0, 15, "0" },
        { "negative zero", -0.0, 15, "0" },
        { "four zeros after the point stay plain", 0.0001, 15, "0.0001" },
        { "five zeros turn scientific", 0.00001, 15, "1E-5" },
        { "small with fraction", 1.5e-7, 15, "1.5E-7" },
        { "16 integer digits turn scientific", 1e15, 15, "1E15" },
        { "15 integer digits stay plain", 1e14, 15, "100000000000000" },
        { "two thirds", 2.0 / 3.0, 15, "0.666666666666667" },
        { "negative", -2.5, 15, "-2.5" },
        { "round up in scientific", 123456, 5, "1.2346E5" },
        { "round up in plain", 12345.6, 5, "12346" },
        { "carry into a new digit", 99999.7, 5, "1E5" },
        { "three zeros after the point", 0.000123456, 5, "0.00012346" },
        { "millions", 1234567, 6, "1.23457E6" },
        { "small scientific", 0.00001234, 6, "1.234E-5" },
        { "small plain", 0.0001234, 6, "0.0001234" },
        { "integer", 100, 6, "100" },
        { "negative half", -0.5, 6, "-0.5" },
        { "one third", 1.0 / 3.0, 6, "0.333333" },
        { "exact tie rounds up, not to even", 1234565, 6, "1.23457E6" },
        { "exact tie at the units carries", 999999.5, 6, "1E6" },
        { "0.15 is below the tie", 0.15, 1, "0.1" },
        { "0.25 is an exact tie", 0.25, 1, "0.3" },
        { "0.35 is also below the tie", 0.35, 1, "0.3" },
        { "0.45 is above the tie", 0.45, 1, "0.5" },
        { "exact tie below zero", -2.5, 1, "-3" },
        { "largest", std::numeric_limits<double>::max(), 15, "1.79769313486232E308" },
        { "smallest subnormal", 4.9406564584124654e-324, 15, "4.94065645841247E-324" },
        { "17 digits", 0.1, 17, "0.10000000000000001" },
        { "16 digits of an exact tie", 2251799813685248.5, 16, "2251799813685249" },
        { "16 digits below the tie", 0.30000000000000004, 16, "0.3" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatGeneralDigits(row.x, row.digits), row.expected);
    }
}

// Expected texts worked out by hand from the exact binary values (Python's decimal module).
TEST(NumberTextTest, FixedFormatExamples)
{
    struct Row
    {
        const char *name;
        double x;
        const char *expected;
    };
    const Row rows[] = {
        { "half", 0.5, "0.500000" },
        { "negative, rounded down", -1234.5678914, "-1234.567891" },
        { "negative rounding to zero has no sign", -0.0000001, "0.000000" },
        { "negative zero", -0.0, "0.000000" },
        { "negative rounding up to the last place", -0.0000006, "-0.000001" },
        { "15 significant digits, then zeros", 123456789012.3456789, "123456789012.346000" },
        { "5E-7 is just below the tie", 0.0000005, "0.000000" },
        { "just above 5E-7", std::nextafter(0.0000005, 1.0), "0.000001" },
        { "exact tie in the last place rounds up", 0.0078125, "0.007813" },
        { "negative exact tie", -0.0078125, "-0.007813" },
        { "exact tie in the 15th digit rounds up", 123456789012344.5, "123456789012345.000000" },
        { "carry through the point", 0.9999996, "1.000000" },
        { "just below 1E15 stays fixed", 999999999999999.25, "999999999999999.000000" },
        { "rounding up to 1E15 is written as 1E15", 999999999999999.5, "1E15" },
        { "1E15 is general", 1e15, "1E15" },
        { "negative and large", -1.5e20, "-1.5E20" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatFixed6(row.x), row.expected);
    }
}

// The report's fixed layout gives way to 6 significant digits below a thousandth of the exact
// value, whatever its six decimals would round to; zero, 0.001 itself and what is not a number
// stay as the fixed format writes them.
TEST(NumberTextTest, LongLayoutBelowAThousandth)
{
    struct Row
    {
        const char *name;
        double x;
        const char *expected;
    };
    const Row rows[] = {
        { "0.001 is fixed", 0.001, "      0.001000" },
        { "-0.001 is fixed", -0.001, "     -0.001000" },
        { "just below 0.001", 0.00099999, "    0.00099999" },
        { "fixed would round up to 0.001000", 0.0009999996, "         0.001" },
        { "the Double below 0.001", std::nextafter(0.001, 0.0), "         0.001" },
        { "negative", -0.0005, "       -0.0005" },
        { "six digits with an exponent", 9.92158e-6, "    9.92158E-6" },
        { "fixed would show no digit", 3.134284e-8, "    3.13428E-8" },
        { "tiny", 1e-300, "        1E-300" },
        { "zero", 0.0, "      0.000000" },
        { "negative zero", -0.0, "      0.000000" },
        { "not a number", std::nan(""), "           NAN" },
        { "negative infinity", -HUGE_VAL, "          -INF" },
        { "ordinary", 0.405355, "      0.405355" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatLong(row.x), row.expected);
    }
}

TEST(NumberTextTest, AppendsAfterExistingText)
{
    std::string out = "x=";
    out.reserve(64);
    const char *data = out.data();
    AppendGeneralDigits(out, 1234565, 6);
    out += ' ';
    AppendFixed6(out, -0.0000006);
    EXPECT_EQ(out, "x=1.23457E6 -0.000001");
    EXPECT_EQ(out.data(), data);
}

// Against the exact reference on every digit count: once over all magnitudes, once over
// those a report mostly shows, where the rounding goes by other means. The right-aligned
// writer gives the same text after the spaces that fill the report's 11 characters.
TEST(NumberTextTest, GeneralFormatMatchesExactReference)
{
    std::vector<double> values = SampleValues(20000, -323, 308);
    const std::vector<double> reportValues = SampleValues(20000, -25, 40);
    values.insert(values.end(), reportValues.begin(), reportValues.end());
    for (double special : { 0.0, -0.0, HUGE_VAL, -HUGE_VAL, std::nan("") })
        values.push_back(special);
    int failures = 0;
    for (double x : values) {
        const bool ordinary = std::isfinite(x) && x != 0;
        const Decimal exact = ordinary ? ExactScientific(std::fabs(x)) : Decimal {};
        for (int d = 1; d <= 17 && failures < 10; ++d) {
            const std::string expected = ordinary ? ReferenceGeneral(x, d, exact)
                : x == 0                          ? "0"
                : std::isnan(x)                   ? "NAN"
                : x < 0                           ? "-INF"
                                                  : "INF";
            const std::string actual = FormatGeneralDigits(x, d);
            char right[kNumberTextSize + 16];
            const std::string aligned(right, WriteGeneralDigitsRight(right, x, d, 11));
            const std::string padded
                = std::string(expected.size() < 11 ? 11 - expected.size() : 0, ' ') + expected;
            if (actual != expected || aligned != padded) {
                ++failures;
                ADD_FAILURE() << "x=" << std::hexfloat << x << " digits=" << d << ": " << actual
                              << " / \"" << aligned << "\" instead of " << expected;
            }
        }
    }
}

TEST(NumberTextTest, FixedFormatMatchesExactReference)
{
    const std::vector<double> values = SampleValues(60000, -9, 17);
    int failures = 0;
    for (double x : values) {
        const std::string expected = ReferenceFixed6(x);
        const std::string actual = FormatFixed6(x);
        if (actual != expected && ++failures <= 10)
            ADD_FAILURE() << "x=" << std::hexfloat << x << ": " << actual << " instead of "
                          << expected;
    }
}

TEST(NumberTextTest, ReadsValuesOfTheGrammar)
{
    // 1 + 2^-53, halfway between 1 and the next Double, written out exactly.
    const std::string half = "1.00000000000000011102230246251565404236316680908203125";
    const double afterOne = std::nextafter(1.0, 2.0);
    struct Row
    {
        const char *name;
        std::string text;
        double expected;
    };
    const Row rows[] = {
        { "integer", "42", 42 },
        { "plus sign", "+1.5", 1.5 },
        { "minus sign", "-1.5", -1.5 },
        { "point alone", ".", 0 },
        { "minus point", "-.", -0.0 },
        { "trailing point", "5.", 5 },
        { "leading point", ".5", 0.5 },
        { "exponent", "1.5E3", 1500 },
        { "lower-case exponent with sign", "25e-1", 2.5 },
        { "exponent without digits", "2E", 2 },
        { "exponent sign without digits", "2e+", 2 },
        { "point then exponent", ".e5", 0 },
        { "leading zeros", "000123.4500", 123.45 },
        { "zeros after the point", "0.000000000000000000000000000001", 1e-30 },
        { "not exactly representable", "0.1", 0.1 },
        { "largest", "1.7976931348623157e308", std::numeric_limits<double>::max() },
        { "smallest normal", "2.2250738585072014e-308", std::numeric_limits<double>::min() },
        { "smallest subnormal", "4.9e-324", std::numeric_limits<double>::denorm_min() },
        { "below half the smallest subnormal", "2.4e-324", 0 },
        { "far too small", "1e-400", 0 },
        { "far too small, negative", "-1e-400", -0.0 },
        { "huge negative exponent", "1e-9999999999999", 0 },
        { "zero with huge exponent", "0e99999999999", 0 },
        { "zero with endless exponent", "0e999999999999999999999999999999", 0 },
        { "digits make up for the exponent", std::string("0.") + std::string(799, '0') + "1e800",
            1 },
        { "exponent makes up for the digits", std::string("1") + std::string(400, '0') + "e-400",
            1 },
        { "exact halfway rounds to even", half, 1 },
        { "above halfway far past 780 digits", half + std::string(1000, '0') + "1", afterOne },
        { "below halfway far past 780 digits",
            half.substr(0, half.size() - 1) + "4" + std::string(1000, '9'), 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<double> value = ParseFloatText(row.text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(Bits(*value), Bits(row.expected)) << *value;
    }
}

TEST(NumberTextTest, RefusesTextOutsideTheGrammar)
{
    const std::string rows[] = {
        "",
        "+",
        "-",
        "E5",
        "e",
        "+e1",
        " 1",
        "1 ",
        "1,5",
        "1.2.3",
        "..",
        "1e5.5",
        "1e+-5",
        "1ee5",
        "--1",
        "+-1",
        "inf",
        "-inf",
        "nan",
        "NAN",
        "infinity",
        "0x10",
        "1d5",
        "1e400",
        "-1e400",
        "1.8e308",
        "1.7976931348623159e308",
        "1e999999999999999999",
        "0.0001e999999999999999999",
        std::string("1\0", 2),
    };
    for (const std::string &text : rows) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseFloatText(text).has_value());
    }
}

// Every form the formats write, and every shortest text, reads back as the same Double, and
// the rewritten text handed to the converter changes nothing for odd placements of the point.
TEST(NumberTextTest, ReadsBackWhatIsWritten)
{
    const std::vector<double> values = SampleValues(30000, -323, 308);
    std::mt19937 rng(7);
    int failures = 0;
    for (double x : values) {
        char shortest[32];
        const char *end = std::to_chars(shortest, shortest + sizeof shortest, x).ptr;
        const std::string texts[] = { std::string(std::string_view(shortest, end - shortest)),
            FormatGeneralDigits(x, 17) };
        for (const std::string &text : texts) {
            const std::optional<double> value = ParseFloatText(text);
            // Zero is written without its sign.
            if ((!value || *value != x) && ++failures <= 10)
                ADD_FAILURE() << text;
        }

        // The same digits with the point moved and leading zeros added, against from_chars.
        std::string digits = std::string(rng() % 4, '0') + std::to_string(rng() % 1000000000);
        digits.insert(rng() % (digits.size() + 1), 1, '.');
        const std::string text = digits + "e" + std::to_string(static_cast<int>(rng() % 660) - 330);
        double expected = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
        if (r.ec == std::errc::result_out_of_range)
            continue;
        const std::optional<double> value = ParseFloatText(text);
        if ((!value || Bits(*value) != Bits(expected)) && ++failures <= 10)
            ADD_FAILURE() << text;

        // Plain decimals of 13 to 16 digits, around the 15 the short road takes, with a sign
        // and the point anywhere, against from_chars.
        std::string plainDigits = std::to_string(
            1000000000000ULL + (std::uint64_t { rng() } << 20) + rng() % 1000000);
        plainDigits.insert(rng() % (plainDigits.size() + 1), 1, '.');
        const std::string plain = (rng() % 2 ? "-" : "") + plainDigits;
        const auto r2 = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
        ASSERT_EQ(r2.ec, std::errc());
        const std::optional<double> plainValue = ParseFloatText(plain);
        if ((!plainValue || Bits(*plainValue) != Bits(expected)) && ++failures <= 10)
            ADD_FAILURE() << plain;
    }
}

TEST(NumberTextTest, ReadsIntegers)
{
    struct Row
    {
        const char *text;
        std::optional<int> expected;
    };
    const Row rows[] = {
        { "0", 0 },
        { "+7", 7 },
        { "-7", -7 },
        { "007", 7 },
        { "2147483647", 2147483647 },
        { "-2147483648", std::numeric_limits<int>::min() },
        { "+00000000000000002147483647", 2147483647 },
        { "2147483648", std::nullopt },
        { "-2147483649", std::nullopt },
        { "99999999999999999999999", std::nullopt },
        { "", std::nullopt },
        { "+", std::nullopt },
        { "-", std::nullopt },
        { "1.0", std::nullopt },
        { "1e3", std::nullopt },
        { " 1", std::nullopt },
        { "1 ", std::nullopt },
        { "--1", std::nullopt },
        { "0x10", std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParseIntegerText(row.text), row.expected);
    }
}

// The shortest text is the fewest digits that read back as the same bits, in the layout of the
// general format (plain from 1E-4 to below 1E17, "E" and the exponent beyond), awkward values
// included; any Double of the sample reads back from it bit for bit.
TEST(NumberTextTest, ShortestTextReadsBackExactly)
{
    struct Row
    {
        double x;
        const char *expected;
    };
    const Row rows[] = {
        { 0.1, "0.1" },
        { 1.0 / 3, "0.3333333333333333" },
        { 1e-310, "1E-310" }, // subnormal
        { 5e-324, "5E-324" }, // the smallest subnormal
        { 1.7976931348623157e308, "1.7976931348623157E308" },
        { -0.0, "-0" },
        { 0.0, "0" },
        { 123456789012345680.0, "1.2345678901234568E17" },
        { 12345678901234568.0, "12345678901234568" },
        { 1718049660.0, "1718049660" },
        { 3.0000001, "3.0000001" },
        { 0.123456789012345, "0.123456789012345" },
        { 6.02214076e23, "6.02214076E23" },
        { -2.5e-5, "-2.5E-5" },
        { 0.0001, "0.0001" },
        { 100.0, "100" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(FormatShortest(row.x), row.expected);
        const std::optional<double> back = ParseFloatText(row.expected);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(Bits(*back), Bits(row.x));
    }

    // The significant digits of a text, without sign, point, exponent and zeros around them.
    const auto digitsOf = [](std::string_view text) {
        std::string digits;
        for (char c : text.substr(0, text.find_first_of("eE")))
            if (c >= '0' && c <= '9')
                digits += c;
        digits.erase(0, digits.find_first_not_of('0'));
        digits.erase(digits.find_last_not_of('0') + 1);
        return digits;
    };
    int failures = 0;
    for (double x : SampleValues(30000, -323, 308)) {
        const std::string text = FormatShortest(x);
        char reference[32];
        const char *end = std::to_chars(
            reference, reference + sizeof reference, x, std::chars_format::scientific)
                              .ptr;
        const std::string_view shortest(reference, static_cast<std::size_t>(end - reference));
        const std::optional<double> back = ParseFloatText(text);
        if ((!back || Bits(*back) != Bits(x) || digitsOf(text) != digitsOf(shortest))
            && ++failures <= 10)
            ADD_FAILURE() << text << " for " << shortest;
    }
}
