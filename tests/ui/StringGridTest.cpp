// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridCells.h"
#include "MemoryStringGrid.h"
#include "PastedBlock.h"
#include "ReportList.h"
#include "StringGrid.h"

#include "Errors.h"
#include "NumberText.h"
#include "nlscf.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <string>

namespace {

// Shows `window` and waits until it has the keyboard, so focus changes behave as on a desktop.
bool ShowActive(QWidget &window)
{
    // qWaitForWindowActive gives up after its timeout and returns false. Callers wrap the result
    // in QVERIFY, so a window that never activates fails the test at once instead of later focus
    // checks.
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

// Centre of a non-fixed cell in the grid's viewport.
QPoint CellCentre(const TStringGrid &grid, int col, int row)
{
    // Grid coordinates count the fixed header column and row as column 0 and row 0, but the model
    // holds only the non-fixed cells. So grid cell (col, row) is model index (row - 1, col - 1).
    // For example, cell (1, 1) is model index (0, 0). Note that index() takes the row first.
    return grid.visualRect(grid.model()->index(row - 1, col - 1)).center();
}

// A window holding a 3 x 3 grid between two edits, counting the grid's Exit signals.
struct TWindow
{
    // Members are built in declaration order, so the window exists before the three children that
    // take it as parent. They are owned by it and deleted with it.
    QWidget window;
    // The edits and the grid are created in this order, which is Qt's default focus chain. Tab
    // from edBefore therefore reaches the grid, and focus leaving the grid lands on edAfter.
    QLineEdit *before = new QLineEdit(&window);
    TStringGrid *grid = new TStringGrid(3, 3, &window);
    QLineEdit *after = new QLineEdit(&window);
    // Counts every Exit the grid emits, through the lambda connected in the constructor.
    int exits = 0;

    TWindow()
    {
        before->setObjectName(QStringLiteral("edBefore"));
        grid->setObjectName(QStringLiteral("sgData"));
        after->setObjectName(QStringLiteral("edAfter"));
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(grid);
        layout->addWidget(after);
        // The lambda captures this. The QWidget member makes TWindow non-copyable, so the pointer
        // cannot dangle through a copy. The window as context ends the connection when the window
        // is destroyed.
        QObject::connect(grid, &TStringGrid::Exit, &window, [this] { ++exits; });
    }

    // Enters the grid with Tab from the first edit, as a user does, at cell (1, 1). (A click
    // on the cell already current would open its editor after a delay.)
    bool Enter()
    {
        if (!ShowActive(window))
            return false;
        before->setFocus();
        // Tab moves the focus from edBefore into the grid. SetCurrentCell then puts the current
        // cell on the first non-fixed cell whatever the grid chose on entry.
        QTest::keyClick(before, Qt::Key_Tab);
        grid->SetCurrentCell(1, 1);
        return grid->hasFocus();
    }

    // Types `text` into the current cell, leaving its editor open.
    void Type(const QString &text)
    {
        // The first character goes to the grid, which opens the cell's editor. The rest goes to
        // whatever then has the focus, which is that editor. The first character must be Latin-1.
        // For a one-character text mid(1) is empty and nothing more is typed.
        QTest::keyClick(grid, text.at(0).toLatin1());
        QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
    }

    bool EditorOpen() const
    {
        // True only when the current cell has an index widget and the focus is on it or inside it.
        // A closed editor, or focus elsewhere, gives false.
        QWidget *editor = grid->indexWidget(grid->currentIndex());
        QWidget *focus = QApplication::focusWidget();
        return editor && (editor == focus || editor->isAncestorOf(focus));
    }
};

} // namespace

class TStringGridTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs each slot once per row that its _data partner adds, fetching the columns by
    // name.
    void resizeKeepsCells_data();
    void resizeKeepsCells();
    void outsideTheGrid();
    void editing_data();
    void editing();
    void keysStayOffFixedCells();
    void columnWidths_data();
    void columnWidths();
    void leavingCommitsAndExitsOnce_data();
    void leavingCommitsAndExitsOnce();
    void noExitWithoutLeave_data();
    void noExitWithoutLeave();
    void commitAndExit();
    void exitTellsWhetherCellsChanged_data();
    void exitTellsWhetherCellsChanged();
    void adapterRoundTrip();
    void parameterTableFromGrid();
    void adapterUtf8_data();
    void adapterUtf8();
    void reportListShowsLines();
    void computedCellsActAsStoredOnes();
    void valueCellsKeepTheirFullText_data();
    void valueCellsKeepTheirFullText();
    void readPastedBlock_data();
    void readPastedBlock();
};

void TStringGridTest::resizeKeepsCells_data()
{
    // Each QSize is applied in turn: width to SetColCount, height to SetRowCount.
    QTest::addColumn<QList<QSize>>("sizes"); // successive (columns, rows)

    QTest::newRow("more rows") << QList<QSize> { { 4, 7 } };
    QTest::newRow("fewer rows") << QList<QSize> { { 4, 2 } };
    QTest::newRow("more columns") << QList<QSize> { { 6, 4 } };
    QTest::newRow("fewer columns") << QList<QSize> { { 2, 4 } };
    QTest::newRow("fixed cells only") << QList<QSize> { { 1, 1 } };
    // Shrinking to 2 x 3 drops cells, and growing to 5 x 5 afterwards must bring them back empty,
    // not restored.
    QTest::newRow("cut cells stay cut") << QList<QSize> { { 2, 3 }, { 5, 5 } };
}

