// SPDX-License-Identifier: GPL-3.0-or-later
// Number text of the program: formatting and parsing with "." as the decimal separator,
// independent of the user's regional settings, with half-up rounding on the exact value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// General format with `digits` significant digits (1..17): rounded half-up on the exact
// decimal value of x, trailing zeros dropped; plain notation when the decimal exponent E of
// 0.d1d2... x 10^E lies in -3..digits, otherwise d1.d2...E<exp-1> ("1.23457E6", "9E-5").
// Zero gives "0". Files and grids use 6 digits, the report 15 and 5.
std::string FormatGeneralDigits(double x, int digits);

// Appends the same text to `out`; no allocation when `out` has room.
void AppendGeneralDigits(std::string &out, double x, int digits);

// Room that WriteGeneralDigits and WriteFixed6 need at `p`: the longest text and the slack
// their block copies write past it.
inline constexpr int kNumberTextSize = 64;

// Writes the same text at p and returns its end; see kNumberTextSize.
char *WriteGeneralDigits(char *p, double x, int digits);

// Writes the same text right-aligned in `width` characters, spaces before it (a longer text
// is written whole), and returns its end; needs kNumberTextSize + max(width, 16) bytes at p.
char *WriteGeneralDigitsRight(char *p, double x, int digits, int width);

// Writes the number text [text, end), which lies in a buffer of kNumberTextSize bytes,
// right-aligned in the same way; needs the same room at p.
char *WritePadded(char *p, const char *text, const char *end, int width);

// Fixed format with 6 decimal places, rounded half-up on the exact value but never to more
// than 15 significant digits (zeros fill the places beyond them); magnitudes of 1E15 and
// more use the general format with 15 digits. A value that rounds to zero has no sign.
std::string FormatFixed6(double x);
void AppendFixed6(std::string &out, double x);
char *WriteFixed6(char *p, double x);

// Reads one value of the file grammar: optional sign, digits with at most one "." (at least
// one digit or the "."), then optionally "E" or "e", an optional sign and optional digits.
// "." reads as 0, "5." as 5, ".5" as 0.5, "2E" as 2. A magnitude too small for a Double reads
// as zero or a subnormal; one too large, "inf", "nan" or anything else gives no value.
// The caller turns "," into "." first where the file grammar allows it.
std::optional<double> ParseFloatText(std::string_view text);

// Reads the plain decimal at the start of [p, end): an optional sign, digits, an optional point
// and more digits, at least one digit and at most 15 in all. Sets `value` (the value
// ParseFloatText gives for that text) and returns where the number ends; returns nullptr, with
// `value` unchanged, where the text does not start with such a number. The caller decides
// whether the character at the end may follow a number ("1e5" stops at "e").
const char *ParsePlainDecimal(const char *p, const char *end, double &value);

// Reads a signed 32-bit decimal integer: optional sign, then one or more digits, nothing else.
std::optional<int> ParseIntegerText(std::string_view text);

// The shortest text that reads back as exactly x: the fewest significant digits that do, laid
// out as the general format with 17 digits lays them out ("0.1", "1718049600",
// "1.2345678901234568E17", "5E-324"). A negative zero keeps its sign ("-0"). Grids hand these
// texts to editors and the clipboard, and parameter files hold them, so that a value read
// back is the value written, bit for bit.
std::string FormatShortest(double x);

// Appends the same text to `out`.
void AppendShortest(std::string &out, double x);
