// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with 1,000,000 data rows, driven by its buttons: loading the file, one
// "Iterate" and one "Converge", each measured from the click until the window is idle again,
// with the longest time the event loop was blocked meanwhile (a timer ticking every 5 ms
// records the largest gap between its ticks).
#include "About.h"
#include "DataDimDialog.h"
#include "FileDialogs.h"
#include "FitterControls.h"
#include "Helper.h"
#include "Messages.h"
#include "SaveDialog.h"
#include "StringGrid.h"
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
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

std::string DataFile()
{
    static const std::string path = [] {
        std::string name
            = (std::filesystem::temp_directory_path() / "kurvalo-bench-window.txt").string();
        std::ofstream out(name, std::ios::binary);
        std::mt19937_64 random(3);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        for (int i = 0; i < 1000000; ++i) {
            const double x = i * 1e-5;
            out << x << ' ' << 3.0 * std::exp(-0.5 * x) + 1.0 + noise(random) << '\n';
        }
        return name;
    }();
    return path;
}

struct Window
{
    TfmSaveDialog saveDialog;
    TfmDataDimDialog dataDimDialog;
    THelperForm helperForm;
    TAboutForm aboutForm;
    TfmFitterControls window { { saveDialog, dataDimDialog, helperForm, aboutForm } };
    Window()
    {
        SetMessageSink([](TMessageKind, const QString &text) {
            qFatal("unexpected message: %s", qPrintable(text));
        });
        SetFileDialogAnswer(
            [](const TFileRequest &) { return QString::fromStdString(DataFile()); });
        window.show();
        QApplication::processEvents();
    }
    QString Iterations()
    {
        return window.findChild<QLabel *>(QStringLiteral("lbIterates"))->text();
    }
    QToolButton *Button(const char *name)
    {
        return window.findChild<QToolButton *>(QString::fromLatin1(name));
    }
    // Formula 0 with first guesses near the data's curve.
    void ChooseFormula()
    {
        auto *formula = window.findChild<QComboBox *>(QStringLiteral("cbFormula"));
        formula->setCurrentIndex(0);
        emit formula->activated(0);
        auto *guesses = window.findChild<TStringGrid *>(QStringLiteral("sgParametersShort"));
        guesses->SetCell(1, 1, QStringLiteral("4"));
        guesses->SetCell(1, 2, QStringLiteral("0.4"));
        guesses->SetCell(1, 3, QStringLiteral("1.2"));
        window.sgParametersShortExit();
    }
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
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
