// SPDX-License-Identifier: GPL-3.0-or-later
// A grid of text cells addressed (column, row) with one fixed header row and one fixed header
// column, and its adapter for the engine. It stays quick with a million rows: the cells live in
// one model of ours and the view only asks for those on screen.
#pragma once

#include "nlscf.h"

#include <QTableView>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAbstractButton;
class QAction;
class TStringGridModel;

// The text of cell (col, row) of a grid whose cells are computed when shown, row >= 1; while
// the grid changes its counts it may ask for a cell beyond those it was given for.
using TCellSource = std::function<std::string(int col, int row)>;

// A cell too narrow for its text shows it cut with an ellipsis, and the whole text as a tool tip,
// so that a number never loses digits silently.
//
// Row 0 and column 0 are the fixed cells: they are addressed like any other cell, are drawn as
// headers, stay in place while the rest scrolls, and can be neither selected nor edited. The
// other cells are edited in place unless the grid is read-only. In an editable grid Tab and
// Shift+Tab, on a cell or in its editor, move to the next or previous cell (from a row's end to
// the next row's start; they stay at the last and at the first cell), Enter commits and moves
// down, Esc cancels the edit, and Ctrl+Tab and Ctrl+Shift+Tab leave the grid; in a read-only grid
// Tab leaves it. Ctrl+C copies the selected cells as lines of tab-separated full texts (see
// FullCell), Ctrl+A selects every cell, Ctrl+V asks for a paste (PasteRequested), and the context
// menu offers the same. Changing the number of rows or columns keeps every cell that still
// fits.
//
// A cell may hold a value (SetCellValue, or computed cells with full texts): it shows the value
// in the 6-digit general format and keeps the shortest text that reads back as the value as its
// full text. The editor opens on the full text, so an edit committed unchanged changes nothing,
// and Copy and the engine's adapter take the full text, so the value passes on bit for bit.
// A text typed or set into a cell replaces both.
//
// Exit() follows a leave of the grid: the keyboard focus going from the grid or its cell editor
// to another control of the same window, the open editor's text committed first. Focus going
// to another window (a message box, a dialog, another application) and coming back is no leave,
// nor is the focus pushed away because the grid was disabled. Focus that merely comes back from
// another window, without an edit since the last Exit, does not make the next leave an Exit.
// Modified() tells the Exit handler whether the user changed any cell's text in that visit, so
// a grid merely passed through need not be read back.
class TStringGrid : public QTableView
{
    Q_OBJECT

public:
    // A grid of `colCount` x `rowCount` empty cells, the fixed ones included, 64 x 24 pixels
    // each. Throws ERangeError for a count below 1.
    explicit TStringGrid(int colCount = 5, int rowCount = 5, QWidget *parent = nullptr);
    // Stops following the focus before the widget is torn down.
    ~TStringGrid() override;

    // Number of columns, the fixed one included.
    int ColCount() const;
    // Number of rows, the fixed one included.
    int RowCount() const;
    // Number of fixed (header) columns at the left: always 1.
    int FixedCols() const { return 1; }
    // Number of fixed (header) rows at the top: always 1.
    int FixedRows() const { return 1; }
    // Sets the number of columns, keeping the cells that still fit; new cells are empty.
    // Throws ERangeError below FixedCols().
    void SetColCount(int count);
    // Sets the number of rows, keeping the cells that still fit; new cells are empty.
    // Throws ERangeError below FixedRows().
    void SetRowCount(int count);

    // Text of a cell. Throws ERangeError outside the grid.
    QString Cell(int col, int row) const;
    // Replaces the text of a cell. Throws ERangeError outside the grid.
    void SetCell(int col, int row, const QString &text);
    // Text of a cell in UTF-8, as stored. Throws ERangeError outside the grid.
    std::string CellUtf8(int col, int row) const;
    // Replaces the text of a cell by UTF-8 text. Throws ERangeError outside the grid.
    void SetCellUtf8(int col, int row, std::string_view text);
    // The full text of a cell: the shortest text that reads back as its value for a cell that
    // holds one, else the cell's text. Throws ERangeError outside the grid.
    QString FullCell(int col, int row) const;
    std::string FullCellUtf8(int col, int row) const;
    // Makes the cell hold `value`: shown in the 6-digit general format, with the shortest text
    // that reads back as it as the full text. Throws ERangeError outside the grid.
    void SetCellValue(int col, int row, double value);

