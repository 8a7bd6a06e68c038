// SPDX-License-Identifier: GPL-3.0-or-later
// Many data sets in the main window: a long table split by its group column of text names, the
// set chosen becoming the window's data, Fit all on the worker giving the batch tool's table
// byte for byte, Stop leaving the sets not reached "not fitted", and a shared parameter making
// one global fit.
#include "WindowTest.h"

#include "DataSetList.h"
#include "DataSetsPage.h"
#include "DataSets.h"
#include "FamilyTable.h"
#include "FitFamily.h"
#include "ChartExport.h"
#include "FitMethod.h"
#include "GraphPage.h"
#include "NumberText.h"
#include "ResultsPage.h"
#include "StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A long table of `sets` decays y = a exp(-b x), a line of names first and the group column
// "well" in the middle: wells "W1", "W2", ... each with its own b and a small wobble, so that
// every fit converges to other values.
QByteArray WellsTable(int sets)
{
    QByteArray text = "hours well od\n";
    for (int set = 0; set < sets; ++set)
        for (int k = 0; k < 8; ++k) {
            const double x = 0.5 * k;
            const double b = 0.3 + 0.05 * (set % 7);
            const double y = (10 + set % 3) * std::exp(-b * x) * (1 + 0.01 * ((k * 7 + set) % 5 - 2));
            text += QByteArray::number(x) + ' ' + "W" + QByteArray::number(set + 1) + ' '
                + QByteArray::number(y, 'g', 10) + '\n';
        }
    return text;
}

} // namespace

class DataSetsTest : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void longTableBecomesTheListAndTheChosenSetTheData();
    void fitAllGivesTheBatchToolsTable();
    void stopLeavesTheRestNotFitted();
    void aSharedParameterMakesOneGlobalFit();
    void theGraphDrawsEverySetOrTheOneShown();

private:
    // Writes the table of `sets` wells and loads it as data sets by its column "well".
    void LoadWells(int sets);
    // Types the decay's formula and its first guesses.
    void ChooseDecay();
    // Clicks "Fit all" and waits for its end.
    void FitAll();
    TDataSetList &List() const { return *qobject_cast<TDataSetList *>(View()->model()); }
    QTableView *View() const { return Child<QTableView>("tvDataSets"); }
    QString Status(int set) const
    {
        return List().index(set, TDataSetList::kStatusColumn).data().toString();
    }
    QString FFile;
};

void DataSetsTest::init()
{
    OpenWindows();
}

void DataSetsTest::cleanup()
{
    CloseWindows();
    SetGroupColumnAnswer({});
}

