// SPDX-License-Identifier: GPL-3.0-or-later
// The Results page of the main window: the parameter table with its intervals at the chosen
// confidence level, the profile intervals computed on the worker, the limits typed there, the
// marks of parameters at a limit, the copy of the table for a spreadsheet, and the results file
// the window writes.
#include "WindowTest.h"
#include "ConfidenceLevelBox.h"
#include "Distributions.h"
#include "FitResults.h"
#include "NumberText.h"
#include "ProfileIntervals.h"
#include "ResultsPage.h"
#include "ResultsTable.h"
#include "StringGrid.h"
#include "nlscf.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

QString Shortest(double value)
{
    return QString::fromStdString(FormatShortest(value));
}

// A decay with a plateau, 4 exp(-0.4 x) + 1.25, on 400 points with a scatter of its own: a fit
// whose profiles take enough refits for a stop to come before their end.
QByteArray DecayData()
{
    QByteArray data;
    for (int i = 0; i < 400; ++i) {
        const double x = i / 40.0;
        const double y = 4 * std::exp(-0.4 * x) + 1.25 + 0.02 * std::sin(7.3 * i);
        data += QByteArray::fromStdString(FormatShortest(x) + ' ' + FormatShortest(y) + '\n');
    }
    return data;
}

} // namespace

class ResultsPageTest : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void limitsAreTypedAndTabReachesThem();
    void limitThatDoesNotReadIsRefused_data();
    void limitThatDoesNotReadIsRefused();
    void limitsSurviveAStepAndComeBackWithTheHistory();
    void stepStoppedAtALimitSaysSo();
    void parameterAtALimitIsMarked();
    void intervalsFollowTheLevel();
    void withoutDegreesOfFreedomIntervalsAreUndefined();
    void copyGivesTheTable();
    void profileIntervalsShowBesideTheSymmetricOnes();
    void stoppedProfileLeavesThePageAsItWas();
    void resultsFileNamesTheRunAndHoldsTheProfile();

private:
    void LoadData(const char *content);
    void ChooseFormula(int index);
    void SetGuesses(const QStringList &values);
    void Iterate();
    // "Converge", or the profile intervals, and the wait for their end on the worker.
    void Converge();
    void Profile();
    bool WorkerDone();
    // The decay fitted by the first catalogue formula, converged.
    void ConvergedDecay();
    // The texts of the profile columns, row by row.
    QStringList ProfileCells();
    // The Results page on show and its grid.
    TStringGrid *ResultsGrid();
    // Commits `text` into cell (col, row) of the Results grid as the user's editor does.
    void Commit(int col, int row, const QString &text);
    QString LastMessage() const { return FMessages.isEmpty() ? QString() : FMessages.last(); }
};

void ResultsPageTest::init()
{
    OpenWindows();
}

void ResultsPageTest::cleanup()
{
    CloseWindows();
}

