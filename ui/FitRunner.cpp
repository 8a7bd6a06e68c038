// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitRunner.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// Progress of a run goes to the window at most this often, so that drawing it does not slow
// the steps down.
constexpr std::chrono::milliseconds kProgressInterval { 100 };

} // namespace

TFitRunner::TFitRunner(QObject *parent)
    : QObject(parent)
{
    // Queued, so a MailArrived emitted on the worker runs DeliverMail later on this object's
    // thread. Extra deliveries that find the mailbox already emptied return at once.
    connect(this, &TFitRunner::MailArrived, this, &TFitRunner::DeliverMail, Qt::QueuedConnection);
}

TFitRunner::~TFitRunner()
{
    // Set before the join so that a converge or profile run ends after its current step. A load
    // never reads the flag, so it is waited for to its end.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

void TFitRunner::Post(std::function<void()> function)
{
    {
        const std::lock_guard lock(FMailLock);
        FMail.push_back(std::move(function));
    }
    // Emitted after the lock is released, so DeliverMail is never held up by this push.
    emit MailArrived(QPrivateSignal());
}

// One call at a time, taken out before it runs: a call that waits in a message box of its own
// lets the later ones through in their order.
void TFitRunner::DeliverMail()
{
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard lock(FMailLock);
            if (FMail.empty())
                return;
            // The call is moved out under the lock but run after releasing it, so the worker can
            // keep posting while it runs, and a nested event loop inside the call takes the next
            // call rather than this one.
            call = std::move(FMail.front());
            FMail.pop_front();
        }
        call();
    }
}

template<class Work>
void TFitRunner::Start(Work work)
{
    // A worker that has finished but whose posted end has not yet been delivered is joined here
    // first. FStop is reset only afterwards, so the old run never sees the new false.
    if (FThread.joinable())
        FThread.join();
    FStop = false;
    FRunning = true;
    // The work takes no stop_token; FStop is the only stop signal these runs read.
    FThread = std::jthread(std::move(work));
}

void TFitRunner::Ended()
{
    // Runs from the worker's last posted call, so the worker has nothing left but to return. After
    // Start has already joined it, joinable is false and nothing waits.
    if (FThread.joinable())
        FThread.join();
    FRunning = false;
}

void TFitRunner::PostRunEnd(
    const TNonlinearLeastSquaresCurveFitter &fitter, const TConvergenceResult &result)
{
    // Runs on the worker before the end is posted through the mutex, so whatever it writes is
    // complete when Finished is handled.
    if (FAfterRun)
        FAfterRun(fitter, result);
    Post([this, result] {
        Ended();
        emit Finished(result);
    });
}

void TFitRunner::StartStep(TNonlinearLeastSquaresCurveFitter &fitter)
{
    Start([this, &fitter] {
        TConvergenceResult result;
        try {
            fitter.Iterate();
            result.steps = 1;
        } catch (...) {
            result.end = TConvergenceEnd::Failed;
            result.error = std::current_exception();
        }
        PostRunEnd(fitter, result);
    });
}

void TFitRunner::StartConverge(TNonlinearLeastSquaresCurveFitter &fitter, TConvergeMethod method)
{
    Start([this, &fitter, method] {
        auto last = std::chrono::steady_clock::now();
        // Converge polls FStop between steps, so RequestStop ends the run after the step in
        // progress.
        const TConvergenceResult result
            = Converge(fitter, method, DefaultMaxSteps(MethodOfRun(method, fitter.Options())),
                FStop, [this, &last](const TRunProgress &step) {
                    const auto now = std::chrono::steady_clock::now();
                    // Reports closer than 100 ms to the last are dropped: 50 steps in one second
                    // send about 10. A step within the first 100 ms of the run is not reported.
                    if (now - last < kProgressInterval)
                        return;
                    last = now;
                    // The queued call owns its own copy of the step, taken on the worker.
                    auto progress = std::make_shared<TRunProgress>(step);
                    Post([this, progress] { emit Progress(*progress); });
                });
        PostRunEnd(fitter, result);
    });
}

void TFitRunner::StartLoad(const std::string &fileName)
{
    Start([this, fileName] {
        std::exception_ptr error;
        try {
            TArray table(0);
            int lastPercent = -1;
            table.LoadFromFile(fileName, [&](std::uintmax_t read, std::uintmax_t size) {
                // For example, 250 read of 1000 gives 25. min caps the result at 100 if more is
                // read than the size said, and a size of 0 gives 100 without dividing.
                const int percent = size > 0
                    ? static_cast<int>(std::min<std::uintmax_t>(read * 100 / size, 100))
                    : 100;
                // Only changes are posted, so a load sends at most 101 progress calls however many
                // blocks it reads.
                if (percent == lastPercent)
                    return;
                lastPercent = percent;
                Post([this, percent] { emit LoadProgress(percent); });
            });
            // Written on the worker before the end is posted. On failure, FLoaded keeps what it
            // held before.
            FLoaded = std::move(table);
        } catch (...) {
            error = std::current_exception();
        }
        Post([this, error] {
            Ended();
            emit LoadFinished(error);
        });
    });
}

void TFitRunner::StartWork(std::function<void()> work)
{
    Start([this, work = std::move(work)] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        Post([this, error] {
            Ended();
            emit WorkFinished(error);
        });
    });
}

void TFitRunner::StartProfile(const TNonlinearLeastSquaresCurveFitter &fitter, double level)
{
    Start([this, &fitter, level] {
        std::shared_ptr<const TProfileIntervals> profile;
        std::exception_ptr error;
        try {
            auto last = std::chrono::steady_clock::now();
            int parameter = -1;
            profile = std::make_shared<const TProfileIntervals>(ProfileIntervals(
                fitter, FStop,
                [this, &last, &parameter](const TProfileProgress &step) {
                    // The first report of each parameter goes at once, so that the window names
                    // the one being profiled.
                    const auto now = std::chrono::steady_clock::now();
                    // Skipped only when the parameter is unchanged and the interval has not
                    // passed.
                    if (step.parameter == parameter && now - last < kProgressInterval)
                        return;
                    last = now;
                    parameter = step.parameter;
                    Post([this, step] { emit ProfileProgress(step); });
                },
                level));
        } catch (...) {
            error = std::current_exception();
        }
        // profile stays null when ProfileIntervals threw, and error is then set.
        Post([this, profile, error] {
            Ended();
            emit ProfileFinished(profile, error);
        });
    });
}

TArray TFitRunner::TakeLoadedTable()
{
    TArray table = std::move(FLoaded);
    // Leaves FLoaded as an empty table after the move, so a second call returns an empty table.
    FLoaded = TArray(0);
    return table;
}
