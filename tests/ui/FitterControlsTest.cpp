// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user would: what its controls show and which messages appear.
#include "About.h"
#include "DataDimDialog.h"
#include "EditCombo.h"
#include "FileDialogs.h"
#include "FitterControls.h"
#include "Helper.h"
#include "Messages.h"
#include "SaveDialog.h"
#include "StringGrid.h"
#include "nlscf.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QWheelEvent>

#include <cstring>
#include <memory>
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

bool SameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

class FitterControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void StartsEmpty();
    void IterateWithoutFormulaSaysSo();
    void FitsALine();
    void ButtonCommitsTypedGuess();
    void OptionErrorsAreShown_data();
    void OptionErrorsAreShown();
    void TypedTransformationFailsTheStep();
    void FactorIsCheckedWhenDone_data();
    void FactorIsCheckedWhenDone();
    void CancelledLoadRestartsTheSeries();
    void PassingThroughAGridKeepsTheFit_data();
    void PassingThroughAGridKeepsTheFit();
    void EditedGridIsReadBack_data();
    void EditedGridIsReadBack();
    void ContextMenuIsNoLeave();
    void WheelOverClosedBoxScrollsPast_data();
    void WheelOverClosedBoxScrollsPast();
    void BadDataCellIsRestored();
    void ChangeDimensionsKeepsLoadedRows();
    void SaveAsWritesTheCheckedFiles();

private:
    template<class T>
    T *Child(const char *name) const
    {
        T *child = FWindow->findChild<T *>(QString::fromLatin1(name));
        if (!child)
            qFatal("no control %s", name);
        return child;
    }
    QString WriteFile(const char *name, const char *content);
    void LoadData(const char *content);
    void ChooseFormula(int index);
    void SetGuesses(const QStringList &values);
    // Loads data of 9 significant digits, picks a*x + b and iterates once.
    void FitOnce();
    // Types `text` over the whole text of an editable combo box.
    void Retype(QComboBox *combo, const QString &text);
    // Clicks the centre of a non-fixed cell.
    void ClickCell(TStringGrid *grid, int col, int row);
    QString LastMessage() const { return FMessages.isEmpty() ? QString() : FMessages.last(); }

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TfmFitterControls> FWindow;
    std::unique_ptr<TfmSaveDialog> FSaveDialog;
    std::unique_ptr<TfmDataDimDialog> FDataDimDialog;
    std::unique_ptr<THelperForm> FHelperForm;
    std::unique_ptr<TAboutForm> FAboutForm;
    QStringList FMessages;
    QString FNextFile; // what the next file dialog answers
};

void FitterControlsTest::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FMessages.clear();
    SetMessageSink([this](TMessageKind, const QString &text) { FMessages << text; });
    SetFileDialogAnswer([this](const TFileRequest &) { return FNextFile; });
    FSaveDialog = std::make_unique<TfmSaveDialog>();
    FDataDimDialog = std::make_unique<TfmDataDimDialog>();
    FHelperForm = std::make_unique<THelperForm>();
    FAboutForm = std::make_unique<TAboutForm>();
    FWindow = std::make_unique<TfmFitterControls>(
        TFitterWindows { *FSaveDialog, *FDataDimDialog, *FHelperForm, *FAboutForm });
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void FitterControlsTest::cleanup()
{
    FWindow.reset();
    FDataDimDialog.reset();
    FSaveDialog.reset();
    SetMessageSink({});
    SetFileDialogAnswer({});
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

void FitterControlsTest::ClickCell(TStringGrid *grid, int col, int row)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
        grid->visualRect(grid->model()->index(row - 1, col - 1)).center());
}

void FitterControlsTest::StartsEmpty()
{
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("Nonlinear regression analysis - Kurvalo"));
    QCOMPARE(FWindow->size(), QSize(845, 493));
    QCOMPARE(Child<QTabWidget>("PageControl1")->currentWidget()->objectName(),
        QStringLiteral("tsGraph"));
    QVERIFY(!Child<TStringGrid>("sgParametersShort")->isVisible());
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
    QCOMPARE(Child<QComboBox>("cbFormula")->count(), 15);
    QCOMPARE(Child<QComboBox>("cbFormula")->currentIndex(), -1);
    QCOMPARE(Child<QComboBox>("cbX1Trans")->itemText(3), QStringLiteral("1/x"));
    QCOMPARE(Child<QComboBox>("cbX8Trans")->itemText(1), QStringLiteral("Ln(x8)"));
    QCOMPARE(Child<QComboBox>("cbYTrans")->currentText(), QStringLiteral("y"));
    QCOMPARE(Child<QComboBox>("cbRelaxF")->currentText(), QStringLiteral("1.0"));
    QCOMPARE(Child<QComboBox>("cbSEy")->currentText(), QStringLiteral("Equal"));
    QCOMPARE(Child<QLineEdit>("edPctile")->text(), QStringLiteral("50"));
    QCOMPARE(Child<TStringGrid>("sgParameters")->Cell(3, 0), QStringLiteral(", p= "));
    QCOMPARE(Child<TStringGrid>("sgParametersShort")->Cell(1, 0), QStringLiteral("value"));
    QVERIFY(!Child<QCheckBox>("chbTabDel")->isVisible());
}

