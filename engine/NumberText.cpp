// SPDX-License-Identifier: GPL-3.0-or-later
// Number text: std::to_chars and std::from_chars only, which never consult the locale.
#include "NumberText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

constexpr int kMaxDigits = 17;
constexpr int kReportDigits = 15;
constexpr double kFixedLimit = 1e15;

// Every Double has at most 767 significant decimal digits, so this many digits after the
// first one are its exact value.
constexpr int kExactPrecision = 780;
// Digits after the first that settle nearly every tie: far finer than a Double's spacing.
constexpr int kNearPrecision = 24;

// Digits are copied in fixed blocks of this many, which compile to a few moves; buffers
// leave room for the excess.
constexpr int kCopyBlock = 24;

// Significant digits d1 d2 ... of a magnitude, read as 0.d1d2... x 10^exponent. The digits
// stay where they were written in the buffer rather than being moved to its start, so
// `digits` points into the object itself, which is therefore never copied.
struct TDecimal
{
    TDecimal() = default;
    TDecimal(const TDecimal &) = delete;
    TDecimal &operator=(const TDecimal &) = delete;

    char buffer[16 + kMaxDigits + kCopyBlock];
    char *digits = buffer;
    int count = 0;
    int exponent = 0;
    // Up to eight digits may instead be held as characters in one integer, the first in its
    // lowest byte (`packed`), so that they are written without being read back from memory.
    bool isPacked = false;
    std::uint64_t packed = 0;
};

