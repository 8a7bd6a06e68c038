// SPDX-License-Identifier: GPL-3.0-or-later
#include "StringGrid.h"

#include "Errors.h"
#include "NumberText.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QToolTip>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr QAbstractItemView::EditTriggers kEditTriggers = QAbstractItemView::DoubleClicked
    | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
    | QAbstractItemView::AnyKeyPressed;

} // namespace

// The cells of a TStringGrid, the fixed ones included, column by column so that a change of
// the row or column count moves no cell. The view sees only the non-fixed cells as items; the
// fixed row and column reach it as header data, which keeps them in place while it scrolls.
// Texts are kept in UTF-8: a number is short enough to stay inside its std::string, so a
// million rows of numbers cost no allocation per cell.
//
// A cell that holds a value has two texts: the one it shows, and its full text, the shortest
// that reads back as the value. The view shows the first and edits the second; cells without
// a value have one text for both.
class TStringGridModel : public QAbstractTableModel
{
public:
    TStringGridModel(int colCount, int rowCount, QObject *parent)
        : QAbstractTableModel(parent)
        , FColumns(colCount, std::vector<std::string>(rowCount))
        , FColCount(colCount)
        , FRowCount(rowCount)
    { }

    int ColCount() const { return FColCount; }
    int RowCount() const { return FRowCount; }
    std::string Cell(int col, int row) const
    {
        if (!FSource)
            return FColumns[col][row];
        const auto set = FSet.find(Key(col, row));
        if (set != FSet.end())
            return set->second;
        return row == 0 ? std::string() : FSource(col, row);
    }
    std::string FullCell(int col, int row) const
    {
        if (!FSource) {
            if (!FFullColumns.empty() && !FFullColumns[col][row].empty())
                return FFullColumns[col][row];
            return FColumns[col][row];
        }
        const std::int64_t key = Key(col, row);
        if (const auto full = FFullSet.find(key); full != FFullSet.end())
            return full->second;
        if (const auto set = FSet.find(key); set != FSet.end())
            return set->second;
        if (row == 0)
            return std::string();
        return FFullSource ? FFullSource(col, row) : FSource(col, row);
    }
    // Called with the cell whose text the user has just changed.
    void SetEditedHandler(std::function<void(int col, int row)> handler)
    {
        FEdited = std::move(handler);
    }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
    int CheckColumn() const { return FCheckColumn; }
    void SetCheckColumn(int col) { FCheckColumn = col; }
    void SetGreyedRows(std::function<bool(int row)> greyed) { FGreyed = std::move(greyed); }
    QColor GreyColor;
    bool Modified() const { return FModified; }
    void SetModified(bool modified) { FModified = modified; }

    void SetColCount(int count)
    {
        if (count == FColCount)
            return;
        StoreComputedCells();
        const int old = FColCount;
        if (count > old) {
            beginInsertColumns(QModelIndex(), old - 1, count - 2);
            FColumns.resize(count, std::vector<std::string>(FRowCount));
            if (!FFullColumns.empty())
                FFullColumns.resize(count, std::vector<std::string>(FRowCount));
            FColCount = count;
            endInsertColumns();
        } else {
            beginRemoveColumns(QModelIndex(), count - 1, old - 2);
            FColumns.resize(count);
            if (!FFullColumns.empty())
                FFullColumns.resize(count);
            FColCount = count;
            endRemoveColumns();
        }
    }

    void SetRowCount(int count)
    {
        if (count == FRowCount)
            return;
        StoreComputedCells();
        if (count > FRowCount) {
            beginInsertRows(QModelIndex(), FRowCount - 1, count - 2);
            for (auto *columns : { &FColumns, &FFullColumns })
                for (auto &column : *columns)
                    column.resize(count);
            FRowCount = count;
            endInsertRows();
        } else {
            beginRemoveRows(QModelIndex(), count - 1, FRowCount - 2);
            for (auto *columns : { &FColumns, &FFullColumns })
                for (auto &column : *columns) {
                    column.resize(count);
                    // Give back the room of a large table once most of it is gone.
                    if (column.capacity() / 2 > column.size())
                        column.shrink_to_fit();
                }
            FRowCount = count;
            endRemoveRows();
        }
    }

