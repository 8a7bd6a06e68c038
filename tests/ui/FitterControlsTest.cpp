// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user would: what its controls show and which messages appear.
#include "WindowTest.h"
#include "FitStatistics.h"
#include "ResultsTable.h"
#include "About.h"
#include "ChartExport.h"
#include "DataDimDialog.h"
#include "EditCombo.h"
#include "FileDialogs.h"
#include "FitChartData.h"
#include "FitCharts.h"
#include "FitterControls.h"
#include "GridCells.h"
#include "GraphPage.h"
#include "Helper.h"
#include "Messages.h"
#include "NumberText.h"
#include "ReportList.h"
#include "SaveDialog.h"
#include "StringGrid.h"
#include "UserSettings.h"
#include "nlscf.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontInfo>
#include <QSignalSpy>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Every value of a table, row by row, for comparisons bit for bit.
std::vector<double> ValuesOf(const TArray &table)
{
    std::vector<double> values;
    for (int i = 0; i < table.Count(); ++i)
        for (double value : table.GetRow(i))
            values.push_back(value);
    return values;
}

// Every value, standard error and p of the parameter table, parameter by parameter.
std::vector<double> ValuesOf(const TParameterTable &table)
{
    std::vector<double> values;
    for (const TParameter &parameter : table)
        values.insert(values.end(), { parameter.value, parameter.error, parameter.p });
    return values;
}

bool SameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

class FitterControlsTest : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsEmpty();
    void opensTheFileNamedOnTheCommandLine();
    void iterateWithoutFormulaSaysSo();
    void fitsALine();
    void typedFormulaFitsAndStays();
    void derivativeRuleIsAnOption();
    void knownErrorsAreAnOption();
    void heldBoxHoldsAParameter();
    void rowsAreLeftOutAndTakenBack();
    void chartClickLeavesAPointOut();
    void windowGrowsAndRemembersItsSize();
    void reportFitsItsPage();
    void axesHaveTitles();
    void buttonCommitsTypedGuess();
    void guessThatIsNoNumberIsRefused_data();
    void guessThatIsNoNumberIsRefused();
    void optionErrorsAreShown_data();
    void optionErrorsAreShown();
    void typedTransformationFailsTheStep();
    void factorIsCheckedWhenDone_data();
    void factorIsCheckedWhenDone();
    void cancelledOpenChangesNothing_data();
    void cancelledOpenChangesNothing();
    void passingThroughAGridKeepsTheFit_data();
    void passingThroughAGridKeepsTheFit();
    void editedGridIsReadBack_data();
    void editedGridIsReadBack();
    void contextMenuIsNoLeave();
    void wheelOverClosedBoxScrollsPast_data();
    void wheelOverClosedBoxScrollsPast();
    void badDataCellIsRestored();
    void changeDimensionsKeepsLoadedRows();
    void saveAsWritesTheCheckedFiles();
    void tabVisitsReadingOrder_data();
    void tabVisitsReadingOrder();
    void shortcutsReachTheActions_data();
    void shortcutsReachTheActions();
    void typedRowsStayInTheDataGrid();
    void pastedBlockEqualsLoadedFile_data();
    void pastedBlockEqualsLoadedFile();
    void badPasteChangesNothing_data();
    void badPasteChangesNothing();
    void pasteFillsTheGuesses();
    void copyGivesTabSeparatedLines();
    void picturesMatchTheBatchTool();
    void gridChangesKeepOtherValues_data();
    void gridChangesKeepOtherValues();
    void copiedCellsPasteBackExactly();
    void blockPastedIntoAnEditorFillsCells();
    void savedParametersLoadBackExactly();
    void typedGuessEmptiesItsOwnErrors();
    void unreadOptionIsMarkedAndRefused_data();
    void unreadOptionIsMarkedAndRefused();
    void unusedVariablesStayUntransformed();
    void newDataClearsTheFit_data();
    void newDataClearsTheFit();
    void refusedFormulaStaysToBeMended();
    void titleNamesTheFileAndAnUnsavedFit();
    void closingAsksForAnUnsavedFit_data();
    void closingAsksForAnUnsavedFit();

private:
    QString WriteFile(const char *name, const char *content);
    void LoadData(const char *content);
    void ChooseFormula(int index);
    void SetGuesses(const QStringList &values);
    // Loads data of 9 significant digits, picks a*x + b and iterates once.
    void FitOnce();
    // Types `text` over the whole text of an editable combo box.
    void Retype(QComboBox *combo, const QString &text);
    // Types `text` over the whole text of a combo box or a line edit.
    void Retype(QWidget *box, const QString &text);
    // Clicks the centre of a non-fixed cell.
    void ClickCell(TStringGrid *grid, int col, int row);
    QString LastMessage() const { return FMessages.isEmpty() ? QString() : FMessages.last(); }
};

void FitterControlsTest::init()
{
    OpenWindows();
}

void FitterControlsTest::cleanup()
{
    SetCloseAnswer({});
    CloseWindows();
}

QString FitterControlsTest::WriteFile(const char *name, const char *content)
{
    const QString path = FDir->filePath(QString::fromLatin1(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

void FitterControlsTest::LoadData(const char *content)
{
    FNextFile = WriteFile("data1.txt", content);
    Child<QToolButton>("SpdLoadData")->click();
}

void FitterControlsTest::ChooseFormula(int index)
{
    auto *formula = Child<QComboBox>("cbFormula");
    formula->setCurrentIndex(index);
    emit formula->activated(index);
}

void FitterControlsTest::SetGuesses(const QStringList &values)
{
    auto *grid = Child<TStringGrid>("sgParametersShort");
    for (int r = 0; r < values.size(); ++r)
        grid->SetCell(1, r + 1, values[r]);
    FWindow->sgParametersShortExit();
}

void FitterControlsTest::FitOnce()
{
    LoadData("1.23456789 2.98765432\n2.00000001 5.1\n3.14159265 7.33333333\n");
    ChooseFormula(1); // a*x + b
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
}

void FitterControlsTest::Retype(QComboBox *combo, const QString &text)
{
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo, Qt::Key_Delete);
    if (!text.isEmpty())
        QTest::keyClicks(combo, text);
}

void FitterControlsTest::Retype(QWidget *box, const QString &text)
{
    if (auto *combo = qobject_cast<QComboBox *>(box)) {
        Retype(combo, text);
        return;
    }
    auto *edit = static_cast<QLineEdit *>(box);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void FitterControlsTest::ClickCell(TStringGrid *grid, int col, int row)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
        grid->visualRect(grid->model()->index(row - 1, col - 1)).center());
}

// The file the desktop names on the command line loads as "Load Data" loads it; one that does
// not read says so, and the window stays as it was.
void FitterControlsTest::opensTheFileNamedOnTheCommandLine()
{
    FWindow->OpenDataFile(WriteFile("named.txt", "1 2\n2 4.5\n3 6\n"));
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(FWindow->Fitter().Data().Count(), 3);
    QVERIFY(FWindow->windowTitle().startsWith(QStringLiteral("named.txt")));

    FWindow->OpenDataFile(FDir->filePath(QStringLiteral("missing.txt")));
    QCOMPARE(FMessages.size(), 1);
    QVERIFY2(LastMessage().contains(QStringLiteral("missing.txt")), qPrintable(LastMessage()));
    QCOMPARE(FWindow->Fitter().Data().Count(), 3);
}

void FitterControlsTest::startsEmpty()
{
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("Nonlinear regression analysis - Kurvalo"));
    QCOMPARE(FWindow->size(), QSize(845, 493));
    QCOMPARE(Child<QTabWidget>("PageControl1")->currentWidget()->objectName(),
        QStringLiteral("tsGraph"));
    QVERIFY(!Child<TStringGrid>("sgParametersShort")->isVisible());
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
    QCOMPARE(Child<QComboBox>("cbFormula")->count(), 15);
    QCOMPARE(Child<QComboBox>("cbFormula")->currentIndex(), -1);
    // The drop-down shows 10 formulas and scrolls to the other five.
    auto *formula = Child<QComboBox>("cbFormula");
    formula->showPopup();
    QAbstractItemView *list = formula->view();
    QCOMPARE(list->indexAt(QPoint(2, list->viewport()->height() - 2)).row(), 9);
    formula->hidePopup();
    QCOMPARE(Child<QComboBox>("cbX1Trans")->itemText(3), QStringLiteral("1/x"));
    QCOMPARE(Child<QComboBox>("cbX8Trans")->itemText(1), QStringLiteral("Ln(x8)"));
    QCOMPARE(Child<QComboBox>("cbYTrans")->currentText(), QStringLiteral("y"));
    QCOMPARE(Child<QComboBox>("cbRelaxF")->currentText(), QStringLiteral("1.0"));
    QCOMPARE(Child<QComboBox>("cbSEy")->currentText(), QStringLiteral("Equal"));
    QCOMPARE(Child<QLineEdit>("edPctile")->text(), QStringLiteral("50"));
    QCOMPARE(Child<TStringGrid>("sgParameters")->Cell(3, 0), QStringLiteral(", p= "));
    QCOMPARE(Child<TStringGrid>("sgParametersShort")->Cell(1, 0), QStringLiteral("value"));
    // The report's form is on the Parameters page: spaced unless checked.
    auto *tabs = Child<QCheckBox>("chbTabDel");
    QVERIFY(tabs->isEnabled());
    QVERIFY(tabs->isVisibleTo(Child<QWidget>("tsParameters")));
    QVERIFY(!tabs->isChecked());
}

// A step the window cannot take says why and what to do.
void FitterControlsTest::iterateWithoutFormulaSaysSo()
{
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(FMessages,
        QStringList { QStringLiteral("No formula selected.\nChoose a formula in the box above the "
                                     "parameter grid, or type your own and press Enter.") });
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));

    FMessages.clear();
    LoadData("1 2 3\n2 4 5\n3 6 7\n");
    ChooseFormula(1); // a*x + b: x and y, where the data have three columns
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(FMessages,
        QStringList { QStringLiteral("The formula is not suitable for the data.\nThe formula needs "
                                     "2 columns: x and y; the data have 3. Load other data, or "
                                     "choose another formula or standard error of y.") });
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
}