// The two-digit numbers "00" to "99" in a row, for writing digits in pairs.
constexpr auto kPairs = [] {
    std::array<char, 200> pairs {};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

void WritePair(char *p, std::uint32_t n)
{
    std::memcpy(p, kPairs.data() + 2 * n, 2);
}

// Writes n < 10^8 as exactly 8 digits, with leading zeros.
void Write8Digits(char *p, std::uint32_t n)
{
    const std::uint32_t high = n / 10'000;
    const std::uint32_t low = n % 10'000;
    WritePair(p, high / 100);
    WritePair(p + 2, high % 100);
    WritePair(p + 4, low / 100);
    WritePair(p + 6, low % 100);
}

// Writes n < 10^16 as exactly 16 digits, with leading zeros.
void Write16Digits(char *p, std::uint64_t n)
{
    Write8Digits(p, static_cast<std::uint32_t>(n / 100'000'000));
    Write8Digits(p + 8, static_cast<std::uint32_t>(n % 100'000'000));
}

// Powers of ten, as integers and as Doubles; 1E22 is the largest that a Double holds exactly.
constexpr std::uint64_t kPow10[] = { 1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000,
    100'000'000, 1'000'000'000, 10'000'000'000, 100'000'000'000, 1'000'000'000'000,
    10'000'000'000'000, 100'000'000'000'000, 1'000'000'000'000'000, 10'000'000'000'000'000 };
constexpr int kMaxExactPow10 = 22;
constexpr double kPow10Double[kMaxExactPow10 + 1] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
    1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

// a * b == hi + lo exactly (Dekker's product). It relies on every operation being rounded on
// its own, which -ffp-contract=off guarantees for the whole build.
void TwoProduct(double a, double b, double &hi, double &lo)
{
    constexpr double kSplit = 134217729.0; // 2^27 + 1
    hi = a * b;
    const double ca = kSplit * a;
    const double aHigh = ca - (ca - a);
    const double aLow = a - aHigh;
    const double cb = kSplit * b;
    const double bHigh = cb - (cb - b);
    const double bLow = b - bHigh;
    lo = ((aHigh * bHigh - hi) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// absX * 10^scale rounded half-up to a whole number, exactly, for |scale| <= 22 (so that
// 10^|scale| is exact) and a normal absX up to 1E38 (so that the product splits exactly).
// hi, the scaled value rounded to a Double, decides alone unless it is a whole number and a
// half: below 2^52 that half is itself a Double, and rounding never passes a Double, so hi lies
// on the same side of it as the exact value or on it. Only on it is the exact rest lo needed,
// and its sign decides. Results of 2^52 and more come back unrounded; callers only take them as
// "too many digits", and keep them below 10^17.
[[gnu::noinline]] std::uint64_t RoundTie(double absX, int scale, double hi, std::uint64_t whole);

inline std::uint64_t RoundScaled(double absX, int scale)
{
    const double hi = scale >= 0 ? absX * kPow10Double[scale] : absX / kPow10Double[-scale];
    const auto whole = static_cast<std::uint64_t>(hi);
    if (hi >= 0x1p52)
        return whole;
    const double fraction = hi - static_cast<double>(whole);
    if (fraction != 0.5) [[likely]]
        return whole + (fraction > 0.5);
    return RoundTie(absX, scale, hi, whole);
}

// RoundScaled where the rounded product hi is a whole number and a half: the sign of the exact
// rest decides. Kept out of line, so that the common case stays small enough to be inlined.
[[gnu::noinline]] std::uint64_t RoundTie(double absX, int scale, double hi, std::uint64_t whole)
{
    double lo;
    if (scale >= 0) {
        double product;
        TwoProduct(absX, kPow10Double[scale], product, lo);
    } else {
        // The remainder of a correctly rounded quotient is exact and has the sign of its error.
        double productHigh;
        double productLow;
        TwoProduct(hi, kPow10Double[-scale], productHigh, productLow);
        lo = (absX - productHigh) - productLow;
    }
    return whole + (lo >= 0);
}

// The decimal exponent E of 0.d1d2... x 10^E for a normal absX, or one less: the binary
// exponent times log10(2), rounded down by an integer multiply that is exact for every
// binary exponent of a Double.
int EstimateExponent(double absX)
{
    const int binary = static_cast<int>(std::bit_cast<std::uint64_t>(absX) >> 52) - 1023;
    return ((binary * 78913) >> 18) + 1;
}

// The eight digits of n < 10^8 with leading zeros as characters, the first in the lowest byte.
// The digits are split in one integer, every lane at once: the four-digit halves into 32-bit
// lanes, those into pairs in 16-bit lanes, those into digits in bytes. Both divisions are
// exact over their lanes' ranges (x / 100 = x * 5243 >> 19 for x < 10^4, y / 10 = y * 103 >> 10
// for y < 100), no product reaches the next lane, and the masks drop what the shifts bring
// over from it.
std::uint64_t EightCharacters(std::uint32_t n)
{
    const std::uint64_t halves = n / 10'000 | static_cast<std::uint64_t>(n % 10'000) << 32;
    const std::uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000007F0000007Fu;
    const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
    return (tens | (pairs - tens * 10) << 8) | 0x3030303030303030u;
}

// Sets dec to n, a number of exactly `digits` digits, less its trailing zeros.
void SetDigits(TDecimal &dec, std::uint64_t n, int digits, int exponent)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (digits <= 8) {
            // The eight characters of n with leading zeros, shifted so that the first of its
            // `digits` digits is the lowest byte; the count stops at the last digit not 0.
            const std::uint64_t characters = EightCharacters(static_cast<std::uint32_t>(n));
            dec.packed = characters >> (8 * (8 - digits));
            const std::uint64_t notZero = dec.packed ^ 0x3030303030303030u;
            const std::uint64_t kept
                = digits == 8 ? notZero : notZero & ((1ull << (8 * digits)) - 1);
            dec.count = (64 - std::countl_zero(kept) + 7) / 8;
            dec.exponent = exponent;
            dec.isPacked = true;
            return;
        }
    }
    Write16Digits(dec.buffer, n);
    dec.digits = dec.buffer + 16 - digits;
    int count = digits;
    while (dec.digits[count - 1] == '0')
        --count;
    dec.count = count;
    dec.exponent = exponent;
}

// Rounds a normal absX half-up to `digits` significant digits (at most 15, so the whole
// number fits below 2^52) by scaling with an exact power of ten; false when the magnitude
// needs a power beyond those.
bool RoundScaledDigits(double absX, int digits, TDecimal &dec)
{
    int exponent = EstimateExponent(absX);
    const int scale = digits - exponent;
    if (scale <= -kMaxExactPow10 || scale > kMaxExactPow10)
        return false;
    std::uint64_t n = RoundScaled(absX, scale);
    if (n >= kPow10[digits]) {
        // Either the estimate was one short, which happens only below 2 x 10^(E-1), far from
        // any rounding up; or 9.99... rounded up to the next power of ten, where the estimate
        // is right and one digit less ends at the same power. Scaling one digit less settles
        // both.
        ++exponent;
        n = RoundScaled(absX, scale - 1);
    }
    SetDigits(dec, n, digits, exponent);
    return true;
}

