// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitFamily.h"

#include "Parallel.h"
#include "StepAdvice.h"

#include <atomic>
#include <exception>
#include <new>
#include <vector>

namespace {

// The message of a failed step with its advice, as the batch tool prints it for one fit.
std::string FailureText(const TNonlinearLeastSquaresCurveFitter &fitter,
    const std::exception_ptr &error, bool gaussNewton)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return kOutOfMemoryText;
    } catch (const EOutOfMemory &e) {
        return e.what();
    } catch (const std::exception &e) {
        try {
            return WithStepAdvice(fitter, e.what(), gaussNewton);
        } catch (...) {
            return e.what();
        }
    } catch (...) {
        return "Unknown error";
    }
}

TFamilyFit Failure(std::string message, int steps = 0, int rows = 0)
{
    TFamilyFit fit;
    fit.end = "failed";
    fit.steps = steps;
    fit.rows = rows;
    fit.message = std::move(message);
    return fit;
}

} // namespace

TFamilyFit FitOne(TNonlinearLeastSquaresCurveFitter &fitter, const TFamilyRun &run)
{
    int rows = 0;
    try {
        rows = ActiveRowCount(fitter.Problem());
        if (!fitter.IsSuitable())
            return Failure("The formula is not suitable for the data.", 0, rows);
    } catch (const std::exception &e) {
        return Failure(e.what(), 0, rows);
    }
    TFamilyFit fit;
    fit.rows = rows;
    if (run.converge) {
        const std::atomic<bool> stop = false;
        const TConvergeMethod method = MethodOfRun(run.method, fitter.Options());
        TConvergenceResult result;
        try {
            result = Converge(fitter, method, run.maxSteps, stop);
        } catch (...) {
            return Failure(FailureText(fitter, std::current_exception(), false), 0, rows);
        }
        fit.steps = result.steps;
        fit.end = RunEndKey(result.end);
        if (result.end == TConvergenceEnd::Failed)
            fit.message = FailureText(
                fitter, result.error, method == TConvergeMethod::GaussNewton);
    } else {
        fit.end = "iterations";
        for (int k = 0; k < run.iterations; ++k) {
            try {
                fitter.Iterate();
            } catch (...) {
                fit.end = "failed";
                fit.message = FailureText(fitter, std::current_exception(), true);
                break;
            }
            ++fit.steps;
        }
    }
    if (fitter.HasConfidenceBand()) {
        try {
            fit.results = FitResults(fitter);
        } catch (const std::exception &e) {
            if (!fit.Failed()) {
                fit.end = "failed";
                fit.message = e.what();
            }
        }
    }
    return fit;
}

void FitFamily(const TNonlinearLeastSquaresCurveFitter &prototype,
    std::span<const TDataSetSource> sets, const TFamilyRun &run, int threads,
    const TFamilyConsumer &consume)
{
    // The prototype without its rows, copied for every fit: each fit is one step at a time on
    // its own thread.
    TNonlinearLeastSquaresCurveFitter blank = prototype;
    blank.Data() = TArray(0);
    blank.SetActiveRows({});
    blank.SetThreadCount(1);
    blank.SetReportWriter(nullptr);
    if (run.startPrevious)
        threads = 1;
    const int count = static_cast<int>(sets.size());
    const int slots = 2 * std::max(threads, 1);
    std::vector<std::optional<TNonlinearLeastSquaresCurveFitter>> fitters(
        static_cast<std::size_t>(slots));
    std::vector<TFamilyFit> fits(static_cast<std::size_t>(slots));
    // The critical t the last fit of each slot worked out, for its degrees of freedom: the
    // next fit of as many rows takes it instead of working it out again, which on a fit of a
    // few points costs more than the fit. It is a figure of the degrees of freedom alone, so
    // the fits' results are the same.
    std::vector<TStepMemory> knownT(static_cast<std::size_t>(slots));
    // With startPrevious the fits run one after another: the values the last one reached.
    std::optional<TParVector> previous;
    const auto work = [&](int set, int slot) {
        auto &fitter = fitters[static_cast<std::size_t>(slot)];
        TFamilyFit &fit = fits[static_cast<std::size_t>(slot)];
        const TDataSetSource &source = sets[static_cast<std::size_t>(set)];
        try {
            fitter.reset();
            fitter.emplace(blank);
            if (source.table)
                fitter->Data() = *source.table;
            else
                fitter->Data().LoadFromFile(source.fileName);
            if (previous)
                fitter->SetValues(std::span<const double>(previous->data(),
                    static_cast<std::size_t>(fitter->ParameterCount())));
            if (const TStepMemory &known = knownT[static_cast<std::size_t>(slot)]; known.tDegrees) {
                TFitState state = fitter->State();
                state.memory.tDegrees = known.tDegrees;
                state.memory.tOfDegrees = known.tOfDegrees;
                fitter->Restore(state);
            }
        } catch (const std::bad_alloc &) {
            fit = Failure(kOutOfMemoryText);
            return;
        } catch (const std::exception &e) {
            fit = Failure(e.what());
            return;
        }
        fit = FitOne(*fitter, run);
        knownT[static_cast<std::size_t>(slot)] = fitter->State().memory;
        if (run.startPrevious)
            previous = fitter->Values();
    };
    // A fitter that never got its data (a file that did not load) is handed over as the blank.
    const auto handOver = [&](int set, int slot) {
        const auto &fitter = fitters[static_cast<std::size_t>(slot)];
        consume(set, fits[static_cast<std::size_t>(slot)], fitter ? *fitter : blank);
    };
    RunBlocksInOrder(count, threads, slots, work, handOver);
}
