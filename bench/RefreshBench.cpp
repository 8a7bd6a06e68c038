// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with 1,000,000 data rows: refreshing the controls after the data load and
// after an iteration (grids, report list, edits; the charts are measured on their own).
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
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

std::string DataFile()
{
    static const std::string path = [] {
        std::string name
            = (std::filesystem::temp_directory_path() / "kurvalo-bench-refresh.txt").string();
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

// A window holding the data, with formula 0 chosen and its first guesses typed.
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
        window.findChild<QToolButton *>(QStringLiteral("SpdLoadData"))->click();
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
    w.window.btIterateClick();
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
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
