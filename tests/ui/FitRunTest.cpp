// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's work on its worker thread: "Converge" against single steps, stopping a
// run, the controls during a run, closing during a run, and large steps and loads.
#include "WindowTest.h"
#include "About.h"
#include "DataDimDialog.h"
#include "FileDialogs.h"
#include "FitterControls.h"
#include "GraphPage.h"
#include "GridCells.h"
#include "Helper.h"
#include "Messages.h"
#include "ReportList.h"
#include "SaveDialog.h"
#include "MemoryStringGrid.h"
#include "StringGrid.h"
#include "Convergence.h"
#include "nlscf.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstdint>
#include <memory>

class FitRunTest : public TWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void convergeEqualsAsManyIterates();
    void levenbergMarquardtIsTheEngineRun();
    void stopEndsTheRun_data();
    void stopEndsTheRun();
    void closingDuringARunClosesAfterIt();
    void aRunOwnsItsInput();
    void largeLoadAndStepRunBehindTheWindow();
    void ctrlF9ConvergesEveryTime();
    void runEndingGoesWithTheFit_data();
    void runEndingGoesWithTheFit();
    void failedStepSaysWhyOnEveryRoad_data();
    void failedStepSaysWhyOnEveryRoad();
    void stepsGoBackAndForth();
    void undoRestoresHeldMarksAndRedoTheStepsResult();
    void elevenParametersStepBackAndForth();
    void comparisonFollowsTheFit_data();
    void comparisonFollowsTheFit();

private:
    // A decay (a - c) exp(-b x) + c with a little scatter, `points` rows; loaded, formula 0
    // chosen and first guesses typed.
    void PrepareDecay(int points);
    void SetGuesses();
    // Picks how "Converge" steps: 0 Levenberg-Marquardt, 1 Gauss-Newton steps.
    void ChooseMethod(int index);
    // The report lines and the short parameter grid's cells, as the user sees them.
    QStringList Shown() const;
    // Waits until "Converge" reads so again.
    bool WaitForRunEnd() const;
};

void FitRunTest::init()
{
    OpenWindows();
}

void FitRunTest::cleanup()
{
    CloseWindows();
}