    void SetCell(int col, int row, std::string_view text)
    {
        StoreCell(col, row, text);
        CellChanged(col, row);
    }

    void SetCellValue(int col, int row, std::string_view shown, std::string_view full)
    {
        StoreCell(col, row, shown);
        if (FSource)
            FFullSet.insert_or_assign(Key(col, row), std::string(full));
        else {
            if (FFullColumns.empty())
                FFullColumns.assign(FColCount, std::vector<std::string>(FRowCount));
            FFullColumns[col][row].assign(full);
        }
        CellChanged(col, row);
    }

    void ShowComputedCells(int colCount, int rowCount, TCellSource source, TCellSource fullSource)
    {
        // The header row's texts stay; every other cell is the source's from now on.
        std::vector<std::string> header(std::min(colCount, FColCount));
        for (int col = 0; col < static_cast<int>(header.size()); ++col)
            header[col] = Cell(col, 0);
        FColumns = {};
        FFullColumns = {};
        FSet.clear();
        FFullSet.clear();
        for (int col = 0; col < static_cast<int>(header.size()); ++col)
            if (!header[col].empty())
                FSet.emplace(Key(col, 0), std::move(header[col]));
        FSource = std::move(source);
        FFullSource = std::move(fullSource);
        ResizeComputed(colCount, rowCount);
        if (FUpdateDepth == 0)
            Notify(0, 0, FColCount - 1, FRowCount - 1);
        else
            MarkChanged(0, 0, FColCount - 1, FRowCount - 1);
    }

    void BeginUpdate() { ++FUpdateDepth; }

    void EndUpdate()
    {
        if (FUpdateDepth == 0 || --FUpdateDepth > 0 || FDirtyLastCol < 0)
            return;
        // Rows or columns removed within the batch may have taken changed cells with them.
        const int lastCol = std::min(FDirtyLastCol, ColCount() - 1);
        const int lastRow = std::min(FDirtyLastRow, RowCount() - 1);
        FDirtyLastCol = -1;
        if (FDirtyFirstCol <= lastCol && FDirtyFirstRow <= lastRow)
            Notify(FDirtyFirstCol, FDirtyFirstRow, lastCol, lastRow);
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : FRowCount - 1;
    }

    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : ColCount() - 1;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const int col = index.column() + 1;
        const int row = index.row() + 1;
        // A check column holds "1" for a checked cell and shows a box, not the text.
        if (col == FCheckColumn) {
            if (role == Qt::CheckStateRole)
                return Cell(col, row).empty() ? Qt::Unchecked : Qt::Checked;
            return QVariant();
        }
        if (role == Qt::ForegroundRole && FGreyed && FGreyed(row))
            return GreyColor;
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        // An editor opens on the full text, so that committing it unchanged changes nothing.
        return QString::fromStdString(role == Qt::EditRole ? FullCell(col, row) : Cell(col, row));
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (index.isValid() && role == Qt::CheckStateRole && index.column() + 1 == FCheckColumn
            && !FReadOnly) {
            const int row = index.row() + 1;
            StoreCell(
                FCheckColumn, row, value.toInt() == Qt::Checked ? std::string("1") : std::string());
            FModified = true;
            emit dataChanged(index, index);
            if (FEdited)
                FEdited(FCheckColumn, row);
            return true;
        }
        if (!index.isValid() || role != Qt::EditRole || !Editable(index.column() + 1))
            return false;
        // The view writes here only what the user committed; an editor closed on the text it
        // opened with changes nothing.
        const int col = index.column() + 1;
        const int row = index.row() + 1;
        const std::string text = value.toString().toStdString();
        if (text == FullCell(col, row))
            return true;
        StoreCell(col, row, text);
        FModified = true;
        emit dataChanged(index, index);
        if (FEdited)
            FEdited(col, row);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        const Qt::ItemFlags flags
            = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        if (index.column() + 1 == FCheckColumn)
            return FReadOnly ? flags : flags | Qt::ItemIsUserCheckable;
        return FReadOnly || !Editable(index.column() + 1) ? flags : flags | Qt::ItemIsEditable;
    }

    // Whether the cells of column `col` take an editor in a grid that is not read only.
    bool Editable(int col) const
    {
        return FEditableColumns.empty()
            || std::find(FEditableColumns.begin(), FEditableColumns.end(), col)
            != FEditableColumns.end();
    }
    void SetEditableColumns(std::vector<int> columns) { FEditableColumns = std::move(columns); }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || section < 0)
            return QVariant();
        if (orientation == Qt::Horizontal)
            return section + 1 < ColCount() ? QString::fromStdString(Cell(section + 1, 0))
                                            : QVariant();
        return section + 1 < RowCount() ? QString::fromStdString(Cell(0, section + 1)) : QVariant();
    }

