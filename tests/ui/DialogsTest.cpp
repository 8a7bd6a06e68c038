// SPDX-License-Identifier: GPL-3.0-or-later
#include "About.h"
#include "DataDimDialog.h"
#include "FileDialogs.h"
#include "Helper.h"
#include "Messages.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

namespace {

// Shows `window` and waits until it has the keyboard, so focus changes behave as on a desktop.
bool ShowActive(QWidget &window)
{
    // Showing alone does not give the keyboard; the window is also made active and then waited on,
    // so that focus-out clamping and key clicks land as they would for a user.
    window.show();
    QApplication::setActiveWindow(&window);
    // False when the window never became active; every caller wraps this in QVERIFY, so the test
    // stops there instead of typing into an unfocused dialog.
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

// Each slot with a `_data` partner runs once per row that partner adds, with the row's columns
// fetched by name.
class TDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    // Rows give the spin box's name, the values written through SetColumns or SetRows in order,
    // text typed over it, an optional key, and what Columns() or Rows() then reads.
    void spinEditReadsClamped_data();
    void spinEditReadsClamped();
    void dataDimResult_data();
    void dataDimResult();
    void okClickClampsTypedRows();
    void aboutClick_data();
    void aboutClick();
    void helperClick_data();
    void helperClick();
    void helperClosesOnEscape();
    void helperShowsTheGuide();
    void messageBoxShowsItsTitle();
    void openDialogListsDataFiles();
};

void TDialogsTest::spinEditReadsClamped_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    // A key of 0 means no key is pressed; the slot tests `if (key)` before clicking.
    const int none = 0;
    // Writing 12 columns reads back 12, while the "next write lowers the bound" row shows that
    // writing 12 then 5 makes a typed 12 read 9.
    QTest::newRow("12 columns raise the bound") << "seColumns" << QList { 12 } << "" << none << 12;
    QTest::newRow("1 row shows 3") << "seRows" << QList { 1 } << "" << none << 3;
    QTest::newRow("up at 9 columns") << "seColumns" << QList { 9 } << "" << int(Qt::Key_Up) << 9;
    QTest::newRow("up at raised bound")
        << "seColumns" << QList { 12 } << "" << int(Qt::Key_Up) << 12;
    QTest::newRow("down at 3 rows") << "seRows" << QList { 3 } << "" << int(Qt::Key_Down) << 3;
    // The edit still has the focus, so the clamp to 20 happens when the value is read, not when
    // the focus leaves.
    QTest::newRow("typed 50 rows, still focused") << "seRows" << QList { 3 } << "50" << none << 20;
    QTest::newRow("typed above raised bound") << "seRows" << QList { 25 } << "30" << none << 25;
    QTest::newRow("next write lowers the bound")
        << "seColumns" << QList { 12, 5 } << "12" << none << 9;
    // Down from a typed 50 gives 19: the value is clamped to 20 before the step is taken.
    QTest::newRow("down from typed 50")
        << "seRows" << QList { 3 } << "50" << int(Qt::Key_Down) << 19;
    QTest::newRow("letters refused") << "seRows" << QList { 3 } << "1x5" << none << 15;
    QTest::newRow("negative typed") << "seColumns" << QList { 5 } << "-5" << none << 2;
    QTest::newRow("too long for any integer")
        << "seRows" << QList { 3 } << "99999999999" << none << 20;
    QTest::newRow("decimal is not an integer") << "seRows" << QList { 10 } << "7.5" << none << 3;
    QTest::newRow("lone minus with Enter")
        << "seRows" << QList { 10 } << "-" << int(Qt::Key_Return) << 3;
}

void TDialogsTest::spinEditReadsClamped()
{
    QFETCH(QString, edit);
    QFETCH(QList<int>, writes);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, expected);

    TfmDataDimDialog dialog;
    QVERIFY(ShowActive(dialog));
    auto *spin = dialog.findChild<QSpinBox *>(edit);
    QVERIFY(spin);
    // Focus comes first so that the writes and the typing below happen on a focused edit, as in
    // the "still focused" rows.
    spin->setFocus();
    for (const int value : writes)
        edit == "seColumns" ? dialog.SetColumns(value) : dialog.SetRows(value);
    if (!typed.isEmpty()) {
        // Without selecting all, the typed text would be inserted beside the value already shown.
        spin->selectAll();
        QTest::keyClicks(spin, typed);
    }
    if (key)
        QTest::keyClick(spin, Qt::Key(key));

    // The dialog's getter is compared, not the spin box's own value, because the getter is what
    // callers read.
    QCOMPARE(edit == "seColumns" ? dialog.Columns() : dialog.Rows(), expected);
}

