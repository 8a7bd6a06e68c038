// SPDX-License-Identifier: GPL-3.0-or-later
// Every window and dialog, page by page: each text fits its control at the font in use, no
// control overlaps or touches a sibling, none is cut off by its parent, and all windows share
// one font family. With KURVALO_SCREENSHOT_DIR set, each view is also saved there as a PNG.
#include "WindowTest.h"
#include "About.h"
#include "DataDimDialog.h"
#include "FitterControls.h"
#include "FileDialogs.h"
#include "Helper.h"
#include "Messages.h"
#include "SaveDialog.h"
#include "StringGrid.h"
#include "WindowPlacement.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <utility>

namespace {

// A control's text as drawn: a single "&" marks the mnemonic and takes no room.
QString Shown(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString NameOf(const QWidget *widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return "label '" + label->text() + "'";
    return QString::fromLatin1(widget->metaObject()->className());
}

int Advance(const QWidget *widget, const QString &text)
{
    return widget->fontMetrics().horizontalAdvance(Shown(text));
}

// Where the text of a one-line label is drawn, given its alignment.
QRect LabelTextRect(const QLabel *label)
{
    const QRect area = label->contentsRect();
    const int width = std::min(area.width(), Advance(label, label->text()));
    int left = area.left();
    if (label->alignment() & Qt::AlignRight)
        left = area.right() + 1 - width;
    else if (label->alignment() & Qt::AlignHCenter)
        left = area.left() + (area.width() - width) / 2;
    return QRect(left, area.top(), width, area.height()).translated(label->pos());
}

// The compound widgets of Qt and of the chart lay out their own parts.
bool IsContainer(const QWidget *widget)
{
    return !qobject_cast<const QAbstractScrollArea *>(widget)
        && !qobject_cast<const QComboBox *>(widget)
        && !qobject_cast<const QAbstractSpinBox *>(widget)
        && !qobject_cast<const QTabWidget *>(widget) && !qobject_cast<const QTabBar *>(widget)
        && !qobject_cast<const QStatusBar *>(widget)
        && !qobject_cast<const QAbstractButton *>(widget) && !widget->inherits("QCustomPlot");
}

class TLayoutChecker
{
public:
    explicit TLayoutChecker(QWidget *window)
        : FWindow(window)
    { }

    QStringList Problems()
    {
        Walk(FWindow);
        return FProblems;
    }

private:
    void Walk(QWidget *widget)
    {
        CheckTexts(widget);
        const bool container = IsContainer(widget);
        QList<QWidget *> children;
        for (QObject *object : widget->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (!child || child->isWindow() || !child->isVisibleTo(FWindow))
                continue;
            children << child;
            Walk(child);
        }
        if (container)
            CheckSiblings(widget, children);
    }

    void Need(const QWidget *widget, const QString &text, int needed, int available)
    {
        if (needed > available)
            FProblems << QStringLiteral("%1: '%2' needs %3 px, has %4")
                             .arg(NameOf(widget), text)
                             .arg(needed)
                             .arg(available);
    }

    void CheckTexts(QWidget *widget)
    {
        QStyle *style = widget->style();
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->text().isEmpty())
                return;
            if (label->wordWrap())
                Need(label, label->text(), label->heightForWidth(label->contentsRect().width()),
                    label->contentsRect().height());
            else
                Need(label, label->text(), Advance(label, label->text()),
                    label->contentsRect().width());
        } else if (auto *check = qobject_cast<QCheckBox *>(widget)) {
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = check->text();
            const QRect contents
                = style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
            Need(check, check->text(), Advance(check, check->text()) + 2, contents.width());
        } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.features = button->isDefault() ? QStyleOptionButton::DefaultButton
                                                  : QStyleOptionButton::None;
            const QRect contents
                = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            Need(button, button->text(), Advance(button, button->text()) + icon + 4,
                contents.width());
        } else if (auto *tool = qobject_cast<QToolButton *>(widget)) {
            const int icon = tool->icon().isNull() ? 0 : tool->iconSize().width() + 4;
            Need(tool, tool->text(), Advance(tool, tool->text()) + icon + 8, tool->width());
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            // Two pixels of margin each side of the text, inside the frame.
            const int frame = edit->hasFrame()
                ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit)
                : 0;
            const int available = edit->width() - 2 * frame - 4;
            QStringList texts { edit->text() };
            // An editable box offers its items in the same space.
            if (auto *combo = qobject_cast<QComboBox *>(edit->parentWidget()))
                for (int i = 0; i < combo->count(); ++i)
                    texts << combo->itemText(i);
            for (const QString &text : texts)
                Need(edit, text, Advance(edit, text), available);
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            if (combo->isEditable())
                return;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const QRect field = style->subControlRect(
                QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            for (int i = 0; i < combo->count(); ++i)
                Need(combo, combo->itemText(i), Advance(combo, combo->itemText(i)) + 4,
                    field.width());
        } else if (auto *bar = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < bar->count(); ++i)
                Need(bar, bar->tabText(i), Advance(bar, bar->tabText(i)) + 8,
                    bar->tabRect(i).width());
        } else if (auto *grid = qobject_cast<TStringGrid *>(widget)) {
            CheckGrid(grid);
        }
    }

    // Headers and cells, each within its column less the item margins on both sides; a hidden
    // column (the view's column col - 1) shows none.
    void CheckGrid(TStringGrid *grid)
    {
        const int margin
            = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        for (int col = 0; col < grid->ColCount(); ++col)
            for (int row = 0; row < grid->RowCount(); ++row) {
                if (col > 0 && grid->isColumnHidden(col - 1))
                    continue;
                // A check column's cells show a box, not their text.
                const QString text
                    = col == grid->CheckColumn() && row > 0 ? QString() : grid->Cell(col, row);
                if (!text.isEmpty())
                    Need(grid, text, Advance(grid, text) + margin, grid->ColWidth(col));
            }
    }

    void CheckSiblings(QWidget *parent, const QList<QWidget *> &children)
    {
        // A label's text must keep 2 pixels from the next control; a bare rectangle may touch.
        const auto extent = [](const QWidget *w) {
            if (const auto *label = qobject_cast<const QLabel *>(w);
                label && !label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull())
                return LabelTextRect(label).adjusted(-2, 0, 2, 0);
            return w->geometry();
        };
        // What a scroll area holds is seen by scrolling, not cut off.
        const bool scrolled = qobject_cast<const QScrollArea *>(parent->parentWidget())
            && static_cast<const QScrollArea *>(parent->parentWidget())->viewport() == parent;
        for (int i = 0; i < children.size(); ++i) {
            const QWidget *a = children[i];
            if (!scrolled && !parent->rect().contains(a->geometry()))
                FProblems << QStringLiteral("%1 (%2, %3, %4 x %5) is cut off by %6 (%7 x %8)")
                                 .arg(NameOf(a))
                                 .arg(a->x())
                                 .arg(a->y())
                                 .arg(a->width())
                                 .arg(a->height())
                                 .arg(NameOf(parent))
                                 .arg(parent->width())
                                 .arg(parent->height());
            for (int j = i + 1; j < children.size(); ++j) {
                const QWidget *b = children[j];
                if (extent(a).intersects(b->geometry()) || a->geometry().intersects(extent(b)))
                    FProblems << QStringLiteral("%1 and %2 overlap in %3")
                                     .arg(NameOf(a), NameOf(b), NameOf(parent));
            }
        }
    }

    QWidget *FWindow;
    QStringList FProblems;
};

} // namespace

