// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterTable.h"

#include "DataMatrix.h"
#include "Errors.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <new>

TParameterTable ZeroParameters(int count)
{
    return TParameterTable(static_cast<std::size_t>(std::max(count, 0)));
}

TParVector ParameterValues(const TParameterTable &table)
{
    if (table.size() > static_cast<std::size_t>(kMaxParameters))
        throw ERangeError();
    TParVector values {};
    for (std::size_t i = 0; i < table.size(); ++i)
        values[i] = table[i].value;
    return values;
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
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].held = i < held.size() && held[i];
}

bool AtLowerLimit(const TParameter &parameter)
{
    return !parameter.held && parameter.value == parameter.lower;
}

bool AtUpperLimit(const TParameter &parameter)
{
    return !parameter.held && parameter.value == parameter.upper;
}

std::string LimitsFault(const TParameterTable &table, std::span<const std::string> names)
{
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

TStringList ParameterFileLines(const TParameterTable &table)
try {
    TStringList lines;
    std::string text;
    for (const TParameter &parameter : table) {
        text.clear();
        AppendShortest(text, parameter.value);
        text += ' ';
        AppendShortest(text, parameter.error);
        text += ' ';
        AppendShortest(text, std::isnan(parameter.p) ? 0.0 : parameter.p);
        lines.Add(text);
    }
    return lines;
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

std::vector<double> ReadParameterFile(const std::string &fileName, int count)
{
    // The file reads as a data file of three columns.
    TArray table(1);
    table.LoadFromFile(fileName);
    if (table.Count() != count || table.ColumnCount() != 3)
        throw ENlscfBadFileFormat(fileName);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<std::size_t>(i)] = table.GetValue(i, 0);
    return values;
}
