// SPDX-License-Identifier: GPL-3.0-or-later
// The fit session without the main window: a small table loaded, a formula selected, Iterate
// on this thread and Converge on the worker, the lock of the input while a run owns it, and a
// step back and forth on this thread and on the worker.
#include "FitSession.h"
#include "MemoryStringGrid.h"
#include "UserSettings.h"
#include "nlscf.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(TSessionEnd)

namespace {

// What a step leaves of the fit to compare: the parameters' three columns, the report's lines and
// the count of iterations.
struct TShownFit
{
    std::vector<double> values;
    std::vector<std::string> report;
    int iterations = 0;
    bool operator==(const TShownFit &) const = default;
};

TShownFit ShownFit(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    TShownFit shown;
    for (const TParameter &parameter : fitter.Parameters())
        shown.values.insert(shown.values.end(), { parameter.value, parameter.error, parameter.p });
    if (const auto report = fitter.SharedReport())
        for (int i = 0; i < report->Count(); ++i)
            shown.report.emplace_back((*report)[i]);
    shown.iterations = fitter.Iterations();
    return shown;
}

} // namespace

class FitSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void iterateAndConvergeThroughTheSession();
    void aRunLocksEveryChange();
    void stepsGoBackAndForth_data();
    void stepsGoBackAndForth();

private:
    // A decay (a - c) exp(-b x) + c with a little scatter, 40 rows, loaded; formula 0 selected
    // with first guesses near the curve and the program's first options.
    void PrepareDecay();
    // Waits for the session's end of work of the kind `work`; its last end in FEnd.
    bool WaitForEnd(QSignalSpy &ends, TSessionWork work);

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TFitSession> FSession;
    TSessionEnd FEnd;
};

void FitSessionTest::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    SetUserSettingsFolder(FDir->path());
    FSession = std::make_unique<TFitSession>();
}

void FitSessionTest::cleanup()
{
    FSession.reset();
    FDir.reset();
}