void TStringGridTest::resizeKeepsCells()
{
    QFETCH(QList<QSize>, sizes);

    TStringGrid grid(4, 4);
    // Every cell gets its own "col,row" text, the fixed row and column included, so each can be
    // checked after resizing.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            grid.SetCell(col, row, QStringLiteral("%1,%2").arg(col).arg(row));
    QSize kept(4, 4);
    for (const QSize &size : sizes) {
        grid.SetColCount(size.width());
        grid.SetRowCount(size.height());
        // The surviving block is the element-wise minimum over all sizes. For { 2, 3 }, { 5, 5 }
        // it is (4,4) → (2,3) → (2,3), so only columns 0–1 and rows 0–2 keep their text.
        kept = kept.boundedTo(size);
    }

    const QSize last = sizes.last();
    QCOMPARE(grid.ColCount(), last.width());
    QCOMPARE(grid.RowCount(), last.height());
    // The model leaves out the fixed column and row, hence the minus one. The "fixed cells only"
    // row expects an empty 0 x 0 model.
    QCOMPARE(grid.model()->columnCount(), last.width() - 1);
    QCOMPARE(grid.model()->rowCount(), last.height() - 1);
    for (int col = 0; col < last.width(); ++col)
        for (int row = 0; row < last.height(); ++row) {
            // Cells inside the kept block must hold their first text; any other cell, new or once
            // cut, must be empty.
            const QString expected = col < kept.width() && row < kept.height()
                ? QStringLiteral("%1,%2").arg(col).arg(row)
                : QString();
            QCOMPARE(grid.Cell(col, row), expected);
        }
}

void TStringGridTest::outsideTheGrid()
{
    TStringGrid grid(3, 2);
    // A 3 x 2 grid has columns 0–2 and rows 0–1, so column 3, row 2 and column −1 are outside.
    // Counts below 1 are refused, and column 0 cannot be current because it is fixed.
    QVERIFY_THROWS_EXCEPTION(ERangeError, grid.Cell(3, 0));
    QVERIFY_THROWS_EXCEPTION(ERangeError, grid.SetCell(0, 2, QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(ERangeError, grid.Cell(-1, 0));
    QVERIFY_THROWS_EXCEPTION(ERangeError, grid.SetRowCount(0));
    QVERIFY_THROWS_EXCEPTION(ERangeError, grid.SetColCount(0));
    QVERIFY_THROWS_EXCEPTION(ERangeError, grid.SetCurrentCell(0, 1));
    // The refused calls must leave both counts as they were.
    QCOMPARE(grid.RowCount(), 2);
    QCOMPARE(grid.ColCount(), 3);
}

void TStringGridTest::editing_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("target"); // "cell", "header row" or "header column"
    QTest::addColumn<bool>("doubleClick"); // else a key typed on the current cell (1, 1)
    QTest::addColumn<bool>("editable");

    QTest::newRow("typing into a cell") << false << "cell" << false << true;
    QTest::newRow("double click on a cell") << false << "cell" << true << true;
    QTest::newRow("typing, read-only") << true << "cell" << false << false;
    QTest::newRow("double click, read-only") << true << "cell" << true << false;
    QTest::newRow("double click on the header row") << false << "header row" << true << false;
    QTest::newRow("double click on the header column") << false << "header column" << true << false;
}

void TStringGridTest::editing()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, target);
    QFETCH(bool, doubleClick);
    QFETCH(bool, editable);

    TWindow w;
    // Header cells get text too, so a double click on a header can be shown to leave them alone.
    w.grid->SetCell(1, 0, QStringLiteral("x1"));
    w.grid->SetCell(0, 1, QStringLiteral("1"));
    w.grid->SetCell(1, 1, QStringLiteral("old"));
    w.grid->SetReadOnly(readOnly);
    QCOMPARE(w.grid->ReadOnly(), readOnly);
    QVERIFY(w.Enter());

    if (!doubleClick) {
        // Typing a digit on the current cell opens its editor with that digit replacing the text,
        // if the grid is editable.
        QTest::keyClick(w.grid, Qt::Key_7);
    } else if (target == "cell") {
        // A double click is a click followed by the double-click event.
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, CellCentre(*w.grid, 1, 1));
        QTest::mouseDClick(w.grid->viewport(), Qt::LeftButton, {}, CellCentre(*w.grid, 1, 1));
    } else {
        QHeaderView *header
            = target == "header row" ? w.grid->horizontalHeader() : w.grid->verticalHeader();
        // This is the middle of section 0 along the header's own axis: x for the horizontal header
        // (the header row), y for the vertical one (the header column). The other coordinate keeps
        // the point inside the header.
        const int middle = header->sectionViewportPosition(0) + header->sectionSize(0) / 2;
        const QPoint inside = header->orientation() == Qt::Horizontal
            ? QPoint(middle, header->height() / 2)
            : QPoint(header->width() / 3, middle);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inside);
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, inside);
    }
    // Only a non-read-only data cell may open an editor; headers never do.
    QCOMPARE(w.EditorOpen(), editable);

    if (editable) {
        // Return commits and closes the editor. QTRY_VERIFY polls, allowing the close to finish in
        // later event processing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!w.EditorOpen());
    }
    // Typing replaces "old" with "7". A double click opens the editor on the existing text, so
    // committing keeps "old". Read-only and header cases never edit.
    QCOMPARE(w.grid->Cell(1, 1), editable && !doubleClick ? QStringLiteral("7") : "old");
    QCOMPARE(w.grid->Cell(1, 0), QStringLiteral("x1"));
    QCOMPARE(w.grid->Cell(0, 1), QStringLiteral("1"));
}