void ResultsPageTest::LoadData(const char *content)
{
    const QString path = FDir->filePath(QStringLiteral("data1.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    FNextFile = path;
    Child<QToolButton>("SpdLoadData")->click();
}

void ResultsPageTest::ChooseFormula(int index)
{
    auto *formula = Child<QComboBox>("cbFormula");
    formula->setCurrentIndex(index);
    emit formula->activated(index);
}

void ResultsPageTest::SetGuesses(const QStringList &values)
{
    auto *grid = Child<TStringGrid>("sgParametersShort");
    for (int r = 0; r < values.size(); ++r)
        grid->SetCell(1, r + 1, values[r]);
    FWindow->sgParametersShortExit();
}

void ResultsPageTest::Iterate()
{
    const QString before = Child<QLabel>("lbIterates")->text();
    Child<QToolButton>("SpdIterate")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QVERIFY(Child<QLabel>("lbIterates")->text() != before);
}

bool ResultsPageTest::WorkerDone()
{
    auto *converge = Child<QToolButton>("SpdConverge");
    return QTest::qWaitFor([&] { return converge->text() == u"Converge"; }, 60000);
}

void ResultsPageTest::Converge()
{
    Child<QToolButton>("SpdConverge")->click();
    QVERIFY(WorkerDone());
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
}

void ResultsPageTest::Profile()
{
    Child<QPushButton>("btProfileIntervals")->click();
    QVERIFY(WorkerDone());
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
}

void ResultsPageTest::ConvergedDecay()
{
    LoadData(DecayData().constData());
    ChooseFormula(0);
    SetGuesses({ QStringLiteral("4"), QStringLiteral("0.4"), QStringLiteral("1.25") });
    Converge();
}

QStringList ResultsPageTest::ProfileCells()
{
    TStringGrid *grid = ResultsGrid();
    QStringList cells;
    for (int row = 0; row < grid->RowCount(); ++row)
        for (int col = TResultsPage::kProfileLowerColumn; col <= TResultsPage::kProfileShiftColumn;
             ++col)
            cells << grid->FullCell(col, row);
    return cells;
}

TStringGrid *ResultsPageTest::ResultsGrid()
{
    Child<QTabWidget>("PageControl1")->setCurrentWidget(Child<QWidget>("tsResults"));
    return Child<TStringGrid>("sgResults");
}

void ResultsPageTest::Commit(int col, int row, const QString &text)
{
    TStringGrid *grid = ResultsGrid();
    QVERIFY(grid->model()->setData(grid->model()->index(row - 1, col - 1), text, Qt::EditRole));
}

// Typed with the keyboard: Tab goes from a min cell to its max and on to the next row's min,
// passing the cells that only show; "inf" and "-inf" read, an empty cell is no limit.
void ResultsPageTest::limitsAreTypedAndTabReachesThem()
{
    LoadData("0 4.02\n1 2.79\n2 2.09\n3 1.67\n4 1.40\n5 1.25\n6 1.15\n7 1.09\n");
    ChooseFormula(0);
    TStringGrid *grid = ResultsGrid();
    QCOMPARE(grid->Cell(TResultsPage::kLowerLimitColumn, 0), QStringLiteral("min"));
    QCOMPARE(grid->Cell(TResultsPage::kUpperLimitColumn, 0), QStringLiteral("max"));
    QCOMPARE(grid->Cell(TResultsPage::kLowerLimitColumn, 1), QString());
    QApplication::setActiveWindow(FWindow.get());
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    grid->setFocus();
    grid->SetCurrentCell(TResultsPage::kValueColumn, 1);
    QTest::keyClick(grid, Qt::Key_Tab);
    QCOMPARE(grid->CurrentCol(), TResultsPage::kLowerLimitColumn);
    for (const char c : { '-', '2', '.', '5' })
        QTest::keyClick(QApplication::focusWidget(), c);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(grid->CurrentCol(), TResultsPage::kUpperLimitColumn);
    QCOMPARE(grid->CurrentRow(), 1);
    for (const char c : { '1', 'e', '3' })
        QTest::keyClick(QApplication::focusWidget(), c);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(grid->CurrentCol(), TResultsPage::kLowerLimitColumn);
    QCOMPARE(grid->CurrentRow(), 2);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(FWindow->Fitter().Parameters()[0].lower, -2.5);
    QCOMPARE(FWindow->Fitter().Parameters()[0].upper, 1000.0);
    QCOMPARE(grid->Cell(TResultsPage::kUpperLimitColumn, 1), QStringLiteral("1000"));
    // The value's cell only shows: the grid's editor opens on the limits alone.
    QVERIFY(!(grid->model()->flags(grid->model()->index(0, TResultsPage::kValueColumn - 1))
        & Qt::ItemIsEditable));

    Commit(TResultsPage::kUpperLimitColumn, 2, QStringLiteral("INF"));
    Commit(TResultsPage::kLowerLimitColumn, 2, QStringLiteral("-inf"));
    Commit(TResultsPage::kLowerLimitColumn, 3, QStringLiteral("inf"));
    Commit(TResultsPage::kUpperLimitColumn, 1, QString());
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    const TParameterTable &table = FWindow->Fitter().Parameters();
    QCOMPARE(table[0].upper, kInfinity);
    QCOMPARE(table[1].lower, -kInfinity);
    QCOMPARE(table[1].upper, kInfinity);
    QCOMPARE(table[2].lower, kInfinity);
    // No limit shows as nothing; the other side's infinity as such.
    QCOMPARE(grid->Cell(TResultsPage::kUpperLimitColumn, 1), QString());
    QCOMPARE(grid->Cell(TResultsPage::kUpperLimitColumn, 2), QString());
    QCOMPARE(grid->Cell(TResultsPage::kLowerLimitColumn, 2), QString());
    QCOMPARE(grid->Cell(TResultsPage::kLowerLimitColumn, 3), QStringLiteral("inf"));
    // A guess typed into the short grid leaves the limits as they are.
    SetGuesses({ QStringLiteral("4"), QStringLiteral("0.4"), QStringLiteral("1.25") });
    QCOMPARE(FWindow->Fitter().Parameters()[0].lower, -2.5);
    QCOMPARE(FWindow->Fitter().Parameters()[2].lower, kInfinity);
}

void ResultsPageTest::limitThatDoesNotReadIsRefused_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("lower not a number") << int(TResultsPage::kLowerLimitColumn) << "abc"
                                        << "Parameter b: the lower limit is not a number.";
    QTest::newRow("upper not a number") << int(TResultsPage::kUpperLimitColumn) << "nan"
                                        << "Parameter b: the upper limit is not a number.";
    QTest::newRow("lower above upper") << int(TResultsPage::kLowerLimitColumn) << "5"
                                       << "Parameter b: the lower limit 5 is above the upper "
                                          "limit 1.";
    QTest::newRow("upper below lower") << int(TResultsPage::kUpperLimitColumn) << "-1"
                                       << "Parameter b: the lower limit 0 is above the upper "
                                          "limit -1.";
}

// A limit that is no number, or a pair with min above max, is refused naming the parameter;
// the cell shows what it showed before and the table keeps its limits.
void ResultsPageTest::limitThatDoesNotReadIsRefused()
{
    QFETCH(int, col);
    QFETCH(QString, text);
    QFETCH(QString, message);
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    Commit(TResultsPage::kLowerLimitColumn, 2, QStringLiteral("0"));
    Commit(TResultsPage::kUpperLimitColumn, 2, QStringLiteral("1"));
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    Commit(col, 2, text);
    QCOMPARE(FMessages, QStringList { message });
    TStringGrid *grid = ResultsGrid();
    QCOMPARE(grid->Cell(TResultsPage::kLowerLimitColumn, 2), QStringLiteral("0"));
    QCOMPARE(grid->Cell(TResultsPage::kUpperLimitColumn, 2), QStringLiteral("1"));
    QCOMPARE(FWindow->Fitter().Parameters()[1].lower, 0.0);
    QCOMPARE(FWindow->Fitter().Parameters()[1].upper, 1.0);
}

// The limits are part of the parameter table: a step keeps them, and a step back and forth
// brings back those the step started from and ended with.
void ResultsPageTest::limitsSurviveAStepAndComeBackWithTheHistory()
{
    LoadData("1 1\n2 3\n3 5\n4 7.1\n");
    ChooseFormula(1);
    Commit(TResultsPage::kLowerLimitColumn, 1, QStringLiteral("-100"));
    Commit(TResultsPage::kUpperLimitColumn, 2, QStringLiteral("50"));
    Iterate();
    const auto limitsAre = [this](double a, double b) {
        const TParameterTable &table = FWindow->Fitter().Parameters();
        TStringGrid *grid = ResultsGrid();
        return table[0].lower == a && table[1].upper == b
            && grid->FullCell(TResultsPage::kLowerLimitColumn, 1) == Shortest(a)
            && grid->FullCell(TResultsPage::kUpperLimitColumn, 2) == Shortest(b);
    };
    QVERIFY(limitsAre(-100, 50));
    Commit(TResultsPage::kLowerLimitColumn, 1, QStringLiteral("-200"));
    Commit(TResultsPage::kUpperLimitColumn, 2, QStringLiteral("60"));
    Iterate();
    QVERIFY(limitsAre(-200, 60));
    const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(FWindow.get(), key, modifiers);
    };
    press(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(limitsAre(-200, 60)); // the second step started from them
    press(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(limitsAre(-100, 50));
    press(Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(limitsAre(-100, 50));
    press(Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(limitsAre(-200, 60));
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
}

// A step that would carry a parameter past its limit stops it there, and the status bar says so.
void ResultsPageTest::stepStoppedAtALimitSaysSo()
{
    LoadData("1 1\n2 3\n3 5\n4 7.1\n");
    ChooseFormula(1); // a*x + b, from 0 0: the step would take a to about 2
    Commit(TResultsPage::kUpperLimitColumn, 1, QStringLiteral("1.5"));
    Iterate();
    QCOMPARE(FWindow->Fitter().Parameters()[0].value, 1.5);
    QCOMPARE(Child<QLabel>("lbRunStatus")->text(),
        QString::fromStdString(FWindow->Fitter().LimitNotice()));
    QVERIFY(Child<QLabel>("lbRunStatus")->text().contains(QStringLiteral("upper limit 1.5")));
}

// A parameter whose value sits on its limit is marked; a held one is not, its "held" shows.
void ResultsPageTest::parameterAtALimitIsMarked()
{
    LoadData("0 4.02\n1 2.79\n2 2.09\n3 1.67\n4 1.40\n5 1.25\n6 1.15\n7 1.09\n");
    ChooseFormula(0);
    SetGuesses({ QStringLiteral("4"), QStringLiteral("0.4"), QStringLiteral("1.25") });
    Commit(TResultsPage::kLowerLimitColumn, 1, QStringLiteral("4"));
    Commit(TResultsPage::kUpperLimitColumn, 2, QStringLiteral("0.4"));
    Commit(TResultsPage::kLowerLimitColumn, 3, QStringLiteral("1.25"));
    auto *shortGrid = Child<TStringGrid>("sgParametersShort");
    shortGrid->ToggleCheck(3);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    TStringGrid *grid = ResultsGrid();
    QCOMPARE(grid->Cell(TResultsPage::kMarkColumn, 0), QStringLiteral("limit"));
    QCOMPARE(grid->Cell(TResultsPage::kMarkColumn, 1), QStringLiteral("at lower limit"));
    QCOMPARE(grid->Cell(TResultsPage::kMarkColumn, 2), QStringLiteral("at upper limit"));
    QCOMPARE(grid->Cell(TResultsPage::kMarkColumn, 3), QString());
    QCOMPARE(grid->Cell(TResultsPage::kErrorColumn, 3), QStringLiteral("held"));
    // The mark shows whole.
    QVERIFY(grid->ColWidth(TResultsPage::kMarkColumn)
        >= grid->TextColumnWidth(QStringLiteral("at lower limit")));
    // Off the limit, no mark.
    Commit(TResultsPage::kLowerLimitColumn, 1, QStringLiteral("3.5"));
    QCOMPARE(grid->Cell(TResultsPage::kMarkColumn, 1), QString());
}

// The intervals are value -/+ t SE of the last step: at 95 % those of the results file, bit for
// bit; at another level with that level's t, the titles following it and the level kept for
// the next session. None before a step, none for a held parameter.
void ResultsPageTest::intervalsFollowTheLevel()
{
    LoadData("0 4.02\n1 2.79\n2 2.09\n3 1.67\n4 1.40\n5 1.25\n6 1.15\n7 1.09\n");
    ChooseFormula(0);
    SetGuesses({ QStringLiteral("4"), QStringLiteral("0.4"), QStringLiteral("1.25") });
    TStringGrid *grid = ResultsGrid();
    auto *level = Child<TConfidenceLevelBox>("seConfidence");
    QCOMPARE(level->value(), 95.0);
    QCOMPARE(grid->Cell(TResultsPage::kIntervalLowerColumn, 0), QStringLiteral("lower 95 %"));
    QCOMPARE(grid->Cell(TResultsPage::kIntervalUpperColumn, 0), QStringLiteral("upper 95 %"));
    QCOMPARE(grid->Cell(TResultsPage::kIntervalLowerColumn, 1), QString());
    Child<TStringGrid>("sgParametersShort")->ToggleCheck(3);
    Iterate();
    const TFitResults results = FitResults(FWindow->Fitter());
    for (int i = 0; i < 2; ++i) {
        const TParameterResult &parameter = results.parameters[static_cast<std::size_t>(i)];
        QCOMPARE(
            grid->FullCell(TResultsPage::kIntervalLowerColumn, i + 1), Shortest(parameter.lower));
        QCOMPARE(
            grid->FullCell(TResultsPage::kIntervalUpperColumn, i + 1), Shortest(parameter.upper));
    }
    QCOMPARE(grid->Cell(TResultsPage::kIntervalLowerColumn, 3), QString());
    QCOMPARE(grid->Cell(TResultsPage::kIntervalUpperColumn, 3), QString());

    level->setValue(99.5);
    QCOMPARE(grid->Cell(TResultsPage::kIntervalLowerColumn, 0), QStringLiteral("lower 99.5 %"));
    const double t = StudentTCriticalValue(results.statistics.degreesOfFreedom, 0.005);
    QVERIFY(t > results.statistics.criticalT);
    for (int i = 0; i < 2; ++i) {
        const TParameterResult &parameter = results.parameters[static_cast<std::size_t>(i)];
        QCOMPARE(grid->FullCell(TResultsPage::kIntervalLowerColumn, i + 1),
            Shortest(parameter.value - t * parameter.error));
        QCOMPARE(grid->FullCell(TResultsPage::kIntervalUpperColumn, i + 1),
            Shortest(parameter.value + t * parameter.error));
    }
    // A level typed reads with "." whatever the user's regional settings.
    level->setLocale(QLocale(QLocale::German));
    level->setFocus();
    level->selectAll();
    QTest::keyClicks(level, QStringLiteral("97.5"));
    QTest::keyClick(level, Qt::Key_Return);
    QCOMPARE(level->value(), 97.5);
    QCOMPARE(level->text(), QStringLiteral("97.5 %"));
    QCOMPARE(grid->Cell(TResultsPage::kIntervalUpperColumn, 0), QStringLiteral("upper 97.5 %"));
    level->setValue(99.5);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    // The level is the user's for the next session too.
    CloseWindows();
    CreateWindows();
    QCOMPARE(Child<TConfidenceLevelBox>("seConfidence")->value(), 99.5);
    QCOMPARE(Child<TStringGrid>("sgResults")->Cell(TResultsPage::kIntervalLowerColumn, 0),
        QStringLiteral("lower 99.5 %"));
    Child<TConfidenceLevelBox>("seConfidence")->setValue(95);
}

// Two points and two parameters: no degrees of freedom, so neither p nor the intervals have a
// value; the grid says so, the copy leaves the fields empty.
void ResultsPageTest::withoutDegreesOfFreedomIntervalsAreUndefined()
{
    LoadData("1 1\n2 3\n");
    ChooseFormula(1);
    Iterate();
    TStringGrid *grid = ResultsGrid();
    for (const int col : { TResultsPage::kPColumn, TResultsPage::kIntervalLowerColumn,
             TResultsPage::kIntervalUpperColumn })
        QCOMPARE(grid->Cell(col, 1), QStringLiteral("undefined"));
    Child<QPushButton>("btCopyResults")->click();
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.size(), 4);
    const QStringList fields = lines[1].split(u'\t');
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields[0], QStringLiteral("a"));
    QCOMPARE(fields[1], Shortest(FWindow->Fitter().Parameters()[0].value));
    QCOMPARE(fields.mid(3), QStringList({ QString(), QString(), QString(), QString() }));
}

// "Copy results" (its button, its keys, a copy of the whole Results grid) puts the table on the
// clipboard for a spreadsheet: titles, then per parameter its numbers' shortest exact texts and
// its mark; a held parameter has no error, interval or p.
void ResultsPageTest::copyGivesTheTable()
{
    LoadData("0 4.02\n1 2.79\n2 2.09\n3 1.67\n4 1.40\n5 1.25\n6 1.15\n7 1.09\n");
    ChooseFormula(0);
    SetGuesses({ QStringLiteral("4"), QStringLiteral("0.4"), QStringLiteral("1.25") });
    Child<TStringGrid>("sgParametersShort")->ToggleCheck(3);
    Iterate();
    const TFitResults results = FitResults(FWindow->Fitter());
    QString expected
        = QStringLiteral("parameter\tvalue\tstandard error\tlower 95 %\tupper 95 %\tp\tmark\n");
    for (const TParameterResult &parameter : results.parameters) {
        expected += QString::fromStdString(parameter.name) + '\t' + Shortest(parameter.value);
        if (parameter.held)
            expected += QStringLiteral("\t\t\t\t\theld\n");
        else
            expected += '\t' + Shortest(parameter.error) + '\t' + Shortest(parameter.lower) + '\t'
                + Shortest(parameter.upper) + '\t' + Shortest(parameter.p) + "\t\n";
    }
    QGuiApplication::clipboard()->clear();
    Child<QPushButton>("btCopyResults")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);

    QGuiApplication::clipboard()->clear();
    const QList<QAction *> &menu = ResultsGrid()->MenuActions();
    QCOMPARE(menu.size(), 2);
    QCOMPARE(menu[0]->text(), QStringLiteral("Copy &results"));
    menu[0]->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);

    QGuiApplication::clipboard()->clear();
    QApplication::setActiveWindow(FWindow.get());
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    Child<QComboBox>("cbFormula")->setFocus();
    QTest::keyClick(
        QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);

    QGuiApplication::clipboard()->clear();
    TStringGrid *grid = ResultsGrid();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    // A part of the grid copies its cells.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
        grid->visualRect(grid->model()->index(0, TResultsPage::kValueColumn - 1)).center());
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), Shortest(results.parameters[0].value) + '\n');
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
}