// Reads the exponent and up to maxCount digits of to_chars' scientific text "d.ddde-05".
void ReadScientific(const char *text, const char *last, int maxCount, TDecimal &dec)
{
    dec.digits = dec.buffer;
    const char *e = last - 1;
    while (*e != 'e')
        --e;
    int exponent = 0;
    for (const char *p = e + 2; p != last; ++p)
        exponent = exponent * 10 + (*p - '0');
    dec.exponent = (e[1] == '-' ? -exponent : exponent) + 1;
    // The first digit, then those after the point, if there is one.
    const int available = e - text == 1 ? 1 : static_cast<int>(e - text) - 1;
    const int count = std::min(available, maxCount);
    if (count > 0) {
        dec.digits[0] = text[0];
        std::copy(text + 2, text + 1 + count, dec.digits + 1);
    }
    dec.count = count;
}

// The shortest digits that read back as absX (Ryu); no trailing zeros.
void ShortestDigits(double absX, TDecimal &dec)
{
    char text[32];
    const auto result
        = std::to_chars(text, text + sizeof text, absX, std::chars_format::scientific);
    ReadScientific(text, result.ptr, kMaxDigits, dec);
}

// The first `count` digits of the exact decimal value of absX, cut off, not rounded.
void ExactDigits(double absX, int count, TDecimal &dec)
{
    char text[kExactPrecision + 16];
    const auto result = std::to_chars(
        text, text + sizeof text, absX, std::chars_format::scientific, kExactPrecision);
    ReadScientific(text, result.ptr, count, dec);
}

// Keeps the first `keep` digits (0 <= keep <= count), adding one in the last kept place when
// roundUp; drops trailing zeros. Rounding 9.99 up gives 1 with the exponent one higher.
void RoundOff(TDecimal &dec, int keep, bool roundUp)
{
    dec.count = keep;
    if (roundUp) {
        int i = keep - 1;
        while (i >= 0 && dec.digits[i] == '9')
            --i;
        if (i < 0) {
            dec.digits[0] = '1';
            dec.count = 1;
            ++dec.exponent;
            return;
        }
        ++dec.digits[i];
        dec.count = i + 1;
        return;
    }
    while (dec.count > 0 && dec.digits[dec.count - 1] == '0')
        --dec.count;
}

// Whether the exact value of absX is at least the tie T that is its shortest digits, T ending
// in the 5 at the place 10^place. Rounded to 25 digits, absX already falls on its own side of T
// unless it gives T itself, since T lies on that grid; only then the full expansion is read.
bool ReachesTie(double absX, int place)
{
    char text[kExactPrecision + 16];
    for (const int precision : { kNearPrecision, kExactPrecision }) {
        const auto result = std::to_chars(
            text, text + sizeof text, absX, std::chars_format::scientific, precision);
        TDecimal head;
        ReadScientific(text, result.ptr, 0, head);
        // Digit i of "d.ddd" stands at text[i + 1], the first at text[0].
        const int index = head.exponent - 1 - place;
        const char digit = index < 0 ? '0' : text[index == 0 ? 0 : index + 1];
        if (digit != '5')
            return digit > '5';
        if (std::any_of(text + index + 2, text + precision + 2, [](char c) { return c != '0'; }))
            return true;
    }
    // The exact value is T: a true tie, which rounds up.
    return true;
}