void TStringGridTest::keysStayOffFixedCells()
{
    TWindow w;
    QVERIFY(w.Enter());
    // From (1, 1), each of these keys would move onto fixed row or column 0; the current cell must
    // stay at (1, 1).
    for (const Qt::Key key : { Qt::Key_Left, Qt::Key_Up, Qt::Key_Home, Qt::Key_PageUp }) {
        QTest::keyClick(w.grid, key);
        QCOMPARE(w.grid->CurrentCol(), 1);
        QCOMPARE(w.grid->CurrentRow(), 1);
    }
    // Ctrl+End goes to the last cell, (2, 2) in a 3 x 3 grid.
    QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w.grid->CurrentCol(), 2);
    QCOMPARE(w.grid->CurrentRow(), 2);
}

void TStringGridTest::columnWidths_data()
{
    QTest::addColumn<int>("col");

    QTest::newRow("header column") << 0;
    QTest::newRow("data column") << 1;
}

void TStringGridTest::columnWidths()
{
    QFETCH(int, col);

    TWindow w;
    w.grid->SetColCount(4);
    // The defaults are set before the first show, so the shown layout must already use them.
    w.grid->SetDefaultColWidth(65);
    w.grid->SetDefaultRowHeight(15);
    QVERIFY(ShowActive(w.window));
    for (int c = 0; c < 4; ++c)
        QCOMPARE(w.grid->ColWidth(c), 65);
    QCOMPARE(w.grid->TotalColumnsWidth(), 4 * 65);
    QCOMPARE(w.grid->rowHeight(0), 15);
    // The header row takes the default row height, and the vertical header's width is column 0's
    // width.
    QCOMPARE(w.grid->horizontalHeader()->height(), 15);
    QCOMPARE(w.grid->verticalHeader()->width(), 65);

    // Drag the column's right edge 20 pixels to the right.
    QWidget *area
        = col == 0 ? w.grid->verticalHeader()->viewport() : w.grid->horizontalHeader()->viewport();
    // For the header column, the resize edge is the right end of the vertical header. For grid
    // column 1, which is model column 0, it is the end of the horizontal header's first section at
    // x = 64.
    const QPoint edge = col == 0 ? QPoint(area->width() - 1, 5) : QPoint(65 - 1, 5);
    QTest::mousePress(area, Qt::LeftButton, {}, edge);
    QTest::mouseMove(area, edge + QPoint(10, 0));
    QTest::mouseMove(area, edge + QPoint(20, 0));
    QTest::mouseRelease(area, Qt::LeftButton, {}, edge + QPoint(20, 0));

    // The dragged column grows 65 + 20 = 85, and the total grows by the same 20. The neighbour
    // checked keeps 65, and the vertical header follows only when column 0 was dragged.
    QCOMPARE(w.grid->ColWidth(col), 85);
    QCOMPARE(w.grid->TotalColumnsWidth(), 4 * 65 + 20);
    QCOMPARE(w.grid->verticalHeader()->width(), col == 0 ? 85 : 65);
    QCOMPARE(w.grid->ColWidth(col == 0 ? 1 : 0), 65);
}

void TStringGridTest::leavingCommitsAndExitsOnce_data()
{
    QTest::addColumn<QString>("leave");

    QTest::newRow("click on another control") << "click";
    QTest::newRow("Ctrl+Tab in the editor") << "tab";
    QTest::newRow("grid hidden, as by a page switch") << "hide";
}

void TStringGridTest::leavingCommitsAndExitsOnce()
{
    QFETCH(QString, leave);

    TWindow w;
    QString seenByExit;
    // The cell is read while Exit is being delivered, so the test proves the typed text is
    // committed before Exit is emitted, not after.
    QObject::connect(w.grid, &TStringGrid::Exit, w.grid, [&] { seenByExit = w.grid->Cell(1, 1); });
    QVERIFY(w.Enter());
    w.Type(QStringLiteral("42"));
    QVERIFY(w.EditorOpen());
    QCOMPARE(w.exits, 0);

    // Three ways of leaving: clicking edAfter, Ctrl+Tab from inside the editor, or hiding the grid
    // so the focus moves on along the chain.
    if (leave == "click")
        QTest::mouseClick(w.after, Qt::LeftButton);
    else if (leave == "tab")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    else
        w.grid->hide();

    // Each way must end with the focus on edAfter, the text committed and exactly one Exit.
    QCOMPARE(QApplication::focusWidget(), w.after);
    QCOMPARE(w.grid->Cell(1, 1), QStringLiteral("42"));
    QCOMPARE(seenByExit, QStringLiteral("42"));
    QCOMPARE(w.exits, 1);
    // Moving on between other controls is no new leave.
    QTest::mouseClick(w.before, Qt::LeftButton);
    QCOMPARE(w.exits, 1);
}

void TStringGridTest::noExitWithoutLeave_data()
{
    QTest::addColumn<QString>("move");

    QTest::newRow("into its own editor and back") << "editor";
    QTest::newRow("to another window and back") << "window";
    QTest::newRow("pushed away by disabling the grid") << "disable";
}