void FitterControlsTest::fitsALine()
{
    LoadData("1 1\n2 3\n3 5\n");
    QCOMPARE(Child<QLineEdit>("edPts")->text(), QStringLiteral("3"));
    QCOMPARE(Child<QLineEdit>("edVarFromData")->text(), QStringLiteral("1"));
    auto *data = Child<TStringGrid>("sgData");
    QCOMPARE(data->Cell(1, 0), QStringLiteral("x1"));
    QCOMPARE(data->Cell(2, 0), QStringLiteral("y"));
    QCOMPARE(data->Cell(0, 3), QStringLiteral("3"));

    ChooseFormula(1); // a*x + b
    QVERIFY(Child<TStringGrid>("sgParametersShort")->isVisible());
    QCOMPARE(Child<QLineEdit>("edPar")->text(), QStringLiteral("2"));
    Child<QToolButton>("SpdIterate")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    auto *parameters = Child<TStringGrid>("sgParameters");
    QCOMPARE(parameters->Cell(0, 1), QStringLiteral("a="));
    QCOMPARE(parameters->Cell(1, 1), QStringLiteral("2"));
    QCOMPARE(parameters->Cell(1, 2), QStringLiteral("-1"));
    QCOMPARE(parameters->Cell(2, 1), QStringLiteral("4.1833"));
    QCOMPARE(Child<QLineEdit>("edRMS")->text(), QStringLiteral("5.91608"));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    QCOMPARE(FWindow->Fitter().Report().Count(), 3 + 2 + 3 + 10);
}

// A formula typed in the box and read on Enter: its parameters by their names in both grids,
// the fit of the catalogue's a*x + b; a text that does not read is refused naming where, and
// changes nothing; the typed formula is in the list after a restart, marked as the user's, and
// Delete in the list takes it off for good.
void FitterControlsTest::typedFormulaFitsAndStays()
{
    LoadData("1 1\n2 3\n3 5\n");
    auto *formula = Child<QComboBox>("cbFormula");
    Retype(formula, QStringLiteral("y = slope*x + cut"));
    QTest::keyClick(formula, Qt::Key_Return);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(formula->currentText(), QStringLiteral("y = slope*x + cut"));
    QCOMPARE(Child<QLineEdit>("edPar")->text(), QStringLiteral("2"));
    auto *guesses = Child<TStringGrid>("sgParametersShort");
    QCOMPARE(guesses->Cell(0, 1), QStringLiteral("cut="));
    QCOMPARE(guesses->Cell(0, 2), QStringLiteral("slope="));
    SetGuesses({ QStringLiteral("0"), QStringLiteral("0") });
    Child<QToolButton>("SpdIterate")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    auto *parameters = Child<TStringGrid>("sgParameters");
    QCOMPARE(parameters->Cell(0, 2), QStringLiteral("slope="));
    QCOMPARE(parameters->Cell(1, 1), QStringLiteral("-1"));
    QCOMPARE(parameters->Cell(1, 2), QStringLiteral("2"));
    QCOMPARE(FWindow->Fitter().Report()[0], std::string_view("y = slope*x + cut"));

    Retype(formula, QStringLiteral("slope*expp(x)"));
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(LastMessage(), QStringLiteral("Unknown function 'expp' at column 7."));
    QCOMPARE(formula->currentText(), QStringLiteral("slope*expp(x)"));
    QCOMPARE(FWindow->Fitter().Report()[0], std::string_view("y = slope*x + cut"));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));

    CloseWindows();
    OpenWindows();
    formula = Child<QComboBox>("cbFormula");
    const int typed = formula->findText(QStringLiteral("y = slope*x + cut"));
    QCOMPARE(typed, FWindow->Fitter().Formulas().Count() - 1);
    QVERIFY(formula->itemData(typed, Qt::FontRole).value<QFont>().italic());
    ChooseFormula(typed);
    QCOMPARE(Child<TStringGrid>("sgParametersShort")->Cell(0, 2), QStringLiteral("slope="));
    ChooseFormula(1);
    formula->showPopup();
    formula->view()->setCurrentIndex(formula->model()->index(typed, 0));
    QTest::keyClick(formula->view(), Qt::Key_Delete);
    formula->hidePopup();
    QCOMPARE(formula->findText(QStringLiteral("y = slope*x + cut")), -1);
    CloseWindows();
    OpenWindows();
    QCOMPARE(Child<QComboBox>("cbFormula")->findText(QStringLiteral("y = slope*x + cut")), -1);
}

// The derivative rule is an option of the Parameters page. "automatic", the first, gives a
// catalogue formula forward differences, the steps of before to the bit, and a typed formula
// its exact derivatives; "exact" gives the catalogue formula the formula's own derivatives,
// which move the parameters otherwise. The label beside the box names the current formula's.
void FitterControlsTest::derivativeRuleIsAnOption()
{
    LoadData("0 4.02\n1 2.79\n2 2.09\n3 1.67\n4 1.40\n5 1.25\n6 1.15\n7 1.09\n");
    ChooseFormula(0);
    auto *rule = Child<TEditComboBox>("cbDerivatives");
    auto *said = Child<QLabel>("lbDerivativeRule");
    QCOMPARE(rule->currentText(), QStringLiteral("automatic"));
    QCOMPARE(said->text(), QStringLiteral("this formula: forward differences"));
    const auto step = [this] {
        SetGuesses({ QStringLiteral("4"), QStringLiteral("0.4"), QStringLiteral("1.2") });
        Child<QToolButton>("SpdIterate")->click();
        return FWindow->Fitter().Parameters()[1].value;
    };
    const double automatic = step();
    rule->SetItemIndex(2);
    FWindow->OptionChange();
    QVERIFY(FWindow->Fitter().Options().Derivatives == TDerivativeRule::Exact);
    QCOMPARE(said->text(), QStringLiteral("this formula: exact"));
    const double exact = step();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QVERIFY(exact != automatic);
    rule->SetItemIndex(1);
    FWindow->OptionChange();
    QVERIFY(FWindow->Fitter().Options().Derivatives == TDerivativeRule::Forward);
    QCOMPARE(step(), automatic);

    // The same formula typed: exact by the automatic rule.
    rule->SetItemIndex(0);
    FWindow->OptionChange();
    auto *formula = Child<QComboBox>("cbFormula");
    Retype(formula, QStringLiteral("(a - c)*exp(-b*x) + c"));
    QTest::keyClick(formula, Qt::Key_Return);
    QCOMPARE(said->text(), QStringLiteral("this formula: exact"));
    const double typed = step();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(typed, exact);
}

// The "held" box of a parameter, reached by the keyboard and toggled by Space: the step keeps
// its value and moves the others, its "+/-" and "p=" read "held" in both grids, the report
// marks it; Space again frees it. The marks go with another formula.
// "Standard errors of y are known" waits, greyed, for a weighting of errors of its own and a
// least-squares fit; checked, the next step's parameter errors are not scaled by the RMS error.
void FitterControlsTest::knownErrorsAreAnOption()
{
    LoadData("1 10\n2 19\n3 32\n4 39\n5 52\n6 58\n");
    ChooseFormula(1); // a*x + b: its errors do not depend on where a step starts
    Child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    auto *known = Child<QCheckBox>("chbErrorsKnown");
    QVERIFY(!known->isEnabled());
    QVERIFY(known->toolTip().contains(u"Counts, Data and Replicates"));
    QVERIFY(known->whatsThis().contains(u"Relative") && known->whatsThis().contains(u"Known"));
    auto *weights = Child<QComboBox>("cbSEy");
    weights->setCurrentIndex(2); // Counts
    emit weights->activated(2);
    QVERIFY(known->isEnabled());
    QVERIFY(known->toolTip().contains(u"chi-square"));
    auto *iterate = Child<QToolButton>("SpdIterate");
    iterate->click();
    iterate->click();
    const double rms = FWindow->Fitter().RMSError();
    const TParameterTable relative = FWindow->Fitter().Parameters();
    QVERIFY(rms > 0 && std::fabs(rms - 1) > 0.1);

    known->click();
    QVERIFY(FWindow->Fitter().Options().ErrorsKnown);
    iterate->click();
    QVERIFY(FWindow->Fitter().Options().ErrorsKnown);
    const TParameterTable unscaled = FWindow->Fitter().Parameters();
    for (std::size_t i = 0; i < relative.size(); ++i) {
        QVERIFY(relative[i].error > 0);
        const double expected = relative[i].error / rms;
        QVERIFY2(std::fabs(unscaled[i].error - expected) <= 1e-9 * expected,
            qPrintable(QStringLiteral("%1 against %2").arg(unscaled[i].error).arg(expected)));
    }
    // The Results page's intervals then take the normal distribution, as the results file does.
    const auto intervals = ParameterIntervals(FWindow->Fitter(), 95, {});
    QVERIFY(intervals[0].has_value());
    QCOMPARE(intervals[0]->upper, unscaled[0].value + kNormalCriticalValue * unscaled[0].error);

    // Least-absolute fitting greys it again; its check waits and takes no part in the fit.
    Child<QCheckBox>("chbLeastAbs")->click();
    QVERIFY(!known->isEnabled() && known->isChecked());
    QVERIFY(known->toolTip().contains(u"least-absolute"));
    QVERIFY(!FWindow->Fitter().Options().ErrorsKnown);
    Child<QCheckBox>("chbLeastAbs")->click();
    QVERIFY(known->isEnabled());
    QVERIFY(FWindow->Fitter().Options().ErrorsKnown);
    weights->setCurrentIndex(0); // Equal
    emit weights->activated(0);
    QVERIFY(!known->isEnabled());
    QVERIFY(!FWindow->Fitter().Options().ErrorsKnown);
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(u'\n')));
}

