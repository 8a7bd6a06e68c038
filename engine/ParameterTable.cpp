// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterTable.h"

#include "DataMatrix.h"
#include "Errors.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

TParameterTable ZeroParameters(int count)
{
    // A negative count gives an empty table rather than a huge size once cast to size_t.
    return TParameterTable(static_cast<std::size_t>(std::max(count, 0)));
}

TParVector ParameterValues(const TParameterTable &table)
{
    // The table must fit the fixed-length vector; the places past the table's end stay zero.
    if (table.size() > static_cast<std::size_t>(kMaxParameters))
        throw ERangeError();
    TParVector values {};
    for (std::size_t i = 0; i < table.size(); ++i)
        values[i] = table[i].value;
    return values;
}

TParVector LowerLimits(const TParameterTable &table)
{
    TParVector limits {};
    // Places past the table stay at minus infinity, that is, no lower limit. Table entries past
    // kMaxParameters are dropped here rather than thrown on as in ParameterValues.
    limits.fill(-std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < table.size() && i < limits.size(); ++i)
        limits[i] = table[i].lower;
    return limits;
}

TParVector UpperLimits(const TParameterTable &table)
{
    TParVector limits {};
    limits.fill(std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < table.size() && i < limits.size(); ++i)
        limits[i] = table[i].upper;
    return limits;
}

std::array<bool, kMaxParameters> HeldMarks(const TParameterTable &table)
{
    std::array<bool, kMaxParameters> held {};
    for (std::size_t i = 0; i < table.size() && i < held.size(); ++i)
        held[i] = table[i].held;
    return held;
}

void SetHeldMarks(TParameterTable &table, const std::array<bool, kMaxParameters> &held)
{
    // Entries past the end of `held` come out not held.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].held = i < held.size() && held[i];
}

bool AtLowerLimit(const TParameter &parameter)
{
    // A held parameter never counts as being on a limit. The test is exact equality, so a value
    // only close to its limit does not count.
    return !parameter.held && parameter.value == parameter.lower;
}

bool AtUpperLimit(const TParameter &parameter)
{
    return !parameter.held && parameter.value == parameter.upper;
}

bool IsWithinLimits(const TParameterTable &table)
{
    return std::all_of(table.begin(), table.end(), [](const TParameter &parameter) {
        // The negated comparisons let a NaN value, or a NaN limit, pass as within, since every
        // comparison with NaN is false. A held parameter passes whatever its value.
        return parameter.held
            || (!(parameter.value < parameter.lower) && !(parameter.value > parameter.upper));
    });
}

std::string LimitsFault(const TParameterTable &table, std::span<const std::string> names)
{
    // Only the first fault is reported, and an empty string means none. Infinite limits and lower
    // == upper pass. For example, lower 2 and upper 1 on parameter b give "Parameter b: the lower
    // limit 2 is above the upper limit 1."
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TParameter &parameter = table[i];
        const std::string name
            = "Parameter " + (i < names.size() ? names[i] : std::to_string(i + 1)) + ": the ";
        if (std::isnan(parameter.lower))
            return name + "lower limit is not a number.";
        if (std::isnan(parameter.upper))
            return name + "upper limit is not a number.";
        if (parameter.lower > parameter.upper)
            return name + "lower limit " + FormatShortest(parameter.lower)
                + " is above the upper limit " + FormatShortest(parameter.upper) + ".";
    }
    return {};
}

TLimitWords ReadLimitWords(std::string_view text)
{
    TLimitWords words;
    std::size_t at = 0;
    while (at < text.size()) {
        // Words are separated by spaces and tabs. For example, " 0 inf x 3" gives limits {0, inf}
        // and bad "x", and the 3 after it is never read.
        const std::size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        // For the last word find_first_of gives npos, which the min turns into the text's end.
        const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
        const std::string_view word = text.substr(start, end - start);
        // The infinity words are matched before ParseFloatText, which gives no value for "inf".
        if (word == "inf" || word == "+inf")
            words.limits.push_back(std::numeric_limits<double>::infinity());
        else if (word == "-inf")
            words.limits.push_back(-std::numeric_limits<double>::infinity());
        else if (const std::optional<double> value = ParseFloatText(word))
            words.limits.push_back(*value);
        else {
            words.bad = word;
            break;
        }
        at = end;
    }
    return words;
}