void TStringGridTest::noExitWithoutLeave()
{
    QFETCH(QString, move);

    TWindow w;
    QVERIFY(w.Enter());
    w.Type(QStringLiteral("5"));
    QVERIFY(w.EditorOpen());

    // Returning from the editor to the grid is a move inside the grid, not a leave.
    if (move == "editor") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(w.grid->hasFocus());
    } else if (move == "window") {
        // A second window takes the focus while it is shown. Closing it and reactivating the first
        // window must give the grid back its focus without an Exit.
        QWidget box;
        auto *button = new QLineEdit(&box);
        QVERIFY(ShowActive(box));
        QCOMPARE(QApplication::focusWidget(), button);
        box.close();
        QVERIFY(ShowActive(w.window));
        QVERIFY(w.grid->hasFocus());
    } else {
        // The edit is committed first; disabling the grid then pushes the focus to edAfter, and
        // the test expects no Exit for that.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(w.grid->hasFocus());
        w.grid->setEnabled(false);
        QCOMPARE(QApplication::focusWidget(), w.after);
    }
    // In all three moves the typed text is committed, even though no Exit is counted.
    QCOMPARE(w.grid->Cell(1, 1), QStringLiteral("5"));
    QCOMPARE(w.exits, 0);
}

void TStringGridTest::commitAndExit()
{
    TWindow w;
    QVERIFY(w.Enter());
    w.Type(QStringLiteral("7"));

    // A button that takes no focus acts on the grid while the editor is open.
    w.grid->CommitAndExit();
    QCOMPARE(w.grid->Cell(1, 1), QStringLiteral("7"));
    QVERIFY(!w.EditorOpen());
    QVERIFY(w.grid->hasFocus());
    QCOMPARE(w.exits, 1);
    w.grid->CommitAndExit();
    QCOMPARE(w.exits, 1);
    // Nor does the focus coming back from a message box start a new visit.
    {
        // The box lives only in this block, so it is destroyed before the main window is activated
        // again.
        QWidget box;
        new QLineEdit(&box);
        QVERIFY(ShowActive(box));
    }
    QVERIFY(ShowActive(w.window));
    QVERIFY(w.grid->hasFocus());
    // The focus leaving later is the same leave.
    QTest::mouseClick(w.after, Qt::LeftButton);
    QCOMPARE(w.exits, 1);
    // Without the focus there is nothing to leave.
    w.grid->CommitAndExit();
    QCOMPARE(w.exits, 1);

    // A new edit after CommitAndExit makes the next leave an Exit again.
    QVERIFY(w.Enter());
    w.Type(QStringLiteral("8"));
    w.grid->CommitAndExit();
    QCOMPARE(w.exits, 2);
    w.Type(QStringLiteral("9"));
    QTest::mouseClick(w.after, Qt::LeftButton);
    QCOMPARE(w.grid->Cell(1, 1), QStringLiteral("9"));
    QCOMPARE(w.exits, 3);
}

void TStringGridTest::exitTellsWhetherCellsChanged_data()
{
    QTest::addColumn<QString>("visit");
    QTest::addColumn<bool>("modified");

    // Typing "5" over a cell already holding "5" must not count as a change. Neither does opening
    // the editor with F2 and committing it unchanged, nor a program's SetCell.
    QTest::newRow("another text typed") << "type 42" << true;
    QTest::newRow("the cell's own text typed") << "type 5" << false;
    QTest::newRow("editor opened and closed") << "F2" << false;
    QTest::newRow("text set by the program") << "SetCell" << false;
}

void TStringGridTest::exitTellsWhetherCellsChanged()
{
    QFETCH(QString, visit);
    QFETCH(bool, modified);

    TWindow w;
    w.grid->SetCell(1, 1, QStringLiteral("5"));
    QList<bool> seenByExit;
    // Each Exit appends the Modified state seen at that moment, so the list holds one entry per
    // Exit, in order.
    QObject::connect(w.grid, &TStringGrid::Exit, w.grid, [&] { seenByExit << w.grid->Modified(); });
    QVERIFY(w.Enter());
    // "type " is five characters long, so mid(5) is the text to type.
    if (visit.startsWith(u"type "))
        w.Type(visit.mid(5));
    else if (visit == "F2")
        QTest::keyClick(w.grid, Qt::Key_F2);
    else
        w.grid->SetCell(1, 1, QStringLiteral("6"));
    QTest::mouseClick(w.after, Qt::LeftButton);
    QCOMPARE(seenByExit, QList<bool> { modified });

    // The next visit starts afresh, whatever the last one did.
    QVERIFY(w.Enter());
    // Entering again clears Modified, and the second Exit must report false.
    QVERIFY(!w.grid->Modified());
    QTest::mouseClick(w.after, Qt::LeftButton);
    QCOMPARE(seenByExit, (QList<bool> { modified, false }));
}