void FitterControlsTest::heldBoxHoldsAParameter()
{
    LoadData("0 4.02\n1 2.79\n2 2.09\n3 1.67\n4 1.40\n5 1.25\n6 1.15\n7 1.09\n");
    ChooseFormula(0);
    SetGuesses({ QStringLiteral("4"), QStringLiteral("0.4"), QStringLiteral("1.25") });
    auto *grid = Child<TStringGrid>("sgParametersShort");
    QCOMPARE(grid->Cell(kHeldColumn, 0), QStringLiteral("held"));
    grid->setFocus();
    grid->SetCurrentCell(1, 3);
    for (int k = 0; k < 3; ++k)
        QTest::keyClick(grid, Qt::Key_Tab);
    QCOMPARE(grid->CurrentCol(), kHeldColumn);
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(FWindow->Fitter().Held()[2], true);
    QVERIFY(grid->Checked(3));
    for (TStringGrid *shown : { grid, Child<TStringGrid>("sgParameters") }) {
        QCOMPARE(shown->Cell(2, 3), QStringLiteral("held"));
        QCOMPARE(shown->Cell(3, 3), QStringLiteral("held"));
    }
    Child<QToolButton>("SpdIterate")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(FWindow->Fitter().Parameters()[2].value, 1.25);
    QVERIFY(FWindow->Fitter().Parameters()[1].value != 0.4);
    QCOMPARE(grid->Cell(2, 3), QStringLiteral("held"));
    bool marked = false;
    for (int i = 0; i < FWindow->Fitter().Report().Count(); ++i)
        marked = marked || FWindow->Fitter().Report()[i] == "p3=      1.250000 (held)";
    QVERIFY(marked);

    grid->setFocus();
    grid->SetCurrentCell(kHeldColumn, 3);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(FWindow->Fitter().Held()[2], false);
    QVERIFY(!grid->Checked(3));
    Child<QToolButton>("SpdIterate")->click();
    QVERIFY(FWindow->Fitter().Parameters()[2].value != 1.25);

    grid->SetCurrentCell(kHeldColumn, 1);
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY(FWindow->Fitter().Held()[0]);
    ChooseFormula(1);
    QVERIFY(!FWindow->Fitter().Held()[0]);
    QVERIFY(!grid->Checked(1));
}

// Rows left out by the data grid's context menu and by Ctrl+E: greyed, listed as excluded in
// the report, out of the degrees of freedom; Ctrl+E on rows all left out takes them back, as
// does "Include rows". An edit of the table keeps the marks of the rows that stay; new data
// take every row again.
void FitterControlsTest::rowsAreLeftOutAndTakenBack()
{
    LoadData("0 4.02\n1 2.79\n2 9.09\n3 1.67\n4 1.40\n5 1.25\n6 1.15\n7 1.09\n");
    ChooseFormula(0);
    SetGuesses({ QStringLiteral("4"), QStringLiteral("0.4"), QStringLiteral("1.2") });
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    data->setFocus();
    data->SetCurrentCell(1, 3);
    auto *exclude = Child<QAction>("acExcludeRows");
    QVERIFY(data->MenuActions().contains(exclude));
    QCOMPARE(exclude->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    exclude->trigger();
    QCOMPARE(FWindow->Fitter().ActiveRows().Marks(),
        (std::vector<std::uint8_t> { 1, 1, 0, 1, 1, 1, 1, 1 }));
    QCOMPARE(Child<QLabel>("lbRunStatus")->text(), QStringLiteral("1 row left out of the fit"));
    const QModelIndex third = data->model()->index(2, 0);
    QVERIFY(data->model()->data(third, Qt::ForegroundRole).isValid());
    QVERIFY(!data->model()->data(data->model()->index(1, 0), Qt::ForegroundRole).isValid());

    Child<QToolButton>("SpdIterate")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    const TStringList &report = FWindow->Fitter().Report();
    QVERIFY(std::string(report[4]).find("excluded") != std::string::npos);
    bool degrees = false;
    for (int i = 0; i < report.Count(); ++i)
        degrees = degrees || std::string(report[i]).find("d.f = 4") != std::string::npos;
    QVERIFY(degrees);

    // Rows 3 and 4 selected: not all left out, so Ctrl+E leaves both out; again, takes them back.
    data->setFocus();
    data->SetCurrentCell(1, 3);
    QTest::keyClick(data, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(FWindow.get(), Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(FWindow->Fitter().ActiveRows().Marks(),
        (std::vector<std::uint8_t> { 1, 1, 0, 0, 1, 1, 1, 1 }));
    QTest::keyClick(FWindow.get(), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(FWindow->Fitter().ActiveRows().empty());
    QCOMPARE(
        Child<QLabel>("lbRunStatus")->text(), QStringLiteral("Every row takes part in the fit"));

    ClickCell(data, 1, 8);
    exclude->trigger();
    ClickCell(data, 1, 2);
    exclude->trigger();
    Child<QAction>("acIncludeRows")->trigger();
    QCOMPARE(FWindow->Fitter().ActiveRows().Marks(),
        (std::vector<std::uint8_t> { 1, 1, 1, 1, 1, 1, 1, 0 }));
    // An edit of a cell keeps the marks; fewer rows keep those of the rows that stay.
    data->SetCell(2, 1, QStringLiteral("4.03"));
    FWindow->sgDataExit();
    QCOMPARE(FWindow->Fitter().ActiveRows().size(), std::size_t(8));
    QCOMPARE(FWindow->Fitter().ActiveRows()[7], 0);
    LoadData("0 4.02\n1 2.79\n2 2.09\n");
    QVERIFY(FWindow->Fitter().ActiveRows().empty());
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
}

// A Ctrl+click on a point of the chart (the page names its row) leaves the row out of the fit,
// greyed in the data grid; a second one takes it back.
void FitterControlsTest::chartClickLeavesAPointOut()
{
    LoadData("0 4.02\n1 2.79\n2 9.09\n3 1.67\n4 1.40\n");
    ChooseFormula(1);
    auto *page = Child<TGraphPage>("GraphPage");
    // Zoomed in to find the point, the user keeps the view.
    const double whole
        = page->ChartData().BottomAxis().Maximum() - page->ChartData().BottomAxis().Minimum();
    page->bbZoomInClick();
    QVERIFY(page->ChartData().BottomAxis().Maximum() - page->ChartData().BottomAxis().Minimum()
        < whole);
    const double left = page->ChartData().BottomAxis().Minimum();
    const double right = page->ChartData().BottomAxis().Maximum();
    emit page->PointToggled(2);
    QCOMPARE(page->ChartData().BottomAxis().Minimum(), left);
    QCOMPARE(page->ChartData().BottomAxis().Maximum(), right);
    QCOMPARE(FWindow->Fitter().ActiveRows().Marks(), (std::vector<std::uint8_t> { 1, 1, 0, 1, 1 }));
    auto *data = Child<TStringGrid>("sgData");
    QVERIFY(data->model()->data(data->model()->index(2, 0), Qt::ForegroundRole).isValid());
    QCOMPARE(Child<QLabel>("lbRunStatus")->text(), QStringLiteral("1 row left out of the fit"));
    emit page->PointToggled(2);
    QVERIFY(FWindow->Fitter().ActiveRows().empty());
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
}

// The window opens at its old size; grown, the pages and both charts take two thirds of the
// room (the charts in their proportions) and the right-hand column a third, the button strip
// keeps its size and the column keeps to the right edge; closed and opened again, it has the
// size it was left at.
void FitterControlsTest::windowGrowsAndRemembersItsSize()
{
    QCOMPARE(FWindow->size(), QSize(845, 493));
    auto *column = Child<QWidget>("pnRight");
    auto *strip = Child<QWidget>("pnButtons");
    auto *data = Child<QWidget>("chartData");
    auto *differences = Child<QWidget>("chartDiff");
    auto *pages = Child<QTabWidget>("PageControl1");
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("tsGraph"));
    const QSize columnSize = column->size(), stripSize = strip->size();
    const QSize dataSize = data->size(), differencesSize = differences->size();
    QCOMPARE(column->geometry().right(), FWindow->width() - 1);

    FWindow->resize(1400, 900);
    QTRY_COMPARE(FWindow->size(), QSize(1400, 900));
    QTRY_VERIFY(data->width() > dataSize.width() + 300);
    QCOMPARE(column->height(), columnSize.height());
    QVERIFY(std::abs(column->width() - 1400 / 3) <= 1);
    QCOMPARE(strip->size(), stripSize);
    QCOMPARE(column->geometry().right(), FWindow->width() - 1);
    QCOMPARE(differences->width(), data->width());
    const double grownData = data->height() - dataSize.height();
    const double grownDifferences = differences->height() - differencesSize.height();
    QVERIFY(grownData > 250);
    QVERIFY(std::fabs(grownData / (grownData + grownDifferences) - 259.0 / 362) < 0.02);
    QCOMPARE(pages->width(), FWindow->width() - column->width());

    FWindow->close();
    CloseWindows();
    OpenWindows();
    QCOMPARE(FWindow->size(), QSize(1400, 900));
    // The next tests open the window at its first size again.
    UserSettings().remove(QStringLiteral("window/geometry"));
}

// The report of one variable shows every column on its page without scrolling sideways: in a
// smaller font at the window's first size, in 9 points once the window has the room.
void FitterControlsTest::reportFitsItsPage()
{
    FitOnce();
    Child<QTabWidget>("PageControl1")->setCurrentIndex(2);
    auto *report = Child<TReportList>("lbReport");
    QTRY_VERIFY(report->font().pointSizeF() < 9);
    QTRY_COMPARE(report->horizontalScrollBar()->maximum(), 0);
    FWindow->resize(1200, 700);
    QTRY_COMPARE(report->font().pointSizeF(), 9.0);
    QTRY_COMPARE(report->horizontalScrollBar()->maximum(), 0);
}

// The chart's axes are titled by the data file's line of names, else "x" and "y"; a title the
// user gives stays through steps and goes with new data; the pictures carry the titles.
void FitterControlsTest::axesHaveTitles()
{
    auto *page = Child<TGraphPage>("GraphPage");
    LoadData("time_s signal_mV\n0 4.02\n1 2.79\n2 2.09\n3 1.67\n");
    // At once, before a formula is chosen.
    QCOMPARE(page->AxisTitle(true), QStringLiteral("time_s"));
    QCOMPARE(page->AxisTitle(false), QStringLiteral("signal_mV"));
    QCOMPARE(page->ChartData().BottomAxis().Axis().label(), QStringLiteral("time_s"));
    ChooseFormula(1);
    page->SetAxisTitle(false, QStringLiteral("U / mV"));
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(page->ChartData().LeftAxis().Axis().label(), QStringLiteral("U / mV"));
    QVERIFY(ChartSvgData(page->ChartData().Plot(), kDefaultPictureSize).contains("U / mV"));
    page->SetAxisTitle(false, QString());
    QCOMPARE(page->AxisTitle(false), QStringLiteral("signal_mV"));
    page->SetAxisTitle(true, QStringLiteral("t / s"));
    LoadData("0 4.02\n1 2.79\n2 2.09\n");
    QCOMPARE(page->AxisTitle(true), QStringLiteral("x"));
    QCOMPARE(page->AxisTitle(false), QStringLiteral("y"));

    // A table pasted whole names the axes by its line of names as a file does, and a user's
    // title goes with the old data; an edit of the table keeps the names, and a table pasted
    // without a line of names has none.
    page->SetAxisTitle(true, QStringLiteral("t / s"));
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    const auto pasteWhole = [&](const char *block) {
        data->setFocus();
        QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(QString::fromLatin1(block));
        QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
    };
    pasteWhole("dose\tresponse\n1\t5\n2\t7\n3\t8\n");
    QCOMPARE(page->AxisTitle(true), QStringLiteral("dose"));
    QCOMPARE(page->ChartData().LeftAxis().Axis().label(), QStringLiteral("response"));
    data->SetCell(2, 1, QStringLiteral("5.5"));
    FWindow->sgDataExit();
    QCOMPARE(page->ChartData().BottomAxis().Axis().label(), QStringLiteral("dose"));
    pasteWhole("1\t5\n2\t7\n3\t8\n");
    QCOMPARE(page->AxisTitle(true), QStringLiteral("x"));
    QCOMPARE(page->AxisTitle(false), QStringLiteral("y"));
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
}

void FitterControlsTest::buttonCommitsTypedGuess()
{
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    auto *grid = Child<TStringGrid>("sgParametersShort");
    grid->setFocus();
    grid->SetCurrentCell(1, 1);
    QTest::keyClicks(grid, "2"); // opens an editor holding "2"
    // The flat button takes no focus: the typed guess is committed and applied all the same.
    Child<QToolButton>("SpdIterate")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(Child<TStringGrid>("sgParameters")->Cell(1, 1), QStringLiteral("2"));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    // The first point's computed value 2 * 1 + 0 shows that the step started from a = 2.
    QVERIFY(QString::fromLatin1(FWindow->Fitter().Report()[2].data(),
        static_cast<int>(FWindow->Fitter().Report()[2].size()))
                .simplified()
                .startsWith(QStringLiteral("1 1 2 -1")));
}

void FitterControlsTest::guessThatIsNoNumberIsRefused_data()
{
    QTest::addColumn<QString>("done"); // "Enter" or "Iterate"
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("flat button clicked") << "Iterate";
}

// A first guess that is no number is refused as it is entered, named by the grid and the
// parameter; the cell shows the value in force again, and a step does not start.
void FitterControlsTest::guessThatIsNoNumberIsRefused()
{
    QFETCH(QString, done);
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    auto *grid = Child<TStringGrid>("sgParametersShort");
    grid->setFocus();
    grid->SetCurrentCell(1, 2);
    // The first key opens the cell's editor, which takes the rest.
    for (const char c : { 'a', 'b', 'c' })
        QTest::keyClick(QApplication::focusWidget(), c);
    if (done == "Enter")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    else
        Child<QToolButton>("SpdIterate")->click();
    QTRY_COMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages,
        QStringList {
            "'abc' is not a valid floating point value\nParameter grid, the value of b." });
    QCOMPARE(grid->Cell(1, 2), QStringLiteral("0"));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
}

void FitterControlsTest::optionErrorsAreShown_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty factor") << "cbRelaxF"
                                  << ""
                                  << "'' is not a valid floating point value.";
    QTest::newRow("factor text") << "cbRelaxF"
                                 << "half"
                                 << "'half' is not a valid floating point value.";
    QTest::newRow("percentile") << "edPctile"
                                << "5x"
                                << "'5x' is not a valid integer value.";
    QTest::newRow("percentile above 100") << "edPctile"
                                          << "150"
                                          << "'150' is not a percentile from 0 to 100.";
    QTest::newRow("percentile below 0") << "edPctile"
                                        << "-1"
                                        << "'-1' is not a percentile from 0 to 100.";
    QTest::newRow("factor 0") << "cbRelaxF"
                              << "0"
                              << "'0' is not an adjustment factor above 0 and at most 1.";
    QTest::newRow("factor -2") << "cbRelaxF"
                               << "-2"
                               << "'-2' is not an adjustment factor above 0 and at most 1.";
}

void FitterControlsTest::optionErrorsAreShown()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, message);
    ChooseFormula(1);
    QWidget *widget = Child<QWidget>(control.toLatin1().constData());
    Retype(widget, text);
    Child<QComboBox>("cbFormula")->setFocus(); // leaving the box applies it
    QCOMPARE(FMessages, QStringList { message });
}