class LayoutTest : public TWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textsFitAndNothingOverlaps_data();
    void textsFitAndNothingOverlaps();
    void oneFontFamily();
    void fittedWindowFitsToo();
    void leastSizeFitsASmallScreen();
    void windowIsPlacedOnTheScreen();
    void parameterGridsShowEveryNumber();

private:
    QWidget *Window(const QString &name) const;
};

void LayoutTest::initTestCase()
{
    SetMessageSink([](TMessageKind, const QString &text) { qWarning("%s", qPrintable(text)); });
    CreateWindows();
    // A formula shows the short parameter grid; the grids hold the widest numbers they show.
    auto *formula = FWindow->findChild<QComboBox *>(QStringLiteral("cbFormula"));
    formula->setCurrentIndex(1);
    emit formula->activated(1);
    for (const char *name : { "sgParameters", "sgParametersShort", "sgResults" }) {
        auto *grid = FWindow->findChild<TStringGrid *>(QString::fromLatin1(name));
        for (int col = 1; col < grid->ColCount(); ++col)
            if (col != grid->CheckColumn())
                grid->SetCell(col, 1, QStringLiteral("-9.99999E-100"));
    }
    FSaveDialog->SetDefaultNames(QStringLiteral("/home/user/measurements/data1.txt"));
}

void LayoutTest::cleanupTestCase()
{
    CloseWindows();
}

QWidget *LayoutTest::Window(const QString &name) const
{
    if (name == u"main")
        return FWindow.get();
    if (name == u"save")
        return FSaveDialog.get();
    if (name == u"dimensions")
        return FDataDimDialog.get();
    if (name == u"documentation")
        return FHelperForm.get();
    return FAboutForm.get();
}

