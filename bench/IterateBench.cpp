// SPDX-License-Identifier: GPL-3.0-or-later
// One iteration on 1,000,000 points with formula 0 and equal weights, spaced report included.
#include "MemoryStringGrid.h"
#include "nlscf.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

void BM_Iterate1M(benchmark::State &state)
{
    const std::string path
        = (std::filesystem::temp_directory_path() / "kurvalo-bench-iterate.txt").string();
    {
        std::ofstream out(path, std::ios::binary);
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        for (int i = 0; i < 1000000; ++i) {
            double x = i * 1e-5;
            out << x << ' ' << 3.0 * std::exp(-0.5 * x) + 1.0 + noise(random) << '\n';
        }
    }
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.Data().LoadFromFile(path);
    std::filesystem::remove(path);
    fitter.SelectFormula(0);
    TMemoryStringGrid grid(4, 4);
    const char *guesses[] = { "4", "0.4", "1.2" };
    for (int r = 1; r <= 3; ++r) {
        grid.SetCell(1, r, guesses[r - 1]);
        grid.SetCell(2, r, "0");
        grid.SetCell(3, r, "0");
    }
    fitter.ParametersFromGrid(grid);
    TFitOptions options;
    options.Percentile = 50;
    fitter.SetOptions(options, 1.0);
    for (auto _ : state) {
        fitter.Iterate();
        benchmark::DoNotOptimize(fitter.Report().Count());
    }
    state.counters["lines"] = fitter.Report().Count();
}
BENCHMARK(BM_Iterate1M)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