// Rounds half-up on the exact value of absX to `keep` significant digits (1 <= keep <= 15),
// counted from the first of its shortest digits in `dec`.
//
// Shortest digits with at most `keep` digits are already that rounding: for a normal Double a
// 15-digit step is wider than its spacing, so no other candidate lies as close. Otherwise the first
// dropped shortest digit decides, because a tie T (kept digits then a 5) lies on the same side
// of the shortest digits S as of the exact value: T is not in the interval of texts that read
// back as absX, or it would have been chosen as shorter or nearer than S. Only S == T itself
// says nothing about the side, so then the exact digit is looked up.
void RoundShortest(double absX, TDecimal &dec, int keep)
{
    if (dec.count <= keep)
        return;
    bool roundUp = dec.digits[keep] >= '5';
    if (dec.digits[keep] == '5' && dec.count == keep + 1) [[unlikely]]
        roundUp = ReachesTie(absX, dec.exponent - keep - 1);
    RoundOff(dec, keep, roundUp);
}

// Copies the digits [first, last), reading and writing up to kCopyBlock bytes past them.
char *WriteDigits(char *p, const char *first, const char *last)
{
    std::memcpy(p, first, kCopyBlock);
    return p + (last - first);
}

char *WriteZeros(char *p, int count)
{
    return count > 0 ? std::fill_n(p, count, '0') : p;
}

// Writes the eight bytes of v at p, its lowest first; p must have room for all eight.
void WriteEightCharacters(char *p, std::uint64_t v)
{
    std::memcpy(p, &v, 8);
}

