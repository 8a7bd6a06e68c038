// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridCells.h"

#include "DataMatrix.h"
#include "Errors.h"
#include "NumberText.h"
#include "Report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// The text of a data grid's cell: the row's number in column 0, otherwise the value in the
// grids' 6-digit format, as the data matrix writes them into a grid, or (`full`) the shortest
// text that reads back as the value.
std::string DataCellText(int col, int row, double value, bool full)
{
    if (col == 0)
        return std::to_string(row);
    std::string text;
    if (full)
        AppendShortest(text, value);
    else
        AppendGeneralDigits(text, value, 6);
    return text;
}

// The data grid's cells computed from the fitter's table when they are shown, so that the grid
// stores no text for a million rows: as shown, or (`full`) their full texts. The table outlives
// the grid, and the window shows it anew whenever it is replaced.
TCellSource DataCells(const TArray &data, bool full)
{
    return [&data, full](int col, int row) {
        if (row > data.Count() || col > data.ColumnCount())
            return std::string();
        return DataCellText(col, row, col == 0 ? 0.0 : data.GetValue(row - 1, col - 1), full);
    };
}

// A copy of the values of a table, for the time a step runs on the worker: the window then
// reads nothing of the fitter.
struct TCopiedValues
{
    explicit TCopiedValues(const TArray &data)
        : rows(data.Count())
        , cols(data.ColumnCount())
        , values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols))
    {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                values[static_cast<std::size_t>(i) * cols + j] = data.GetValue(i, j);
    }
    int rows;
    int cols;
    std::vector<double> values;
};

// The cells of DataCells from such a copy.
TCellSource CopiedDataCells(std::shared_ptr<const TCopiedValues> copy, bool full)
{
    return [copy = std::move(copy), full](int col, int row) {
        if (row > copy->rows || col > copy->cols)
            return std::string();
        return DataCellText(col, row,
            col == 0 ? 0.0 : copy->values[static_cast<std::size_t>(row - 1) * copy->cols + col - 1],
            full);
    };
}

} // namespace

void ShowDataTable(TStringGrid &grid, const TArray &data, bool copied)
{
    // An empty table leaves the grid as it is, as the data matrix's own fill of a grid does.
    if (data.Count() == 0)
        return;
    const int cols = data.ColumnCount() + grid.FixedCols();
    const int rows = data.Count() + grid.FixedRows();
    if (copied) {
        const auto copy = std::make_shared<const TCopiedValues>(data);
        grid.ShowComputedCells(
            cols, rows, CopiedDataCells(copy, false), CopiedDataCells(copy, true));
    } else
        grid.ShowComputedCells(cols, rows, DataCells(data, false), DataCells(data, true));
}

void ShowParameterTable(TStringGrid &grid, const TParameterTable &table,
    const std::array<bool, kMaxParameters> &typed, const std::vector<std::string> &names,
    bool heldColumn)
{
    const int count = static_cast<int>(table.size());
    if (count > 0) {
        grid.SetRowCount(count + grid.FixedRows());
        grid.SetColCount(3 + grid.FixedCols());
    }
    ShowParameterCells(grid, table, typed, names);
    if (!heldColumn || count == 0)
        return;
    // The check column after "p=", as wide as its title.
    grid.SetColCount(kHeldColumn + 1);
    grid.SetCheckColumn(kHeldColumn);
    grid.SetCell(kHeldColumn, 0, QString::fromLatin1(kHeldCellText));
    grid.SetColWidth(kHeldColumn, grid.TextColumnWidth(QString::fromLatin1(kHeldCellText)));
    for (int row = 0; row < count; ++row)
        grid.SetCell(kHeldColumn, row + 1,
            table[static_cast<std::size_t>(row)].held ? QStringLiteral("1") : QString());
}

void ShowParameterCells(TStringGrid &grid, const TParameterTable &table,
    const std::array<bool, kMaxParameters> &typed, const std::vector<std::string> &names)
{
    const int count = std::min(static_cast<int>(table.size()), grid.RowCount() - grid.FixedRows());
    // The names of a typed formula's parameters in place of the letters, the column as wide as
    // the longest.
    int labelWidth = kParameterLabelWidth;
    for (int row = 0; row < count; ++row) {
        const bool named = row < static_cast<int>(names.size());
        const QString label = named ? QString::fromStdString(names[row]) + '='
                                    : QString(QChar('a' + row)) + '=';
        grid.SetCell(0, row + 1, label);
        if (named)
            labelWidth = std::max(labelWidth, grid.TextColumnWidth(label));
    }
    grid.SetColWidth(0, labelWidth);
    for (int row = 0; row < count; ++row) {
        const TParameter &parameter = table[static_cast<std::size_t>(row)];
        const double values[3] = { parameter.value, parameter.error, parameter.p };
        for (int col = 0; col < 3; ++col) {
            const bool inTable = row < kMaxParameters;
            if (col > 0 && parameter.held)
                grid.SetCell(col + 1, row + 1, QString::fromLatin1(kHeldCellText));
            else if (col > 0 && inTable && typed[row])
                grid.SetCell(col + 1, row + 1, QString());
            else if (std::isnan(values[col]))
                grid.SetCell(col + 1, row + 1, QString::fromLatin1(kUndefinedText));
            else
                grid.SetCellValue(col + 1, row + 1, values[col]);
        }
    }
}