void FitRunTest::PrepareDecay(int points)
{
    FNextFile = FDir->filePath(QStringLiteral("decay.txt"));
    QFile file(FNextFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray text;
    for (int i = 0; i < points; ++i) {
        const double x = 10.0 * i / points;
        const double y = 3.0 * std::exp(-0.4 * x) + 1.0 + 0.01 * ((i * 7) % 5 - 2);
        text += QByteArray::number(x, 'g', 9) + ' ' + QByteArray::number(y, 'g', 9) + '\n';
    }
    file.write(text);
    file.close();
    Child<QToolButton>("SpdLoadData")->click();
    QTRY_COMPARE_WITH_TIMEOUT(FWindow->Fitter().Data().Count(), points, 20000);
    QTRY_VERIFY(Child<QToolButton>("SpdLoadData")->isEnabled());
    auto *formula = Child<QComboBox>("cbFormula");
    formula->setCurrentIndex(0);
    emit formula->activated(0);
    SetGuesses();
}

void FitRunTest::ChooseMethod(int index)
{
    auto *method = Child<QComboBox>("cbMethod");
    method->setCurrentIndex(index);
    emit method->activated(index);
}

void FitRunTest::SetGuesses()
{
    auto *grid = Child<TStringGrid>("sgParametersShort");
    grid->SetCell(1, 1, QStringLiteral("3.5"));
    grid->SetCell(1, 2, QStringLiteral("0.6"));
    grid->SetCell(1, 3, QStringLiteral("1.5"));
    FWindow->sgParametersShortExit();
}

QStringList FitRunTest::Shown() const
{
    QStringList shown;
    auto *report = Child<TReportList>("lbReport");
    for (int i = 0; i < report->Count(); ++i)
        shown << report->Line(i);
    auto *grid = Child<TStringGrid>("sgParametersShort");
    for (int row = 0; row < grid->RowCount(); ++row)
        for (int col = 0; col < grid->ColCount(); ++col)
            shown << grid->Cell(col, row);
    shown << Child<QLineEdit>("edRMS")->text() << Child<QLabel>("lbIterates")->text();
    return shown;
}

// Ctrl+Z takes a step back over "Iterate" and over a whole "Converge", Ctrl+Y and Ctrl+Shift+Z
// forth again, each to the bit: the parameters, the report and the count of steps. A new
// formula leaves nothing to take back.
void FitRunTest::stepsGoBackAndForth()
{
    PrepareDecay(20);
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    const auto state = [this] {
        QStringList values;
        for (int r = 0; r < 3; ++r)
            for (const double value : { FWindow->Fitter().Parameters()[r].value,
                     FWindow->Fitter().Parameters()[r].error, FWindow->Fitter().Parameters()[r].p })
                values << QString::number(value, 'g', 17);
        const TStringList &report = FWindow->Fitter().Report();
        for (int i = 0; i < report.Count(); ++i)
            values << QString::fromStdString(std::string(report[i]));
        values << QString::number(FWindow->Fitter().Iterations());
        return values;
    };
    const QStringList start = state();
    Child<QToolButton>("SpdIterate")->click();
    const QStringList one = state();
    QTest::keyClick(FWindow.get(), Qt::Key_F9, Qt::ControlModifier);
    QTRY_VERIFY(Child<QLabel>("lbRunStatus")->text().startsWith(u"Converged"));
    QVERIFY(WaitForRunEnd());
    const QStringList converged = state();
    QVERIFY(converged != one);

    QTest::keyClick(FWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(state(), one);
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    QTest::keyClick(FWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(state(), start);
    QTest::keyClick(FWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(state(), start);
    QCOMPARE(Child<QLabel>("lbRunStatus")->text(), QStringLiteral("No step to undo"));
    QTest::keyClick(FWindow.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(state(), one);
    QTest::keyClick(FWindow.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(state(), converged);
    QTest::keyClick(FWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(state(), one);
    // The parameter grids' context menus offer the same, after their own entries.
    const QList<QAction *> &entries = Child<TStringGrid>("sgParametersShort")->MenuActions();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0]->text(), QStringLiteral("&Undo step"));
    entries[0]->trigger();
    QCOMPARE(state(), start);
    entries[1]->trigger();
    QCOMPARE(state(), one);

    emit Child<QComboBox>("cbFormula")->activated(0);
    QTest::keyClick(FWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Child<QLabel>("lbRunStatus")->text(), QStringLiteral("No step to undo"));
    QCOMPARE(FWindow->Fitter().Iterations(), 0);
    QVERIFY(FMessages.isEmpty());
}

// Two steps with b held, then b freed and new guesses typed: a step back shows the first
// step's result with b held, in the grid as in the report, and a step forth the second step's
// own result, not what was changed after it.
void FitRunTest::undoRestoresHeldMarksAndRedoTheStepsResult()
{
    PrepareDecay(20);
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    auto *grid = Child<TStringGrid>("sgParametersShort");
    const auto toggleHeldB = [&] {
        grid->setFocus();
        grid->SetCurrentCell(kHeldColumn, 2);
        QTest::keyClick(grid, Qt::Key_Space);
    };
    toggleHeldB();
    QVERIFY(FWindow->Fitter().Held()[1]);
    Child<QToolButton>("SpdIterate")->click();
    const QStringList firstStep = Shown();
    QCOMPARE(firstStep.filter(QStringLiteral("(held)")).size(), 1);
    Child<QToolButton>("SpdIterate")->click();
    const QStringList secondStep = Shown();
    toggleHeldB();
    QVERIFY(!FWindow->Fitter().Held()[1]);
    SetGuesses();
    QTest::keyClick(FWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Shown(), firstStep);
    QVERIFY(FWindow->Fitter().Held()[1]);
    QVERIFY(grid->Checked(2));
    QCOMPARE(grid->Cell(2, 2), QStringLiteral("held"));
    toggleHeldB();
    QTest::keyClick(FWindow.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(Shown(), secondStep);
    QVERIFY(FWindow->Fitter().Held()[1]);
    QVERIFY(FMessages.isEmpty());
}

// A typed formula of 11 parameters (three Gaussian peaks on a straight background), the last
// held: the grid shows every parameter, the steps report p10 and p11, and Ctrl+Z and Ctrl+Y
// bring back each step's values and held mark.
void FitRunTest::elevenParametersStepBackAndForth()
{
    FNextFile = FDir->filePath(QStringLiteral("peaks.txt"));
    QFile file(FNextFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray text;
    const auto peak = [](double x, double h, double c, double w) {
        return h * std::exp(-((x - c) / w) * ((x - c) / w));
    };
    for (int i = 0; i <= 160; ++i) {
        const double x = 0.25 * i;
        const double y = 2 + 0.05 * x + peak(x, 10, 9, 2.5) + peak(x, 6, 20, 3) + peak(x, 8, 29, 1.8)
            + 0.1 * std::sin(1.7 * i);
        text += QByteArray::number(x, 'g', 17) + ' ' + QByteArray::number(y, 'g', 17) + '\n';
    }
    file.write(text);
    file.close();
    Child<QToolButton>("SpdLoadData")->click();
    QTRY_COMPARE(FWindow->Fitter().Data().Count(), 161);
    auto *formula = Child<QComboBox>("cbFormula");
    formula->setFocus();
    formula->lineEdit()->selectAll();
    QTest::keyClicks(formula,
        QStringLiteral("a0 + a1*x + h1*exp(-((x-c1)/w1)^2) + h2*exp(-((x-c2)/w2)^2) "
                       "+ h3*exp(-((x-c3)/w3)^2)"));
    QTest::keyClick(formula, Qt::Key_Return);
    QCOMPARE(FWindow->Fitter().ParameterCount(), 11);
    auto *grid = Child<TStringGrid>("sgParametersShort");
    QCOMPARE(grid->RowCount(), 12);
    QCOMPARE(grid->Cell(0, 11), QStringLiteral("w3="));
    // a0 a1 c1 c2 c3 h1 h2 h3 w1 w2 w3
    const char *guesses[] = { "1", "0", "8.5", "19.5", "28.5", "9", "5", "7", "2", "2.5", "1.8" };
    for (int row = 1; row <= 11; ++row)
        grid->SetCell(1, row, QString::fromLatin1(guesses[row - 1]));
    FWindow->sgParametersShortExit();
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    grid->setFocus();
    grid->SetCurrentCell(kHeldColumn, 11);
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY(FWindow->Fitter().Held()[10]);
    Child<QToolButton>("SpdIterate")->click();
    const QStringList firstStep = Shown();
    // The typed formula's lines go by its parameters' names.
    QVERIFY(firstStep.contains(QStringLiteral("p11 (w3)=      1.800000 (held)")));
    QVERIFY(!firstStep.filter(QStringLiteral("p10 (w2)=")).isEmpty());
    QVERIFY(!firstStep.filter(QStringLiteral("B(w1,w2)=B(w2,w1)=")).isEmpty());
    Child<QToolButton>("SpdIterate")->click();
    const QStringList secondStep = Shown();
    QVERIFY(secondStep != firstStep);
    QTest::keyClick(FWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Shown(), firstStep);
    QTest::keyClick(FWindow.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(Shown(), secondStep);
    QVERIFY(FWindow->Fitter().Held()[10]);
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(u'\n')));
}

bool FitRunTest::WaitForRunEnd() const
{
    auto *converge = Child<QToolButton>("SpdConverge");
    return QTest::qWaitFor([&] { return converge->text() == u"Converge"; }, 20000);
}

// By Gauss-Newton steps, the run's K steps show exactly what K presses of "Iterate" show.
void FitRunTest::convergeEqualsAsManyIterates()
{
    PrepareDecay(20);
    ChooseMethod(1);
    auto *converge = Child<QToolButton>("SpdConverge");
    QCOMPARE(converge->toolTip(),
        QStringLiteral("Iterate until the parameters stop changing (Ctrl+F9)"));
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    QTest::keyClick(FWindow.get(), Qt::Key_F9, Qt::ControlModifier);
    // The shortcut clicks the button as a short animation.
    QTRY_VERIFY(Child<QLabel>("lbRunStatus")->text().startsWith(u"Converged"));
    QVERIFY(WaitForRunEnd());
    const QRegularExpressionMatch ending
        = QRegularExpression(QStringLiteral("^Converged after (\\d+) steps$"))
              .match(Child<QLabel>("lbRunStatus")->text());
    QVERIFY2(ending.hasMatch(), qPrintable(Child<QLabel>("lbRunStatus")->text()));
    const int steps = ending.captured(1).toInt();
    QVERIFY(steps > 3);
    const QStringList converged = Shown();

    auto *formula = Child<QComboBox>("cbFormula");
    emit formula->activated(0); // a new series from the same guesses
    SetGuesses();
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
    for (int k = 0; k < steps; ++k)
        Child<QToolButton>("SpdIterate")->click();
    QCOMPARE(Shown(), converged);
    QVERIFY(FMessages.isEmpty());
}

// By Levenberg-Marquardt (the default), the window shows what the engine's run gives: the
// report of the one ordinary step at the values reached, and the same ending. Least-abs fits
// keep Gauss-Newton steps, and the window says so.
void FitRunTest::levenbergMarquardtIsTheEngineRun()
{
    PrepareDecay(20);
    QCOMPARE(Child<QComboBox>("cbMethod")->currentText(), QStringLiteral("Levenberg-Marquardt"));
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.Data().LoadFromFile(FNextFile.toStdString());
    fitter.SelectFormula(0);
    const QString guesses = FDir->filePath(QStringLiteral("guesses.txt"));
    QFile file(guesses);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("3.5 0 0\r\n0.6 0 0\r\n1.5 0 0\r\n");
    file.close();
    fitter.LoadParameters(guesses.toStdString());
    fitter.SetOptions(FWindow->Fitter().Options(), FWindow->Fitter().RelaxFactor());
    const std::atomic<bool> stop = false;
    const TConvergenceResult run
        = Converge(fitter, TConvergeMethod::LevenbergMarquardt, kDefaultMaxLMSteps, stop);
    QCOMPARE(run.end, TConvergenceEnd::Converged);

    Child<QToolButton>("SpdConverge")->click();
    QVERIFY(WaitForRunEnd());
    QCOMPARE(Child<QLabel>("lbRunStatus")->text(), QString::fromStdString(ConvergenceEndText(run)));
    QStringList report;
    for (int i = 0; i < fitter.Report().Count(); ++i)
        report << QString::fromUtf8(fitter.Report()[i].data(), fitter.Report()[i].size());
    QCOMPARE(Shown().mid(0, report.size()), report);
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QString::number(fitter.Iterations()));

    auto *note = Child<QLabel>("lbMethodNote");
    QVERIFY(note->isHidden());
    Child<QCheckBox>("chbLeastAbs")->click();
    QVERIFY(!note->isHidden());
    QCOMPARE(note->text(), QStringLiteral("least-abs: Gauss-Newton steps"));
    Child<QCheckBox>("chbLeastAbs")->click();
    QVERIFY(note->isHidden());
    QVERIFY(FMessages.isEmpty());
}

void FitRunTest::stopEndsTheRun_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Stop button") << false;
    QTest::newRow("Esc") << true;
}

// A twentieth of each correction is far from converged after 200 steps: the run ends only
// when stopped. Meanwhile the controls that change the fit are disabled, and it shows its
// progress.
void FitRunTest::stopEndsTheRun()
{
    QFETCH(bool, byEscape);
    PrepareDecay(30000);
    ChooseMethod(1);
    auto *relax = Child<QComboBox>("cbRelaxF");
    relax->setCurrentIndex(4);
    QCOMPARE(relax->currentText(), QStringLiteral("0.05"));
    emit relax->activated(4);
    FWindow->OptionChange();
    auto *converge = Child<QToolButton>("SpdConverge");
    const char *const inputs[] = { "SpdLoadData", "SpdIterate", "SpdSaveAs", "cbFormula",
        "btLoadParameters", "btSaveParameters", "sgParametersShort", "sgData", "btChangeDimensions",
        "cbMethod", "cbRelaxF", "cbDerivatives", "cbSEy", "cbYTrans", "cbX1Trans", "chbLeastAbs",
        "edPctile" };
    converge->click();
    QCOMPARE(converge->text(), QStringLiteral("Stop"));
    QVERIFY(converge->isEnabled());
    for (const char *name : inputs)
        QVERIFY2(!Child<QWidget>(name)->isEnabled(), name);
    QVERIFY(Child<QPushButton>("BitBtn1")->isEnabled());
    QVERIFY(Child<QPushButton>("BitBtn2")->isEnabled());

    auto *status = Child<QLabel>("lbRunStatus");
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(u"Step "), 10000);
    QVERIFY(!Child<QLineEdit>("edRMS")->text().isEmpty());
    if (byEscape)
        QTest::keyClick(FWindow.get(), Qt::Key_Escape);
    else
        converge->click();
    QVERIFY(WaitForRunEnd());
    const QRegularExpressionMatch ending
        = QRegularExpression(QStringLiteral("^Stopped by the user after (\\d+) steps?$"))
              .match(status->text());
    QVERIFY2(ending.hasMatch(), qPrintable(status->text()));
    QVERIFY(ending.captured(1).toInt() < 200);
    QCOMPARE(FWindow->Fitter().Iterations(), ending.captured(1).toInt());
    QCOMPARE(Child<QLabel>("lbIterates")->text(), ending.captured(1));
    for (const char *name : inputs)
        QVERIFY2(Child<QWidget>(name)->isEnabled(), name);
    QVERIFY(FMessages.isEmpty());
}

// The window stays open until the step in progress has ended, then closes.
void FitRunTest::closingDuringARunClosesAfterIt()
{
    PrepareDecay(30000);
    auto *relax = Child<QComboBox>("cbRelaxF");
    relax->setCurrentIndex(4);
    FWindow->OptionChange();
    Child<QToolButton>("SpdConverge")->click();
    QVERIFY(!FWindow->close());
    QVERIFY(FWindow->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!FWindow->isVisible(), 10000);
    QVERIFY(FWindow->Fitter().Iterations() < 200);
}

// While "Converge" runs, every way to change the data, the formula, the options or the
// parameters is refused with the reason in the status bar: pastes, by key and by handler,
// loads, edits of both grids, the formula box, the factor, "Iterate". The run ends where an
// undisturbed run of as many steps from the same start ends, bit for bit.
void FitRunTest::aRunOwnsItsInput()
{
    PrepareDecay(30000);
    ChooseMethod(1);
    const QString decayFile = FNextFile;
    auto *relax = Child<QComboBox>("cbRelaxF");
    relax->setCurrentIndex(4);
    FWindow->OptionChange();
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    auto *pages = Child<QTabWidget>("PageControl1");
    pages->setCurrentIndex(0);
    const QString gridHint = Child<TStringGrid>("sgParametersShort")->toolTip();

    FNextFile = FDir->filePath(QStringLiteral("other.txt"));
    QFile other(FNextFile);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("1 2\n2 3\n3 5\n");
    other.close();
    QGuiApplication::clipboard()->setText(QStringLiteral("1\t2\n3\t4\n5\t6\n"));

    auto *converge = Child<QToolButton>("SpdConverge");
    converge->click();
    const QString locked
        = QStringLiteral("Locked while the steps run: press Stop (Esc) or wait for their end.");
    QCOMPARE(Child<TStringGrid>("sgData")->toolTip(), locked);
    auto *status = Child<QLabel>("StatusPanel1");
    QTest::keyClick(FWindow.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(status->text(), locked);
    status->clear();
    FWindow->sgDataPaste();
    QCOMPARE(status->text(), locked);
    QTest::keyClick(FWindow.get(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(FWindow.get(), Qt::Key_F9);
    FWindow->btLoadDataClick();
    FWindow->btLoadParametersClick();
    FWindow->btIterateClick();
    Child<TStringGrid>("sgData")->SetCell(2, 1, QStringLiteral("7"));
    FWindow->sgDataExit();
    Child<TStringGrid>("sgParametersShort")->SetCell(1, 1, QStringLiteral("9"));
    FWindow->sgParametersShortExit();
    FWindow->sgParametersShortPaste();
    auto *formula = Child<QComboBox>("cbFormula");
    formula->setCurrentIndex(1);
    FWindow->cbFormulaChange();
    relax->setCurrentIndex(0);
    FWindow->OptionChange();
    QVERIFY(converge->text() == u"Stop");
    QTRY_VERIFY_WITH_TIMEOUT(Child<QLabel>("lbRunStatus")->text().startsWith(u"Step "), 10000);
    converge->click();
    QVERIFY(WaitForRunEnd());
    formula->setCurrentIndex(0);
    relax->setCurrentIndex(4);

    QCOMPARE(Child<TStringGrid>("sgParametersShort")->toolTip(), gridHint);
    const TNonlinearLeastSquaresCurveFitter &fitter = FWindow->Fitter();
    QCOMPARE(fitter.FormulaIndex(), 0);
    QCOMPARE(fitter.RelaxFactor(), 0.05);
    QCOMPARE(fitter.Data().Count(), 30000);
    const int steps = fitter.Iterations();
    QVERIFY(steps >= 1 && steps < 200);
    TNonlinearLeastSquaresCurveFitter same;
    same.Data().LoadFromFile(decayFile.toStdString());
    same.SelectFormula(0);
    const std::vector<double> values { 3.5, 0.6, 1.5 };
    same.SetValues(values);
    same.SetOptions(fitter.Options(), 0.05);
    for (int k = 0; k < steps; ++k)
        same.Iterate();
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(fitter.Parameters()[row].value, same.Parameters()[row].value);
        QCOMPARE(fitter.Parameters()[row].error, same.Parameters()[row].error);
        QCOMPARE(fitter.Parameters()[row].p, same.Parameters()[row].p);
    }
    QCOMPARE(fitter.Report().Count(), same.Report().Count());
    for (int i = 0; i < same.Report().Count(); i += 499)
        QCOMPARE(fitter.Report()[i], same.Report()[i]);
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(u'\n')));
}

// A data file over 10 MB is read with a progress bar; a step on more than 100,000 points runs
// with "Iterate" disabled, and the result is that of a step on the window's thread; so do a step
// back and "Save As...", and the save before closing, which closes the window at its end.
void FitRunTest::largeLoadAndStepRunBehindTheWindow()
{
    const int points = 600000;
    FNextFile = FDir->filePath(QStringLiteral("large.txt"));
    QFile file(FNextFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray text;
    for (int i = 0; i < points; ++i)
        text += QByteArray::number(i * 1e-5, 'f', 5) + ' '
            + QByteArray::number(i % 1000 + 0.5, 'f', 6) + '\n';
    QVERIFY(text.size() > 10 * 1000 * 1000);
    file.write(text);
    file.close();
    Child<QToolButton>("SpdLoadData")->click();
    QVERIFY(Child<QProgressBar>("pbLoad")->isVisible());
    QVERIFY(!Child<QToolButton>("SpdIterate")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(FWindow->Fitter().Data().Count(), points, 20000);
    QVERIFY(!Child<QProgressBar>("pbLoad")->isVisible());
    QCOMPARE(Child<QLineEdit>("edPts")->text(), QString::number(points));

    auto *formula = Child<QComboBox>("cbFormula");
    formula->setCurrentIndex(1); // a*x + b
    emit formula->activated(1);
    auto *iterate = Child<QToolButton>("SpdIterate");
    iterate->click();
    QVERIFY(!iterate->isEnabled());
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
    QTRY_VERIFY_WITH_TIMEOUT(iterate->isEnabled(), 20000);
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));

    TNonlinearLeastSquaresCurveFitter same;
    same.Data().LoadFromFile(FNextFile.toStdString());
    same.SelectFormula(1);
    same.SetOptions(FWindow->Fitter().Options(), FWindow->Fitter().RelaxFactor());
    same.Iterate();
    QCOMPARE(FWindow->Fitter().Report().Count(), same.Report().Count());
    for (int i = 0; i < same.Report().Count(); i += 997)
        QCOMPARE(FWindow->Fitter().Report()[i], same.Report()[i]);
    QCOMPARE(Child<TReportList>("lbReport")->Count(), same.Report().Count());
    // The bars worked out on the worker are those of a refresh on the window's thread.
    TGraphPage alone;
    alone.RefreshGraph(same);
    TChartSeries &bars = FWindow->findChild<TGraphPage *>()->ChartDiff().Series(0);
    QCOMPARE(bars.Count(), points);
    for (int i = 0; i < points; i += 997)
        QCOMPARE(bars.Y(i), alone.ChartDiff().Series(0).Y(i));

    // A step back after a second step runs on the worker too, the input locked meanwhile, and
    // makes the first step's report again, the same bytes.
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    iterate->click();
    QTRY_VERIFY_WITH_TIMEOUT(iterate->isEnabled(), 20000);
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("2"));
    auto *status = Child<QLabel>("lbRunStatus");
    QTest::keyClick(FWindow.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(status->text(), QStringLiteral("Undoing step"));
    QVERIFY(!iterate->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Step undone"), 20000);
    QVERIFY(iterate->isEnabled());
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("1"));
    QByteArray reportText;
    QCOMPARE(FWindow->Fitter().Report().Count(), same.Report().Count());
    for (int i = 0; i < same.Report().Count(); ++i) {
        QCOMPARE(FWindow->Fitter().Report()[i], same.Report()[i]);
        reportText.append(same.Report()[i].data(), same.Report()[i].size());
        reportText.append("\r\n");
    }

    // "Save As..." draws the charts in turns and writes the files on the worker, the input
    // locked meanwhile; the report file holds the report shown.
    QTimer::singleShot(0, FSaveDialog.get(), &QDialog::accept);
    Child<QToolButton>("SpdSaveAs")->click();
    QCOMPARE(status->text(), QStringLiteral("Saving"));
    QVERIFY(!iterate->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(iterate->isEnabled(), 20000);
    QFile saved(FDir->filePath(QStringLiteral("large_Report.txt")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == reportText);
    saved.close();
    QVERIFY(QFile::exists(FDir->filePath(QStringLiteral("large_Graph.emf"))));

    // "Save" before closing a fit not yet saved: the window closes once the worker has written
    // the files.
    iterate->click();
    QTRY_VERIFY_WITH_TIMEOUT(iterate->isEnabled(), 20000);
    SetCloseAnswer([&](const QString &) {
        QTimer::singleShot(0, FSaveDialog.get(), &QDialog::accept);
        return TCloseAnswer::Save;
    });
    QVERIFY(!FWindow->close());
    QCOMPARE(status->text(), QStringLiteral("Saving"));
    QTRY_VERIFY_WITH_TIMEOUT(!FWindow->isVisible(), 20000);
    SetCloseAnswer({});
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() != reportText);
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(u'\n')));
}

// Ctrl+F9 starts "Converge" again after a run, not only the first time.
void FitRunTest::ctrlF9ConvergesEveryTime()
{
    PrepareDecay(20);
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    auto *status = Child<QLabel>("lbRunStatus");
    for (int run = 0; run < 3; ++run) {
        SetGuesses(); // a new series from the same guesses
        QCOMPARE(status->text(), QString());
        QTest::keyClick(FWindow.get(), Qt::Key_F9, Qt::ControlModifier);
        QTRY_VERIFY2(status->text().startsWith(u"Converged after "), qPrintable(status->text()));
        QVERIFY(WaitForRunEnd());
    }
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(u'\n')));
}