// "Profile intervals" finds on the worker the engine's intervals at the page's level, with the
// inputs locked meanwhile; they show beside the symmetric interval, an open end with its
// reason, and the copy holds them; a step clears them.
void ResultsPageTest::profileIntervalsShowBesideTheSymmetricOnes()
{
    ConvergedDecay();
    TStringGrid *grid = ResultsGrid();
    QVERIFY(grid->isColumnHidden(TResultsPage::kProfileLowerColumn - 1));
    Child<QPushButton>("btProfileIntervals")->click();
    QVERIFY(!Child<QPushButton>("btCopyResults")->isEnabled());
    QVERIFY(!Child<QToolButton>("SpdIterate")->isEnabled());
    QCOMPARE(Child<QToolButton>("SpdConverge")->text(), QStringLiteral("Stop"));
    QVERIFY(WorkerDone());
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QVERIFY(Child<QPushButton>("btCopyResults")->isEnabled());

    const std::atomic<bool> stop = false;
    const TProfileIntervals profile = ProfileIntervals(FWindow->Fitter(), stop);
    for (int col = TResultsPage::kProfileLowerColumn; col <= TResultsPage::kProfileShiftColumn;
         ++col)
        QVERIFY(!grid->isColumnHidden(col - 1));
    QCOMPARE(
        grid->Cell(TResultsPage::kProfileLowerColumn, 0), QStringLiteral("profile lower 95 %"));
    QCOMPARE(
        grid->Cell(TResultsPage::kProfileUpperColumn, 0), QStringLiteral("profile upper 95 %"));
    for (int i = 0; i < 3; ++i) {
        const TProfileInterval &interval = profile.parameters[static_cast<std::size_t>(i)];
        QVERIFY(interval.computed);
        for (const bool upper : { false, true }) {
            const TProfileLimit &end = upper ? interval.upper : interval.lower;
            const int col
                = upper ? TResultsPage::kProfileUpperColumn : TResultsPage::kProfileLowerColumn;
            QCOMPARE(grid->FullCell(col, i + 1),
                end.open.empty() ? Shortest(end.value)
                                 : QString::fromStdString("open, " + end.open));
        }
    }

    Child<QPushButton>("btCopyResults")->click();
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, QString::fromStdString(ResultsTableText(FWindow->Fitter(), 95, {}, &profile)));
    QVERIFY(copied.startsWith(QStringLiteral("parameter\tvalue\tstandard error\tlower 95 %\t"
                                             "upper 95 %\tprofile lower 95 %\tprofile upper 95 %\t"
                                             "profile shift\tp\tmark\n")));
    QCOMPARE(copied.split(u'\n')[1].split(u'\t')[5],
        QString::fromStdString(ProfileEndText(profile.parameters[0], false)));

    // Another step is another fit: the profile goes, and the copy is as it was without one.
    Iterate();
    QVERIFY(grid->isColumnHidden(TResultsPage::kProfileLowerColumn - 1));
    Child<QPushButton>("btCopyResults")->click();
    QVERIFY(!QGuiApplication::clipboard()->text().contains(u"profile"));
}