void TDialogsTest::dataDimResult_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    // An empty button name with a key drives the keyboard path of the lambda below.
    QTest::newRow("OK clicked") << "OKBtn" << 0 << int(QDialog::Accepted);
    QTest::newRow("Enter") << "" << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Cancel clicked") << "CancelBtn" << 0 << int(QDialog::Rejected);
    QTest::newRow("Esc") << "" << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void TDialogsTest::dataDimResult()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, expected);

    TfmDataDimDialog dialog;
    // A zero-delay timer runs only once exec() has started its event loop, so the clicks reach a
    // dialog that is already showing.
    QTimer::singleShot(0, &dialog, [&] {
        if (!QTest::qWaitForWindowActive(&dialog)) {
            // Ending with -1 makes exec() return a value matching no row, so a dialog that never
            // becomes active fails the comparison instead of hanging.
            dialog.done(-1);
            return;
        }
        if (key)
            QTest::keyClick(dialog.findChild<QSpinBox *>("seColumns"), Qt::Key(key));
        else
            QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), expected);
}

// The button takes the focus before it fires, so the edit shows the clamped value by then.
void TDialogsTest::okClickClampsTypedRows()
{
    TfmDataDimDialog dialog;
    dialog.SetRows(3);
    QVERIFY(ShowActive(dialog));
    auto *rows = dialog.findChild<QSpinBox *>("seRows");
    rows->setFocus();
    rows->selectAll();
    QTest::keyClicks(rows, "50");
    // Before the click the edit still shows the unclamped 50.
    QCOMPARE(rows->text(), "50");

    QTest::mouseClick(dialog.findChild<QPushButton *>("OKBtn"), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // After the click the shown text is 20, not only the value Rows() returns.
    QCOMPARE(rows->text(), "20");
    QCOMPARE(dialog.Rows(), 20);
}

void TDialogsTest::aboutClick_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("closes");

    // Four targets close the window on a click and two leave it open; `closes` gives the expected
    // visibility afterwards as its negation.
    QTest::newRow("panel") << "pnAbout" << true;
    QTest::newRow("product name") << "lbProductName" << true;
    QTest::newRow("description") << "lbDescription" << true;
    QTest::newRow("Ok button") << "btOk" << true;
    QTest::newRow("version line") << "lbVersion" << false;
    QTest::newRow("logo") << "imLogo" << false;
}

void TDialogsTest::aboutClick()
{
    QFETCH(QString, target);
    QFETCH(bool, closes);

    TAboutForm about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto *widget = about.findChild<QWidget *>(target);
    QVERIFY(widget);
    // The panel's own area is where no child lies: just inside its bottom-left corner.
    const QPoint at
        = target == "pnAbout" ? QPoint(4, widget->height() - 4) : widget->rect().center();

    // The click goes to the widget's own coordinates, so the chosen point has to lie inside it.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);

    QCOMPARE(about.isVisible(), !closes);
}

void TDialogsTest::helperClick_data()
{
    QTest::addColumn<bool>("inText");
    QTest::addColumn<bool>("closes");

    QTest::newRow("in the text") << true << false;
    QTest::newRow("on the panel") << false << true;
}

void TDialogsTest::helperClick()
{
    QFETCH(bool, inText);
    QFETCH(bool, closes);

    THelperForm helper;
    helper.show();
    QVERIFY(QTest::qWaitForWindowExposed(&helper));
    auto *text = helper.findChild<QAbstractScrollArea *>("reGuidelines");
    auto *panel = helper.findChild<QFrame *>("pnHelp");
    QVERIFY(text && panel);

    if (inText)
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->viewport()->rect().center());
    else
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(1, 1));

    QCOMPARE(helper.isVisible(), !closes);
}

// Esc closes the documentation, also with the focus in its text.
void TDialogsTest::helperClosesOnEscape()
{
    THelperForm helper;
    QVERIFY(ShowActive(helper));
    auto *text = helper.findChild<QAbstractScrollArea *>("reGuidelines");
    QVERIFY(text);
    text->setFocus();
    // The key is sent to whichever widget really has the focus, so the Escape travels from the
    // text as typing would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!helper.isVisible());
}

