// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoryStringGrid.h"

#include "Errors.h"

#include <algorithm>
#include <utility>

TMemoryStringGrid::TMemoryStringGrid(int colCount, int rowCount, int fixedCols, int fixedRows)
    : FFixedCols(fixedCols)
    , FFixedRows(fixedRows)
{
    Resize(colCount, rowCount);
}

void TMemoryStringGrid::SetColCount(int count)
{
    Resize(count, FRowCount);
}

void TMemoryStringGrid::SetRowCount(int count)
{
    Resize(FColCount, count);
}

std::string TMemoryStringGrid::Cell(int col, int row) const
{
    return FCells[Index(col, row)];
}

void TMemoryStringGrid::SetCell(int col, int row, std::string_view text)
{
    FCells[Index(col, row)] = text;
}

std::size_t TMemoryStringGrid::Index(int col, int row) const
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
        throw ERangeError();
    return static_cast<std::size_t>(row) * FColCount + col;
}

void TMemoryStringGrid::Resize(int colCount, int rowCount)
{
    if (colCount < 0 || rowCount < 0)
        throw ERangeError();
    std::vector<std::string> cells(static_cast<std::size_t>(colCount) * rowCount);
    for (int r = 0; r < std::min(rowCount, FRowCount); ++r)
        for (int c = 0; c < std::min(colCount, FColCount); ++c)
            cells[static_cast<std::size_t>(r) * colCount + c]
                = std::move(FCells[static_cast<std::size_t>(r) * FColCount + c]);
    FCells = std::move(cells);
    FColCount = colCount;
    FRowCount = rowCount;
}
