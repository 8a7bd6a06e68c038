// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with 1,000,000 data rows, driven by its buttons: loading the file, one
// "Iterate" and one "Converge", each measured from the click until the window is idle again,
// with the longest time the event loop was blocked meanwhile (a timer ticking every 5 ms
// records the largest gap between its ticks).
#include "BenchWindow.h"
#include "nlscf.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

struct Window : TBenchWindows
{
    Window()
        : TBenchWindows(DecayFile("kurvalo-bench-window.txt"))
    { }
    QString Iterations()
    {
        return window.findChild<QLabel *>(QStringLiteral("lbIterates"))->text();
    }
    QToolButton *Button(const char *name)
    {
        return window.findChild<QToolButton *>(QString::fromLatin1(name));
    }
    void ChooseFormula() { ChooseDecayFormula(window); }
};

// Clicks `button` from within the event loop and runs the loop until `done` holds and the
// events then pending are handled; the seconds taken and the longest gap between two ticks of
// a 5 ms timer meanwhile.
struct TIdleFigures
{
    double seconds;
    double longestBlock;
};

TIdleFigures ClickUntilIdle(QToolButton *button, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    clock.start();
    ticker.start();
    poll.start();
    QTimer::singleShot(0, button, [button] { button->click(); });
    loop.exec();
    QApplication::processEvents();
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - lastTick);
    return { end * 1e-9, longest * 1e-9 };
}

void Report(benchmark::State &state, const TIdleFigures &figures)
{
    state.SetIterationTime(figures.seconds);
    state.counters["longest_block_ms"] = figures.longestBlock * 1e3;
}

void BM_Load(benchmark::State &state)
{
    for (auto _ : state) {
        Window w;
        QToolButton *load = w.Button("SpdLoadData");
        Report(state, ClickUntilIdle(load, [&] {
            return w.window.Fitter().Data().Count() == 1000000 && load->isEnabled();
        }));
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_Iterate(benchmark::State &state)
{
    Window w;
    w.Button("SpdLoadData")->click();
    QApplication::processEvents();
    QToolButton *load = w.Button("SpdLoadData");
    while (w.window.Fitter().Data().Count() != 1000000 || !load->isEnabled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    w.ChooseFormula();
    QToolButton *iterate = w.Button("SpdIterate");
    for (auto _ : state) {
        // The fitter belongs to the worker during a step: the count is read from the window.
        const QString before = w.Iterations();
        Report(state, ClickUntilIdle(iterate, [&] {
            return w.Iterations() != before && iterate->isEnabled();
        }));
    }
}
BENCHMARK(BM_Iterate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Converge(benchmark::State &state)
{
    Window w;
    QToolButton *converge = w.Button("SpdConverge");
    if (!converge) {
        state.SkipWithError("no Converge button");
        return;
    }
    w.Button("SpdLoadData")->click();
    QToolButton *load = w.Button("SpdLoadData");
    while (w.window.Fitter().Data().Count() != 1000000 || !load->isEnabled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    w.ChooseFormula();
    for (auto _ : state) {
        const int before = w.window.Fitter().Iterations();
        Report(state, ClickUntilIdle(converge, [&] {
            return w.Iterations() != QString::number(before) && converge->text() == u"Converge";
        }));
        state.counters["steps"] = w.window.Fitter().Iterations() - before;
    }
}
BENCHMARK(BM_Converge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}