void FitterControlsTest::factorIsCheckedWhenDone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("done"); // "leave", "Enter", "Iterate" or "" (still typing)
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<double>("factor"); // in force afterwards: the last text that read

    QTest::newRow("lone point, left") << "."
                                      << "leave"
                                      << "'.' is not a valid floating point value." << 0.2;
    QTest::newRow("exponent mark without digits, Enter")
        << "2E"
        << "Enter"
        << "'2E' is not a valid floating point value." << 0.2;
    QTest::newRow("signed exponent mark without digits, left")
        << "1e+"
        << "leave"
        << "'1e+' is not a valid floating point value." << 1.0;
    QTest::newRow("lone point, flat button clicked")
        << "."
        << "Iterate"
        << "'.' is not a valid floating point value." << 0.2;
    QTest::newRow("lone minus, typing") << "-"
                                        << ""
                                        << "" << 0.2;
    QTest::newRow("empty, typing") << ""
                                   << ""
                                   << "" << 0.2;
    QTest::newRow("unfinished fraction, typing") << "0."
                                                 << ""
                                                 << "" << 0.2;
    QTest::newRow("above 1, Enter")
        << "1.5"
        << "Enter"
        << "'1.5' is not an adjustment factor above 0 and at most 1." << 1.0;
    QTest::newRow("exponent, Enter") << "5e-1"
                                     << "Enter"
                                     << "" << 0.5;
}

void FitterControlsTest::factorIsCheckedWhenDone()
{
    QFETCH(QString, text);
    QFETCH(QString, done);
    QFETCH(QString, message);
    QFETCH(double, factor);
    ChooseFormula(1);
    auto *relaxF = Child<QComboBox>("cbRelaxF");
    Retype(relaxF, QStringLiteral("0.2"));
    QCOMPARE(FWindow->Fitter().RelaxFactor(), 0.2);

    Retype(relaxF, text);
    if (done == "leave")
        Child<QLineEdit>("edPctile")->setFocus();
    else if (done == "Enter")
        QTest::keyClick(relaxF, Qt::Key_Return);
    else if (done == "Iterate")
        Child<QToolButton>("SpdIterate")->click(); // goes no further: there is no data to fit
    QCOMPARE(relaxF->hasFocus(), done != "leave");
    QCOMPARE(FMessages, message.isEmpty() ? QStringList() : QStringList { message });
    QCOMPARE(FWindow->Fitter().RelaxFactor(), factor);
}

void FitterControlsTest::typedTransformationFailsTheStep()
{
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    auto *yTrans = Child<TEditComboBox>("cbYTrans");
    yTrans->setFocus();
    yTrans->lineEdit()->selectAll();
    QTest::keyClicks(yTrans, "y"); // the text of item 0, typed: no item is picked
    QCOMPARE(yTrans->ItemIndex(), -1);
    QTest::keyClick(yTrans, Qt::Key_Return);
    QCOMPARE(yTrans->ItemIndex(), -1);
    QCOMPARE(yTrans->count(), 4);
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(LastMessage(),
        QStringLiteral(
            "Your first guesses for the parameters might be wrong. Try again with another ones.\n"
            "Illegal xTrans or yTrans\nChoose each transformation from the list of its box on the "
            "Parameters page: a typed one is not read."));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
}

void FitterControlsTest::cancelledOpenChangesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Load Data") << "SpdLoadData";
    QTest::newRow("Load parameters") << "btLoadParameters";
}

void FitterControlsTest::cancelledOpenChangesNothing()
{
    QFETCH(QString, button);
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    const QString rms = Child<QLineEdit>("edRMS")->text();
    const int reportLines = FWindow->Fitter().Report().Count();
    const std::vector<double> parameters = ValuesOf(FWindow->Fitter().Parameters());
    FNextFile.clear();
    Child<QAbstractButton>(button.toLatin1().constData())->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    QCOMPARE(Child<QLineEdit>("edRMS")->text(), rms);
    QCOMPARE(FWindow->Fitter().Report().Count(), reportLines);
    QCOMPARE(Child<TReportList>("lbReport")->Count(), reportLines);
    QVERIFY(SameBits(ValuesOf(FWindow->Fitter().Parameters()), parameters));
    QCOMPARE(FWindow->Fitter().Data().Count(), 3);
}