    // Resizes the grid and shows `source`'s texts in every cell below the header row, computed
    // when the cell is drawn or read rather than stored: a million rows cost no text.
    // `fullSource`, when given, computes the cells' full texts (see FullCell) in the same way.
    // The header row keeps its texts. A cell set or edited afterwards holds its own text; a
    // change of the counts stores every cell as shown, with its full text. Throws ERangeError
    // below the fixed counts.
    void ShowComputedCells(
        int colCount, int rowCount, TCellSource source, TCellSource fullSource = {});
    // Opens a batch of changes: until the matching EndUpdate(), SetCell and SetCellUtf8 only
    // store their text and the view is not told. Batches nest. Use it around filling many cells;
    // changes of the row or column count are always passed on at once.
    void BeginUpdate();
    // Closes a batch; closing the outermost one shows every cell changed within it.
    void EndUpdate();

    // Actions the grid's context menu offers after its own, below a separator; the grid does not
    // own them.
    void SetMenuActions(QList<QAction *> actions) { FMenuActions = std::move(actions); }
    const QList<QAction *> &MenuActions() const { return FMenuActions; }

    // Makes the cells of column `col` check boxes: a checked cell holds "1", an unchecked one
    // nothing. A click on the box or Space on the cell toggles it (unless the grid is read
    // only) and emits CellEdited; the cell takes no text editor.
    void SetCheckColumn(int col);
    // The column of check boxes; -1 without one.
    int CheckColumn() const;
    // Whether the check column's cell in `row` is checked; false without a check column.
    bool Checked(int row) const;
    // Toggles the check column's cell in `row`, as Space does.
    void ToggleCheck(int row);
    // Shows the rows for which `greyed` is true (row numbers of the grid, 1 the first below
    // the header) in the greyed text colour; empty: none.
    void SetGreyedRows(std::function<bool(int row)> greyed);
    // The rows of the selected cells, in order, once each; the current cell's row when nothing
    // is selected.
    std::vector<int> SelectedRows() const;

    // Whether the cells refuse editing.
    bool ReadOnly() const;
    // Turns in-place editing off or on; an open editor is committed and closed.
    void SetReadOnly(bool readOnly);
    // Makes only the cells of `columns` editable in a grid that is not read only, the others
    // shown only; Tab and Shift+Tab then go from one editable cell to the next. Empty: every
    // column, as at first.
    void SetEditableColumns(std::vector<int> columns);
    // Sets the width of every column, and of the columns added later, in pixels.
    void SetDefaultColWidth(int width);
    // Sets the height of every row, the fixed one included, in pixels.
    void SetDefaultRowHeight(int height);
    // Width of a column in pixels. Throws ERangeError outside the grid.
    int ColWidth(int col) const;
    // Sets the width of one column in pixels. Throws ERangeError outside the grid.
    void SetColWidth(int col, int width);
    // Sum of the widths of all columns, the fixed one included: the client width that shows
    // every column without scrolling.
    int TotalColumnsWidth() const;
    // The width of a column that shows `text` whole in the grid's font, item margins included.
    int TextColumnWidth(const QString &text) const;
    // Shows the scroll bars when the cells need them, or never.
    void SetScrollBars(bool shown);

    // Whether every non-fixed cell is selected (Ctrl+A, "Select all").
    bool AllSelected() const;
    // The selected cells as lines of tab-separated full texts, within the smallest rectangle
    // holding them; a cell inside it that is not selected is empty. Headers are never included,
    // nor the check column where it is the rectangle's last.
    QString SelectedText() const;
    // Puts SelectedText() on the clipboard; with every cell selected, the text of the whole
    // grid's copy where one is given (SetWholeCopy).
    void CopySelection();
    // What a copy of the whole grid puts on the clipboard in place of its cells, such as a table
    // with titles for a spreadsheet; empty: the cells, as for any other selection.
    void SetWholeCopy(std::function<QString()> text) { FWholeCopy = std::move(text); }

