// SPDX-License-Identifier: GPL-3.0-or-later
#include "PastedBlock.h"

#include "Errors.h"

std::vector<std::vector<std::string>> ReadPastedBlock(const QString &text)
{
    std::vector<std::vector<std::string>> block;
    std::vector<double> values;
    const std::string all = text.toStdString();
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string_view line(all.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The engine's grammar decides what a number is, and names the first text that is not.
        values.clear();
        if (TArray::ParseLine(line, values) == 0)
            continue;
        std::vector<std::string> cells;
        std::size_t i = 0;
        const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ';'; };
        while (i < line.size()) {
            while (i < line.size() && separator(line[i]))
                ++i;
            const std::size_t first = i;
            while (i < line.size() && !separator(line[i]))
                ++i;
            if (i > first)
                cells.emplace_back(line.substr(first, i - first));
        }
        block.push_back(std::move(cells));
    }
    return block;
}

TCellTable::TCellTable(const TStringGrid &grid)
    : FCells(grid.RowCount(), std::vector<std::string>(grid.ColCount()))
    , FColCount(grid.ColCount())
{
    for (int row = 0; row < RowCount(); ++row)
        for (int col = 0; col < FColCount; ++col)
            FCells[row][col] = grid.CellUtf8(col, row);
}

void TCellTable::SetColCount(int count)
{
    if (count < 1)
        throw ERangeError();
    FColCount = count;
    for (auto &row : FCells)
        row.resize(count);
}

void TCellTable::SetRowCount(int count)
{
    if (count < 1)
        throw ERangeError();
    FCells.resize(count, std::vector<std::string>(FColCount));
}

std::string TCellTable::Cell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= FColCount || row >= RowCount())
        throw ERangeError();
    return FCells[row][col];
}

void TCellTable::SetCell(int col, int row, std::string_view text)
{
    if (col < 0 || row < 0 || col >= FColCount || row >= RowCount())
        throw ERangeError();
    FCells[row][col] = text;
}

void TCellTable::CopyTo(TStringGrid &grid) const
{
    TStringGridAdapter cells(grid);
    cells.SetRowCount(RowCount());
    cells.SetColCount(FColCount);
    for (int row = 0; row < RowCount(); ++row)
        for (int col = 0; col < FColCount; ++col)
            cells.SetCell(col, row, FCells[row][col]);
}