void FitterControlsTest::passingThroughAGridKeepsTheFit_data()
{
    QTest::addColumn<QString>("grid");
    // "click" on another control, "button", "Tab" in and Ctrl+Tab out
    QTest::addColumn<QString>("leave");

    QTest::newRow("data, click in and out") << "sgData"
                                            << "click";
    QTest::newRow("data, click in, flat button") << "sgData"
                                                 << "button";
    QTest::newRow("parameters, click in and out") << "sgParametersShort"
                                                  << "click";
    QTest::newRow("parameters, Tab in, Ctrl+Tab out") << "sgParametersShort"
                                                      << "Tab";
}

void FitterControlsTest::passingThroughAGridKeepsTheFit()
{
    QFETCH(QString, grid);
    QFETCH(QString, leave);
    FitOnce();
    const std::vector<double> data = ValuesOf(FWindow->Fitter().Data());
    const std::vector<double> parameters = ValuesOf(FWindow->Fitter().Parameters());
    const int reportLines = FWindow->Fitter().Report().Count();
    QCOMPARE(data[0], 1.23456789);

    auto *visited = Child<TStringGrid>(grid.toLatin1().constData());
    if (grid == "sgData")
        Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *before = Child<QPushButton>("btSaveParameters");
    before->setFocus();
    if (leave == "Tab") {
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(visited->hasFocus());
        QTest::keyClick(visited, Qt::Key_Tab, Qt::ControlModifier);
    } else {
        ClickCell(visited, 1, 1);
        QVERIFY(visited->hasFocus());
        if (leave == "click")
            QTest::mouseClick(Child<QLineEdit>("edRMS"), Qt::LeftButton);
        else
            Child<QToolButton>("SpdAbout1")->click();
    }
    QVERIFY(!visited->hasFocus() || leave == "button");
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QVERIFY(SameBits(ValuesOf(FWindow->Fitter().Data()), data));
    QVERIFY(SameBits(ValuesOf(FWindow->Fitter().Parameters()), parameters));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    QCOMPARE(FWindow->Fitter().Report().Count(), reportLines);
}

void FitterControlsTest::editedGridIsReadBack_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("iterates"); // the count afterwards

    // Editing the data keeps the series; new first guesses start a new one.
    QTest::newRow("data") << "sgData"
                          << "1";
    QTest::newRow("parameters") << "sgParametersShort"
                                << "0";
}

void FitterControlsTest::editedGridIsReadBack()
{
    QFETCH(QString, grid);
    QFETCH(QString, iterates);
    FitOnce();
    auto *edited = Child<TStringGrid>(grid.toLatin1().constData());
    if (grid == "sgData")
        Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    Child<QPushButton>("btSaveParameters")->setFocus();
    ClickCell(edited, 1, 1);
    QTest::keyClicks(edited, "7"); // opens the cell's editor holding "7"
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(!edited->hasFocus());
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(grid == "sgData" ? FWindow->Fitter().Data().GetValue(0, 0)
                              : FWindow->Fitter().Parameters()[0].value,
        7.0);
    // The cells not edited keep their values, not their 6-digit texts.
    QCOMPARE(FWindow->Fitter().Data().GetValue(1, 0), 2.00000001);
    QCOMPARE(Child<QLabel>("lbIterates")->text(), iterates);
}

void FitterControlsTest::contextMenuIsNoLeave()
{
    FitOnce();
    const int reportLines = FWindow->Fitter().Report().Count();
    Child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    auto *pctile = Child<QLineEdit>("edPctile");
    pctile->setFocus();
    QVERIFY(pctile->hasFocus());
    // The box's own menu opens and is closed again without a choice.
    QContextMenuEvent rightClick(
        QContextMenuEvent::Mouse, QPoint(5, 5), pctile->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pctile, &rightClick);
    QWidget *menu = QApplication::activePopupWidget();
    QVERIFY(menu);
    menu->close();
    QVERIFY(pctile->hasFocus());
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    QCOMPARE(FWindow->Fitter().Report().Count(), reportLines);
    // Moving on to another control is the leave that applies the options.
    Child<QComboBox>("cbSEy")->setFocus();
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
}

void FitterControlsTest::wheelOverClosedBoxScrollsPast_data()
{
    QTest::addColumn<QString>("control");

    QTest::newRow("formula") << "cbFormula";
    QTest::newRow("weighting") << "cbSEy";
    QTest::newRow("transformation") << "cbX1Trans";
}

void FitterControlsTest::wheelOverClosedBoxScrollsPast()
{
    QFETCH(QString, control);
    FitOnce();
    Child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    const std::vector<double> parameters = ValuesOf(FWindow->Fitter().Parameters());
    auto *combo = Child<QComboBox>(control.toLatin1().constData());
    const int index = combo->currentIndex();
    Child<QPushButton>("btSaveParameters")->setFocus();
    QVERIFY(!combo->hasFocus());

    const QPointF centre = QRectF(combo->rect()).center();
    QWheelEvent down(centre, combo->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &down);
    QVERIFY(!down.isAccepted()); // left to the page
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    QVERIFY(SameBits(ValuesOf(FWindow->Fitter().Parameters()), parameters));
}

void FitterControlsTest::badDataCellIsRestored()
{
    LoadData("1 1\n2 3\n3 5\n");
    auto *data = Child<TStringGrid>("sgData");
    data->SetCell(2, 2, QStringLiteral("3x"));
    QVERIFY_THROWS_EXCEPTION(EConversionError, FWindow->sgDataExit());
    QCOMPARE(data->Cell(2, 2), QStringLiteral("3"));
}

void FitterControlsTest::changeDimensionsKeepsLoadedRows()
{
    // 25 rows: more than the dialog's usual 20. Confirming without a change keeps them all.
    QByteArray content;
    for (int i = 1; i <= 25; ++i)
        content += QByteArray::number(i) + ' ' + QByteArray::number(2 * i) + '\n';
    LoadData(content.constData());
    QTimer::singleShot(0, FDataDimDialog.get(), &QDialog::accept);
    FWindow->btChangeDimensionsClick();
    QCOMPARE(FWindow->Fitter().Data().Count(), 25);
    QCOMPARE(Child<TStringGrid>("sgData")->RowCount(), 26);
}

void FitterControlsTest::saveAsWritesTheCheckedFiles()
{
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    Child<QToolButton>("SpdIterate")->click();
    // The load proposed names beside the data file; the report and the enhanced metafile are
    // checked from the start.
    QTimer::singleShot(0, FSaveDialog.get(), &QDialog::accept);
    Child<QToolButton>("SpdSaveAs")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QFile report(FDir->filePath(QStringLiteral("data1_Report.txt")));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QVERIFY(report.readAll().startsWith("y = a*x + b\r\n"));
    QVERIFY(QFile::exists(FDir->filePath(QStringLiteral("data1_Graph.emf"))));
    QVERIFY(!QFile::exists(FDir->filePath(QStringLiteral("data1_Graph.bmp"))));
}

// The name a user would give the control that has the focus: its own or its owner's.
static QString FocusName()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(u"qt_"))
            return w->objectName();
    return QString();
}

// The Parameters page with counts for weights, among the pages' numbers.
constexpr int kParametersWithCounts = -1;

void FitterControlsTest::tabVisitsReadingOrder_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("pageControls");
    QTest::newRow("Data") << 0 << QStringList { "btChangeDimensions", "sgData" };
    // The formula a*x + b uses x alone: the boxes of x2 to x8 are disabled and passed by.
    QTest::newRow("Parameters") << 1
                                << QStringList { "sgParameters", "cbMethod", "cbRelaxF",
                                       "cbDerivatives", "chbTabDel", "cbSEy", "cbYTrans",
                                       "cbX1Trans", "chbLeastAbs", "edPctile" };
    // With errors of their own, the box of known errors follows the weighting.
    QTest::newRow("Parameters, counts")
        << kParametersWithCounts
        << QStringList { "sgParameters", "cbMethod", "cbRelaxF", "cbDerivatives", "chbTabDel",
               "cbSEy", "chbErrorsKnown", "cbYTrans", "cbX1Trans", "chbLeastAbs", "edPctile" };
    QTest::newRow("Report") << 2 << QStringList { "lbReport" };
    QTest::newRow("Graph") << 3
                           << QStringList { "chbBand", "chbPrediction", "cbDiffView", "bbZoomIn",
                                  "bbZoomOut", "btResetZoom" };
    QTest::newRow("Results") << 4
                             << QStringList { "seConfidence", "btProfileIntervals", "btCopyResults",
                                    "sgResults" };
}

void FitterControlsTest::tabVisitsReadingOrder()
{
    QFETCH(int, page);
    QFETCH(QStringList, pageControls);
    ChooseFormula(1);
    if (page == kParametersWithCounts) {
        auto *weights = Child<QComboBox>("cbSEy");
        weights->setCurrentIndex(2);
        emit weights->activated(2);
        page = 1;
    }
    QApplication::setActiveWindow(FWindow.get());
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    auto *pages = Child<QTabWidget>("PageControl1");
    pages->setCurrentIndex(page);
    pages->findChild<QTabBar *>()->setFocus();
    const QStringList expected = pageControls
        + QStringList { "SpdLoadData", "cbFormula", "btLoadParameters", "btSaveParameters",
              "sgParametersShort", "SpdIterate", "SpdConverge", "BitBtn1", "BitBtn2", "SpdAbout1",
              "SpdSaveAs", "PageControl1" };
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        // Tab moves between a grid's cells; Ctrl+Tab leaves it.
        const bool grid = qobject_cast<TStringGrid *>(QApplication::focusWidget())
            && !static_cast<TStringGrid *>(QApplication::focusWidget())->ReadOnly();
        QTest::keyClick(
            QApplication::focusWidget(), Qt::Key_Tab, grid ? Qt::ControlModifier : Qt::NoModifier);
        visited << FocusName();
    }
    QCOMPARE(visited, expected);
}