private:
    // Cells set one by one over computed ones beyond this number are worth a table of their
    // own: a whole table written cell by cell (a paste) is stored as it was before.
    static constexpr std::size_t kMostSetCells = 4096;

    static std::int64_t Key(int col, int row)
    {
        return (static_cast<std::int64_t>(col) << 32) | static_cast<std::uint32_t>(row);
    }

    // Stores a cell's text, which is also its full text.
    void StoreCell(int col, int row, std::string_view text)
    {
        if (FSource && FSet.size() >= kMostSetCells)
            StoreComputedCells();
        if (FSource) {
            FSet.insert_or_assign(Key(col, row), std::string(text));
            FFullSet.erase(Key(col, row));
        } else {
            FColumns[col][row].assign(text);
            if (!FFullColumns.empty())
                FFullColumns[col][row].clear();
        }
    }

    void CellChanged(int col, int row)
    {
        if (FUpdateDepth == 0)
            Notify(col, row, col, row);
        else
            MarkChanged(col, row, col, row);
    }

    // Turns computed cells into stored ones, so that a change of the counts keeps every cell
    // as it is shown, and with its full text.
    void StoreComputedCells()
    {
        if (!FSource)
            return;
        const bool full = FFullSource || !FFullSet.empty();
        std::vector<std::vector<std::string>> columns(FColCount);
        std::vector<std::vector<std::string>> fullColumns(full ? FColCount : 0);
        for (int col = 0; col < FColCount; ++col) {
            columns[col].resize(FRowCount);
            if (full)
                fullColumns[col].resize(FRowCount);
            for (int row = 0; row < FRowCount; ++row) {
                columns[col][row] = Cell(col, row);
                if (!full)
                    continue;
                std::string text = FullCell(col, row);
                if (text != columns[col][row])
                    fullColumns[col][row] = std::move(text);
            }
        }
        FColumns = std::move(columns);
        FFullColumns = std::move(fullColumns);
        FSet.clear();
        FFullSet.clear();
        FSource = nullptr;
        FFullSource = nullptr;
    }

    // New counts for cells that are about to be computed: the views learn of the rows and
    // columns added or removed, and no cell is stored.
    void ResizeComputed(int colCount, int rowCount)
    {
        if (colCount > FColCount) {
            beginInsertColumns(QModelIndex(), FColCount - 1, colCount - 2);
            FColCount = colCount;
            endInsertColumns();
        } else if (colCount < FColCount) {
            beginRemoveColumns(QModelIndex(), colCount - 1, FColCount - 2);
            FColCount = colCount;
            endRemoveColumns();
        }
        if (rowCount > FRowCount) {
            beginInsertRows(QModelIndex(), FRowCount - 1, rowCount - 2);
            FRowCount = rowCount;
            endInsertRows();
        } else if (rowCount < FRowCount) {
            beginRemoveRows(QModelIndex(), rowCount - 1, FRowCount - 2);
            FRowCount = rowCount;
            endRemoveRows();
        }
    }

    // Widens the bounding box of the cells changed within the open batch.
    void MarkChanged(int firstCol, int firstRow, int lastCol, int lastRow)
    {
        if (FDirtyLastCol < 0) {
            FDirtyFirstCol = firstCol;
            FDirtyLastCol = lastCol;
            FDirtyFirstRow = firstRow;
            FDirtyLastRow = lastRow;
            return;
        }
        FDirtyFirstCol = std::min(FDirtyFirstCol, firstCol);
        FDirtyLastCol = std::max(FDirtyLastCol, lastCol);
        FDirtyFirstRow = std::min(FDirtyFirstRow, firstRow);
        FDirtyLastRow = std::max(FDirtyLastRow, lastRow);
    }

    // Tells the views about changed cells from (firstCol, firstRow) to (lastCol, lastRow).
    void Notify(int firstCol, int firstRow, int lastCol, int lastRow)
    {
        if (lastCol >= 1 && lastRow >= 1)
            emit dataChanged(index(std::max(firstRow, 1) - 1, std::max(firstCol, 1) - 1),
                index(lastRow - 1, lastCol - 1));
        if (firstRow == 0 && lastCol >= 1)
            emit headerDataChanged(Qt::Horizontal, std::max(firstCol, 1) - 1, lastCol - 1);
        if (firstCol == 0 && lastRow >= 1)
            emit headerDataChanged(Qt::Vertical, std::max(firstRow, 1) - 1, lastRow - 1);
    }

    // The stored cells, FColumns[col][row]; empty while the cells are computed.
    std::vector<std::vector<std::string>> FColumns;
    // The full texts of stored cells that hold a value, where they differ from the shown text
    // (empty otherwise); no columns at all while no stored cell has one.
    std::vector<std::vector<std::string>> FFullColumns;
    // While set, the cells are computed: FSource gives every cell below the header row but
    // those set one by one since, which are in FSet with the header row's texts. FFullSource,
    // when set, gives the computed cells' full texts, and FFullSet those of set cells that
    // hold a value.
    TCellSource FSource;
    TCellSource FFullSource;
    std::unordered_map<std::int64_t, std::string> FSet;
    std::unordered_map<std::int64_t, std::string> FFullSet;
    std::function<void(int col, int row)> FEdited; // see SetEditedHandler
    int FColCount;
    int FRowCount;
    bool FReadOnly = false;
    std::vector<int> FEditableColumns; // the columns that take an editor; empty: all of them
    int FCheckColumn = -1; // the column of check boxes, none when -1
    std::function<bool(int row)> FGreyed; // rows shown greyed
    bool FModified = false; // the user has changed a cell's text, see TStringGrid::Modified
    int FUpdateDepth = 0; // open BeginUpdate batches
    // Bounding box of the cells changed within the open batch; none while FDirtyLastCol < 0.
    int FDirtyFirstCol = 0;
    int FDirtyFirstRow = 0;
    int FDirtyLastCol = -1;
    int FDirtyLastRow = 0;
};