void DataSetsTest::LoadWells(int sets)
{
    FFile = FDir->filePath(QStringLiteral("wells.txt"));
    QFile file(FFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(WellsTable(sets));
    file.close();
    FNextFile = FFile;
    QStringList asked;
    SetGroupColumnAnswer([&asked](const QStringList &names) {
        asked = names;
        return QStringLiteral("well");
    });
    Child<QPushButton>("btLoadDataSets")->click();
    // The question offered the table's names.
    QCOMPARE(asked, QStringList({ "hours", "well", "od" }));
    QCOMPARE(List().Count(), sets);
}

void DataSetsTest::ChooseDecay()
{
    auto *formula = Child<QComboBox>("cbFormula");
    formula->lineEdit()->setText(QStringLiteral("a * exp(-b * x)"));
    QTest::keyClick(formula, Qt::Key_Return);
    auto *grid = FWindow->findChild<TStringGrid *>(QStringLiteral("sgParametersShort"));
    grid->SetCell(1, 1, QStringLiteral("10"));
    grid->SetCell(1, 2, QStringLiteral("0.5"));
    FWindow->sgParametersShortExit();
    QCOMPARE(FWindow->Fitter().Values()[1], 0.5);
}

void DataSetsTest::FitAll()
{
    auto *button = Child<QPushButton>("btFitAll");
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Fit all"), 60000);
    QVERIFY(Child<QToolButton>("SpdIterate")->isEnabled());
}

void DataSetsTest::longTableBecomesTheListAndTheChosenSetTheData()
{
    LoadWells(3);
    QVERIFY(FMessages.isEmpty());
    // One row per well in the order of their first rows, each with its points, not fitted; the
    // first is the window's data, its two columns (the group's left out).
    for (int set = 0; set < 3; ++set) {
        QCOMPARE(List().index(set, TDataSetList::kNameColumn).data().toString(),
            "W" + QString::number(set + 1));
        QCOMPARE(List().index(set, TDataSetList::kPointsColumn).data().toInt(), 8);
        QCOMPARE(Status(set), QStringLiteral("not fitted"));
    }
    QCOMPARE(List().Current(), 0);
    QCOMPARE(FWindow->Fitter().Data().ColumnCount(), 2);
    QCOMPARE(FWindow->Fitter().Data().GetValue(1, 1), List().Set(0).table->GetValue(1, 1));

    // The arrow keys choose another set: the window shows its data, the page says which.
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_Down);
    QTest::keyClick(View(), Qt::Key_Down);
    QCOMPARE(List().Current(), 2);
    QCOMPARE(FWindow->Fitter().Data().GetValue(1, 1), List().Set(2).table->GetValue(1, 1));
    QVERIFY(Child<QLabel>("lbDataSetsState")->text().contains(u"shows W3 (3 of 3)"));

    // Ordinary data leave the sets: none is current, the page says so, and the list stays.
    const QString single = FDir->filePath(QStringLiteral("single.txt"));
    QFile file(single);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1 2\n2 3\n3 5\n");
    file.close();
    FWindow->OpenDataFile(single);
    QCOMPARE(FWindow->Fitter().Data().Count(), 3);
    QCOMPARE(List().Current(), -1);
    QCOMPARE(List().Count(), 3);
    QVERIFY(View()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(Child<QLabel>("lbDataSetsState")->text().contains(u"other data"));

    // A group column the table lacks is the engine's message, the sets as they were.
    SetGroupColumnAnswer([](const QStringList &) { return QStringLiteral("plate"); });
    FNextFile = FFile;
    Child<QPushButton>("btLoadDataSets")->click();
    QCOMPARE(FMessages.size(), 1);
    QVERIFY(FMessages.front().contains(u"no column named 'plate'"));
    QCOMPARE(List().Count(), 3);

    // Several files chosen at once are a set each, named by its file, the first shown.
    const QString second = FDir->filePath(QStringLiteral("second.txt"));
    QFile::copy(single, second);
    FNextFile = single + '\n' + second;
    Child<QPushButton>("btLoadDataSets")->click();
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(List().Count(), 2);
    QCOMPARE(List().Set(1).name, std::string("second.txt"));
    QCOMPARE(List().Current(), 0);
    QCOMPARE(FWindow->Fitter().Data().Count(), 3);
}

void DataSetsTest::fitAllGivesTheBatchToolsTable()
{
    LoadWells(5);
    ChooseDecay();
    // The batch tool's table of the same sets, formula, first guesses and options.
    const TNonlinearLeastSquaresCurveFitter prototype = FWindow->Fitter();
    const TConvergeMethod method = FitMethodAt(0);
    const TFamilyRun run { .converge = true,
        .method = method,
        .maxSteps = DefaultMaxSteps(MethodOfRun(method, prototype.Options())) };
    const std::vector<TDataSetSource> sets = SplitByGroupColumn(FFile.toStdString(), "well");
    std::string expected = FamilyTableHeader(prototype.ParameterNames(), '\t');
    FitFamily(prototype, sets, run, 1,
        [&](int set, const TFamilyFit &fit, const TNonlinearLeastSquaresCurveFitter &) {
            expected += FamilyTableLine(sets[static_cast<std::size_t>(set)].name, fit,
                prototype.ParameterCount(), '\t');
        });

    FitAll();
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
    for (int set = 0; set < 5; ++set)
        QCOMPARE(Status(set), QStringLiteral("converged"));
    Child<QPushButton>("btCopyTable")->click();
    QCOMPARE(QApplication::clipboard()->text().toStdString(), expected);

    // The set shown shows its fit; another chosen shows its own values, and Save table writes
    // the same table comma-separated, whole.
    QCOMPARE(List().Current(), 0);
    QCOMPARE(FWindow->Fitter().Iterations() > 0, true);
    QCOMPARE(FWindow->Fitter().Values()[1], List().Set(0).fit->results->parameters[1].value);
    FWindow->SelectDataSet(3);
    QCOMPARE(FWindow->Fitter().Values()[1], List().Set(3).fit->results->parameters[1].value);
    QVERIFY(FWindow->Fitter().Values()[1] != List().Set(0).fit->results->parameters[1].value);
    FNextFile = FDir->filePath(QStringLiteral("table.csv"));
    Child<QPushButton>("btSaveTable")->click();
    QFile saved(FNextFile);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll().toStdString(), List().TableText(','));
    QVERIFY(!List().Unkept());
}

void DataSetsTest::stopLeavesTheRestNotFitted()
{
    LoadWells(400);
    ChooseDecay();
    auto *button = Child<QPushButton>("btFitAll");
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Stop"));
    // The input is locked meanwhile: another set is not shown.
    FWindow->SelectDataSet(5);
    QCOMPARE(List().Current(), 0);
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Fit all"), 60000);
    const int fitted = List().FittedCount();
    QVERIFY2(fitted < 400, qPrintable(QString::number(fitted)));
    for (int set = 0; set < 400; ++set)
        QCOMPARE(Status(set), set < fitted ? QStringLiteral("converged") : QStringLiteral("not fitted"));
    QVERIFY(Child<QLabel>("lbRunStatus")->text().endsWith(u"stopped"));
    // The window is usable again: a set not reached is shown, Converge fits it and gives its
    // row, and Fit all fits every one.
    const int later = fitted;
    FWindow->SelectDataSet(later);
    QCOMPARE(List().Current(), later);
    QCOMPARE(FWindow->Fitter().Iterations(), 0);
    Child<QToolButton>("SpdConverge")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Status(later), QStringLiteral("converged"), 60000);
    QCOMPARE(List().Set(later).fit->results->parameters[1].value, FWindow->Fitter().Values()[1]);
    QTRY_VERIFY(Child<QToolButton>("SpdIterate")->isEnabled());
    FitAll();
    QCOMPARE(List().FittedCount(), 400);
    QVERIFY(FMessages.isEmpty());
}

