// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitFamily.h"

#include "Parallel.h"
#include "StepAdvice.h"

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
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

// Lets every report go without its lines being made: for fits whose reports nobody reads.
class TNoReportLines : public TReportWriter
{
public:
    void Begin() override { }
    void Write(const TStringList &) override { }
    bool TakesLines() const override { return false; }
};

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

TDataSetSource TGroupSupply::Take(int set)
{
    const std::lock_guard lock(FLock);
    if (const auto waiting = FWaiting.find(set); waiting != FWaiting.end()) {
        TDataSetSource source = std::move(waiting->second);
        FWaiting.erase(waiting);
        return source;
    }
    if (FError)
        std::rethrow_exception(FError);
    try {
        for (; FRead <= set; ++FRead) {
            TDataSetSource source;
            if (!FStream.Next(source))
                throw ENlscfException("The data file has changed while it was read");
            if (FRead < set)
                FWaiting.emplace(FRead, std::move(source));
            else {
                ++FRead;
                return source;
            }
        }
    } catch (...) {
        FError = std::current_exception();
        throw;
    }
    throw ERangeError(); // a set asked for twice
}

namespace {

// The sets of a list as a supply.
class TListSupply : public TDataSetSupply
{
public:
    explicit TListSupply(std::span<const TDataSetSource> sets)
        : FSets(sets)
    { }
    int Count() const override { return static_cast<int>(FSets.size()); }
    TDataSetSource Take(int set) override { return FSets[static_cast<std::size_t>(set)]; }

private:
    std::span<const TDataSetSource> FSets;
};

} // namespace

void FitFamily(const TNonlinearLeastSquaresCurveFitter &prototype,
    std::span<const TDataSetSource> sets, const TFamilyRun &run, int threads,
    const TFamilyConsumer &consume)
{
    TListSupply supply(sets);
    FitFamily(prototype, supply, run, threads, consume);
}

void FitFamily(const TNonlinearLeastSquaresCurveFitter &prototype, TDataSetSupply &supply,
    const TFamilyRun &run, int threads, const TFamilyConsumer &consume)
{
    // The prototype without its rows, copied for every fit: each fit is one step at a time on
    // its own thread.
    TNonlinearLeastSquaresCurveFitter blank = prototype;
    blank.Data() = TArray(0);
    blank.SetActiveRows({});
    blank.SetThreadCount(1);
    TNoReportLines noLines;
    blank.SetReportWriter(run.reports ? nullptr : &noLines);
    if (run.startPrevious)
        threads = 1;
    const int count = supply.Count();
    const int slots = (run.fitters ? 2 : kFamilyWindow) * std::max(threads, 1);
    std::vector<std::unique_ptr<TNonlinearLeastSquaresCurveFitter>> fitters(
        static_cast<std::size_t>(slots));
    std::vector<TFamilyFit> fits(static_cast<std::size_t>(slots));
    // The critical t the last fit of each thread worked out, for its degrees of freedom: the
    // next fit of as many rows takes it instead of working it out again, which on a fit of a
    // few points costs more than the fit. It is a figure of the degrees of freedom alone, so
    // the fits' results are the same whichever fit worked it out.
    std::mutex knownLock;
    std::map<std::thread::id, TStepMemory> knownT;
    const auto knownOfThread = [&]() -> TStepMemory & {
        const std::lock_guard lock(knownLock);
        return knownT[std::this_thread::get_id()];
    };
    // With startPrevious the fits run one after another: the values the last one reached.
    std::optional<TParVector> previous;
    const auto work = [&](int set, int slot) {
        auto &fitter = fitters[static_cast<std::size_t>(slot)];
        TFamilyFit &fit = fits[static_cast<std::size_t>(slot)];
        TStepMemory &known = knownOfThread();
        fit = TFamilyFit {};
        TDataSetSource source;
        try {
            source = supply.Take(set);
            fit.name = source.name;
            fitter.reset();
            fitter = std::make_unique<TNonlinearLeastSquaresCurveFitter>(blank);
            if (source.table)
                fitter->Data() = *source.table;
            else
                fitter->Data().LoadFromFile(source.fileName);
            if (!source.marks.empty())
                fitter->SetActiveRows(std::move(source.marks));
            if (previous)
                fitter->SetValues(std::span<const double>(previous->data(),
                    static_cast<std::size_t>(fitter->ParameterCount())));
            if (known.tDegrees)
                fitter->TakeCriticalT(known);
        } catch (const std::bad_alloc &) {
            fit = Failure(kOutOfMemoryText);
            fit.name = source.name;
            return;
        } catch (const std::exception &e) {
            fit = Failure(e.what());
            fit.name = source.name;
            return;
        }
        source.table.reset(); // the fitter holds its copy of the rows
        fit = FitOne(*fitter, run);
        fit.name = std::move(source.name);
        known = fitter->StepMemory();
        if (run.startPrevious)
            previous = fitter->Values();
        if (!run.fitters)
            fitter.reset();
    };
    // A fitter that never got its data (a file that did not load) is handed over as the blank.
    const auto handOver = [&](int set, int slot) {
        const auto &fitter = fitters[static_cast<std::size_t>(slot)];
        consume(set, fits[static_cast<std::size_t>(slot)], fitter ? *fitter : blank);
    };
    RunBlocksInOrder(count, threads, slots, work, handOver);
}
