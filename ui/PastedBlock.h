// SPDX-License-Identifier: GPL-3.0-or-later
// A block of numbers pasted from a spreadsheet or a text, read as the lines of a data file.
#pragma once

#include "StringGrid.h"

#include <QString>

#include <string>
#include <vector>

// The cell texts of `text`, line by line, lines ending as in a data file (CR LF, LF or CR).
// Blanks separate cells, and so does each tab or ";", so that two of them with nothing between
// mark an empty cell, which is refused where it is rather than closed up. A tab or ";" that
// ends every line is taken for the writing program's habit and dropped; where only some lines
// end so, it ends them with an empty cell. As in a data file, blank and comment ("#") lines
// are skipped, a first line that does not read and whose names are no numbers is taken as the
// column names (into `names`, when given), and every cell must be a number ("," being a
// decimal point). Throws EConversionError "Illegal format of the pasted text" with the place
// of the first fault on a second line ("Line 3, cell 2: 'abc'", "Line 3, cell 2 is empty"),
// or "The pasted text holds no data.".
std::vector<std::vector<std::string>> ReadPastedBlock(
    const QString &text, std::vector<std::string> *names = nullptr);

// A table of cell texts, fixed row and column included, for checking a grid's new contents
// with the engine before the grid shows them.
class TCellTable : public IStringGrid
{
public:
    // The cells of `grid`.
    explicit TCellTable(const TStringGrid &grid);

    int ColCount() const override { return FColCount; }
    int RowCount() const override { return static_cast<int>(FCells.size()); }
    int FixedCols() const override { return 1; }
    int FixedRows() const override { return 1; }
    void SetColCount(int count) override;
    void SetRowCount(int count) override;
    std::string Cell(int col, int row) const override;
    void SetCell(int col, int row, std::string_view text) override;
    // Writes every cell into `grid`, resizing it to the table.
    void CopyTo(TStringGrid &grid) const;

private:
    std::vector<std::vector<std::string>> FCells; // FCells[row][col]
    int FColCount;
};