namespace {

int CheckedCount(int count, int fixed)
{
    if (count < fixed)
        throw ERangeError();
    return count;
}

} // namespace

TStringGrid::TStringGrid(int colCount, int rowCount, QWidget *parent)
    : QTableView(parent)
    , FModel(new TStringGridModel(CheckedCount(colCount, 1), CheckedCount(rowCount, 1), this))
{
    setModel(FModel);
    FModel->SetEditedHandler([this](int col, int row) { emit CellEdited(col, row); });
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectItems);
    setEditTriggers(kEditTriggers);
    // Tab reaches focusNextPrevChild, which moves between the cells of an editable grid.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);

    // The headers show row 0 and column 0. Only the columns take a drag; every row keeps the
    // default height, so the view never measures a row.
    for (QHeaderView *header : { horizontalHeader(), verticalHeader() }) {
        header->setMinimumSectionSize(1);
        header->setSectionsClickable(false);
        header->setSectionsMovable(false);
        header->setHighlightSections(false);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Column 0 is the row headers' width; a drag on their right edge resizes it.
    verticalHeader()->viewport()->installEventFilter(this);

    // The corner shows cell (0, 0); a click on it would select every cell.
    setCornerButtonEnabled(false);
    FCorner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    if (FCorner)
        FCorner->installEventFilter(this);

    SetDefaultColWidth(64);
    SetDefaultRowHeight(24);

    connect(qApp, &QApplication::focusChanged, this, &TStringGrid::ApplicationFocusChanged);
}