// Stop (the "Converge" button reading "Stop") ends the profiles and keeps the page as it was:
// without profile columns before any, with the last ones after a profile of the same fit. The
// menu of the grid starts them too.
void ResultsPageTest::stoppedProfileLeavesThePageAsItWas()
{
    ConvergedDecay();
    const QStringList none = ProfileCells();
    const auto stopped = [this] {
        QCOMPARE(Child<QToolButton>("SpdConverge")->text(), QStringLiteral("Stop"));
        Child<QToolButton>("SpdConverge")->click();
        QVERIFY(WorkerDone());
        QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
        QCOMPARE(Child<QLabel>("lbRunStatus")->text(), QStringLiteral("Profile intervals stopped"));
    };
    Child<QPushButton>("btProfileIntervals")->click();
    stopped();
    QCOMPARE(ProfileCells(), none);
    QVERIFY(ResultsGrid()->isColumnHidden(TResultsPage::kProfileLowerColumn - 1));

    ResultsGrid()->MenuActions()[1]->trigger();
    QVERIFY(WorkerDone());
    const QStringList found = ProfileCells();
    QVERIFY(found != none);
    Child<QPushButton>("btProfileIntervals")->click();
    stopped();
    QCOMPARE(ProfileCells(), found);
    QVERIFY(!ResultsGrid()->isColumnHidden(TResultsPage::kProfileLowerColumn - 1));
}

