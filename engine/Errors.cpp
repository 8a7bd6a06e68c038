// SPDX-License-Identifier: GPL-3.0-or-later
#include "Errors.h"

namespace {

std::string Quoted(std::string_view prefix, std::string_view value, std::string_view suffix)
{
    std::string text;
    text.reserve(prefix.size() + value.size() + suffix.size());
    text.append(prefix).append(value).append(suffix);
    return text;
}

} // namespace

EFileOpenError::EFileOpenError(std::string_view fileName)
    : Exception(Quoted("Cannot open file ", fileName, ""))
{ }

EFileCreateError::EFileCreateError(std::string_view fileName)
    : Exception(Quoted("Cannot create file ", fileName, ""))
{ }

EOutOfMemory::EOutOfMemory()
    : Exception(kOutOfMemoryText)
{ }

EOutOfMemory::EOutOfMemory(std::string_view fileName)
    : Exception(Quoted("Not enough memory to load file ", fileName, ""))
{ }

EConversionError EConversionError::Float(std::string_view text)
{
    return EConversionError(Quoted("'", text, "' is not a valid floating point value"));
}

EConversionError EConversionError::Integer(std::string_view text)
{
    return EConversionError(Quoted("'", text, "' is not a valid integer value"));
}

EZeroDivide::EZeroDivide()
    : EMathError(kZeroDivideText)
{ }

EInvalidOperation::EInvalidOperation()
    : EMathError(kInvalidOperationText)
{ }

EOverflow::EOverflow()
    : EMathError(kOverflowText)
{ }

ERangeError::ERangeError()
    : Exception(kRangeErrorText)
{ }

ENlscfIllegalArgument::ENlscfIllegalArgument()
    : ENlscfException("Illegal argument of the function")
{ }

ENlscfBadFileFormat::ENlscfBadFileFormat(std::string_view fileName)
    : ENlscfException(Quoted("Illegal format of the file ", fileName, ""))
{ }

std::string ErrorDisplayText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

std::string ErrorDisplayText(const std::exception &error)
{
    return ErrorDisplayText(std::string_view(error.what()));
}