// The short parameter grid read as a table of numbers: a typed guess's empty "+/-" and "p="
// and a held parameter's "held" read as 0, the check column is not read. An empty value is
// named by its parameter, a grid of another shape is refused with its place.
void TStringGridTest::parameterTableFromGrid()
{
    // Two parameters. a is a typed guess, so its empty "+/-" and "p=" are read as 0. b is held, so
    // its "held" texts are read as 0.
    const std::vector<std::string> names { "a", "b" };
    std::array<bool, kMaxParameters> typed {};
    std::array<bool, kMaxParameters> held {};
    typed[0] = true;
    held[1] = true;
    // Five columns and three rows leave four data columns for two data rows, the fourth being the
    // check column.
    TMemoryStringGrid marked(5, 3);
    // "2,5" uses a decimal comma and must read as 2.5. b's last cell, "1", sits in the check
    // column, which is not read.
    const char *cells[2][4] = { { "2,5", "", "", "" }, { "-1", "held", "held", "1" } };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            marked.SetCell(c + 1, r + 1, cells[r][c]);
    const TParameterTable table = ParameterTableFromGrid(marked, names, typed, held);
    QCOMPARE(table.size(), std::size_t(2));
    QCOMPARE(table[0].value, 2.5);
    QCOMPARE(table[0].error, 0.0);
    QCOMPARE(table[0].p, 0.0);
    QVERIFY(!table[0].held);
    QCOMPARE(table[1].value, -1.0);
    QCOMPARE(table[1].error, 0.0);
    QVERIFY(table[1].held);

    // Four columns leave three data columns, value, error and p, with no check column.
    TMemoryStringGrid grid(4, 3);
    const char *plain[2][3] = { { "2.5", "0.5", "0.25" }, { "-1", "0", "0" } };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            grid.SetCell(c + 1, r + 1, plain[r][c]);
    const struct
    {
        const char *name;
        int col, row;
        const char *text;
        const char *message;
    } cases[] = {
        { "cleared_error_column", 2, 1, "",
            "Wrong data in the string grid\nRow 1, column 2 is empty" },
        // An empty first guess is named by its parameter, alone or in a blanked row.
        { "empty_value", 1, 1, "", "The value of a is missing." },
        { "blank_value", 1, 2, " \t", "The value of b is missing." },
        { "blank_row", -1, 2, "", "The value of b is missing." },
        { "extra_value", 3, 2, "0 7",
            "Wrong data in the string grid\nRow 2 has 4 values, row 1 has 3" },
        { "extra_row", 1, 3, "5", "Wrong data in the string grid" },
    };
    for (const auto &c : cases) {
        // Each case edits its own copy, so cases cannot affect each other.
        TMemoryStringGrid edited = grid;
        // A case on row 3 grows the copy to four rows, adding a third data row beyond the two
        // names.
        if (c.row >= edited.RowCount())
            edited.SetRowCount(c.row + 1);
        if (c.col < 0)
            for (int col = 1; col < 4; ++col)
                edited.SetCell(col, c.row, "");
        else {
            // In "extra_value", "0 7" puts two blank-separated values into one cell. That gives
            // row 2 four values against row 1's three.
            edited.SetCell(c.col, c.row, c.text);
            // A row of its own holds three values.
            if (c.row == 3)
                for (int col = 2; col < 4; ++col)
                    edited.SetCell(col, c.row, "0");
        }
        try {
            // The empty braces value-initialise both arrays, so no parameter is typed or held
            // here.
            ParameterTableFromGrid(edited, names, {}, {});
            // Reaching this line means nothing was thrown; the case name becomes the failure
            // message.
            QFAIL(c.name);
        } catch (const ENlscfException &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(c.message));
        }
    }
}

void TStringGridTest::adapterRoundTrip()
{
    // Typed cells, with an empty row, which the engine skips.
    TStringGrid typed(3, 5);
    // Both "1e3" and the decimal-comma "0,25" are cell texts the reader must accept as numbers.
    const char *cells[4][2] = { { "1", "2" }, { "", "" }, { "3.5", "-4" }, { "1e3", "0,25" } };
    for (int row = 1; row <= 4; ++row)
        for (int col = 1; col <= 2; ++col)
            typed.SetCell(col, row, QString::fromLatin1(cells[row - 1][col - 1]));
    TArray data(0);
    {
        TStringGridAdapter adapter(typed);
        data.LoadFromGrid(adapter);
    }
    QCOMPARE(data.Count(), 3);
    // The third point is the last typed row, whose second value "0,25" must read as 0.25.
    QCOMPARE(data.GetValue(2, 1), 0.25);

    // Written into a grid of the starting size, whose header cell stays.
    TStringGrid shown(2, 2);
    shown.SetCell(1, 0, QStringLiteral("x1"));
    // The spies count model notifications emitted while the adapter fills the grid.
    QSignalSpy cellsChanged(shown.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy labelsChanged(shown.model(), &QAbstractItemModel::headerDataChanged);
    {
        TStringGridAdapter adapter(shown);
        data.SaveToGrid(adapter);
        // While the adapter lives, writing cells emits no dataChanged.
        QCOMPARE(cellsChanged.count(), 0);
    }
    // The view hears of the whole fill once.
    QCOMPARE(cellsChanged.count(), 1);
    QCOMPARE(labelsChanged.count(), 1);

    // Header cell (1, 0) keeps "x1" and column 0 is numbered 1–3. The values come back as written,
    // "1e3" as "1000" and "0,25" as "0.25", in a grid grown to 3 × 4.
    const QStringList expected[4]
        = { { "", "x1", "" }, { "1", "1", "2" }, { "2", "3.5", "-4" }, { "3", "1000", "0.25" } };
    QCOMPARE(shown.RowCount(), 4);
    QCOMPARE(shown.ColCount(), 3);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            QCOMPARE(shown.Cell(col, row), expected[row][col]);
    // Model index (2, 1) is grid cell (2, 3). Vertical header section 2 is grid cell (0, 3), which
    // holds the number "3".
    const QModelIndex last = shown.model()->index(2, 1);
    QCOMPARE(shown.model()->data(last).toString(), QStringLiteral("0.25"));
    QCOMPARE(shown.model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));
}

