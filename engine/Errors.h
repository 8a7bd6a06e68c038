// SPDX-License-Identifier: GPL-3.0-or-later
// Run-time errors of the program: every failure is an exception whose text is what the user reads.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

// Base of every error of the program; what() is the text the user sees.
class Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened for reading: "Cannot open file %s".
class EFileOpenError : public Exception
{
public:
    explicit EFileOpenError(std::string_view fileName);
};

// A file that cannot be created or written: "Cannot create file %s".
class EFileCreateError : public Exception
{
public:
    explicit EFileCreateError(std::string_view fileName);
};

// Memory that cannot be had: "Out of memory" for any work, "Not enough memory to load file %s"
// for a file that does not fit.
class EOutOfMemory : public Exception
{
public:
    EOutOfMemory();
    explicit EOutOfMemory(std::string_view fileName);
};

// A text that is not a number of the expected kind.
class EConversionError : public Exception
{
public:
    using Exception::Exception;
    // "'%s' is not a valid floating point value"
    static EConversionError Float(std::string_view text);
    // "'%s' is not a valid integer value"
    static EConversionError Integer(std::string_view text);
};

// Floating-point faults; underflow and inexact results are not faults.
class EMathError : public Exception
{
public:
    using Exception::Exception;
};

// "Floating point division by zero"
class EZeroDivide : public EMathError
{
public:
    EZeroDivide();
};

// "Invalid floating point operation": square root or logarithm of a negative number,
// logarithm of zero, 0/0, a non-integral power of a negative number.
class EInvalidOperation : public EMathError
{
public:
    EInvalidOperation();
};

// "Floating point overflow"
class EOverflow : public EMathError
{
public:
    EOverflow();
};

// An index outside its range, or an integer overflow: "Range check error".
class ERangeError : public Exception
{
public:
    ERangeError();
};

inline constexpr const char *kZeroDivideText = "Floating point division by zero";
inline constexpr const char *kInvalidOperationText = "Invalid floating point operation";
inline constexpr const char *kOverflowText = "Floating point overflow";
inline constexpr const char *kRangeErrorText = "Range check error";
inline constexpr const char *kOutOfMemoryText = "Out of memory";

// Base of the fitting engine's own errors; carries the message text.
class ENlscfException : public Exception
{
public:
    using Exception::Exception;
};

// A model function called with an argument outside its domain.
class ENlscfIllegalArgument : public ENlscfException
{
public:
    ENlscfIllegalArgument();
};

// A data or parameter file whose content does not read: "Illegal format of the file <name>".
class ENlscfBadFileFormat : public ENlscfException
{
public:
    explicit ENlscfBadFileFormat(std::string_view fileName);
};

// The text the application-wide error display shows for an error: its message, with a full
// stop appended when the last byte sorts after "." ("Calculation error" becomes
// "Calculation error.", a message ending in "." or ")" stays as it is).
std::string ErrorDisplayText(const std::exception &error);
std::string ErrorDisplayText(std::string_view message);