// WriteGeneral for packed digits: the same text, written from the integer; up to eight bytes
// past the text's end are overwritten.
char *WriteGeneralPacked(char *p, const TDecimal &dec, int digits)
{
    const int count = dec.count;
    const int e = dec.exponent;
    if (e >= -3 && e <= digits) {
        if (e > 0) {
            WriteEightCharacters(p, dec.packed);
            p += std::min(e, count);
            p = WriteZeros(p, e - count);
            if (count > e) {
                *p++ = '.';
                WriteEightCharacters(p, dec.packed >> (8 * e));
                p += count - e;
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            p = WriteZeros(p, -e);
            WriteEightCharacters(p, dec.packed);
            p += count;
        }
        return p;
    }
    *p++ = static_cast<char>(dec.packed & 0xff);
    if (count > 1) {
        *p++ = '.';
        WriteEightCharacters(p, dec.packed >> 8);
        p += count - 1;
    }
    *p++ = 'E';
    return std::to_chars(p, p + 8, e - 1).ptr;
}

// Plain notation for -3 <= exponent <= digits, else d1.d2...E<exponent - 1>.
char *WriteGeneral(char *p, const TDecimal &dec, int digits)
{
    if (dec.isPacked)
        return WriteGeneralPacked(p, dec, digits);
    const char *first = dec.digits;
    const char *last = dec.digits + dec.count;
    const int e = dec.exponent;
    if (e >= -3 && e <= digits) {
        if (e > 0) {
            const int whole = std::min(e, dec.count);
            p = WriteDigits(p, first, first + whole);
            p = WriteZeros(p, e - whole);
            if (dec.count > e) {
                *p++ = '.';
                p = WriteDigits(p, first + e, last);
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            p = WriteZeros(p, -e);
            p = WriteDigits(p, first, last);
        }
        return p;
    }
    *p++ = *first;
    if (dec.count > 1) {
        *p++ = '.';
        p = WriteDigits(p, first + 1, last);
    }
    *p++ = 'E';
    return std::to_chars(p, p + 8, e - 1).ptr;
}

// Values never reach the text as infinity or NaN (the reader refuses them and the engine
// raises on them), but a text is still better than garbage should one slip through.
char *WriteNonFinite(char *p, double x)
{
    const char *text = std::isnan(x) ? "NAN" : x < 0 ? "-INF" : "INF";
    const std::size_t length = std::strlen(text);
    std::memcpy(p, text, length);
    return p + length;
}

} // namespace

std::string FormatGeneralDigits(double x, int digits)
{
    std::string text;
    AppendGeneralDigits(text, x, digits);
    return text;
}

void AppendGeneralDigits(std::string &out, double x, int digits)
{
    char text[kNumberTextSize];
    out.append(text, WriteGeneralDigits(text, x, digits));
}

namespace {

// The significant digits and exponent of a finite, nonzero magnitude rounded half-up to
// `digits` digits.
void RoundedDigits(double absX, int digits, TDecimal &dec)
{
    if (digits <= kReportDigits && absX >= std::numeric_limits<double>::min()) {
        // Report values mostly lie where the powers of ten are exact; the shortest digits
        // serve the magnitudes beyond.
        if (!RoundScaledDigits(absX, digits, dec)) {
            ShortestDigits(absX, dec);
            RoundShortest(absX, dec, digits);
        }
    } else {
        // 16 and 17 digits are finer than the spacing of Doubles, and so are fewer digits
        // for subnormals, whose precision shrinks to one bit: there the shortest digits say
        // too little, and the exact digits decide directly.
        ExactDigits(absX, digits + 1, dec);
        RoundOff(dec, digits, dec.digits[digits] >= '5');
    }
}

// The number of characters WriteGeneral writes for dec.
int GeneralLength(const TDecimal &dec, int digits)
{
    const int e = dec.exponent;
    if (e >= -3 && e <= digits) {
        if (e > 0)
            return std::max(e, dec.count) + (dec.count > e ? 1 : 0);
        return 2 - e + dec.count;
    }
    const int power = e - 1;
    const int magnitude = power < 0 ? -power : power;
    const int powerLength = (power < 0 ? 1 : 0) + (magnitude < 10 ? 1 : magnitude < 100 ? 2 : 3);
    return 1 + (dec.count > 1 ? dec.count : 0) + 1 + powerLength;
}

// Writes `count` spaces (none when count <= 0) and returns their end.
char *WriteSpaces(char *p, int count)
{
    static constexpr char kSpaces[] = "                "; // 16
    if (count <= 0)
        return p;
    if (count <= 16)
        std::memcpy(p, kSpaces, 16);
    else
        std::memset(p, ' ', static_cast<std::size_t>(count));
    return p + count;
}

} // namespace

char *WriteGeneralDigits(char *p, double x, int digits)
{
    // Callers pass 5, 6 or 15; any other count is held to what the buffers are sized for.
    digits = std::clamp(digits, 1, kMaxDigits);
    if (x == 0) {
        *p++ = '0';
        return p;
    }
    if (!std::isfinite(x)) [[unlikely]]
        return WriteNonFinite(p, x);
    TDecimal dec;
    RoundedDigits(std::fabs(x), digits, dec);
    if (x < 0)
        *p++ = '-';
    return WriteGeneral(p, dec, digits);
}

// The length is worked out before the text is written, so that the number goes straight to
// its place after the spaces rather than through a buffer that would be read back at once.
char *WriteGeneralDigitsRight(char *p, double x, int digits, int width)
{
    digits = std::clamp(digits, 1, kMaxDigits);
    if (x == 0 || !std::isfinite(x)) [[unlikely]] {
        char text[kNumberTextSize];
        return WritePadded(p, text, WriteGeneralDigits(text, x, digits), width);
    }
    TDecimal dec;
    RoundedDigits(std::fabs(x), digits, dec);
    p = WriteSpaces(p, width - ((x < 0 ? 1 : 0) + GeneralLength(dec, digits)));
    if (x < 0)
        *p++ = '-';
    return WriteGeneral(p, dec, digits);
}

// Sixteen spaces and the first half of the text's buffer go as fixed-size copies, which
// compile to a few moves, the text over the spaces it needs; the rare longer text is copied
// whole.
char *WritePadded(char *p, const char *text, const char *end, int width)
{
    const auto length = static_cast<int>(end - text);
    p = WriteSpaces(p, width - length);
    std::memcpy(p, text, kNumberTextSize / 2);
    if (length > kNumberTextSize / 2)
        std::memcpy(p, text, static_cast<std::size_t>(length));
    return p + length;
}

std::string FormatFixed6(double x)
{
    std::string text;
    AppendFixed6(text, x);
    return text;
}

// The value is rounded as a whole number of millionths, or of coarser units where 15
// significant digits end before the sixth place. A magnitude that reaches 1E15 only through
// rounding (999999999999999.5) is written like 1E15 itself, in the general format, so the
// fixed format never shows 16 integer digits.
void AppendFixed6(std::string &out, double x)
{
    char text[kNumberTextSize];
    out.append(text, WriteFixed6(text, x));
}

char *WriteFixed6(char *p, double x)
{
    constexpr int kDecimals = 6;
    const double absX = std::fabs(x);
    if (!(absX < kFixedLimit))
        return WriteGeneralDigits(p, x, kReportDigits);
    // Subnormals and zero keep the full six places and round to zero.
    int scale = kDecimals;
    if (absX >= std::numeric_limits<double>::min())
        scale = std::min(kDecimals, kReportDigits - EstimateExponent(absX));
    std::uint64_t n = RoundScaled(absX, scale);
    if (n >= kPow10[kReportDigits] && scale > 0) {
        // 16 digits: the exponent estimate was one short, or the value rounded up to a power of
        // ten, which one place less also gives.
        --scale;
        n = RoundScaled(absX, scale);
    }
    if (scale == 0 && n >= kPow10[kReportDigits])
        return WriteGeneralDigits(p, x, kReportDigits);
    // n < 10^16 in 16 digits, then zeros for the places below the rounding.
    char digits[16 + kCopyBlock];
    Write16Digits(digits, n);
    std::memcpy(digits + 16, "000000", kDecimals);
    const int point = 16 - scale;
    int first = 0;
    while (first < point - 1 && digits[first] == '0')
        ++first;
    if (x < 0 && n != 0)
        *p++ = '-';
    p = WriteDigits(p, digits + first, digits + point);
    *p++ = '.';
    std::memcpy(p, digits + point, kDecimals);
    return p + kDecimals;
}

// The text is checked against the file grammar here and handed to std::from_chars in a
// normal form: the significant digits as an integer, then an exponent of moderate size. That
// leaves from_chars nothing of its own grammar to apply ("inf", "nan", a missing digit) and
// keeps huge exponents and long digit strings away from it.
namespace {

// Significant digits that an integer below 2^53 always holds.
constexpr int kExactDigits = 15;
// The largest power of ten that is an exact Double.
constexpr int kExactPowers = 22;
constexpr double kPowersOfTen[kExactPowers + 1] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
    1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

} // namespace

const char *ParsePlainDecimal(const char *p, const char *end, double &value)
{
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    const char *const first = p;
    std::uint64_t digits = 0;
    for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p)
        digits = digits * 10 + static_cast<unsigned char>(*p - '0');
    std::ptrdiff_t count = p - first;
    std::ptrdiff_t fraction = 0;
    if (p != end && *p == '.') {
        const char *const point = ++p;
        for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p)
            digits = digits * 10 + static_cast<unsigned char>(*p - '0');
        fraction = p - point;
        count += fraction;
    }
    // Past 15 digits the integer may overflow or be inexact; those texts take the long road.
    if (count == 0 || count > kExactDigits)
        return nullptr;
    // The digits and the power of ten are exact Doubles, so one division rounds once: the
    // value ParseFloatText gives for the same text.
    const double magnitude = static_cast<double>(digits) / kPowersOfTen[fraction];
    value = negative ? -magnitude : magnitude;
    return p;
}

