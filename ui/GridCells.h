// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's grids show of the fitter's tables: the data grid's cells, computed
// when drawn, the parameter tables with the guesses typed since the last step, and the table
// of numbers the short parameter grid holds.
#pragma once

#include "Limits.h"
#include "ParameterTable.h"
#include "StringGrid.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

// Shows a data table in the data grid, its cells computed when they are drawn, so that the
// grid stores no text for a million rows: read from `data` itself, which must then outlive the
// grid or be shown anew before it goes, or (`copied`) from a copy of its values, for the time
// a step runs on the worker and the window reads nothing of the fitter. An empty table leaves
// the grid as it is.
void ShowDataTable(TStringGrid &grid, const TArray &data, bool copied);

// The width of the parameter grids' header column at the least: "a=" to "i=".
inline constexpr int kParameterLabelWidth = 30;

// The column of the short parameter grid that holds the "held" check boxes, after value,
// "+/-" and "p=".
inline constexpr int kHeldColumn = 4;
inline constexpr const char *kHeldCellText = "held";

// Shows a parameter table in a grid: a row per parameter labelled "a=", "b=", ..., each value
// cell holding the value's full text; the "+/-" and "p=" cells of the rows in `typed` (guesses
// typed since the last step) stay empty, those of the held parameters read "held". Rows with a
// name in `names` are labelled "name=" in place of the letter. With `heldColumn` the grid gets
// the check column of the held marks (kHeldColumn). An empty table leaves the grid as it is.
void ShowParameterTable(TStringGrid &grid, const TParameterTable &table,
    const std::array<bool, kMaxParameters> &typed, const std::vector<std::string> &names,
    bool heldColumn = false);

// The same cells of a grid that has the rows and the value, "+/-" and "p=" columns already
// (rows beyond its own are left out), its counts unchanged: an editor open in another column
// stays.
void ShowParameterCells(TStringGrid &grid, const TParameterTable &table,
    const std::array<bool, kMaxParameters> &typed, const std::vector<std::string> &names);

// Shows the limits of `table` in the columns `lowerColumn` and `upperColumn` of a grid that has
// them, one row per parameter: a limit's value, or nothing where the parameter has none (-inf
// below, +inf above); the infinity of the other side as "inf" or "-inf".
void ShowParameterLimits(
    TStringGrid &grid, const TParameterTable &table, int lowerColumn, int upperColumn);
// The text of a limit as its cell shows it: empty for `none`, "inf" and "-inf" for the
// infinities, otherwise the value's shortest exact text.
std::string LimitText(double limit, double none);
// The limit a cell's text gives: `none` for an empty text, +infinity for "inf" or "+inf" and
// -infinity for "-inf" (in any case), the value of a number ("," read as "."); a quiet NaN for a
// text that is neither, which LimitsFault names.
double ReadLimitText(std::string_view text, double none);

// Widens every column of a grid that is narrower than its widest text, header included, in the
// grid's font: a number or a mark never shows cut. The check column shows boxes, not texts.
void WidenColumnsToTexts(TStringGrid &grid);

// The parameter table the short parameter grid holds, for a formula of the parameters `names`
// (none without a formula), its held marks those of `held`: value, "+/-" and "p=" of each row,
// the check column not read; without limits. The empty "+/-" and "p=" cells of a guess typed
// since the last step read as 0, as those of a loaded parameter file do, and so does the "held"
// of a held parameter, which has no error. Throws ENlscfException "The value of b is missing."
// for a parameter's empty value (its name), EConversionError for a cell that is no number, and
// ENlscfException "Wrong data in the string grid" for a grid of another shape than the
// formula's parameters, each row with three values.
TParameterTable ParameterTableFromGrid(const IStringGrid &grid,
    const std::vector<std::string> &names, const std::array<bool, kMaxParameters> &typed,
    const std::array<bool, kMaxParameters> &held);