void DataSetsTest::aSharedParameterMakesOneGlobalFit()
{
    LoadWells(4);
    ChooseDecay();
    auto *shared = Child<QListWidget>("lwShared");
    QCOMPARE(shared->count(), 2);
    shared->item(1)->setCheckState(Qt::Checked); // b
    FitAll();
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
    // b once for every set, a each set's own.
    const auto value = [this](int set, int parameter) {
        return List().Set(set).fit->results->parameters[static_cast<std::size_t>(parameter)].value;
    };
    for (int set = 1; set < 4; ++set) {
        QCOMPARE(Status(set), QStringLiteral("converged"));
        QCOMPARE(value(set, 1), value(0, 1));
    }
    QVERIFY(value(1, 0) != value(0, 0));
    QVERIFY(Child<QLabel>("lbGlobalFit")->text().contains(u"Is sharing justified? F = "));
    // The set shown takes the global fit's values.
    QCOMPARE(FWindow->Fitter().Values()[1], value(0, 1));

    // A limit on the shared b below its value, typed on the Results page, keeps b on it in
    // every set, and the summary says so.
    const double cap = 0.9 * value(0, 1);
    TStringGrid *results = Child<TStringGrid>("sgResults");
    const int bRow = results->FixedRows() + 1;
    results->SetCell(TResultsPage::kUpperLimitColumn, bRow, QString::fromStdString(FormatShortest(cap)));
    emit results->CellEdited(TResultsPage::kUpperLimitColumn, bRow);
    QCOMPARE(FWindow->Fitter().Parameters()[1].upper, cap);
    FitAll();
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
    for (int set = 0; set < 4; ++set)
        QCOMPARE(value(set, 1), cap);
    QVERIFY(Child<QLabel>("lbGlobalFit")->text().contains(u"(at upper limit)"));

    // A row left out of the set shown takes no part in its fit, global or alone.
    Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto *data = Child<TStringGrid>("sgData");
    data->setFocus();
    data->SetCurrentCell(1, 3);
    Child<QAction>("acExcludeRows")->trigger();
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
    const int points = List().Set(1).fit->rows;
    FitAll();
    QCOMPARE(List().Set(0).fit->rows, points - 1);
    QCOMPARE(List().Set(1).fit->rows, points);
    shared->item(1)->setCheckState(Qt::Unchecked);
    FitAll();
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
    QCOMPARE(List().Set(0).fit->rows, points - 1);
    QCOMPARE(List().Set(1).fit->rows, points);
    shared->item(1)->setCheckState(Qt::Checked);

    // Other sets do not replace a table neither copied nor saved without a question; Cancel
    // keeps it.
    QString asked;
    SetCloseAnswer([&asked](const QString &text) {
        asked = text;
        return TCloseAnswer::Cancel;
    });
    Child<QPushButton>("btLoadDataSets")->click();
    SetCloseAnswer({});
    QVERIFY(asked.contains(u"neither copied nor saved"));
    QCOMPARE(List().FittedCount(), 4);
}

void DataSetsTest::theGraphDrawsEverySetOrTheOneShown()
{
    LoadWells(4);
    ChooseDecay();
    FitAll();
    auto *pages = Child<QTabWidget>("PageControl1");
    pages->setCurrentWidget(Child<QWidget>("tsGraph"));
    auto *graph = Child<TGraphPage>("GraphPage");
    const auto pictures = [graph] {
        graph->DrawForPictures();
        return ChartPngData(graph->ChartData().Plot()) + ChartSvgData(graph->ChartData().Plot());
    };
    const QByteArray alone = pictures();
    QCOMPARE(graph->DataSetCurves(), 0);
    // Every other set's curve beneath the one shown; another set shown leaves its own to the fit.
    auto *all = Child<QCheckBox>("chbAllSets");
    all->setChecked(true);
    QCOMPARE(graph->DataSetCurves(), 3);
    QVERIFY(pictures() != alone);
    FWindow->SelectDataSet(2);
    QCOMPARE(graph->DataSetCurves(), 3);
    FWindow->SelectDataSet(0);
    // Without the box, the pictures of the set alone are those of before, byte for byte.
    all->setChecked(false);
    QCOMPARE(graph->DataSetCurves(), 0);
    QCOMPARE(pictures(), alone);
}

QTEST_MAIN(DataSetsTest)
#include "DataSetsTest.moc"