void FitRunTest::runEndingGoesWithTheFit_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("formula") << "formula";
    QTest::newRow("option") << "option";
    QTest::newRow("report form") << "report form";
    QTest::newRow("first guesses") << "guesses";
    QTest::newRow("data") << "data";
}

// The status bar's word on how the last run ended goes once the fit it describes has changed.
void FitRunTest::runEndingGoesWithTheFit()
{
    QFETCH(QString, change);
    PrepareDecay(20);
    Child<QToolButton>("SpdConverge")->click();
    QVERIFY(WaitForRunEnd());
    auto *status = Child<QLabel>("lbRunStatus");
    QVERIFY2(status->text().startsWith(u"Converged after "), qPrintable(status->text()));
    if (change == "formula") {
        auto *formula = Child<QComboBox>("cbFormula");
        formula->setCurrentIndex(1);
        emit formula->activated(1);
    } else if (change == "option") {
        auto *weights = Child<QComboBox>("cbSEy");
        weights->setCurrentIndex(1);
        emit weights->activated(1);
    } else if (change == "report form") {
        Child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        Child<QCheckBox>("chbTabDel")->click();
        QVERIFY(FWindow->Fitter().Options().ReportForm == TReportForm::TabDelimited);
    } else if (change == "guesses") {
        SetGuesses();
    } else {
        Child<TStringGrid>("sgData")->SetCell(2, 1, QStringLiteral("7"));
        FWindow->sgDataExit();
        QCOMPARE(FWindow->Fitter().Data().GetValue(0, 1), 7.0);
    }
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(u'\n')));
    QCOMPARE(status->text(), QString());
}

