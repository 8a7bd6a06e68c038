// SPDX-License-Identifier: GPL-3.0-or-later
// Long work of the main window on a worker thread: steps of the fitter, and loads of large
// data files. The window's thread learns of progress and of the end through queued calls, so
// the window stays responsive meanwhile.
#pragma once

#include "Convergence.h"
#include "ProfileIntervals.h"
#include "nlscf.h"

#include <QObject>

#include <array>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

// Work on the worker after a run of steps, while the fitter is still the worker's: called with
// the fitter and how the run ended, before the end is announced. Whatever it writes is visibly
// complete when Finished arrives.
using TAfterRun = std::function<void(
    const TNonlinearLeastSquaresCurveFitter &fitter, const TConvergenceResult &result)>;

// One piece of work at a time on one worker thread. While steps run, the fitter belongs to
// the worker: the caller must not touch it until Finished. A load fills a table of its own,
// which the caller takes with TakeLoadedTable after LoadFinished.
class TFitRunner : public QObject
{
    Q_OBJECT

public:
    explicit TFitRunner(QObject *parent = nullptr);
    // Asks steps to stop after the one in progress and waits for the worker.
    ~TFitRunner() override;

    // Whether work was started and its end not yet announced.
    bool Running() const { return FRunning; }

    // The work after every run of steps from now on; none by default.
    void SetAfterRun(TAfterRun afterRun) { FAfterRun = std::move(afterRun); }

    // One step of the fitter.
    void StartStep(TNonlinearLeastSquaresCurveFitter &fitter);
    // Steps until converged, at most `maxSteps`; Progress after a step at most ten times a
    // second.
    void StartConverge(TNonlinearLeastSquaresCurveFitter &fitter, TConvergeMethod method);
    // Reads the data file into a table of its own; LoadProgress after each block.
    void StartLoad(const std::string &fileName);
    // Runs `work` on the worker: writing the files of a save, or restoring a state of the fitter
    // (which then belongs to the worker until WorkFinished).
    void StartWork(std::function<void()> work);
    // The profile intervals of the fitter's fit at `level` per cent (ProfileIntervals), which
    // only reads the fitter; ProfileProgress at most ten times a second. A stop request ends the
    // profiles at the next refit.
    void StartProfile(const TNonlinearLeastSquaresCurveFitter &fitter, double level);
    // Asks a run of steps to stop after the step in progress; safe at any time.
    void RequestStop() { FStop = true; }
    // Whether a stop was asked for since the work started; for work of StartWork that ends
    // early on it. Safe on any thread.
    bool StopRequested() const { return FStop; }
    // Calls `function` on this object's thread, after the calls posted before it and before
    // the end of the work is announced: for work of StartWork that hands over its results as
    // they come.
    void PostFromWorker(std::function<void()> function) { Post(std::move(function)); }
    // The table of the last load that succeeded, moved out.
    TArray TakeLoadedTable();

signals:
    // The state after a step of a run: a copy, so that the window never reads the fitter while
    // the worker has it. Within a Levenberg-Marquardt run the standard errors and p are not
    // worked out, and the grids leave them blank.
    void Progress(const TRunProgress &progress);
    // A run of steps (or the one step) ended; the fitter is the caller's again.
    void Finished(const TConvergenceResult &result);
    // Per cent of the file read.
    void LoadProgress(int percent);
    // A load ended: `error` is null when the table is ready.
    void LoadFinished(const std::exception_ptr &error);
    // Work of StartWork ended: `error` is null when it succeeded.
    void WorkFinished(const std::exception_ptr &error);
    // Where the profiles have got to.
    void ProfileProgress(const TProfileProgress &progress);
    // The profiles ended: the intervals, or null with the error they failed with.
    void ProfileFinished(
        const std::shared_ptr<const TProfileIntervals> &profile, const std::exception_ptr &error);
    // The worker left calls in the mailbox; emitted on the worker thread.
    void MailArrived(QPrivateSignal);

private:
    // Runs `work` on the worker thread; what it posts back arrives on this object's thread.
    template<class Work>
    void Start(Work work);
    // Calls `function` on this object's thread, after the events already waiting and the calls
    // posted before it.
    void Post(std::function<void()> function);
    // Makes the calls waiting in the mailbox, in the order they were posted.
    void DeliverMail();
    // The worker is done: joins it, then announces the end.
    void Ended();
    // On the worker after the steps: the work after the run, then the end of the run.
    void PostRunEnd(
        const TNonlinearLeastSquaresCurveFitter &fitter, const TConvergenceResult &result);

    std::jthread FThread;
    std::atomic<bool> FStop = false;
    bool FRunning = false;
    TArray FLoaded { 0 };
    TAfterRun FAfterRun;
    // Calls from the worker for this object's thread. They pass through a mutex of their own
    // rather than as the captures of a queued call, so that everything the worker wrote before
    // posting a call is visibly complete when the call runs.
    std::mutex FMailLock;
    std::deque<std::function<void()>> FMail;
};