namespace {

constexpr std::string_view kNamesLine = "# parameters:";
constexpr std::string_view kLowerLine = "# lower:";
constexpr std::string_view kUpperLine = "# upper:";

// A limit as the file holds it: its shortest text, "inf" or "-inf" for none.
void AppendLimit(std::string &text, double limit)
{
    // Infinite limits are written as the words ReadLimitWords reads back, and finite ones as the
    // shortest text, so they round-trip bit for bit.
    if (std::isinf(limit))
        text += limit < 0 ? "-inf" : "inf";
    else
        AppendShortest(text, limit);
}

// The limits of a limits' line after its lead, one per parameter; none where one is not a
// number or the count differs.
std::optional<std::vector<double>> ReadLimits(std::string_view text, int count)
{
    TLimitWords words = ReadLimitWords(text);
    // A bad word, or a count other than `count`, rejects the whole line.
    if (!words.bad.empty() || words.limits.size() != static_cast<std::size_t>(count))
        return std::nullopt;
    return std::move(words.limits);
}

} // namespace

TStringList ParameterFileLines(
    const TParameterTable &table, std::span<const std::string> names, bool namesLine)
try {
    TStringList lines;
    std::string text;
    // A NaN limit is unequal to both infinities, so it too makes the table limited.
    const bool limited = std::any_of(table.begin(), table.end(), [](const TParameter &parameter) {
        return parameter.lower != -std::numeric_limits<double>::infinity()
            || parameter.upper != std::numeric_limits<double>::infinity();
    });
    // The names line is written whenever the limit lines are, even with namesLine false, and
    // always before them.
    if (limited || namesLine) {
        text = kNamesLine;
        for (std::size_t i = 0; i < table.size(); ++i) {
            text += ' ';
            text += i < names.size() ? names[i] : std::to_string(i + 1);
        }
        lines.Add(text);
    }
    if (limited) {
        for (const bool lower : { true, false }) {
            text = lower ? kLowerLine : kUpperLine;
            for (const TParameter &parameter : table) {
                text += ' ';
                AppendLimit(text, lower ? parameter.lower : parameter.upper);
            }
            lines.Add(text);
        }
    }
    for (const TParameter &parameter : table) {
        text.clear();
        AppendShortest(text, parameter.value);
        text += ' ';
        AppendShortest(text, parameter.error);
        text += ' ';
        // A NaN p is written as 0.
        AppendShortest(text, std::isnan(parameter.p) ? 0.0 : parameter.p);
        lines.Add(text);
    }
    return lines;
} catch (const std::bad_alloc &) {
    // Allocation failure surfaces as the program's own EOutOfMemory.
    throw EOutOfMemory();
}

TParameterFile ReadParameterFileWithLimits(const std::string &fileName, int count)
{
    // The file reads as a data file of three columns; the data file's reader skips the comment
    // lines of the names and limits.
    TArray table(1);
    table.LoadFromFile(fileName);
    // The file must have exactly `count` rows of exactly three columns. Only column 0, the value,
    // is kept here.
    if (table.Count() != count || table.ColumnCount() != 3)
        throw ENlscfBadFileFormat(fileName);
    TParameterFile file;
    file.values.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        file.values[static_cast<std::size_t>(i)] = table.GetValue(i, 0);
    // The limits' lines, read where the file has them.
    std::ifstream in(fileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The trailing '\r' of a CRLF line is dropped so it cannot spoil the last limit word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string_view view = line;
        for (const bool lower : { true, false }) {
            const std::string_view lead = lower ? kLowerLine : kUpperLine;
            if (!view.starts_with(lead))
                continue;
            std::optional<std::vector<double>> limits = ReadLimits(view.substr(lead.size()), count);
            std::vector<double> &into = lower ? file.lower : file.upper;
            // A second lower or upper line, or a malformed one, makes the whole file bad.
            if (!limits || !into.empty())
                throw ENlscfBadFileFormat(fileName);
            into = std::move(*limits);
        }
    }
    // A file gives both limits or neither.
    if (file.lower.empty() != file.upper.empty())
        throw ENlscfBadFileFormat(fileName);
    return file;
}

std::vector<double> ReadParameterFile(const std::string &fileName, int count)
{
    // The limit lines are still checked here and can throw, though only the values are returned.
    return ReadParameterFileWithLimits(fileName, count).values;
}