std::optional<double> ParseFloatText(std::string_view text)
{
    {
        double value = 0;
        const char *const end = text.data() + text.size();
        if (const char *stop = ParsePlainDecimal(text.data(), end, value); stop && stop == end)
            return value;
    }

    // Halfway points between Doubles have at most 767 significant digits, so the digits past
    // this many only matter as "some are not zero", which one trailing 1 keeps.
    constexpr std::size_t kKeptDigits = 780;
    // Any larger exponent is far out of range whatever the digits; saturating keeps the sum
    // below free of overflow.
    constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

    const char *p = text.data();
    const char *const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-'))
        ++p;

    const char *firstSignificant = nullptr;
    std::int64_t integerDigits = 0;
    std::int64_t leadingZeros = 0;
    std::int64_t fractionDigits = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    // The digits from the first significant one as an integer, while they are few enough to
    // be exact in a Double.
    std::uint64_t mantissa = 0;
    int mantissaDigits = 0;
    for (; p != end; ++p) {
        if (*p >= '0' && *p <= '9') {
            seenDigit = true;
            if (!seenPoint)
                ++integerDigits;
            else
                ++fractionDigits;
            if (!firstSignificant) {
                if (*p == '0')
                    ++leadingZeros;
                else
                    firstSignificant = p;
            }
            if (firstSignificant && mantissaDigits <= kExactDigits) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
                ++mantissaDigits;
            }
        } else if (*p == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!seenDigit && !seenPoint)
        return std::nullopt;
    const char *const mantissaEnd = p;

    std::int64_t exponent = 0;
    if (p != end && (*p == 'E' || *p == 'e')) {
        ++p;
        const bool negativeExponent = p != end && *p == '-';
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        for (; p != end && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), kExponentCap);
        if (negativeExponent)
            exponent = -exponent;
    }
    if (p != end)
        return std::nullopt;

    const double zero = negative ? -0.0 : 0.0;
    if (!firstSignificant)
        return zero;
    // The decimal exponent of the first significant digit: d.ddd x 10^scientific.
    const std::int64_t scientific = integerDigits - leadingZeros - 1 + exponent;
    if (scientific > 308)
        return std::nullopt;
    // Up to 15 significant digits and a power of ten up to 1E22 are both exact Doubles, so one
    // multiplication or division, rounded once, gives the correctly rounded value: the value
    // std::from_chars gives, without its cost. This is every number of an ordinary data file.
    if (mantissaDigits <= kExactDigits && exponent >= -kExactPowers && exponent <= kExactPowers) {
        const std::int64_t power = exponent - fractionDigits;
        if (power >= -kExactPowers && power <= kExactPowers) {
            const double digits = static_cast<double>(mantissa);
            const double value
                = power >= 0 ? digits * kPowersOfTen[power] : digits / kPowersOfTen[-power];
            return negative ? -value : value;
        }
    }
    // A text that std::from_chars reads in full as it stands needs no rewriting, since the
    // conversion rounds correctly either way; this is every number of an ordinary data file.
    if (text.front() != '+' && scientific > -300 && scientific < 300) {
        double value = 0;
        const auto result = std::from_chars(text.data(), end, value);
        if (result.ec == std::errc() && result.ptr == end)
            return value;
    }
    // Below 1E-324, under half the smallest subnormal.
    if (scientific < -324)
        return zero;

    char normal[kKeptDigits + 32];
    char *q = normal;
    if (negative)
        *q++ = '-';
    const char *const digitsStart = q;
    const char *s = firstSignificant;
    for (; s != mantissaEnd && static_cast<std::size_t>(q - digitsStart) < kKeptDigits; ++s) {
        if (*s != '.')
            *q++ = *s;
    }
    if (std::any_of(s, mantissaEnd, [](char c) { return c >= '1' && c <= '9'; }))
        *q++ = '1';
    const std::int64_t kept = q - digitsStart;
    *q++ = 'e';
    q = std::to_chars(q, normal + sizeof normal, scientific - (kept - 1)).ptr;

    double value = 0;
    const auto result = std::from_chars(normal, q, value);
    if (result.ec == std::errc::result_out_of_range)
        return scientific > 0 ? std::nullopt : std::optional<double>(zero);
    if (result.ec != std::errc() || result.ptr != q || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> ParseIntegerText(std::string_view text)
{
    // The magnitude of the most negative int; anything larger fails at once.
    constexpr std::int64_t kLimit = 2'147'483'648;
    const char *p = text.data();
    const char *const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    if (p == end)
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > kLimit)
            return std::nullopt;
    }
    if (!negative && magnitude == kLimit)
        return std::nullopt;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

namespace {

// Writes FormatShortest's text at p and returns its end; see kNumberTextSize.
char *WriteShortest(char *p, double x)
{
    if (x == 0) {
        if (std::signbit(x))
            *p++ = '-';
        *p++ = '0';
        return p;
    }
    if (!std::isfinite(x)) [[unlikely]]
        return WriteNonFinite(p, x);
    TDecimal dec;
    ShortestDigits(std::fabs(x), dec);
    if (x < 0)
        *p++ = '-';
    return WriteGeneral(p, dec, kMaxDigits);
}

} // namespace

std::string FormatShortest(double x)
{
    std::string text;
    AppendShortest(text, x);
    return text;
}

void AppendShortest(std::string &out, double x)
{
    char text[kNumberTextSize];
    out.append(text, WriteShortest(text, x));
}