void FitterControlsTest::shortcutsReachTheActions_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");
    QTest::newRow("F9 iterates") << int(Qt::Key_F9) << 0 << "iterated";
    QTest::newRow("Alt+I iterates") << int(Qt::Key_I) << int(Qt::AltModifier) << "iterated";
    QTest::newRow("Ctrl+O loads data") << int(Qt::Key_O) << int(Qt::ControlModifier) << "loaded";
    QTest::newRow("Alt+L loads data") << int(Qt::Key_L) << int(Qt::AltModifier) << "loaded";
    QTest::newRow("F1 shows the help") << int(Qt::Key_F1) << 0 << "help";
    QTest::newRow("Alt+A shows About") << int(Qt::Key_A) << int(Qt::AltModifier) << "about";
    QTest::newRow("Ctrl+S saves") << int(Qt::Key_S) << int(Qt::ControlModifier) << "save";
}

void FitterControlsTest::shortcutsReachTheActions()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    FNextFile = WriteFile("data2.txt", "1 2\n2 4\n3 6\n4 8\n");
    QApplication::setActiveWindow(FWindow.get());
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    Child<QComboBox>("cbFormula")->setFocus();
    QSignalSpy saveShown(FSaveDialog.get(), &QDialog::finished);
    if (effect == "save")
        QTimer::singleShot(0, FSaveDialog.get(), &QDialog::reject);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // A mnemonic clicks its button with a short animation.
    QTRY_COMPARE(Child<QLabel>("lbIterates")->text(), effect == "iterated" ? "1" : "0");
    QTRY_COMPARE(FWindow->Fitter().Data().Count(), effect == "loaded" ? 4 : 3);
    QTRY_COMPARE(FHelperForm->isVisible(), effect == "help");
    QTRY_COMPARE(FAboutForm->isVisible(), effect == "about");
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(saveShown.count(), effect == "save" ? 1 : 0);
}

