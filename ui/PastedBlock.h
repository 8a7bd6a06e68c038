// SPDX-License-Identifier: GPL-3.0-or-later
// A block of numbers pasted from a spreadsheet or a text, read as the lines of a data file.
#pragma once

#include "StringGrid.h"

#include <QString>

#include <string>
#include <vector>

// The cell texts of `text`, line by line: tabs, blanks and ";" separate the cells, empty lines
// are skipped, and each line must read as a line of a data file ("," being a decimal point).
// Throws EConversionError naming the first text that is no number.
std::vector<std::vector<std::string>> ReadPastedBlock(const QString &text);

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