// The window's results file tells how the last run ended, as the batch tool's does, and holds
// the profile intervals at 95 % once they are found.
void ResultsPageTest::resultsFileNamesTheRunAndHoldsTheProfile()
{
    ConvergedDecay();
    FSaveDialog->findChild<QCheckBox *>(QStringLiteral("cbResults"))->setChecked(true);
    const auto saved = [this] {
        QTimer::singleShot(0, FSaveDialog.get(), &QDialog::accept);
        Child<QToolButton>("SpdSaveAs")->click();
        QFile file(FDir->filePath(QStringLiteral("data1_Results.json")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QString json = saved();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QVERIFY2(json.contains(u"\"method\": \"lm\""), qPrintable(json));
    QVERIFY2(json.contains(u"\"run\": {\"end\": \"converged\", \"steps\": "), qPrintable(json));
    QVERIFY(json.contains(u"\"profileLower\": null"));

    Profile();
    json = saved();
    const std::atomic<bool> stop = false;
    const TProfileIntervals expected = ProfileIntervals(FWindow->Fitter(), stop);
    QVERIFY2(json.contains("\"profileLower\": " + Shortest(expected.parameters[0].lower.value)
                 + ", \"profileUpper\": "),
        qPrintable(json));

    // One step: single steps, as the batch tool's --iterations names them.
    Iterate();
    json = saved();
    QVERIFY2(json.contains(u"\"run\": {\"end\": \"iterations\", \"steps\": 1}"), qPrintable(json));
    QVERIFY(json.contains(u"\"profileLower\": null"));
}

QTEST_MAIN(ResultsPageTest)
#include "ResultsPageTest.moc"