void FitRunTest::comparisonFollowsTheFit_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("forgets");
    QTest::newRow("data") << "data" << true;
    QTest::newRow("row left out") << "mark" << true;
    QTest::newRow("weighting") << "weighting" << true;
    QTest::newRow("y transformation") << "transformation" << true;
    QTest::newRow("report form") << "report form" << false;
}

// Each converged formula joins the Compare page and the summary shows the fit of the last
// run; another formula empties the summary until its run, and the data, the rows in the fit,
// the weighting and the transformations empty the comparison (new data the summary too).
void FitRunTest::comparisonFollowsTheFit()
{
    QFETCH(QString, change);
    QFETCH(bool, forgets);
    PrepareDecay(20);
    auto *summary = Child<QPlainTextEdit>("mmSummary");
    auto *table = Child<QTableWidget>("sgComparison");
    QCOMPARE(table->rowCount(), 0);
    Child<QToolButton>("SpdConverge")->click();
    QVERIFY(WaitForRunEnd());
    // The summary waits to be in view, as the graph does.
    QCOMPARE(summary->toPlainText(), QString());
    Child<QTabWidget>("PageControl1")->setCurrentIndex(2);
    QVERIFY2(summary->toPlainText().startsWith(u"Points: 20\nFree parameters: 3\n"),
        qPrintable(summary->toPlainText()));
    QCOMPARE(table->rowCount(), 1);
    auto *formula = Child<QComboBox>("cbFormula");
    formula->setCurrentIndex(1);
    emit formula->activated(1);
    QCOMPARE(summary->toPlainText(), QString());
    Child<QToolButton>("SpdConverge")->click();
    QVERIFY(WaitForRunEnd());
    QVERIFY(summary->toPlainText().startsWith(u"Points: 20\nFree parameters: 2\n"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("a*x + b"));

    if (change == "data") {
        Child<TStringGrid>("sgData")->SetCell(2, 1, QStringLiteral("7"));
        FWindow->sgDataExit();
        QCOMPARE(FWindow->Fitter().Data().GetValue(0, 1), 7.0);
        QCOMPARE(summary->toPlainText(), QString());
    } else if (change == "mark") {
        emit Child<TGraphPage>("GraphPage")->PointToggled(3);
        QCOMPARE(FWindow->Fitter().ActiveRows().size(), std::size_t { 20 });
        QCOMPARE(FWindow->Fitter().ActiveRows()[3], std::uint8_t { 0 });
    } else if (change == "weighting") {
        auto *weights = Child<QComboBox>("cbSEy");
        weights->setCurrentIndex(1);
        emit weights->activated(1);
    } else if (change == "transformation") {
        auto *yTrans = Child<QComboBox>("cbYTrans");
        yTrans->setCurrentIndex(1);
        emit yTrans->activated(1);
    } else {
        Child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        Child<QCheckBox>("chbTabDel")->click();
        QVERIFY(FWindow->Fitter().Options().ReportForm == TReportForm::TabDelimited);
    }
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(u'\n')));
    QCOMPARE(table->rowCount(), forgets ? 0 : 2);
}