TStringGrid::~TStringGrid()
{
    // QWidget's destructor moves the focus after this part of the object is gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

int TStringGrid::ColCount() const
{
    return FModel->ColCount();
}

int TStringGrid::RowCount() const
{
    return FModel->RowCount();
}

void TStringGrid::SetColCount(int count)
{
    FModel->SetColCount(CheckedCount(count, FixedCols()));
}

void TStringGrid::SetRowCount(int count)
{
    FModel->SetRowCount(CheckedCount(count, FixedRows()));
}

void TStringGrid::CheckCell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
        throw ERangeError();
}

QString TStringGrid::Cell(int col, int row) const
{
    return QString::fromStdString(CellUtf8(col, row));
}

void TStringGrid::SetCell(int col, int row, const QString &text)
{
    SetCellUtf8(col, row, text.toStdString());
}

std::string TStringGrid::CellUtf8(int col, int row) const
{
    CheckCell(col, row);
    return FModel->Cell(col, row);
}

void TStringGrid::SetCellUtf8(int col, int row, std::string_view text)
{
    CheckCell(col, row);
    FModel->SetCell(col, row, text);
    if (col == 0 && row == 0 && FCorner)
        FCorner->update();
}

QString TStringGrid::FullCell(int col, int row) const
{
    return QString::fromStdString(FullCellUtf8(col, row));
}

std::string TStringGrid::FullCellUtf8(int col, int row) const
{
    CheckCell(col, row);
    return FModel->FullCell(col, row);
}

void TStringGrid::SetCellValue(int col, int row, double value)
{
    CheckCell(col, row);
    std::string shown;
    AppendGeneralDigits(shown, value, 6);
    FModel->SetCellValue(col, row, shown, FormatShortest(value));
    if (col == 0 && row == 0 && FCorner)
        FCorner->update();
}

void TStringGrid::ShowComputedCells(
    int colCount, int rowCount, TCellSource source, TCellSource fullSource)
{
    FModel->ShowComputedCells(CheckedCount(colCount, FixedCols()),
        CheckedCount(rowCount, FixedRows()), std::move(source), std::move(fullSource));
    if (FCorner)
        FCorner->update();
}

void TStringGrid::BeginUpdate()
{
    FModel->BeginUpdate();
}

void TStringGrid::EndUpdate()
{
    FModel->EndUpdate();
    if (FCorner)
        FCorner->update();
}

bool TStringGrid::ReadOnly() const
{
    return FModel->ReadOnly();
}

void TStringGrid::SetReadOnly(bool readOnly)
{
    CommitEditor();
    FModel->SetReadOnly(readOnly);
    setEditTriggers(readOnly ? NoEditTriggers : kEditTriggers);
}

void TStringGrid::SetDefaultColWidth(int width)
{
    horizontalHeader()->setDefaultSectionSize(width);
    SetColWidth(0, width);
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    horizontalHeader()->setFixedHeight(height);
    updateGeometries();
}

int TStringGrid::ColWidth(int col) const
{
    CheckCell(col, 0);
    return col == 0 ? FFixedColWidth : horizontalHeader()->sectionSize(col - 1);
}

void TStringGrid::SetColWidth(int col, int width)
{
    CheckCell(col, 0);
    width = std::max(width, 1);
    if (col > 0) {
        horizontalHeader()->resizeSection(col - 1, width);
        return;
    }
    FFixedColWidth = width;
    verticalHeader()->setFixedWidth(width);
    updateGeometries();
}

int TStringGrid::TotalColumnsWidth() const
{
    return FFixedColWidth + horizontalHeader()->length();
}

int TStringGrid::TextColumnWidth(const QString &text) const
{
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return fontMetrics().horizontalAdvance(text) + 2 * margin + 1;
}

