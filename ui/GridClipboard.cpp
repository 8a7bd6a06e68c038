// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridClipboard.h"

#include "FitterControls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QShortcut>
#include <QTabWidget>

#include <algorithm>
#include <cstddef>
#include <utility>

std::optional<TDataPaste> DataCellsWithPaste(const TStringGrid &grid)
{
    std::vector<std::string> names;
    const auto block = ReadPastedBlock(QGuiApplication::clipboard()->text(), &names);
    if (block.empty())
        return std::nullopt;
    // All selected, or no table yet: the block becomes the table. Otherwise it goes in at the
    // current cell, the grid growing to take it, and every value around it keeps its bits: the
    // cells hold their full texts.
    TCellTable cells(grid);
    for (int row = grid.FixedRows(); row < grid.RowCount(); ++row)
        for (int col = grid.FixedCols(); col < grid.ColCount(); ++col)
            cells.SetCell(col, row, grid.FullCellUtf8(col, row));
    const bool whole = !grid.isEnabled() || grid.AllSelected();
    const int top = whole ? 1 : grid.CurrentRow();
    const int left = whole ? 1 : grid.CurrentCol();
    std::size_t width = 0;
    for (const auto &line : block)
        width = std::max(width, line.size());
    const int rows = top + static_cast<int>(block.size());
    const int cols = left + static_cast<int>(width);
    cells.SetRowCount(whole ? rows : std::max(rows, cells.RowCount()));
    cells.SetColCount(whole ? cols : std::max(cols, cells.ColCount()));
    for (std::size_t r = 0; r < block.size(); ++r)
        for (std::size_t c = 0; c < width; ++c)
            cells.SetCell(left + static_cast<int>(c), top + static_cast<int>(r),
                c < block[r].size() ? block[r][c] : std::string());
    // A line of names pasted into a table that stays names nothing of it.
    if (!whole)
        names.clear();
    return TDataPaste { std::move(cells), whole, std::move(names) };
}

std::vector<std::string> PastedGuesses()
{
    const auto block = ReadPastedBlock(QGuiApplication::clipboard()->text());
    // A column of values, or one line of them; the first value of each line otherwise.
    std::vector<std::string> values;
    if (block.size() == 1)
        values = block.front();
    else
        for (const auto &line : block)
            values.push_back(line.front());
    return values;
}

void TfmFitterControls::ConnectClipboard()
{
    connect(sgData, &TStringGrid::PasteRequested, this,
        [this] { Guarded(&TfmFitterControls::sgDataPaste); });
    connect(sgParametersShort, &TStringGrid::PasteRequested, this,
        [this] { Guarded(&TfmFitterControls::sgParametersShortPaste); });
    // Ctrl+V on the Data page pastes into the grid even while it is empty and disabled, before
    // any data were loaded; a grid or a box that has the focus pastes for itself.
    auto *paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, [this] {
        if (PageControl1->currentWidget() == sgData->parentWidget())
            Guarded(&TfmFitterControls::sgDataPaste);
    });
}

void TfmFitterControls::sgDataPaste()
{
    if (!FSession->MayChangeInput())
        return;
    const std::optional<TDataPaste> paste = DataCellsWithPaste(*sgData);
    if (!paste)
        return;
    // All or nothing: the engine reads the new table aside, and it takes the place of the old
    // one only when complete; the refresh then shows it in the grid.
    TArray scratch(0);
    scratch.LoadFromGrid(paste->cells);
    // A block that became the whole table is new data, as a file is: the fit of the old one
    // goes. A block laid into the table is an edit of it.
    const THeldChanges held(*this);
    FSession->ReplaceData(std::move(scratch), paste->whole);
    if (paste->whole) {
        NewData(paste->columnNames, QString());
        ApplyOptions();
        return;
    }
    sgData->setEnabled(Fitter().Data().Count() >= 2 && Fitter().Data().ColumnCount() >= 2);
}

void TfmFitterControls::sgParametersShortPaste()
{
    if (!FSession->MayChangeInput())
        return;
    const std::vector<std::string> values = PastedGuesses();
    if (values.empty())
        return;
    int row = sgParametersShort->AllSelected() ? 1 : sgParametersShort->CurrentRow();
    for (const std::string &value : values) {
        if (row >= sgParametersShort->RowCount())
            break;
        sgParametersShort->SetCellUtf8(1, row, value);
        GuessTyped(row++);
    }
    sgParametersShortExit();
}