void FitterControlsTest::typedRowsStayInTheDataGrid()
{
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    ClickCell(data, 1, 1);
    // Tab goes on to the next cell, from a row's end to the next row.
    for (const char *text : { "2.5", "3.29", "4", "5.5" }) {
        // The first key opens the cell's editor, which takes the rest.
        for (const char *c = text; *c; ++c)
            QTest::keyClick(QApplication::focusWidget(), *c);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(data->CurrentCol(), 1);
    QCOMPARE(data->CurrentRow(), 3);
    // Enter commits and moves down; Esc cancels an edit.
    QTest::keyClicks(data, "6");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The editor commits once the key is through.
    QTRY_COMPARE(data->Cell(1, 3), QStringLiteral("6"));
    QCOMPARE(data->CurrentRow(), 3);
    data->SetCurrentCell(2, 2);
    QTest::keyClicks(data, "9");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(data->Cell(2, 2), QStringLiteral("5.5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(!data->hasFocus());
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(ValuesOf(FWindow->Fitter().Data()), (std::vector<double> { 2.5, 3.29, 4, 5.5, 6, 5 }));
    // Nothing typed reached the first guesses.
    QCOMPARE(ValuesOf(FWindow->Fitter().Parameters()), std::vector<double>(6, 0.0));
}

void FitterControlsTest::pastedBlockEqualsLoadedFile_data()
{
    QTest::addColumn<QString>("before"); // data loaded first, or none
    QTest::addColumn<bool>("selectAll");
    QTest::newRow("fresh start") << QString() << false;
    QTest::newRow("over one loaded row, grid disabled") << "7 8\n" << false;
    QTest::newRow("over a table, all selected") << "7 8\n9 10\n11 12\n13 14\n" << true;
}

void FitterControlsTest::pastedBlockEqualsLoadedFile()
{
    QFETCH(QString, before);
    QFETCH(bool, selectAll);
    // Tabs, blanks, ";" and decimal commas, as a spreadsheet or a text file may give them.
    const char *block = "1,25\t2.0000000001\r\n2.5;3.29\n3E2   -4.75\n";
    TArray loaded(0);
    loaded.LoadFromFile(WriteFile("block.txt", block).toStdString());
    if (!before.isEmpty())
        LoadData(before.toLatin1().constData());
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    if (selectAll) {
        data->setFocus();
        QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
    } else
        Child<QTabWidget>("PageControl1")->setFocus();
    QGuiApplication::clipboard()->setText(QString::fromLatin1(block));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QVERIFY(SameBits(ValuesOf(FWindow->Fitter().Data()), ValuesOf(loaded)));
    QCOMPARE(data->RowCount(), 4);
    QCOMPARE(data->ColCount(), 3);
    QVERIFY(data->isEnabled());
    QCOMPARE(Child<QLineEdit>("edPts")->text(), QStringLiteral("3"));
}

void FitterControlsTest::badPasteChangesNothing_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("message");
    QTest::newRow("a word") << "7\t8\nx\t9\n"
                            << "Illegal format of the pasted text\nLine 2, cell 1: 'x'";
    // Two values from the second column on make the new third column ragged.
    QTest::newRow("wider than the table")
        << "7\t8\n"
        << "Wrong data in the string grid\nRow 2 has 3 values, row 1 has 2.";
}

void FitterControlsTest::badPasteChangesNothing()
{
    QFETCH(QString, block);
    QFETCH(QString, message);
    LoadData("1 1\n2 3\n3 5\n");
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    const std::vector<double> values = ValuesOf(FWindow->Fitter().Data());
    data->setFocus();
    data->SetCurrentCell(2, 2);
    QGuiApplication::clipboard()->setText(block);
    QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(FMessages, QStringList { message });
    QVERIFY(SameBits(ValuesOf(FWindow->Fitter().Data()), values));
    QCOMPARE(data->ColCount(), 3);
    QCOMPARE(data->RowCount(), 4);
    QCOMPARE(data->Cell(1, 2), QStringLiteral("2"));
}

void FitterControlsTest::pasteFillsTheGuesses()
{
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    auto *guesses = Child<TStringGrid>("sgParametersShort");
    guesses->setFocus();
    guesses->SetCurrentCell(2, 1);
    // A column copied from a spreadsheet goes into the value column from the current row.
    QGuiApplication::clipboard()->setText(QStringLiteral("1,5\n-2\n"));
    QTest::keyClick(guesses, Qt::Key_V, Qt::ControlModifier);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(FWindow->Fitter().Parameters()[0].value, 1.5);
    QCOMPARE(FWindow->Fitter().Parameters()[1].value, -2.0);
}

void FitterControlsTest::copyGivesTabSeparatedLines()
{
    FitOnce();
    auto *parameters = Child<TStringGrid>("sgParametersShort");
    parameters->setFocus();
    QTest::keyClick(parameters, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(parameters, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 2);
    QCOMPARE(QGuiApplication::clipboard()->text().section(QLatin1Char('\n'), 0, 0).count('\t'), 2);

    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    data->setFocus();
    data->SetCurrentCell(1, 2);
    QTest::keyClick(data, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(data, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(data, Qt::Key_C, Qt::ControlModifier);
    // The values themselves, not the 6 digits the cells show.
    QCOMPARE(QGuiApplication::clipboard()->text(),
        QStringLiteral("2.00000001\t5.1\n3.14159265\t7.33333333\n"));

    Child<QTabWidget>("PageControl1")->setCurrentIndex(2);
    auto *report = Child<TReportList>("lbReport");
    report->setFocus();
    QTest::keyClick(report, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(report, Qt::Key_C, Qt::ControlModifier);
    QString lines;
    for (int i = 0; i < report->Count(); ++i)
        lines += report->Line(i) + '\n';
    QCOMPARE(QGuiApplication::clipboard()->text(), lines);
}

void FitterControlsTest::picturesMatchTheBatchTool()
{
    FitOnce();
    // The batch tool draws the charts of the fit alone, without the window or its page.
    TFitCharts alone;
    const std::vector<std::string> &names = FWindow->Fitter().Data().ColumnNames();
    alone.SetAxisTitles(
        TFitCharts::ColumnTitle(names, true), TFitCharts::ColumnTitle(names, false));
    TFitChartData data;
    FillFitChartData(data, FWindow->Fitter());
    alone.Fill(data);
    alone.ShowFrame();
    QCustomPlot &window = FWindow->findChild<TGraphPage *>()->ChartData().Plot();
    QCustomPlot &batch = alone.Data().Plot();
    // The window's chart takes the page's room, at least the pictures' size; the pictures of
    // both have that size.
    QVERIFY(window.width() >= 519 && window.height() >= 259);
    QCOMPARE(batch.size(), QSize(519, 259));
    QCOMPARE(QFontInfo(batch.xAxis->tickLabelFont()).family(),
        QFontInfo(window.xAxis->tickLabelFont()).family());
    QCOMPARE(batch.xAxis->tickLabelFont().pointSizeF(), window.xAxis->tickLabelFont().pointSizeF());
    QCOMPARE(
        QImage::fromData(ChartPngData(window, 1, kDefaultPictureSize)).size(), QSize(519, 259));
    // Drawn for pictures as the window's "Save As..." and the batch tool draw them, the two
    // give the same picture, whatever the size of the window's chart on the screen.
    FWindow->resize(1100, 700);
    FWindow->findChild<TGraphPage *>()->DrawForPictures();
    alone.DrawForPictures();
    QCOMPARE(ChartSvgData(window, kDefaultPictureSize), ChartSvgData(batch, kDefaultPictureSize));
    QCOMPARE(
        ChartPngData(window, 1, kDefaultPictureSize), ChartPngData(batch, 1, kDefaultPictureSize));
    // With the prediction band, the window's box and the batch tool's option, the same again.
    Child<QCheckBox>("chbPrediction")->click();
    alone.PredictionBand().SetVisible(true);
    QVERIFY(alone.PredictionBand().Count() > 0);
    FWindow->findChild<TGraphPage *>()->DrawForPictures();
    alone.DrawForPictures();
    QCOMPARE(ChartSvgData(window, kDefaultPictureSize), ChartSvgData(batch, kDefaultPictureSize));
}

void FitterControlsTest::gridChangesKeepOtherValues_data()
{
    // "same" retypes a cell's value, "other" types another one, "dimensions" adds a column and
    // a row, "paste" pastes two rows over the last one, growing the grid.
    QTest::addColumn<QString>("change");
    QTest::newRow("the same value typed over a cell") << "same";
    QTest::newRow("another value typed") << "other";
    QTest::newRow("dimensions changed") << "dimensions";
    QTest::newRow("paste growing the grid") << "paste";
}

// A table of timestamps and 9-digit values: whatever the user changes in the data grid, every
// value that was not changed stays bit for bit, not rounded to the 6 digits the grid shows.
void FitterControlsTest::gridChangesKeepOtherValues()
{
    QFETCH(QString, change);
    QByteArray content;
    for (int i = 0; i < 30; ++i)
        content += QByteArray::number(1718049600 + 60 * i) + ' '
            + QByteArray::number(3.0000001 + i * 1.23456789e-3, 'g', 9) + '\n';
    LoadData(content.constData());
    const std::vector<double> loaded = ValuesOf(FWindow->Fitter().Data());
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    QCOMPARE(data->Cell(2, 5), QStringLiteral("3.00494"));

    std::vector<double> expected = loaded; // two columns, 30 rows
    int columns = 2;
    if (change == "same" || change == "other") {
        Child<QPushButton>("btSaveParameters")->setFocus();
        ClickCell(data, 2, 5);
        QTest::keyClick(data, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        // The editor holds the value itself: committed unchanged, it changes nothing.
        QCOMPARE(editor->text(), QStringLiteral("3.00493837"));
        editor->selectAll();
        QTest::keyClicks(editor, change == "same" ? "3.00493837" : "4.5");
        QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(!data->hasFocus());
        if (change == "other")
            expected[2 * 4 + 1] = 4.5;
    } else if (change == "dimensions") {
        QTimer::singleShot(0, FDataDimDialog.get(), [this] {
            FDataDimDialog->SetColumns(3);
            FDataDimDialog->SetRows(31);
            FDataDimDialog->accept();
        });
        FWindow->btChangeDimensionsClick();
        columns = 3;
        std::vector<double> grown;
        for (int i = 0; i < 31; ++i)
            for (int j = 0; j < 3; ++j)
                grown.push_back(i < 30 && j < 2 ? loaded[2 * i + j] : 0.0);
        expected = grown;
    } else {
        data->setFocus();
        data->SetCurrentCell(1, 30);
        QGuiApplication::clipboard()->setText(QStringLiteral("7\t8\n9\t10\n"));
        QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
        expected.resize(2 * 29);
        expected.insert(expected.end(), { 7, 8, 9, 10 });
    }
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(FWindow->Fitter().Data().ColumnCount(), columns);
    QVERIFY(SameBits(ValuesOf(FWindow->Fitter().Data()), expected));
}

// Cells copied hold the values, not the 6 digits shown, so that pasted back they are the same
// values bit for bit.
void FitterControlsTest::copiedCellsPasteBackExactly()
{
    LoadData("0.123456789012345 6.02214076e23\n1 2\n");
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    QCOMPARE(data->Cell(1, 1), QStringLiteral("0.123457"));
    data->setFocus();
    data->SetCurrentCell(1, 1);
    QTest::keyClick(data, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(data, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(
        QGuiApplication::clipboard()->text(), QStringLiteral("0.123456789012345\t6.02214076E23\n"));
    data->SetCurrentCell(1, 2);
    QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    const std::vector<double> values = ValuesOf(FWindow->Fitter().Data());
    QCOMPARE(values.size(), std::size_t { 4 });
    QVERIFY(SameBits({ values[2], values[3] }, { 0.123456789012345, 6.02214076e23 }));
    QVERIFY(SameBits({ values[0], values[1] }, { values[2], values[3] }));
}

// Ctrl+V of a block of cells while a cell's editor is open puts the block into the grid from
// that cell, not its text into the one cell; the typed text goes.
void FitterControlsTest::blockPastedIntoAnEditorFillsCells()
{
    LoadData("1 2\n3 4\n5 6\n");
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    data->setFocus();
    data->SetCurrentCell(1, 2);
    QTest::keyClick(data, Qt::Key_9);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != data && data->isAncestorOf(editor));
    QGuiApplication::clipboard()->setText(QStringLiteral("7\t8\r\n9\t10\r\n"));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(ValuesOf(FWindow->Fitter().Data()), (std::vector<double> { 1, 2, 7, 8, 9, 10 }));
}

// "Save" writes each parameter's value, standard error and p whole: loaded back, the values
// are those saved, bit for bit.
void FitterControlsTest::savedParametersLoadBackExactly()
{
    FitOnce();
    const TParameterTable saved = FWindow->Fitter().Parameters();
    // More digits than the grid shows.
    QVERIFY(ParseFloatText(FormatGeneralDigits(saved[0].value, 6)) != saved[0].value);
    FNextFile = FDir->filePath(QStringLiteral("params.txt"));
    Child<QPushButton>("btSaveParameters")->click();
    SetGuesses({ QStringLiteral("1"), QStringLiteral("1") });
    Child<QPushButton>("btLoadParameters")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    const TParameterTable &loaded = FWindow->Fitter().Parameters();
    QCOMPARE(loaded.size(), std::size_t(2));
    QVERIFY(SameBits({ loaded[0].value, loaded[1].value }, { saved[0].value, saved[1].value }));
    // The file holds the standard errors and p whole as well.
    TArray file(0);
    file.LoadFromFile(FNextFile.toStdString());
    QVERIFY(SameBits(ValuesOf(file), ValuesOf(saved)));
}

// A first guess typed after a step empties its own "+/-" and "p=" cells at once, in both
// parameter grids, and they read as 0; the other parameters keep theirs, and their values keep
// every bit. The next step fills them again.
void FitterControlsTest::typedGuessEmptiesItsOwnErrors()
{
    FitOnce();
    const TParameterTable before = FWindow->Fitter().Parameters();
    auto *guesses = Child<TStringGrid>("sgParametersShort");
    auto *parameters = Child<TStringGrid>("sgParameters");
    const QStringList secondRow { guesses->Cell(2, 2), guesses->Cell(3, 2) };
    QVERIFY(!guesses->Cell(2, 1).isEmpty());
    Child<QPushButton>("btSaveParameters")->setFocus();
    ClickCell(guesses, 1, 1);
    QTest::keyClicks(guesses, "2");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(guesses->Cell(1, 1), QStringLiteral("2"));
    QCOMPARE(guesses->Cell(2, 1), QString());
    QCOMPARE(guesses->Cell(3, 1), QString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));

    const TParameterTable &after = FWindow->Fitter().Parameters();
    QVERIFY(SameBits({ after[0].value, after[0].error, after[0].p }, { 2.0, 0.0, 0.0 }));
    QVERIFY(SameBits({ after[1].value, after[1].error, after[1].p },
        { before[1].value, before[1].error, before[1].p }));
    for (TStringGrid *grid : { guesses, parameters }) {
        QCOMPARE(grid->Cell(2, 1), QString());
        QCOMPARE(grid->Cell(3, 1), QString());
        QCOMPARE((QStringList { grid->Cell(2, 2), grid->Cell(3, 2) }), secondRow);
    }

    Child<QToolButton>("SpdIterate")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QVERIFY(!guesses->Cell(2, 1).isEmpty());
    QVERIFY(!parameters->Cell(3, 1).isEmpty());
}

void FitterControlsTest::unreadOptionIsMarkedAndRefused_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("good");
    QTest::newRow("factor") << "cbRelaxF"
                            << "x"
                            << "'x' is not a valid floating point value."
                            << "0.5";
    QTest::newRow("percentage") << "edPctile"
                                << "fifty"
                                << "'fifty' is not a valid integer value."
                                << "40";
}

// An option box whose text does not read is marked with the reason as its hint; leaving it
// says so, the fitter keeps the value in force, and "Iterate" (F9) and "Converge" refuse with
// the box's message and put the focus on it until the text reads again.
void FitterControlsTest::unreadOptionIsMarkedAndRefused()
{
    QFETCH(QString, box);
    QFETCH(QString, bad);
    QFETCH(QString, message);
    QFETCH(QString, good);
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    QApplication::setActiveWindow(FWindow.get());
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    Child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QWidget *widget = Child<QWidget>(box.toLatin1().constData());
    const QString hint = widget->toolTip();
    const auto type = [&](const QString &text) { Retype(widget, text); };
    type(bad);
    QVERIFY(widget->property("unread").toBool());
    QCOMPARE(widget->toolTip(), message);
    Child<QComboBox>("cbSEy")->setFocus();
    QCOMPARE(FMessages, QStringList { message });
    QVERIFY(widget->property("unread").toBool());
    QCOMPARE(FWindow->Fitter().RelaxFactor(), 1.0);
    QCOMPARE(FWindow->Fitter().Options().Percentile, 50);

    for (const char *button : { "SpdIterate", "SpdConverge" }) {
        // Leaving the box again says so again; then the button is pressed on another page.
        Child<QTabWidget>("PageControl1")->setCurrentIndex(2);
        Child<QComboBox>("cbFormula")->setFocus();
        FMessages.clear();
        if (button == std::string_view("SpdIterate"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
        else
            Child<QToolButton>(button)->click();
        QCOMPARE(FMessages, QStringList { message });
        QVERIFY2(widget->hasFocus(), button);
        QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
        QCOMPARE(Child<QToolButton>("SpdConverge")->text(), QStringLiteral("Converge"));
    }

    FMessages.clear();
    type(good);
    QVERIFY(!widget->property("unread").toBool());
    QCOMPARE(widget->toolTip(), hint);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    QCOMPARE(FWindow->Fitter().RelaxFactor(), box == "cbRelaxF" ? 0.5 : 1.0);
    QCOMPARE(FWindow->Fitter().Options().Percentile, box == "edPctile" ? 40 : 50);
}

// A formula of fewer variables puts the transformation boxes of the others back to the
// untransformed variable and disables them: a transformation chosen for x2 before does not
// make every step of a one-variable formula fail.
void FitterControlsTest::unusedVariablesStayUntransformed()
{
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(13); // a + b * x1 + c * x2
    auto *x2 = Child<TEditComboBox>("cbX2Trans");
    QVERIFY(x2->isEnabled());
    QVERIFY(!Child<QComboBox>("cbX3Trans")->isEnabled());
    x2->setCurrentIndex(1);
    emit x2->activated(1);
    QCOMPARE(x2->currentText(), QStringLiteral("Ln(x2)"));

    ChooseFormula(1); // a*x + b
    QVERIFY(Child<QComboBox>("cbX1Trans")->isEnabled());
    QVERIFY(!x2->isEnabled());
    QCOMPARE(x2->ItemIndex(), 0);
    QCOMPARE(x2->currentText(), QStringLiteral("x2"));
    QCOMPARE(FWindow->Fitter().Options().XTrans[1], TTransformation::None);
    Child<QToolButton>("SpdIterate")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));

    ChooseFormula(13);
    QVERIFY(x2->isEnabled());
}

QTEST_MAIN(FitterControlsTest)
#include "FitterControlsTest.moc"

// New data, a file or a block pasted as the whole table, take the fit with them: its report,
// its figures, its band, the rows left out, and what "Save As" writes. A block laid into the
// table is an edit of it and keeps them.
void FitterControlsTest::newDataClearsTheFit_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("file loaded") << "load" << true;
    QTest::newRow("Ctrl+A, Ctrl+V") << "paste all" << true;
    QTest::newRow("block laid in at a cell") << "paste at a cell" << false;
}

void FitterControlsTest::newDataClearsTheFit()
{
    QFETCH(QString, how);
    QFETCH(bool, cleared);
    LoadData("0 4.02\n1 2.79\n2 9.09\n3 1.67\n4 1.40\n5 1.25\n6 1.15\n7 1.09\n");
    ChooseFormula(0);
    SetGuesses({ QStringLiteral("4"), QStringLiteral("0.4"), QStringLiteral("1.2") });
    auto *pages = Child<QTabWidget>("PageControl1");
    pages->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    data->setFocus();
    data->SetCurrentCell(1, 3);
    Child<QAction>("acExcludeRows")->trigger();
    Child<QToolButton>("SpdIterate")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));

    const char *block = "10\t5.1\n11\t4.2\n12\t3.9\n13\t3.1\n";
    if (how == u"load")
        LoadData(block);
    else {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(block));
        data->setFocus();
        if (how == u"paste all")
            QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
        else
            data->SetCurrentCell(1, 8);
        QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
    }
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    const TNonlinearLeastSquaresCurveFitter &fitter = FWindow->Fitter();
    QCOMPARE(fitter.Data().Count(), cleared ? 4 : 11);
    QCOMPARE(fitter.Iterations(), cleared ? 0 : 1);
    QCOMPARE(fitter.ActiveRows().empty(), cleared);
    QCOMPARE(Child<TReportList>("lbReport")->Count() == 0, cleared);
    QCOMPARE(Child<QLineEdit>("edRMS")->text().isEmpty(), cleared);
    QCOMPARE(
        Child<QLabel>("lbIterates")->text(), cleared ? QStringLiteral("0") : QStringLiteral("1"));
    pages->setCurrentIndex(3);
    auto *page = Child<TGraphPage>("GraphPage");
    QCOMPARE(page->ChartData().Series(0).Count(), cleared ? 4 : 10);
    QCOMPARE(page->ChartData().Series(2).Count() == 0, cleared); // the band
    QCOMPARE(page->ChartData().Series(3).Count(), cleared ? 0 : 1); // the rows left out

    QTimer::singleShot(0, FSaveDialog.get(), &QDialog::accept);
    Child<QToolButton>("SpdSaveAs")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QFile report(FDir->filePath(QStringLiteral("data1_Report.txt")));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QCOMPARE(report.readAll().isEmpty(), cleared);
}

// A formula that does not read stays in the box with the caret where the message points, so
// that one letter mended reads it; the fitter keeps the formula it had meanwhile.
void FitterControlsTest::refusedFormulaStaysToBeMended()
{
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    Child<QToolButton>("SpdIterate")->click();
    auto *formula = Child<QComboBox>("cbFormula");
    const QString selected = formula->itemText(1);
    struct Typed
    {
        const char *text;
        const char *message;
        int caret;
    };
    // Columns count the formula without the blanks around it, in bytes; the caret counts
    // characters of the box.
    const Typed rows[] = {
        { "slope*expp(x)", "Unknown function 'expp' at column 7.", 6 },
        { "  a*expp(x)", "Unknown function 'expp' at column 3.", 4 },
        { "a*x + µ", "Unexpected character (byte 0xC2) at column 7.", 6 },
        { "a*x +", "Operand expected at column 6.", 5 },
    };
    for (const Typed &row : rows) {
        const QString text = QString::fromUtf8(row.text);
        FMessages.clear();
        Retype(formula, text);
        QTest::keyClick(formula, Qt::Key_Return);
        QCOMPARE(FMessages, QStringList { QString::fromUtf8(row.message) });
        QCOMPARE(formula->currentText(), text);
        QCOMPARE(formula->lineEdit()->cursorPosition(), row.caret);
        QVERIFY(formula->hasFocus());
        QCOMPARE(FWindow->Fitter().FormulaIndex(), 1);
        QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    }

    // "Iterate" reads the box first: the text stays refused, and no step is taken.
    Retype(formula, QStringLiteral("slope*expp(x)"));
    FMessages.clear();
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(FMessages, QStringList { QStringLiteral("Unknown function 'expp' at column 7.") });
    QCOMPARE(formula->currentText(), QStringLiteral("slope*expp(x)"));
    QCOMPARE(formula->lineEdit()->cursorPosition(), 6);
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));

    // One letter taken out where the caret stands, and the formula reads.
    formula->setFocus();
    formula->lineEdit()->setCursorPosition(9);
    QTest::keyClick(formula->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(formula, Qt::Key_Return);
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(formula->currentText(), QStringLiteral("slope*exp(x)"));
    QCOMPARE(formula->itemText(formula->currentIndex()), QStringLiteral("slope*exp(x)"));
    QCOMPARE(Child<QLineEdit>("edPar")->text(), QStringLiteral("1"));
    QVERIFY(selected != formula->currentText());
}

// The title names the data's file, or the program's purpose for a pasted table, and marks a
// fit that "Save As" has not written.
void FitterControlsTest::titleNamesTheFileAndAnUnsavedFit()
{
    FNextFile = WriteFile("growth.txt", "1 2.1\n2 3.9\n3 6.2\n4 7.8\n");
    Child<QToolButton>("SpdLoadData")->click();
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("growth.txt - Kurvalo"));
    ChooseFormula(1);
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("growth.txt - Kurvalo"));
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("growth.txt* - Kurvalo"));
    QTimer::singleShot(0, FSaveDialog.get(), &QDialog::accept);
    Child<QToolButton>("SpdSaveAs")->click();
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("growth.txt - Kurvalo"));
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("growth.txt* - Kurvalo"));
    // A step back is the saved fit again; a step forth is not.
    Child<QAction>("acUndoStep")->trigger();
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("growth.txt - Kurvalo"));
    Child<QAction>("acRedoStep")->trigger();
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("growth.txt* - Kurvalo"));

    // A table pasted whole comes from no file, and takes the fit with it.
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    data->setFocus();
    QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(QStringLiteral("1\t5\n2\t7\n3\t8\n"));
    QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("Nonlinear regression analysis - Kurvalo"));
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("Nonlinear regression analysis* - Kurvalo"));
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
}

