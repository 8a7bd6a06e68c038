// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's grids show of the fitter's tables: the data grid's cells, computed
// when drawn, the parameter tables with the guesses typed since the last step, and those
// guesses as the engine reads them back.
#pragma once

#include "Limits.h"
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

// Shows a parameter table in a grid: labels and values as the data matrix writes them, each
// value cell holding the value's full text; the "+/-" and "p=" cells of the rows in `typed`
// (guesses typed since the last step) stay empty, those of the rows in `held` read "held".
// Rows with a name in `names` are labelled "name=" in place of the letter. With `heldColumn`
// the grid gets the check column of the held marks (kHeldColumn).
void ShowParameterTable(TStringGrid &grid, const TArray &table,
    const std::array<bool, kMaxParameters> &typed, const std::vector<std::string> &names,
    const std::array<bool, kMaxParameters> &held = {}, bool heldColumn = false);

// The first guesses as the engine reads them from the short parameter grid: the empty "+/-"
// and "p=" cells of a guess typed since the last step read as 0, as those of a loaded
// parameter file do.
class TGuessCells : public IStringGrid
{
public:
    TGuessCells(IStringGrid &grid, const std::array<bool, kMaxParameters> &typed,
        const std::array<bool, kMaxParameters> &held = {})
        : FGrid(grid)
        , FTyped(typed)
        , FHeld(held)
    { }
    // Value, "+/-" and "p=": the held marks' column is not the engine's.
    int ColCount() const override { return std::min(FGrid.ColCount(), kHeldColumn); }
    int RowCount() const override { return FGrid.RowCount(); }
    int FixedCols() const override { return FGrid.FixedCols(); }
    int FixedRows() const override { return FGrid.FixedRows(); }
    void SetColCount(int count) override { FGrid.SetColCount(count); }
    void SetRowCount(int count) override { FGrid.SetRowCount(count); }
    std::string Cell(int col, int row) const override
    {
        std::string text = FGrid.Cell(col, row);
        const int index = row - FixedRows();
        const bool inTable = index >= 0 && index < kMaxParameters;
        // A held parameter has no error: its "held" reads as 0.
        if (col > FixedCols() && inTable
            && ((text.empty() && FTyped[index]) || (FHeld[index] && text == kHeldCellText)))
            return "0";
        return text;
    }
    void SetCell(int col, int row, std::string_view text) override
    {
        FGrid.SetCell(col, row, text);
    }

private:
    IStringGrid &FGrid;
    const std::array<bool, kMaxParameters> &FTyped;
    const std::array<bool, kMaxParameters> FHeld;
};
