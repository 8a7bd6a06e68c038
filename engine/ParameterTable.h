// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter table as numbers: per parameter a, b, c, ... its value, standard error and p
// and whether the steps hold it at its value; and the parameter file it is saved to and read
// from.
#pragma once

#include "Limits.h"
#include "Model.h"
#include "StringList.h"

#include <array>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One parameter of the table.
struct TParameter
{
    double value = 0;
    double error = 0; // standard error; 0 for a held parameter and for a guess not yet stepped
    double p = 0; // NaN where the step had no degrees of freedom
    bool held = false; // the steps keep the value and leave the parameter out of the equations
    // The range the steps keep the value in: -infinity and +infinity where it has no limit.
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
};

// The parameters in order a, b, c, ...; one per parameter of the selected formula.
using TParameterTable = std::vector<TParameter>;

// `count` parameters at zero, none held.
TParameterTable ZeroParameters(int count);
// The values of the table, a.. (the rest zero). Throws ERangeError for a table of more than
// kMaxParameters parameters.
TParVector ParameterValues(const TParameterTable &table);
// The limits of `text`, words separated by blanks and tabs: numbers, "inf" or "+inf" and "-inf"
// (no limit), as the parameter file and the batch tool's --lower and --upper write them. The
// reading stops at the first word that is none of these, kept in `bad` after the limits before
// it.
struct TLimitWords
{
    std::vector<double> limits;
    std::string bad;
};
TLimitWords ReadLimitWords(std::string_view text);
// The lower and the upper limits of the table, a.. (the rest without a limit).
TParVector LowerLimits(const TParameterTable &table);
TParVector UpperLimits(const TParameterTable &table);
// The held marks of the table, a.. (the rest not held).
std::array<bool, kMaxParameters> HeldMarks(const TParameterTable &table);
// The table with the held marks of `held`, one per parameter (the rest not read).
void SetHeldMarks(TParameterTable &table, const std::array<bool, kMaxParameters> &held);

// Whether the steps keep the parameter at its lower or upper limit: not held, its value equal to
// the limit. A step that reaches a limit puts the value exactly on it.
bool AtLowerLimit(const TParameter &parameter);
bool AtUpperLimit(const TParameter &parameter);
// Whether every value of the table not held lies within its limits.
bool IsWithinLimits(const TParameterTable &table);
// What is wrong with the table's limits, naming the first parameter at fault by `names` (one per
// parameter): a limit that is not a number ("Parameter b: the lower limit is not a number."), or
// a lower limit above the upper one ("Parameter b: the lower limit 5 is above the upper limit
// 1."). Empty where every pair of limits is sound.
std::string LimitsFault(const TParameterTable &table, std::span<const std::string> names);

// The table as a parameter file holds it: one line per parameter, its value, standard error
// and p each as its shortest text that reads back exactly, separated by one space. A p without
// a value (no degrees of freedom) is written 0, as a held parameter's: the file holds numbers
// only, and reading it sets the errors and p to 0 in any case. A table with a limit on any
// parameter begins with three comment lines, which a data file's reader skips: the parameters'
// names by `names` ("# parameters: a b c"), their lower and their upper limits in the same
// order ("# lower: 0 -inf 0", "# upper: inf 10 1"; each limit its shortest text, "inf" and
// "-inf" for none). With `namesLine` (a typed formula whose names are not a, b, c... in order)
// the names' line begins the file even without limits, so that the file says which number
// belongs to which name. A table without limits and without `namesLine` is written as it always
// was.
TStringList ParameterFileLines(
    const TParameterTable &table, std::span<const std::string> names = {}, bool namesLine = false);

// What a parameter file holds: the values, and the limits where the file gives them.
struct TParameterFile
{
    std::vector<double> values;
    std::vector<double> lower; // empty where the file gives no limits (a file without them)
    std::vector<double> upper;
};

// The parameter file of `count` rows of three values each, and its limits' lines where it has
// them. Throws ENlscfBadFileFormat for a file of another shape, or with limits' lines of another
// count than its rows or not numbers, and what reading a data file throws.
TParameterFile ReadParameterFileWithLimits(const std::string &fileName, int count);
// The values of such a file.
std::vector<double> ReadParameterFile(const std::string &fileName, int count);