void TStringGrid::SetScrollBars(bool shown)
{
    const Qt::ScrollBarPolicy policy = shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
}

int TStringGrid::CurrentCol() const
{
    return currentIndex().isValid() ? currentIndex().column() + 1 : FixedCols();
}

int TStringGrid::CurrentRow() const
{
    return currentIndex().isValid() ? currentIndex().row() + 1 : FixedRows();
}

void TStringGrid::SetCurrentCell(int col, int row)
{
    CheckCell(col, row);
    if (col < FixedCols() || row < FixedRows())
        throw ERangeError();
    setCurrentIndex(FModel->index(row - 1, col - 1));
}

bool TStringGrid::Modified() const
{
    return FModel->Modified();
}

void TStringGrid::CommitAndExit()
{
    if (!FArmed || !(Contains(QApplication::focusWidget()) || state() == EditingState))
        return;
    FArmed = false;
    CommitEditor();
    EmitExit();
}

bool TStringGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool editing = QTableView::edit(index, trigger, event);
    // An edit makes the next leave an Exit again, even after CommitAndExit.
    if (editing) {
        FArmed = true;
        // Ctrl+Tab must reach the grid before the delegate takes it for a plain Tab.
        if (QWidget *editor = indexWidget(index))
            editor->installEventFilter(this);
    }
    return editing;
}

void TStringGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab and Enter in an editor commit it and move on to the next cell, which opens when the
    // user types, so typed data stay in this grid.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (hint == QAbstractItemDelegate::EditNextItem
        || hint == QAbstractItemDelegate::EditPreviousItem)
        MoveToNextCell(hint == QAbstractItemDelegate::EditNextItem);
    else if (hint == QAbstractItemDelegate::SubmitModelCache && CurrentRow() + 1 < RowCount())
        SetCurrentCell(CurrentCol(), CurrentRow() + 1);
}

bool TStringGrid::MoveToNextCell(bool forward)
{
    // In a grid of which only some columns take an editor, Tab goes from one of their cells to
    // the next.
    int col = CurrentCol();
    int row = CurrentRow();
    do {
        col += forward ? 1 : -1;
        if (col >= ColCount()) {
            col = FixedCols();
            ++row;
        } else if (col < FixedCols()) {
            col = ColCount() - 1;
            --row;
        }
        if (row < FixedRows() || row >= RowCount())
            return false;
    } while (!FModel->Editable(col));
    SetCurrentCell(col, row);
    return true;
}

void TStringGrid::SetEditableColumns(std::vector<int> columns)
{
    CommitEditor();
    FModel->SetEditableColumns(std::move(columns));
}

bool TStringGrid::focusNextPrevChild(bool next)
{
    // A read-only grid, or one being hidden or disabled, passes the focus on.
    if (!isVisible() || !isEnabled() || ReadOnly())
        return QTableView::focusNextPrevChild(next);
    MoveToNextCell(next);
    return true;
}

void TStringGrid::Leave(bool forward)
{
    CommitEditor();
    // The scroll area's own step from control to control, past the cell moves of this class.
    QAbstractScrollArea::focusNextPrevChild(forward);
}

bool TStringGrid::AllSelected() const
{
    const QItemSelection selection = selectionModel()->selection();
    return selection.size() == 1 && FModel->rowCount(QModelIndex()) > 0
        && selection.first().top() == 0 && selection.first().left() == 0
        && selection.first().bottom() == FModel->rowCount(QModelIndex()) - 1
        && selection.first().right() == FModel->columnCount(QModelIndex()) - 1;
}

QString TStringGrid::SelectedText() const
{
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty())
        return QString();
    int top = selection.first().top(), bottom = selection.first().bottom();
    int left = selection.first().left(), right = selection.first().right();
    for (const QItemSelectionRange &range : selection) {
        top = std::min(top, range.top());
        bottom = std::max(bottom, range.bottom());
        left = std::min(left, range.left());
        right = std::max(right, range.right());
    }
    const bool whole = selection.size() == 1;
    // The check column is a mark of the window's, not a value: copies leave it out.
    const int check = FModel->CheckColumn() - 1;
    if (right == check && right > left)
        --right;
    std::string text;
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            if (col > left)
                text += '\t';
            if (whole || selectionModel()->isSelected(FModel->index(row, col)))
                text += FModel->FullCell(col + 1, row + 1);
        }
        text += '\n';
    }
    return QString::fromStdString(text);
}

