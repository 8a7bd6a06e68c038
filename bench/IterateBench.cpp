// SPDX-License-Identifier: GPL-3.0-or-later
// One iteration on 1,000,000 points with formula 0 and equal weights, spaced report included,
// on the threads KURVALO_THREADS sets (all cores when unset), as a repeated press and as the
// first press on the data; a whole "Converge"; one pass of a Levenberg-Marquardt trial's sums;
// and the numbers of the per-point work alone, on one thread.
#include "Convergence.h"
#include "DecayData.h"
#include "MemoryStringGrid.h"
#include "Parallel.h"
#include "PointWork.h"
#include "SystemCalls.h"
#include "nlscf.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The fitter of the step benchmarks: 1,000,000 points of a decay read from a file in x order,
// formula 0, first guesses 4, 0.4 and 1.2, equal weights; made once for the whole run.
const TNonlinearLeastSquaresCurveFitter &DecayFitter()
{
    static const TNonlinearLeastSquaresCurveFitter fitter = [] {
        const std::string path = (std::filesystem::temp_directory_path()
            / ("kurvalo-bench-iterate-" + std::to_string(getpid()) + ".txt"))
                                     .string();
        WriteDecayFile(path, 7);
        TNonlinearLeastSquaresCurveFitter made;
        made.SetThreadCount(
            ThreadCountSetting(SystemCalls::EnvironmentVariable("KURVALO_THREADS")));
        made.Data().LoadFromFile(path);
        std::filesystem::remove(path);
        made.SelectFormula(0);
        const std::vector<double> guesses { 4, 0.4, 1.2 };
        made.SetValues(guesses);
        TFitOptions options;
        options.Percentile = 50;
        made.SetOptions(options, 1.0);
        return made;
    }();
    return fitter;
}

// A step of a run, as "Converge" makes them: the step before computed the critical t of these
// degrees of freedom and left its report's room.
void BM_Iterate1M(benchmark::State &state)
{
    TNonlinearLeastSquaresCurveFitter fitter = DecayFitter();
    const TNonlinearLeastSquaresCurveFitter::TStepRun run(fitter);
    fitter.Iterate();
    for (auto _ : state) {
        fitter.Iterate();
        benchmark::DoNotOptimize(fitter.Report().Count());
    }
    state.counters["lines"] = fitter.Report().Count();
}
BENCHMARK(BM_Iterate1M)->Unit(benchmark::kMillisecond);

// The first press on the data: the critical t of its degrees of freedom is computed, and the
// report is written into new memory.
void BM_FirstIterate1M(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto fitter = std::make_unique<TNonlinearLeastSquaresCurveFitter>(DecayFitter());
        state.ResumeTiming();
        fitter->Iterate();
        benchmark::DoNotOptimize(fitter->Report().Count());
        state.PauseTiming();
        fitter.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstIterate1M)->Unit(benchmark::kMillisecond);

// A whole "Converge" by Levenberg-Marquardt with exact derivatives, from guesses 30 % above
// the decay's values (5.2, 0.52, 1.3): its damped steps and the last, ordinary step with its
// report. Argument 0: the same by Gauss-Newton steps with forward differences, from 4, 0.4, 1.2.
void BM_Converge1M(benchmark::State &state)
{
    const bool levenbergMarquardt = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto fitter = std::make_unique<TNonlinearLeastSquaresCurveFitter>(DecayFitter());
        if (levenbergMarquardt) {
            TParVector values = fitter->Values();
            values[0] = 5.2;
            values[1] = 0.52;
            values[2] = 1.3;
            fitter->TakeRunValues(values, 0, 0);
            TFitOptions options = fitter->Options();
            options.Derivatives = TDerivativeRule::Exact;
            fitter->SetOptions(options, 1.0);
        }
        state.ResumeTiming();
        const std::atomic<bool> stop = false;
        const TConvergenceResult run = Converge(*fitter,
            levenbergMarquardt ? TConvergeMethod::LevenbergMarquardt : TConvergeMethod::GaussNewton,
            levenbergMarquardt ? kDefaultMaxLMSteps : kDefaultMaxSteps, stop);
        state.counters["steps"] = run.steps;
        state.PauseTiming();
        fitter.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Converge1M)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One pass of a Levenberg-Marquardt run over the 1,000,000 points: the sums of the points at
// the decay's guesses, without point lines, as a trial step makes them. Argument: 1 with the
// exact derivatives of formula 0, 2 of the same formula typed, 0 with forward differences.
void BM_SumPoints1M(benchmark::State &state)
{
    TNonlinearLeastSquaresCurveFitter fitter = DecayFitter();
    if (state.range(0) == 2)
        fitter.SelectFormula(fitter.AddFormula(CompileFormula(fitter.Formulas().Line(0))));
    TFitOptions options = fitter.Options();
    options.Derivatives = state.range(0) != 0 ? TDerivativeRule::Exact : TDerivativeRule::Forward;
    fitter.SetOptions(options, 1.0);
    const TFitProblem problem = fitter.Problem();
    const TFreeParameters free = AllParameters(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(SumPoints(problem, free, 0).chi2);
    state.counters["ns/point"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * problem.sets[0].table.Count(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SumPoints1M)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

// The numbers of a step's per-point work without the report text, on one thread: variables,
// model value, weighting, forward differences and the band of each point; the time per point.
// Formula 0 as `model`: the catalogue's or the same text typed.
void PointNumbers(benchmark::State &state, const TModel &model)
{
    constexpr int kPoints = 1000000;
    TArray data(0);
    {
        TMemoryStringGrid grid(3, kPoints + 1);
        for (int i = 0; i < kPoints; ++i) {
            const double x = i * 1e-5;
            grid.SetCell(1, i + 1, FormatGeneral(x));
            grid.SetCell(2, i + 1, FormatGeneral(3.0 * std::exp(-0.5 * x) + 1.0));
        }
        data.LoadFromGrid(grid);
    }
    const TFreeParameters free = AllParameters(3);
    TFitOptions options;
    options.Percentile = 50;
    TParVector a {};
    a[0] = 4;
    a[1] = 0.4;
    a[2] = 1.2;
    TCovariance covariance {};
    covariance[0][0] = covariance[1][1] = covariance[2][2] = 1e-6;
    const TParameterSteps steps = ParameterSteps(a, 3);
    double sum = 0;
    for (auto _ : state) {
        for (int n = 0; n < kPoints; ++n) {
            const std::span<const double> row = data.GetRow(n);
            const TPointVariables x = ReadVariables(row, 1, options.XTrans);
            const double yc = model.Calculate(x.transformed, a);
            const TWeightedY point = WeighPoint(row, 1, options, 0.5, yc);
            const TGradient g = Derivatives(model, false, x.transformed, a, free, yc, point, steps);
            sum += PointLineValues(covariance, g, free, point, yc, 1.96, TTransformation::None)
                       .ycHi;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.counters["ns/point"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kPoints,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PointNumbers(benchmark::State &state)
{
    TFormulaList formulas;
    formulas.SetFormulaIndex(0);
    PointNumbers(state, formulas.Model());
}
BENCHMARK(BM_PointNumbers)->Unit(benchmark::kMillisecond);

void BM_PointNumbersTyped(benchmark::State &state)
{
    PointNumbers(state, *CompileFormula(TFormulaList().Line(0)));
}
BENCHMARK(BM_PointNumbersTyped)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