void TStringGridTest::adapterUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("micro sign") << QStringLiteral("\u00b5") << QByteArray("\xc2\xb5");
    QTest::newRow("superscript two")
        << QStringLiteral("x\u00b2 = 4") << QByteArray("x\xc2\xb2 = 4");
    QTest::newRow("beyond 16 bits")
        << QString::fromUcs4(U"\U0001D707") << QByteArray("\xf0\x9d\x9c\x87");
    QTest::newRow("longer than a short string")
        << QStringLiteral("\u00e9talonnage \u00e0 24\u00b0 pr\u00e8s")
        << QByteArray("\xc3\xa9talonnage \xc3\xa0 24\xc2\xb0 pr\xc3\xa8s");
}

void TStringGridTest::adapterUtf8()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);

    TStringGrid grid(2, 2);
    // The adapter exists before the cell is set, so it must read the grid's current text, not a
    // copy taken when it was made.
    TStringGridAdapter adapter(grid);
    grid.SetCell(1, 1, text);
    // The adapter hands out cells as UTF-8 bytes, including a character that needs a surrogate
    // pair in QString.
    QCOMPARE(QByteArray::fromStdString(adapter.Cell(1, 1)), utf8);
    // Text written as UTF-8 through the adapter must read back from the grid as the same QString.
    adapter.SetCell(0, 1, utf8.toStdString());
    QCOMPARE(grid.Cell(0, 1), text);
    // Model index (0, 0) is cell (1, 1), set from the same text, so the view must show it
    // unchanged too.
    QCOMPARE(grid.model()->data(grid.model()->index(0, 0)).toString(), text);
}

void TStringGridTest::reportListShowsLines()
{
    TReportList list;
    list.setObjectName(QStringLiteral("lbReport"));
    list.resize(300, 200);
    QVERIFY(ShowActive(list));

    TStringList lines;
    for (const char *line : { "Iteration 1", "", "a=  1.5   +/-  0.1" })
        lines.Add(line);
    // make_shared copies lines, so later Add calls on lines change nothing shown until SetLines is
    // called again.
    list.SetLines(std::make_shared<const TStringList>(lines));
    // The empty line counts as a line; Line is zero-based, so index 3 is out of range for three
    // lines.
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.Line(2), QStringLiteral("a=  1.5   +/-  0.1"));
    QCOMPARE(list.model()->data(list.model()->index(0, 0)).toString(), "Iteration 1");
    QVERIFY_THROWS_EXCEPTION(ERangeError, list.Line(3));

    // A later, wider report widens every item, so the longest line shows whole.
    const QString wide = QString(120, QLatin1Char('x'));
    lines.Add(wide.toStdString());
    list.SetLines(std::make_shared<const TStringList>(lines));
    // Events are processed so the list has laid out the new items before their rectangles are
    // measured.
    QCoreApplication::processEvents();
    const QRect item = list.visualRect(list.model()->index(3, 0));
    QCOMPARE(item.height(), 15);
    QVERIFY(item.width() >= list.fontMetrics().horizontalAdvance(wide));
    // The empty line's item has the same size as the widest one, so every item shares one width
    // and height.
    QCOMPARE(list.visualRect(list.model()->index(1, 0)).size(), item.size());
    // Items wider than the viewport must give the list a horizontal scroll range.
    QVERIFY(list.horizontalScrollBar()->maximum() > 0);

    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(list.model()->rowCount(), 0);
}

void TStringGridTest::computedCellsActAsStoredOnes()
{
    TStringGrid grid(3, 2);
    grid.SetCell(1, 0, QStringLiteral("x1"));
    grid.SetCell(2, 0, QStringLiteral("y"));
    grid.SetCell(1, 1, QStringLiteral("old"));
    // Each cell's text is col × 10000 + row, so cell (2, 1000) gives "21000" and cell (0, 7) gives
    // "7".
    const auto source = [](int col, int row) { return std::to_string(col * 10000 + row); };
    // The call sets 3 columns and 1001 rows. Computed texts replace the stored "old" at (1, 1),
    // but header row 0 keeps its stored "x1" and "y".
    grid.ShowComputedCells(3, 1001, source);
    QCOMPARE(grid.RowCount(), 1001);
    QCOMPARE(grid.Cell(1, 0), QStringLiteral("x1"));
    QCOMPARE(grid.Cell(1, 1), QStringLiteral("10001"));
    QCOMPARE(grid.Cell(0, 7), QStringLiteral("7"));
    // Model index (999, 1) is grid cell (2, 1000), so the model must serve computed texts too.
    QCOMPARE(grid.model()->data(grid.model()->index(999, 1)).toString(), QStringLiteral("21000"));
    QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("x1"));
    // Showing computed cells is not an edit.
    QVERIFY(!grid.Modified());

    // An edit holds its own text and counts as one; setting a cell does not.
    QVERIFY(grid.model()->setData(grid.model()->index(0, 0), QStringLiteral("7.5")));
    QVERIFY(grid.Modified());
    grid.SetCell(2, 3, QStringLiteral("set"));
    QCOMPARE(grid.Cell(1, 1), QStringLiteral("7.5"));
    QCOMPARE(grid.Cell(2, 3), QStringLiteral("set"));

    // A change of the counts keeps every cell as shown, the new ones empty.
    grid.SetRowCount(1002);
    QCOMPARE(grid.Cell(1, 1), QStringLiteral("7.5"));
    QCOMPARE(grid.Cell(2, 1000), QStringLiteral("21000"));
    QCOMPARE(grid.Cell(1, 1001), QString());
    // Dropping column 2 leaves column 1's computed text in place, for example (1, 2) as "10002".
    grid.SetColCount(2);
    QCOMPARE(grid.Cell(1, 2), QStringLiteral("10002"));

    // Shown anew, the cells are the source's again.
    grid.ShowComputedCells(3, 3, source);
    QCOMPARE(grid.RowCount(), 3);
    QCOMPARE(grid.ColCount(), 3);
    QCOMPARE(grid.Cell(1, 1), QStringLiteral("10001"));
    QCOMPARE(grid.Cell(2, 2), QStringLiteral("20002"));
    QCOMPARE(grid.Cell(1, 0), QStringLiteral("x1"));
}