void FitterControlsTest::IterateWithoutFormulaSaysSo()
{
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(FMessages, QStringList { QStringLiteral("No formula selected.") });
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
}

void FitterControlsTest::FitsALine()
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

void FitterControlsTest::ButtonCommitsTypedGuess()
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

void FitterControlsTest::OptionErrorsAreShown_data()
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
}

void FitterControlsTest::OptionErrorsAreShown()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, message);
    ChooseFormula(1);
    QWidget *widget = Child<QWidget>(control.toLatin1().constData());
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        Retype(combo, text);
    } else {
        auto *edit = static_cast<QLineEdit *>(widget);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    Child<QComboBox>("cbFormula")->setFocus(); // leaving the box applies it
    QCOMPARE(FMessages, QStringList { message });
}

void FitterControlsTest::FactorIsCheckedWhenDone_data()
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
        << "'2E' is not a valid floating point value." << 2.0;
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
                                                 << "" << 0.0;
    QTest::newRow("exponent, Enter") << "5e-1"
                                     << "Enter"
                                     << "" << 0.5;
}

void FitterControlsTest::FactorIsCheckedWhenDone()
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

void FitterControlsTest::TypedTransformationFailsTheStep()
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
            "Illegal xTrans or yTrans."));
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
}

void FitterControlsTest::CancelledLoadRestartsTheSeries()
{
    LoadData("1 1\n2 3\n3 5\n");
    ChooseFormula(1);
    Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    FNextFile.clear();
    Child<QToolButton>("SpdLoadData")->click();
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
    QCOMPARE(Child<QLineEdit>("edRMS")->text(), QString());
    QCOMPARE(FWindow->Fitter().Report().Count(), 0);
    QCOMPARE(FWindow->Fitter().Data().Count(), 3);
}

void FitterControlsTest::PassingThroughAGridKeepsTheFit_data()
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

void FitterControlsTest::PassingThroughAGridKeepsTheFit()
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

void FitterControlsTest::EditedGridIsReadBack_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("iterates"); // the count afterwards

    // Editing the data keeps the series; new first guesses start a new one.
    QTest::newRow("data") << "sgData"
                          << "1";
    QTest::newRow("parameters") << "sgParametersShort"
                                << "0";
}

void FitterControlsTest::EditedGridIsReadBack()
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
    const TArray &table = grid == "sgData" ? static_cast<const TArray &>(FWindow->Fitter().Data())
                                           : FWindow->Fitter().Parameters();
    QCOMPARE(table.GetValue(0, 0), 7.0);
    // An edit reads the whole grid back, the cells not edited from their 6-digit texts.
    QCOMPARE(FWindow->Fitter().Data().GetValue(1, 0), grid == "sgData" ? 2.0 : 2.00000001);
    QCOMPARE(Child<QLabel>("lbIterates")->text(), iterates);
}

void FitterControlsTest::ContextMenuIsNoLeave()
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

void FitterControlsTest::WheelOverClosedBoxScrollsPast_data()
{
    QTest::addColumn<QString>("control");

    QTest::newRow("formula") << "cbFormula";
    QTest::newRow("weighting") << "cbSEy";
    QTest::newRow("transformation") << "cbX1Trans";
}

void FitterControlsTest::WheelOverClosedBoxScrollsPast()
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

void FitterControlsTest::BadDataCellIsRestored()
{
    LoadData("1 1\n2 3\n3 5\n");
    auto *data = Child<TStringGrid>("sgData");
    data->SetCell(2, 2, QStringLiteral("3x"));
    QVERIFY_THROWS_EXCEPTION(EConversionError, FWindow->sgDataExit());
    QCOMPARE(data->Cell(2, 2), QStringLiteral("3"));
}

void FitterControlsTest::ChangeDimensionsKeepsLoadedRows()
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

void FitterControlsTest::SaveAsWritesTheCheckedFiles()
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

QTEST_MAIN(FitterControlsTest)
#include "FitterControlsTest.moc"