void LayoutTest::textsFitAndNothingOverlaps_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("page"); // page of the main window, -1 for the other windows
    QTest::newRow("main-data") << "main" << 0;
    QTest::newRow("main-parameters") << "main" << 1;
    QTest::newRow("main-report") << "main" << 2;
    QTest::newRow("main-graph") << "main" << 3;
    QTest::newRow("main-results") << "main" << 4;
    QTest::newRow("main-datasets") << "main" << 6;
    QTest::newRow("save-results") << "save" << -1;
    QTest::newRow("data-dimensions") << "dimensions" << -1;
    QTest::newRow("documentation") << "documentation" << -1;
    QTest::newRow("about") << "about" << -1;
}

void LayoutTest::textsFitAndNothingOverlaps()
{
    QFETCH(QString, window);
    QFETCH(int, page);
    QWidget *shown = Window(window);
    if (page >= 0)
        shown->findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(page);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const QStringList problems = TLayoutChecker(shown).Problems();
    const QString shots = qEnvironmentVariable("KURVALO_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        shown->grab().save(
            QDir(shots).filePath(QString::fromLatin1(QTest::currentDataTag()) + ".png"));
    if (page < 0)
        shown->hide();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void LayoutTest::oneFontFamily()
{
    const QString family = QFontInfo(FWindow->font()).family();
    for (const char *name : { "save", "dimensions", "documentation", "about" })
        QCOMPARE(QFontInfo(Window(QString::fromLatin1(name))->font()).family(), family);
}

// The main window after four steps of an exponential decay: the grids, the report and the
// charts hold numbers, and still every text fits. With KURVALO_SCREENSHOT_DIR set, its pages
// are saved as the README's pictures (fitted-<page>.png).
void LayoutTest::fittedWindowFitsToo()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data1.txt"));
    QFile file(data);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0 12.1\n1 8.6\n2 6.6\n3 4.9\n4 4.1\n5 3.3\n6 2.95\n7 2.55\n");
    file.close();
    SetFileDialogAnswer([data](const TFileRequest &) { return data; });
    FWindow->findChild<QToolButton *>(QStringLiteral("SpdLoadData"))->click();
    SetFileDialogAnswer({});
    auto *formula = FWindow->findChild<QComboBox *>(QStringLiteral("cbFormula"));
    formula->setCurrentIndex(0);
    emit formula->activated(0);
    auto *guesses = FWindow->findChild<TStringGrid *>(QStringLiteral("sgParametersShort"));
    const QStringList values { QStringLiteral("12"), QStringLiteral("0.5"), QStringLiteral("2") };
    for (int r = 0; r < values.size(); ++r)
        guesses->SetCell(1, r + 1, values[r]);
    FWindow->sgParametersShortExit();
    for (int step = 0; step < 4; ++step)
        FWindow->findChild<QToolButton *>(QStringLiteral("SpdIterate"))->click();
    QCOMPARE(
        FWindow->findChild<QLabel *>(QStringLiteral("lbIterates"))->text(), QStringLiteral("4"));

    const QString shots = qEnvironmentVariable("KURVALO_SCREENSHOT_DIR");
    auto *pages = FWindow->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    // At the size it opens at, then grown large: the same checks on every page.
    for (const auto &[size, prefix] :
        { std::pair { QSize(), "fitted" }, std::pair { QSize(1600, 1000), "large" } }) {
        if (size.isValid())
            FWindow->resize(size);
        for (const auto &[page, name] : { std::pair { 0, "data" }, std::pair { 1, "parameters" },
                 std::pair { 2, "report" }, std::pair { 3, "graph" } }) {
            pages->setCurrentIndex(page);
            QApplication::processEvents();
            const QStringList problems = TLayoutChecker(FWindow.get()).Problems();
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
            if (!shots.isEmpty())
                FWindow->grab().save(QDir(shots).filePath(
                    QStringLiteral("%1-%2.png").arg(QLatin1String(prefix), QLatin1String(name))));
        }
    }
}

// A screen of 1280 x 720 pixels at a scale of 2 has 640 x 360 for the window and its frame: the
// least size leaves 40 of each for the frame, and at that size every control is still there,
// whole, within the scroll area's reach.
void LayoutTest::leastSizeFitsASmallScreen()
{
    const QSize least = FWindow->minimumSize();
    QVERIFY(least.width() <= 600 && least.height() <= 320);
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    FWindow->resize(least);
    auto *client = FWindow->findChild<QScrollArea *>(QStringLiteral("sbClient"));
    auto *pages = FWindow->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        QCOMPARE(FWindow->size(), least);
        const QStringList problems = TLayoutChecker(FWindow.get()).Problems();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // Scrolled to either end, the window shows the controls' first place at its size.
        const QWidget *inside = client->widget();
        QCOMPARE(client->horizontalScrollBar()->maximum(),
            inside->width() - client->viewport()->width());
        QCOMPARE(client->verticalScrollBar()->maximum(),
            inside->height() - client->viewport()->height());
        QVERIFY(inside->width() >= inside->minimumWidth());
    }
    FWindow->resize(845, 493);
    QApplication::processEvents();
    QCOMPARE(client->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(client->verticalScrollBar()->maximum(), 0);
    FWindow->hide();
}