void TStringGridTest::valueCellsKeepTheirFullText_data()
{
    QTest::addColumn<bool>("computed"); // the values come from sources, else SetCellValue

    QTest::newRow("set") << false;
    QTest::newRow("computed") << true;
}

// A cell holding a value shows 6 digits, but its editor, Copy and the engine's adapter get the
// shortest text that reads back as the value, also after a change of the counts; an editor
// committed unchanged is no edit, another text is one and replaces the value's text.
void TStringGridTest::valueCellsKeepTheirFullText()
{
    QFETCH(bool, computed);

    // 1/3 and this large number both need more than six digits to read back exactly, so their
    // shown and full texts differ.
    const double values[2] = { 1.0 / 3, 6.02214076e23 };
    TWindow w;
    if (computed) {
        // text(full) builds a source that answers only for row 1, columns 1–2. It gives the
        // shortest text that reads back as the value when full is true, otherwise six significant
        // digits.
        const auto text = [&values](bool full) {
            return [&values, full](int col, int row) {
                if (row != 1 || col < 1)
                    return std::string();
                return full ? FormatShortest(values[col - 1])
                            : FormatGeneralDigits(values[col - 1], 6);
            };
        };
        // The first source gives the shown text and the second the full text.
        w.grid->ShowComputedCells(3, 3, text(false), text(true));
    } else {
        w.grid->SetCellValue(1, 1, values[0]);
        w.grid->SetCellValue(2, 1, values[1]);
    }
    // A typed cell has no value behind it, so its full text is just its text.
    w.grid->SetCell(1, 2, QStringLiteral("typed"));
    QCOMPARE(w.grid->Cell(1, 1), QStringLiteral("0.333333"));
    QCOMPARE(w.grid->Cell(2, 1), QStringLiteral("6.02214E23"));
    QCOMPARE(w.grid->FullCell(1, 1), QStringLiteral("0.3333333333333333"));
    QCOMPARE(w.grid->FullCell(2, 1), QStringLiteral("6.02214076E23"));
    QCOMPARE(w.grid->FullCell(1, 2), QStringLiteral("typed"));
    {
        TStringGridAdapter adapter(*w.grid);
        QCOMPARE(adapter.Cell(1, 1), std::string("0.3333333333333333"));
    }

    QSignalSpy edited(w.grid, &TStringGrid::CellEdited);
    QVERIFY(w.Enter());
    // F2 opens the editor on the full text. Committing it unchanged is no edit: no Modified and no
    // CellEdited.
    QTest::keyClick(w.grid, Qt::Key_F2);
    QVERIFY(w.EditorOpen());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("0.3333333333333333"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!w.EditorOpen());
    QVERIFY(!w.grid->Modified());
    QCOMPARE(edited.count(), 0);
    QCOMPARE(w.grid->FullCell(1, 1), QStringLiteral("0.3333333333333333"));

    // selectAll takes only the non-fixed cells, rows 1–2 of a 3 x 3 grid. Copy writes their full
    // texts, tab between cells and a newline after each row, with (2, 2) empty.
    w.grid->selectAll();
    QTest::keyClick(w.grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
        QStringLiteral("0.3333333333333333\t6.02214076E23\ntyped\t\n"));

    // Rows added keep the values' texts.
    w.grid->SetRowCount(5);
    QCOMPARE(w.grid->Cell(2, 1), QStringLiteral("6.02214E23"));
    QCOMPARE(w.grid->FullCell(2, 1), QStringLiteral("6.02214076E23"));

    // Typing "42" over a value cell is an edit. CellEdited carries grid coordinates (2, 1), and
    // the new text replaces the value's shown and full texts alike.
    w.grid->SetCurrentCell(2, 1);
    w.Type(QStringLiteral("42"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!w.EditorOpen());
    QVERIFY(w.grid->Modified());
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.first(), (QList<QVariant> { 2, 1 }));
    QCOMPARE(w.grid->Cell(2, 1), QStringLiteral("42"));
    QCOMPARE(w.grid->FullCell(2, 1), QStringLiteral("42"));
    // SetCell also replaces a value's full text, though it is not an edit.
    w.grid->SetCell(1, 1, QStringLiteral("7"));
    QCOMPARE(w.grid->FullCell(1, 1), QStringLiteral("7"));
}