void FitRunTest::failedStepSaysWhyOnEveryRoad_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("Iterate on the window's thread") << 50;
    QTest::newRow("Iterate on the worker") << 100001;
}

// A step that fails says so in the same words wherever it ran: "Iterate" on the window's
// thread, "Iterate" on the worker for many points, "Converge" always on the worker. The hint
// about the guesses comes first, then the engine's own message, which names the cause and the
// data row; the same row fails at 50 points and at 100,001.
void FitRunTest::failedStepSaysWhyOnEveryRoad()
{
    QFETCH(int, points);
    // ln y of the negative y in data row 2 fails in the first step.
    const auto writeData = [](const QString &fileName, int count) {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += QByteArray::number(i + 1) + ' '
                + (i == 1 ? "-3" : QByteArray::number(i % 7 + 1)) + '\n';
        return file.write(text) == text.size();
    };
    const QString small = FDir->filePath(QStringLiteral("small.txt"));
    QVERIFY(writeData(small, 50));
    FNextFile = FDir->filePath(QStringLiteral("negative.txt"));
    QVERIFY(writeData(FNextFile, points));
    Child<QToolButton>("SpdLoadData")->click();
    QTRY_COMPARE_WITH_TIMEOUT(FWindow->Fitter().Data().Count(), points, 20000);
    auto *formula = Child<QComboBox>("cbFormula");
    formula->setCurrentIndex(1);
    emit formula->activated(1);
    auto *yTrans = Child<QComboBox>("cbYTrans");
    yTrans->setCurrentIndex(1);
    emit yTrans->activated(1);
    QCOMPARE(FWindow->Fitter().Options().YTrans, TTransformation::Ln);

    // The same failure at 50 points, straight from the engine on this thread.
    TNonlinearLeastSquaresCurveFitter same;
    same.Data().LoadFromFile(small.toStdString());
    same.SelectFormula(1);
    same.SetOptions(FWindow->Fitter().Options(), FWindow->Fitter().RelaxFactor());
    std::string engine;
    try {
        same.Iterate();
    } catch (const std::exception &error) {
        engine = error.what();
    }
    QVERIFY2(engine.find("data row 2") != std::string::npos, engine.c_str());
    const QString expected = QString::fromStdString(ErrorDisplayText(
        "Your first guesses for the parameters might be wrong. Try again with another ones.\n"
        + engine));

    auto *iterate = Child<QToolButton>("SpdIterate");
    iterate->click();
    // Disabled only while a step runs on the worker.
    QCOMPARE(iterate->isEnabled(), points <= 100000);
    QTRY_VERIFY_WITH_TIMEOUT(iterate->isEnabled(), 20000);
    QCOMPARE(FMessages, QStringList { expected });
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
    FMessages.clear();
    Child<QToolButton>("SpdConverge")->click();
    QVERIFY(WaitForRunEnd());
    QCOMPARE(FMessages, QStringList { expected });
    QCOMPARE(Child<QLabel>("lbIterates")->text(), QStringLiteral("0"));
}

QTEST_MAIN(FitRunTest)
#include "FitRunTest.moc"