void TStringGrid::CopySelection()
{
    if (FWholeCopy && AllSelected())
        if (const QString whole = FWholeCopy(); !whole.isEmpty()) {
            QGuiApplication::clipboard()->setText(whole);
            return;
        }
    QGuiApplication::clipboard()->setText(SelectedText());
}

bool TStringGrid::event(QEvent *event)
{
    // The grid's own clipboard keys win over shortcuts of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll
            || (key == QKeySequence::Paste && !ReadOnly())) {
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void TStringGrid::keyPressEvent(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    if (tab && (control || ReadOnly())) {
        Leave(forward);
    } else if (tab) {
        MoveToNextCell(forward);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && state() != EditingState) {
        if (CurrentRow() + 1 < RowCount())
            SetCurrentCell(CurrentCol(), CurrentRow() + 1);
    } else if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier
        && CurrentCol() == FModel->CheckColumn() && !ReadOnly() && state() != EditingState) {
        ToggleCheck(CurrentRow());
    } else if (event == QKeySequence::Copy) {
        CopySelection();
    } else if (event == QKeySequence::Paste) {
        if (!ReadOnly())
            emit PasteRequested();
    } else {
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TStringGrid::SetCheckColumn(int col)
{
    FModel->SetCheckColumn(col);
}

int TStringGrid::CheckColumn() const
{
    return FModel->CheckColumn();
}

bool TStringGrid::Checked(int row) const
{
    return FModel->CheckColumn() >= 0 && !Cell(FModel->CheckColumn(), row).isEmpty();
}

void TStringGrid::ToggleCheck(int row)
{
    const int col = FModel->CheckColumn();
    if (col < 0 || row < FixedRows() || row >= RowCount())
        return;
    FModel->setData(FModel->index(row - 1, col - 1), Checked(row) ? Qt::Unchecked : Qt::Checked,
        Qt::CheckStateRole);
}

void TStringGrid::SetGreyedRows(std::function<bool(int row)> greyed)
{
    FModel->GreyColor = palette().color(QPalette::Disabled, QPalette::Text);
    FModel->SetGreyedRows(std::move(greyed));
    viewport()->update();
}

std::vector<int> TStringGrid::SelectedRows() const
{
    // By the selection's ranges, not cell by cell: a whole table of a million rows is one.
    std::vector<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row + 1);
    if (rows.empty() && CurrentRow() >= FixedRows())
        rows.push_back(CurrentRow());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TStringGrid::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Copy"), QKeySequence::Copy, this, &TStringGrid::CopySelection);
    if (!ReadOnly())
        menu.addAction(
            QStringLiteral("&Paste"), QKeySequence::Paste, this, &TStringGrid::PasteRequested);
    menu.addAction(QStringLiteral("Select &all"), QKeySequence::SelectAll, this,
        &QAbstractItemView::selectAll);
    if (!FMenuActions.isEmpty()) {
        menu.addSeparator();
        menu.addActions(FMenuActions);
    }
    menu.exec(event->globalPos());
}

bool TStringGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != FCorner
        && watched != verticalHeader()->viewport()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && (key->modifiers() & Qt::ControlModifier)) {
            Leave(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        // A block of cells pasted into an open editor goes into the grid as a block, from the
        // editor's cell, as it would without the editor; what was typed in the editor is
        // dropped. A single value is pasted into the editor's text as usual.
        if (key->matches(QKeySequence::Paste) && !ReadOnly() && state() == EditingState
            && watched->isWidgetType()) {
            QString text = QGuiApplication::clipboard()->text();
            while (text.endsWith(u'\n') || text.endsWith(u'\r'))
                text.chop(1);
            if (text.contains(u'\t') || text.contains(u'\n') || text.contains(u'\r')) {
                QTableView::closeEditor(
                    static_cast<QWidget *>(watched), QAbstractItemDelegate::NoHint);
                emit PasteRequested();
                return true;
            }
        }
    }
    if (watched == FCorner && event->type() == QEvent::Paint)
        return PaintCorner();
    if (watched == verticalHeader()->viewport() && FixedColumnResizeEvent(event))
        return true;
    return QTableView::eventFilter(watched, event);
}