void TStringGridTest::readPastedBlock_data()
{
    QTest::addColumn<QString>("text");
    // A decimal comma and the joining comma look alike, so "1,5,2" means the two cells "1,5" and
    // "2".
    QTest::addColumn<QString>("rows"); // the cells, "," between cells and "|" between rows
    QTest::addColumn<QString>("names"); // the column names, "|" between them
    QTest::addColumn<QString>("message"); // the refusal's text; empty: none

    // What spreadsheets and text files give.
    QTest::newRow("spreadsheet with names") << "x\ty\r\n1,5\t2\r\n3E2\t-4\r\n"
                                            << "1,5,2|3E2,-4"
                                            << "x|y"
                                            << "";
    QTest::newRow("names with blanks after a comment") << "# run 7\nRun 1\tRun 2\n1\t2\n"
                                                       << "1,2"
                                                       << "Run 1|Run 2"
                                                       << "";
    // Tabs, semicolons and runs of blanks all separate cells. Lines that are blank or only
    // whitespace are skipped wherever they are.
    QTest::newRow("blank lines anywhere") << "\n1 2\n\n\t\t\n  \n3;4\n\n"
                                          << "1,2|3,4"
                                          << ""
                                          << "";
    QTest::newRow("comments") << "# copied\n1\t2\n  # note\n3\t4"
                              << "1,2|3,4"
                              << ""
                              << "";
    QTest::newRow("CR only") << "1\t2\r3\t4\r"
                             << "1,2|3,4"
                             << ""
                             << "";
    QTest::newRow("blanks run together") << "  1   2  \n"
                                         << "1,2"
                                         << ""
                                         << "";
    // A tab ending every line adds no empty cell. When only some lines end in a tab, the next case
    // expects an empty cell 3 refused.
    QTest::newRow("a tab at every line's end") << "x\ty\n1\t2\t\n3\t4 \t \n"
                                               << "1,2|3,4"
                                               << "x|y"
                                               << "";

    // Empty cells keep their place and are refused there; so is a text that is no number.
    QTest::newRow("empty cell between tabs")
        << "1\t2\t3\n4\t\t6\n"
        << ""
        << ""
        << "Illegal format of the pasted text\nLine 2, cell 2 is empty";
    QTest::newRow("empty first cell")
        << "\t2\n"
        << ""
        << ""
        << "Illegal format of the pasted text\nLine 1, cell 1 is empty";
    QTest::newRow("empty cell between semicolons")
        << "1;;3\n"
        << ""
        << ""
        << "Illegal format of the pasted text\nLine 1, cell 2 is empty";
    QTest::newRow("a tab at the end of some lines")
        << "1\t2\t\n3\t4\n"
        << ""
        << ""
        << "Illegal format of the pasted text\nLine 1, cell 3 is empty";
    QTest::newRow("word after blank and comment lines")
        << "1\t2\r\n\r\n# c\r\n3\tabc\r\n"
        << ""
        << ""
        << "Illegal format of the pasted text\nLine 4, cell 2: 'abc'";
    QTest::newRow("word before an empty cell")
        << "x\t\t1\n"
        << ""
        << ""
        << "Illegal format of the pasted text\nLine 1, cell 1: 'x'";
    // Only one line of names may precede the numbers; a second one is refused at its first cell.
    QTest::newRow("second line of names")
        << "x\ty\nu\tv\n1\t2\n"
        << ""
        << ""
        << "Illegal format of the pasted text\nLine 2, cell 1: 'u'";
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "The pasted text holds no data.";
    QTest::newRow("names only") << "time\tcount\r\n"
                                << ""
                                << ""
                                << "The pasted text holds no data.";
    QTest::newRow("blank and comment lines only") << "\n# x\n\t\n"
                                                  << ""
                                                  << ""
                                                  << "The pasted text holds no data.";
}

void TStringGridTest::readPastedBlock()
{
    QFETCH(QString, text);
    QFETCH(QString, rows);
    QFETCH(QString, names);
    QFETCH(QString, message);
    // The list starts as "old". Success replaces it with the names found, leaving it empty when
    // there are none; a refusal must leave "old" untouched.
    std::vector<std::string> columnNames { "old" };
    try {
        const std::vector<std::vector<std::string>> block = ReadPastedBlock(text, &columnNames);
        // A case that expects a refusal fails here if a block came back instead.
        QVERIFY2(message.isEmpty(), "no error");
        QStringList shown;
        for (const auto &row : block) {
            QStringList cells;
            for (const std::string &cell : row)
                cells << QString::fromStdString(cell);
            shown << cells.join(',');
        }
        QCOMPARE(shown.join('|'), rows);
        QStringList named;
        for (const std::string &name : columnNames)
            named << QString::fromStdString(name);
        QCOMPARE(named.join('|'), names);
    } catch (const EConversionError &e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
        QCOMPARE(columnNames, std::vector<std::string> { "old" });
    }
}

// QTEST_MAIN builds the QApplication the widgets need and runs every private slot, each _data
// slot's rows included.
QTEST_MAIN(TStringGridTest)
#include "StringGridTest.moc"