// The documentation window shows the user guide built into the program, lists its sections to
// jump to, and finds a word in it, from the top again after the last place.
void TDialogsTest::helperShowsTheGuide()
{
    THelperForm helper;
    helper.show();
    QVERIFY(QTest::qWaitForWindowExposed(&helper));
    auto *text = helper.findChild<QTextBrowser *>("reGuidelines");
    auto *contents = helper.findChild<QListWidget *>("lsContents");
    auto *result = helper.findChild<QLabel *>("lbFindResult");
    QVERIFY(text && contents && result);
    // One phrase from the guide and one section title in the contents list show that the guide was
    // loaded and its sections listed.
    QVERIFY(text->toPlainText().contains(QStringLiteral("Levenberg-Marquardt")));
    QVERIFY(!contents->findItems(QStringLiteral("The batch tool"), Qt::MatchExactly).isEmpty());

    // A section comes into view at the top of the text.
    const QList<QListWidgetItem *> keyboard
        = contents->findItems(QStringLiteral("Keyboard"), Qt::MatchExactly);
    QCOMPARE(keyboard.size(), 1);
    contents->setCurrentItem(keyboard.first());
    // Choosing an entry moves the cursor to that heading's block, and a scroll value above 0 shows
    // that the text moved down to it.
    QCOMPARE(text->textCursor().block().text(), QStringLiteral("Keyboard"));
    QVERIFY(text->verticalScrollBar()->value() > 0);

    // "Ctrl+F9" occurs more than once: each search goes on from the last place found.
    QVERIFY(helper.FindText(QStringLiteral("Ctrl+F9")));
    const int first = text->textCursor().position();
    QVERIFY(helper.FindText(QStringLiteral("Ctrl+F9")));
    // A different position on the second search shows it went on from the first match rather than
    // starting again from the top.
    QVERIFY(text->textCursor().position() != first);
    QCOMPARE(text->textCursor().selectedText(), QStringLiteral("Ctrl+F9"));
    // The result label stays empty after a successful search and reads "Not found" only after a
    // failed one.
    QVERIFY(result->text().isEmpty());

    QVERIFY(!helper.FindText(QStringLiteral("no such words anywhere")));
    QCOMPARE(result->text(), QStringLiteral("Not found"));
}

// A message box with a short text is still wide enough for its title: the title drawn bold in
// the desktop's title font, and beside it the window's icon and buttons.
void TDialogsTest::messageBoxShowsItsTitle()
{
    // With the sink cleared, the timer below expects ShowMessage to open a modal QMessageBox it
    // can find.
    SetMessageSink({});
    int width = 0;
    // The 100 ms delay lets the box open inside ShowMessage's modal loop; if no box is found,
    // width stays 0 and the check below fails.
    QTimer::singleShot(100, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            width = box->width();
            box->accept();
        }
    });
    ShowMessage(nullptr, QStringLiteral("Done."));
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title.setBold(true);
    // Sixty pixels are added to the bold title's width for the icon and the title-bar buttons; a
    // title 200 pixels wide needs a box of at least 260.
    const int needed = QFontMetrics(title).horizontalAdvance(kApplicationTitle) + 60;
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

QTEST_MAIN(TDialogsTest)
#include "DialogsTest.moc"

// The open dialog's first filter lists a folder's data files whatever their names, as the
// dialog shows them; the parameter files and all files keep their filters.
void TDialogsTest::openDialogListsDataFiles()
{
    // The folder and the files created in it are removed when `dir` goes out of scope.
    QTemporaryDir dir;
    const QStringList dataFiles { QStringLiteral("counts.csv"), QStringLiteral("data1.txt"),
        QStringLiteral("decay.tsv"), QStringLiteral("growth.txt"), QStringLiteral("run.dat") };
    // The PDF and XLSX files are created too but must not appear under the data filter.
    for (const QString &name : dataFiles + QStringList { "notes.pdf", "growth.xlsx" }) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString current = QDir::currentPath();
    // The dialog is expected to open in the working folder, so that folder is switched to the
    // temporary one and restored straight after the dialog returns.
    QDir::setCurrent(dir.path());
    QStringList shown;
    // The zero-delay timer fires inside AskFileName's modal loop, and `count` is captured by value
    // for the wait below.
    QTimer::singleShot(0, [&shown, count = dataFiles.size()] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        const auto rows = [list] { return list->model()->rowCount(list->rootIndex()); };
        // The result of the wait is dropped on purpose: a shortfall shows up in the list
        // comparison below rather than here.
        static_cast<void>(QTest::qWaitFor([&] { return rows() >= count; }, 3000));
        QTest::qWait(50); // a file listed late would show here
        for (int row = 0; row < rows(); ++row)
            shown << list->model()->index(row, 0, list->rootIndex()).data().toString();
        // Rejecting makes AskFileName return an empty name, which is checked below.
        dialog->reject();
    });
    TFileRequest request;
    request.filters = DataFileFilters();
    // Index 1 picks the first entry of the filter list, the data files' filter.
    request.filterIndex = 1;
    const QString chosen = AskFileName(nullptr, request);
    QDir::setCurrent(current);
    QVERIFY(chosen.isEmpty());
    // The dialog's listing order is not relied on; `dataFiles` is already in sorted order, so both
    // lists can be compared as they are.
    shown.sort();
    QCOMPARE(shown, dataFiles);
    // The exact filter strings are checked too, so a change to the data filter's patterns shows up
    // here as well as in the listing above.
    QCOMPARE(DataFileFilters(),
        (QStringList { QStringLiteral("Data files (*.txt *.csv *.tsv *.dat)"),
            QStringLiteral("Parameters files (param*.txt)"), QStringLiteral("All files (*)") }));
}