    // Column of the current cell.
    int CurrentCol() const;
    // Row of the current cell.
    int CurrentRow() const;
    // Makes a non-fixed cell current. Throws ERangeError for a fixed cell or outside the grid.
    void SetCurrentCell(int col, int row);

    // Whether the user has changed the text of a cell (an editor committed with another text)
    // since the grid was entered from another control of the window or since the last Exit().
    // Texts set by SetCell or SetCellUtf8 do not count.
    bool Modified() const;

    // For controls that take no focus, such as flat buttons, and act on the grid's contents:
    // when the grid or its editor has the focus and no Exit() has followed the last entry or
    // edit, commits the editor and emits Exit(), so the leave that may follow emits none.
    void CommitAndExit();

signals:
    // The user has left the grid; see the class comment. Handlers run inside a change of the
    // focus and must not throw.
    void Exit();
    // The user asked to paste the clipboard (Ctrl+V or the context menu) into an editable grid;
    // the receiver reads the clipboard and fills the cells.
    void PasteRequested();
    // The user committed an editor with a new text for cell (col, row).
    void CellEdited(int col, int row);

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void ApplicationFocusChanged(QWidget *old, QWidget *now);
    void EmitExit();
    // Makes the next (or previous) non-fixed cell current, row by row; false at the end.
    bool MoveToNextCell(bool forward);
    // Gives the focus to the next (or previous) control of the window.
    void Leave(bool forward);
    bool Contains(const QWidget *widget) const;
    void CommitEditor();
    void CheckCell(int col, int row) const;
    bool FixedColumnResizeEvent(QEvent *event);
    bool PaintCorner();

    TStringGridModel *FModel;
    QAbstractButton *FCorner; // the view's corner widget, drawn as cell (0, 0)
    int FFixedColWidth = 64; // width of column 0, which is the width of the row headers
    bool FArmed = false; // an entry or an edit has happened since the last Exit()
    bool FResizingFixedCol = false; // the right edge of column 0 is being dragged
    int FResizeStartX = 0; // global x where that drag began
    int FResizeStartWidth = 0; // width of column 0 when that drag began
    QList<QAction *> FMenuActions; // the window's entries of the context menu
    std::function<QString()> FWholeCopy; // the copy of the whole grid; none: its cells
};

// The engine's view of a TStringGrid. Cell texts cross in UTF-8 both ways; the engine reads each
// cell's full text (FullCell), so values read back are those the grid holds. The adapter keeps
// the grid in one batch of changes (BeginUpdate) for its lifetime, so filling a million cells
// costs no screen work per cell: make one on the stack for each engine call, and the grid shows
// the new cells when it goes out of scope.
class TStringGridAdapter : public IStringGrid
{
public:
    // Opens the batch of changes on `grid`.
    explicit TStringGridAdapter(TStringGrid &grid);
    // Closes the batch: the grid shows the cells changed through the adapter.
    ~TStringGridAdapter() override;
    // One batch, closed once: an adapter is not copied.
    TStringGridAdapter(const TStringGridAdapter &) = delete;
    TStringGridAdapter &operator=(const TStringGridAdapter &) = delete;

    // The grid's counts, fixed row and column included.
    int ColCount() const override { return FGrid.ColCount(); }
    int RowCount() const override { return FGrid.RowCount(); }
    // One fixed column and one fixed row.
    int FixedCols() const override { return FGrid.FixedCols(); }
    int FixedRows() const override { return FGrid.FixedRows(); }
    // Throws ERangeError below the fixed count, as the grid does.
    void SetColCount(int count) override { FGrid.SetColCount(count); }
    // Throws ERangeError below the fixed count, as the grid does.
    void SetRowCount(int count) override { FGrid.SetRowCount(count); }
    // The full text. Throws ERangeError outside the grid.
    std::string Cell(int col, int row) const override { return FGrid.FullCellUtf8(col, row); }
    // Throws ERangeError outside the grid.
    void SetCell(int col, int row, std::string_view text) override
    {
        FGrid.SetCellUtf8(col, row, text);
    }

private:
    TStringGrid &FGrid;
};
