// SPDX-License-Identifier: GPL-3.0-or-later
#include "PastedBlock.h"

#include "Errors.h"

#include <algorithm>

namespace {

bool IsDivider(char c)
{
    return c == '\t' || c == ';';
}

// A line of the paste and its number in the text (from 1, blank and comment lines counted).
struct TPastedLine
{
    int number;
    std::string_view text;
};

// The lines of `all` that are neither blank nor comments; lines end at CR LF, LF or CR, and a
// line end at the very end starts no further line.
std::vector<TPastedLine> ContentLines(std::string_view all)
{
    std::vector<TPastedLine> lines;
    int number = 0;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view line = all.substr(start, end - start);
        ++number;
        start = end + (all.substr(end, 2) == "\r\n" ? 2 : 1);
        if (!TArray::IsSkippedLine(line))
            lines.push_back({ number, line });
    }
    return lines;
}

// Whether the last character of a line that is no blank is a tab or ";".
bool EndsWithDivider(std::string_view line)
{
    const std::size_t last = line.find_last_not_of(' ');
    return last != std::string_view::npos && IsDivider(line[last]);
}

// The cells of a line, up to the first empty one; `emptyCell` is its number (from 1), 0 when
// the line has none.
std::vector<std::string_view> SplitCells(std::string_view line, int &emptyCell)
{
    std::vector<std::string_view> cells;
    emptyCell = 0;
    bool open = true; // a cell has begun (at the line's start or after a divider), still empty
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (IsDivider(line[i])) {
            if (open) {
                emptyCell = static_cast<int>(cells.size()) + 1;
                return cells;
            }
            open = true;
            ++i;
            continue;
        }
        const std::size_t first = i;
        while (i < line.size() && line[i] != ' ' && !IsDivider(line[i]))
            ++i;
        cells.push_back(line.substr(first, i - first));
        open = false;
    }
    // A divider at the end leaves an empty last cell.
    if (open && EndsWithDivider(line))
        emptyCell = static_cast<int>(cells.size()) + 1;
    return cells;
}

[[noreturn]] void RefusePaste(const std::string &place)
{
    throw EConversionError(std::string(kBadPasteText) + '\n' + place);
}

} // namespace

std::vector<std::vector<std::string>> ReadPastedBlock(
    const QString &text, std::vector<std::string> *names)
{
    const std::string all = text.toStdString();
    std::vector<TPastedLine> lines = ContentLines(all);
    // The first line may name the columns, as in a data file: one that does not read as
    // values and whose names are no numbers.
    std::vector<double> values;
    std::vector<std::string> columnNames;
    if (!lines.empty()) {
        bool reads = true;
        try {
            TArray::ParseLine(lines.front().text, values);
        } catch (const EConversionError &) {
            reads = false;
        }
        if (!reads && TArray::ReadColumnNames(lines.front().text, columnNames))
            lines.erase(lines.begin());
    }
    if (lines.empty())
        throw EConversionError(kPasteHoldsNoDataText);
    // Some programs end every line with a tab: no cell follows it.
    const bool dividerAtEveryEnd = std::all_of(lines.begin(), lines.end(),
        [](const TPastedLine &line) { return EndsWithDivider(line.text); });
    std::vector<std::vector<std::string>> block;
    block.reserve(lines.size());
    for (TPastedLine line : lines) {
        if (dividerAtEveryEnd)
            line.text = line.text.substr(0, line.text.find_last_not_of(' '));
        int emptyCell = 0;
        const std::vector<std::string_view> cells = SplitCells(line.text, emptyCell);
        std::vector<std::string> row;
        row.reserve(cells.size());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (!TArray::ReadValue(cells[c]))
                RefusePaste(CellPlaceText(line.number, static_cast<int>(c) + 1, cells[c]));
            row.emplace_back(cells[c]);
        }
        if (emptyCell != 0)
            RefusePaste(EmptyCellPlaceText(line.number, emptyCell));
        block.push_back(std::move(row));
    }
    if (names)
        *names = std::move(columnNames);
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
