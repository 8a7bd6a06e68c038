// SPDX-License-Identifier: GPL-3.0-or-later
// A string grid held in memory: the batch tool, the tests and the benchmarks hand the fitter
// their parameters and data through it, as the windows do through their grids.
#pragma once

#include "StringGrid.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TMemoryStringGrid : public IStringGrid
{
public:
    // Throws ERangeError for a negative size.
    TMemoryStringGrid(int colCount, int rowCount, int fixedCols = 1, int fixedRows = 1);
    int ColCount() const override { return FColCount; }
    int RowCount() const override { return FRowCount; }
    int FixedCols() const override { return FFixedCols; }
    int FixedRows() const override { return FFixedRows; }
    void SetColCount(int count) override;
    void SetRowCount(int count) override;
    // Throws ERangeError outside the grid.
    std::string Cell(int col, int row) const override;
    // Throws ERangeError outside the grid.
    void SetCell(int col, int row, std::string_view text) override;

private:
    std::size_t Index(int col, int row) const;
    // Keeps the cells that are inside both the old and the new size.
    void Resize(int colCount, int rowCount);

    int FColCount = 0;
    int FRowCount = 0;
    int FFixedCols = 0;
    int FFixedRows = 0;
    std::vector<std::string> FCells; // row-major
};