void FitSessionTest::PrepareDecay()
{
    const QString fileName = FDir->filePath(QStringLiteral("decay.txt"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const int points = 40;
    for (int i = 0; i < points; ++i) {
        const double x = 10.0 * i / points;
        const double y = 3.0 * std::exp(-0.4 * x) + 1.0 + 0.01 * ((i * 7) % 5 - 2);
        file.write(QByteArray::number(x, 'g', 9) + ' ' + QByteArray::number(y, 'g', 9) + '\n');
    }
    file.close();

    QSignalSpy changes(FSession.get(), &TFitSession::Changed);
    FSession->LoadDataFile(fileName);
    QCOMPARE(FSession->Fitter().Data().Count(), points);
    FSession->SelectFormula(0);
    TParameterTable guesses = ZeroParameters(3);
    guesses[0].value = 4;
    guesses[1].value = 0.4;
    guesses[2].value = 1.2;
    FSession->TakeGuesses(guesses);
    TFitOptions options;
    options.Percentile = 50;
    FSession->SetOptions(options, FSession->Fitter().RelaxFactor());
    QCOMPARE(changes.count(), 4);
    QCOMPARE(changes.at(0).at(0).toUInt(), unsigned(kDataChanged | kMarksChanged));
    QCOMPARE(changes.at(1).at(0).toUInt(), unsigned(kFormulaChanged));
    QCOMPARE(changes.at(2).at(0).toUInt(), unsigned(kResultsChanged));
    QCOMPARE(FSession->Fitter().Parameters()[1].value, 0.4);
}

bool FitSessionTest::WaitForEnd(QSignalSpy &ends, TSessionWork work)
{
    if (!ends.wait(20000) || ends.count() != 1)
        return false;
    FEnd = ends.takeFirst().at(0).value<TSessionEnd>();
    return FEnd.work == work && !FSession->Busy();
}

void FitSessionTest::iterateAndConvergeThroughTheSession()
{
    PrepareDecay();
    QSignalSpy changes(FSession.get(), &TFitSession::Changed);
    FSession->Iterate();
    QCOMPARE(FSession->Fitter().Iterations(), 1);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toUInt(), unsigned(kResultsChanged));
    QVERIFY(FSession->CanStepThroughHistory(true));

    QSignalSpy ends(FSession.get(), &TFitSession::Ended);
    FSession->StartSteps(true, TConvergeMethod::LevenbergMarquardt);
    QVERIFY(FSession->Converging());
    QVERIFY(WaitForEnd(ends, TSessionWork::Steps));
    QVERIFY(FEnd.converge);
    QVERIFY(!FSession->Converging());
    QCOMPARE(FEnd.result.end, TConvergenceEnd::Converged);
    QVERIFY(FEnd.result.steps > 0);
    QVERIFY(FSession->Fitter().Iterations() > 1);
    // The work handed to the worker after the run: the differences of the fitted points.
    QVERIFY(FEnd.differences != nullptr);
    QCOMPARE(std::abs(FSession->Fitter().Parameters()[1].value - 0.4) < 0.01, true);

    // One step on the worker ends as a run without "converge".
    FSession->StartSteps(false, TConvergeMethod::LevenbergMarquardt);
    QVERIFY(WaitForEnd(ends, TSessionWork::Steps));
    QVERIFY(!FEnd.converge);
    QCOMPARE(FEnd.result.steps, 1);
}

// While a run owns the input, every change is refused with the reason, and the fit is the
// run's alone: after it, nothing of the refused changes is there.
void FitSessionTest::aRunLocksEveryChange()
{
    PrepareDecay();
    QSignalSpy locked(FSession.get(), &TFitSession::InputLocked);
    QSignalSpy changes(FSession.get(), &TFitSession::Changed);
    QSignalSpy ends(FSession.get(), &TFitSession::Ended);
    FSession->StartSteps(true, TConvergeMethod::LevenbergMarquardt);
    // The run's end arrives through the event loop, which has not turned yet.
    QVERIFY(FSession->Busy());
    QVERIFY(!FSession->MayChangeInput());

    TMemoryStringGrid table(3, 3);
    table.SetCell(1, 1, "1");
    table.SetCell(2, 1, "2");
    table.SetCell(1, 2, "3");
    table.SetCell(2, 2, "4");
    TFitOptions options;
    options.Percentile = 60;
    options.LeastAbs = true;
    FSession->LoadDataFile(FDir->filePath(QStringLiteral("decay.txt")));
    FSession->DataFromGrid(table);
    FSession->ReplaceData(TArray(0), true);
    FSession->SelectFormula(1);
    FSession->TakeGuesses(ZeroParameters(2));
    FSession->SetHeld({ true });
    FSession->SetOptions(options, 0.5);
    FSession->MarkRows({ 0, 1, 2 }, false);
    FSession->TogglePoint(5);
    FSession->Iterate();
    FSession->StartSteps(false, TConvergeMethod::LevenbergMarquardt);
    FSession->StepThroughHistory(true);
    FSession->BeginRestore(true);
    QCOMPARE(locked.count(), 14);
    for (const QList<QVariant> &signal : std::as_const(locked))
        QCOMPARE(signal.at(0).toString(),
            QStringLiteral("Locked while the steps run: press Stop (Esc) or wait for their end."));
    QCOMPARE(changes.count(), 0);

    QVERIFY(WaitForEnd(ends, TSessionWork::Steps));
    const TNonlinearLeastSquaresCurveFitter &fitter = FSession->Fitter();
    QCOMPARE(fitter.Data().Count(), 40);
    QCOMPARE(fitter.FormulaIndex(), 0);
    QVERIFY(fitter.ActiveRows().empty());
    QVERIFY(!fitter.Held()[0]);
    QCOMPARE(fitter.Options().Percentile, 50);
    QVERIFY(!fitter.Options().LeastAbs);
    QVERIFY(FSession->MayChangeInput());
    QCOMPARE(locked.count(), 14);
    // The run's steps went into the history, and nothing else did.
    FSession->StepThroughHistory(true);
    QCOMPARE(fitter.Iterations(), 0);
    QVERIFY(!FSession->CanStepThroughHistory(true));
}

void FitSessionTest::stepsGoBackAndForth_data()
{
    QTest::addColumn<bool>("onWorker");
    QTest::newRow("on this thread") << false;
    QTest::newRow("on the worker") << true;
}

// Two steps, then back twice and forth once: each state has the values and the report it had,
// byte for byte, and the typed guesses' marks go.
void FitSessionTest::stepsGoBackAndForth()
{
    QFETCH(bool, onWorker);
    PrepareDecay();
    const TShownFit start = ShownFit(FSession->Fitter());
    FSession->Iterate();
    const TShownFit first = ShownFit(FSession->Fitter());
    FSession->Iterate();
    const TShownFit second = ShownFit(FSession->Fitter());
    QVERIFY(first != second);

    QSignalSpy ends(FSession.get(), &TFitSession::Ended);
    const auto step = [&](bool back) {
        FSession->GuessTyped(0);
        if (!onWorker) {
            FSession->StepThroughHistory(back);
            return true;
        }
        FSession->BeginRestore(back);
        // The restore owns the input from its start.
        if (!FSession->Busy())
            return false;
        FSession->StartRestore();
        return WaitForEnd(ends, back ? TSessionWork::Undo : TSessionWork::Redo) && !FEnd.error;
    };
    QVERIFY(step(true));
    QCOMPARE(ShownFit(FSession->Fitter()), first);
    QVERIFY(!FSession->TypedGuesses()[0]);
    if (onWorker)
        QVERIFY(FEnd.differences != nullptr);
    QVERIFY(step(true));
    QCOMPARE(ShownFit(FSession->Fitter()), start);
    QVERIFY(!FSession->CanStepThroughHistory(true));
    // No step is worked out for the state before the first one.
    if (onWorker)
        QVERIFY(FEnd.differences == nullptr);
    QVERIFY(step(false));
    QCOMPARE(ShownFit(FSession->Fitter()), first);
    QVERIFY(step(false));
    QCOMPARE(ShownFit(FSession->Fitter()), second);
    QVERIFY(!FSession->CanStepThroughHistory(false));
}

QTEST_MAIN(FitSessionTest)
#include "FitSessionTest.moc"
