// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with 1,000,000 data rows: refreshing the controls after the data load and
// after an iteration (grids, report list, edits; the charts are measured on their own).
#include "BenchWindow.h"
#include "nlscf.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QComboBox>
#include <QToolButton>

#include <cstdlib>

namespace {

// A window holding the data, with formula 0 chosen and its first guesses typed. A file of
// this size loads on the worker thread: the events run until it is in.
struct Window : TBenchWindows
{
    Window()
        : TBenchWindows(DecayFile("kurvalo-bench-refresh.txt"))
    {
        window.findChild<QToolButton *>(QStringLiteral("SpdLoadData"))->click();
        while (window.Fitter().Data().Count() < 1000000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QApplication::processEvents();
        ChooseDecayFormula(window);
    }
};

void BM_RefreshAfterLoad(benchmark::State &state)
{
    Window w;
    for (auto _ : state) {
        w.window.RefreshControls();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RefreshAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RefreshAfterIterate(benchmark::State &state)
{
    Window w;
    // A step on this many points runs on the worker thread: the fitter is the window's again
    // once "Iterate" is enabled.
    auto *iterate = w.window.findChild<QToolButton *>(QStringLiteral("SpdIterate"));
    w.window.btIterateClick();
    while (!iterate->isEnabled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (auto _ : state) {
        w.window.RefreshControls();
        QApplication::processEvents();
    }
    state.counters["report_lines"] = w.window.Fitter().Report().Count();
}
BENCHMARK(BM_RefreshAfterIterate)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}
