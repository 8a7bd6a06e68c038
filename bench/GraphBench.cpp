// SPDX-License-Identifier: GPL-3.0-or-later
// The Graph page with 1,000,000 data rows and a fitted formula: refilling the three series
// together with the first complete drawing of both charts, and one step of panning; each
// again after a step, when the curve has its 95 % band, for the time the band adds.
#include "BenchWindow.h"
#include "Chart.h"
#include "GraphPage.h"
#include "MemoryStringGrid.h"
#include "nlscf.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kRows = 1000000;

// Rows x, 3 exp(-0.5 x) + 1 + noise, with formula 0 and the values that generated them.
std::unique_ptr<TNonlinearLeastSquaresCurveFitter> MakeFitter()
{
    auto result = std::make_unique<TNonlinearLeastSquaresCurveFitter>();
    TMemoryStringGrid grid(3, kRows + 1);
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    for (int i = 0; i < kRows; ++i) {
        const double x = i * 1e-5;
        grid.SetCell(1, i + 1, std::to_string(x));
        grid.SetCell(2, i + 1, std::to_string(3.0 * std::exp(-0.5 * x) + 1.0 + noise(random)));
    }
    result->Data().LoadFromGrid(grid);
    result->SelectFormula(0);
    const std::vector<double> values { 4, 0.5, 1 };
    result->SetValues(values);
    return result;
}

// Without a step: the curve has no band. With one: the band is drawn too.
const TNonlinearLeastSquaresCurveFitter &Fitter(bool band = false)
{
    static const std::unique_ptr<TNonlinearLeastSquaresCurveFitter> plain = MakeFitter();
    static const std::unique_ptr<TNonlinearLeastSquaresCurveFitter> stepped = [] {
        auto result = MakeFitter();
        result->SetOptions(TFitOptions {}, 1.0);
        result->Iterate();
        return result;
    }();
    return band ? *stepped : *plain;
}

// Lets both charts draw as the event loop would after a change, until their range exchange
// has come to rest, and paints them.
void DrawBoth(TGraphPage &page)
{
    for (int round = 0; round < 20; ++round) {
        if (!page.ChartData().RedrawPending() && !page.ChartDiff().RedrawPending())
            break;
        QApplication::processEvents();
    }
    QApplication::processEvents();
}

struct Page
{
    TGraphPage page;
    Page()
    {
        page.resize(page.sizeHint());
        page.show();
        QApplication::processEvents();
    }
};

void BM_RefreshAndFirstDrawing(benchmark::State &state)
{
    const TNonlinearLeastSquaresCurveFitter &fitter = Fitter(state.range(0) != 0);
    Page p;
    for (auto _ : state) {
        p.page.RefreshGraph(fitter);
        DrawBoth(p.page);
    }
    state.counters["bars"] = p.page.ChartDiff().Series(0).Count();
    state.counters["band"] = p.page.ChartData().Series(2).Count();
}
// Argument 0: no band; 1: with the band.
BENCHMARK(BM_RefreshAndFirstDrawing)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(0)->Arg(1);

void BM_RefreshOnly(benchmark::State &state)
{
    const TNonlinearLeastSquaresCurveFitter &fitter = Fitter(state.range(0) != 0);
    Page p;
    for (auto _ : state) {
        p.page.RefreshGraph(fitter);
        state.PauseTiming();
        DrawBoth(p.page);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RefreshOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(0)->Arg(1);

// One mouse step of panning the data chart: both charts are drawn again.
void BM_PanStep(benchmark::State &state)
{
    const TNonlinearLeastSquaresCurveFitter &fitter = Fitter(state.range(0) != 0);
    Page p;
    p.page.RefreshGraph(fitter);
    DrawBoth(p.page);
    int direction = 1;
    for (auto _ : state) {
        p.page.ChartData().Pan(QPoint(5 * direction, 0));
        direction = -direction;
        DrawBoth(p.page);
    }
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(0)->Arg(1);

// The band's limits alone at the curve's 213 x values.
void BM_BandLimits(benchmark::State &state)
{
    const TNonlinearLeastSquaresCurveFitter &fitter = Fitter(true);
    for (auto _ : state)
        for (int k = 0; k <= 212; ++k)
            benchmark::DoNotOptimize(ConfidenceBand(fitter, -0.3 + k * 0.05));
}
BENCHMARK(BM_BandLimits)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}