bool TStringGrid::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    // The whole text of a cell that shows it cut; nothing over a cell that shows it whole.
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.isValid() ? Cell(index.column() + 1, index.row() + 1) : QString();
    if (!text.isEmpty() && TextColumnWidth(text) > visualRect(index).width())
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    else
        QToolTip::hideText();
    return true;
}

void TStringGrid::ApplicationFocusChanged(QWidget *old, QWidget *now)
{
    const bool wasInside = Contains(old);
    const bool isInside = Contains(now);
    if (wasInside == isInside)
        return;
    if (isInside) {
        // Focus coming back from a message box or another application returns to a visit
        // that has not ended; only an entry from a control of this window starts one.
        if (old && old->window() == window()) {
            FArmed = true;
            FModel->SetModified(false);
        }
        return;
    }
    // Focus gone to another window, or nowhere, will come back here.
    if (!now || now->window() != window())
        return;
    // A grid being disabled pushes the focus away; the user has not left it.
    const bool exit = FArmed && isEnabled();
    FArmed = false;
    if (exit) {
        // The item delegate commits its editor on losing the focus; an editor of another kind
        // may not.
        CommitEditor();
        EmitExit();
    }
}

void TStringGrid::EmitExit()
{
    emit Exit();
    // Changes made after this Exit belong to the next one.
    FModel->SetModified(false);
}

bool TStringGrid::Contains(const QWidget *widget) const
{
    return widget && (widget == this || isAncestorOf(widget));
}

void TStringGrid::CommitEditor()
{
    if (state() != EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool TStringGrid::FixedColumnResizeEvent(QEvent *event)
{
    QWidget *area = verticalHeader()->viewport();
    const auto onEdge = [&](const QMouseEvent *mouse) {
        const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
        return mouse->position().x() >= area->width() - std::max(grip, 2);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !onEdge(mouse))
            return false;
        FResizingFixedCol = true;
        FResizeStartX = static_cast<int>(mouse->globalPosition().x());
        FResizeStartWidth = FFixedColWidth;
        return true;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (FResizingFixedCol) {
            const int shift = static_cast<int>(mouse->globalPosition().x()) - FResizeStartX;
            SetColWidth(0, FResizeStartWidth + shift);
            return true;
        }
        if (mouse->buttons() == Qt::NoButton && onEdge(mouse)) {
            area->setCursor(Qt::SplitHCursor);
            return true;
        }
        area->unsetCursor();
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (!FResizingFixedCol
            || static_cast<const QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        FResizingFixedCol = false;
        return true;
    case QEvent::Leave:
        if (!FResizingFixedCol)
            area->unsetCursor();
        return false;
    default:
        return false;
    }
}

bool TStringGrid::PaintCorner()
{
    QStyleOptionHeader option;
    option.initFrom(FCorner);
    // Drawn as the enabled headers beside it, though the button takes no click.
    option.state = QStyle::State_Enabled;
    if (isActiveWindow())
        option.state |= QStyle::State_Active;
    option.rect = FCorner->rect();
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.text = Cell(0, 0);
    option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QPainter painter(FCorner);
    FCorner->style()->drawControl(QStyle::CE_Header, &option, &painter, FCorner);
    return true;
}

TStringGridAdapter::TStringGridAdapter(TStringGrid &grid)
    : FGrid(grid)
{
    FGrid.BeginUpdate();
}

TStringGridAdapter::~TStringGridAdapter()
{
    FGrid.EndUpdate();
}
