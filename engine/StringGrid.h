// SPDX-License-Identifier: GPL-3.0-or-later
// The grid of text cells that the data matrix fills and reads. The windows adapt their grids to
// it, so the engine needs no window library.
#pragma once

#include <string>
#include <string_view>

// A grid of text cells addressed (column, row) with fixed header rows at the top and fixed
// header columns at the left.
class IStringGrid
{
public:
    virtual ~IStringGrid() = default;
    virtual int ColCount() const = 0;
    virtual int RowCount() const = 0;
    virtual int FixedCols() const = 0;
    virtual int FixedRows() const = 0;
    virtual void SetColCount(int count) = 0;
    virtual void SetRowCount(int count) = 0;
    virtual std::string Cell(int col, int row) const = 0;
    virtual void SetCell(int col, int row, std::string_view text) = 0;
};