// A window larger than the screen's free area is made to fit it, down to its least size, and
// placed with its top-left corner on the screen.
void LayoutTest::windowIsPlacedOnTheScreen()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QSize size : { QSize(300, 200), area.size() + QSize(900, 700) }) {
        QWidget window;
        window.setMinimumSize(200, 100);
        window.resize(size);
        CentreOnScreen(window);
        QVERIFY(area.contains(window.geometry()));
        QVERIFY(window.width() < area.width() && window.height() < area.height());
        if (size.width() < area.width())
            QCOMPARE(window.size(), size);
    }
}

// Five parameters, one with a long name, a tiny p-value and the held column: the grids show every
// column whole, scrolling where their room is short, and the right-hand grid shows them all
// at once when the window grows; more rows than the grid has room for scroll too.
void LayoutTest::parameterGridsShowEveryNumber()
{
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    FWindow->resize(845, 493);
    auto *formula = FWindow->findChild<QComboBox *>(QStringLiteral("cbFormula"));
    auto *pages = FWindow->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    pages->setCurrentIndex(1);
    // A catalogue formula of three parameters: both grids show every column at the first size,
    // without scrolling.
    formula->setCurrentIndex(0);
    emit formula->activated(0);
    for (const char *name : { "sgParametersShort", "sgParameters" }) {
        auto *grid = FWindow->findChild<TStringGrid *>(QString::fromLatin1(name));
        grid->SetCellValue(3, 1, -9.99999e-100);
        QApplication::processEvents();
        QVERIFY2(grid->TotalColumnsWidth()
                <= grid->viewport()->width() + grid->verticalHeader()->width(),
            qPrintable(QStringLiteral("%1: %2 > %3")
                           .arg(QLatin1String(name))
                           .arg(grid->TotalColumnsWidth())
                           .arg(grid->viewport()->width() + grid->verticalHeader()->width())));
    }
    formula->setFocus();
    formula->lineEdit()->selectAll();
    QTest::keyClicks(formula, QStringLiteral("amplitude_of_signal*x+b+c*x^2+d*x^3+e"));
    QTest::keyClick(formula, Qt::Key_Return);
    const QList<TStringGrid *> grids { FWindow->findChild<TStringGrid *>(
                                           QStringLiteral("sgParametersShort")),
        FWindow->findChild<TStringGrid *>(QStringLiteral("sgParameters")) };
    for (TStringGrid *grid : grids) {
        QCOMPARE(grid->RowCount(), 6);
        grid->SetCellValue(3, 1, 2.145e-13);
    }
    QCOMPARE(FWindow->findChild<TStringGrid *>(QStringLiteral("sgParametersShort"))->ColCount(), 5);

    // Every column within the grid's view or its scroll bar's reach, and every row.
    const auto reachable = [](TStringGrid *grid) {
        QApplication::processEvents();
        const int width = grid->TotalColumnsWidth();
        const int height = grid->RowCount() * grid->rowHeight(0);
        const int viewWidth = grid->viewport()->width() + grid->verticalHeader()->width();
        const int viewHeight = grid->viewport()->height() + grid->horizontalHeader()->height();
        const QScrollBar *across = grid->horizontalScrollBar();
        const QScrollBar *down = grid->verticalScrollBar();
        return (width <= viewWidth || (across->isVisible() && across->maximum() > 0))
            && (height <= viewHeight || (down->isVisible() && down->maximum() > 0))
            && grid->geometry().right() < grid->parentWidget()->width();
    };
    for (const QSize size : { QSize(845, 493), QSize(1600, 1000) }) {
        FWindow->resize(size);
        pages->setCurrentIndex(1);
        for (TStringGrid *grid : grids)
            QVERIFY2(reachable(grid), qPrintable(grid->objectName()));
        const QStringList problems = TLayoutChecker(FWindow.get()).Problems();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
    // Grown, the right-hand column's grid has room for every column.
    auto *right = FWindow->findChild<TStringGrid *>(QStringLiteral("sgParametersShort"));
    QVERIFY(right->TotalColumnsWidth()
        <= right->viewport()->width() + right->verticalHeader()->width());
    QCOMPARE(right->horizontalScrollBar()->maximum(), 0);

    // Many parameters: the rows scroll.
    for (TStringGrid *grid : grids) {
        grid->SetRowCount(33);
        QTRY_VERIFY2(reachable(grid), qPrintable(grid->objectName()));
        QVERIFY(grid->verticalScrollBar()->isVisible());
        grid->SetRowCount(6);
    }
    FWindow->resize(845, 493);
    FWindow->hide();
}

QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