// Closing with a fit "Save As" has not written asks first: Cancel keeps the window, Discard
// closes, Save closes once the files are written and not when the save dialog is cancelled.
// Without a fit, or with the fit saved, the window closes without a question.
void FitterControlsTest::closingAsksForAnUnsavedFit_data()
{
    QTest::addColumn<bool>("fit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("acceptSave"); // the save dialog's answer
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    const int save = int(TCloseAnswer::Save), discard = int(TCloseAnswer::Discard),
              cancel = int(TCloseAnswer::Cancel);
    QTest::newRow("no fit") << false << cancel << false << false << true;
    QTest::newRow("cancel") << true << cancel << false << true << false;
    QTest::newRow("discard") << true << discard << false << true << true;
    QTest::newRow("save") << true << save << true << true << true;
    QTest::newRow("save, dialog cancelled") << true << save << false << true << false;
}

void FitterControlsTest::closingAsksForAnUnsavedFit()
{
    QFETCH(bool, fit);
    QFETCH(int, answer);
    QFETCH(bool, acceptSave);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    if (fit)
        Child<QToolButton>("SpdIterate")->click();
    QStringList questions;
    SetCloseAnswer([&](const QString &text) {
        questions << text;
        if (answer == int(TCloseAnswer::Save))
            QTimer::singleShot(
                0, FSaveDialog.get(), acceptSave ? &QDialog::accept : &QDialog::reject);
        return TCloseAnswer(answer);
    });
    QCOMPARE(FWindow->close(), closed);
    QCOMPARE(FWindow->isVisible(), !closed);
    QCOMPARE(questions,
        asked ? QStringList { QStringLiteral(
            "The fit has not been saved. Save its results before closing?") }
              : QStringList());
    QCOMPARE(QFile::exists(FDir->filePath(QStringLiteral("data1_Report.txt"))), acceptSave);
    QVERIFY2(FMessages.isEmpty(), qPrintable(LastMessage()));
    // Once saved, the fit closes without a question.
    if (acceptSave) {
        FWindow->show();
        QVERIFY(FWindow->close());
        QCOMPARE(questions.size(), 1);
    }
}