std::string LimitText(double limit, double none)
{
    if (limit == none)
        return std::string();
    if (std::isinf(limit))
        return limit > 0 ? "inf" : "-inf";
    return FormatShortest(limit);
}

void ShowParameterLimits(
    TStringGrid &grid, const TParameterTable &table, int lowerColumn, int upperColumn)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const int rows = std::min(static_cast<int>(table.size()), grid.RowCount() - grid.FixedRows());
    for (int row = 0; row < rows; ++row) {
        const TParameter &parameter = table[static_cast<std::size_t>(row)];
        const std::pair<int, double> limits[2]
            = { { lowerColumn, parameter.lower }, { upperColumn, parameter.upper } };
        for (const auto &[col, limit] : limits) {
            // A finite limit shows as every number does, its full text kept for the editor.
            if (std::isfinite(limit))
                grid.SetCellValue(col, row + 1, limit);
            else
                grid.SetCellUtf8(
                    col, row + 1, LimitText(limit, col == lowerColumn ? -infinity : infinity));
        }
    }
}

double ReadLimitText(std::string_view text, double none)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return none;
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "inf" || lower == "+inf")
        return infinity;
    if (lower == "-inf")
        return -infinity;
    return TArray::ReadValue(text).value_or(std::numeric_limits<double>::quiet_NaN());
}

void WidenColumnsToTexts(TStringGrid &grid)
{
    for (int col = 0; col < grid.ColCount(); ++col) {
        int width = grid.ColWidth(col);
        for (int row = 0; row < grid.RowCount(); ++row) {
            if (col == grid.CheckColumn() && row >= grid.FixedRows())
                continue;
            const QString text = grid.Cell(col, row);
            if (!text.isEmpty())
                width = std::max(width, grid.TextColumnWidth(text));
        }
        if (width != grid.ColWidth(col))
            grid.SetColWidth(col, width);
    }
}

namespace {

// The short parameter grid's value, "+/-" and "p=" cells as a table of text reads them: the
// empty "+/-" and "p=" of a typed guess and the "held" of a held parameter read as 0.
class TGuessCells : public IStringGrid
{
public:
    TGuessCells(const IStringGrid &grid, const std::array<bool, kMaxParameters> &typed,
        const std::array<bool, kMaxParameters> &held)
        : FGrid(grid)
        , FTyped(typed)
        , FHeld(held)
    { }
    int ColCount() const override { return std::min(FGrid.ColCount(), kHeldColumn); }
    int RowCount() const override { return FGrid.RowCount(); }
    int FixedCols() const override { return FGrid.FixedCols(); }
    int FixedRows() const override { return FGrid.FixedRows(); }
    // Only read.
    void SetColCount(int) override { }
    void SetRowCount(int) override { }
    void SetCell(int, int, std::string_view) override { }
    std::string Cell(int col, int row) const override
    {
        std::string text = FGrid.Cell(col, row);
        const int index = row - FixedRows();
        const bool inTable = index >= 0 && index < kMaxParameters;
        if (col > FixedCols() && inTable
            && ((text.empty() && FTyped[index]) || (FHeld[index] && text == kHeldCellText)))
            return "0";
        return text;
    }

private:
    const IStringGrid &FGrid;
    const std::array<bool, kMaxParameters> &FTyped;
    const std::array<bool, kMaxParameters> &FHeld;
};

} // namespace

TParameterTable ParameterTableFromGrid(const IStringGrid &grid,
    const std::vector<std::string> &names, const std::array<bool, kMaxParameters> &typed,
    const std::array<bool, kMaxParameters> &held)
try {
    const int count = static_cast<int>(names.size());
    // A first guess left empty is named as the grid shows it beside the value ("b=").
    if (grid.FixedCols() < grid.ColCount())
        for (int i = 0; i < count && grid.FixedRows() + i < grid.RowCount(); ++i)
            if (TArray::IsBlankLine(grid.Cell(grid.FixedCols(), grid.FixedRows() + i)))
                throw ENlscfException("The value of " + names[static_cast<std::size_t>(i)]
                    + " is missing.");
    TArray cells(1);
    cells.LoadFromGrid(TGuessCells(grid, typed, held));
    // A blanked row or cleared "+/-" and "p=" cells would otherwise shift or narrow the table.
    if (cells.Count() != count || (count > 0 && cells.ColumnCount() != 3))
        throw ENlscfException(kWrongGridDataText);
    TParameterTable table(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        table[static_cast<std::size_t>(i)] = TParameter { .value = cells.GetValue(i, 0),
            .error = cells.GetValue(i, 1),
            .p = cells.GetValue(i, 2),
            .held = i < kMaxParameters && held[static_cast<std::size_t>(i)] };
    return table;
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}
