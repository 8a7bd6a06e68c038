// SPDX-License-Identifier: GPL-3.0-or-later
// Many independent fits of one model: every data set fitted with the same formula, start
// values, held parameters and options, each fit on one thread, the fits spread over the cores
// and handed back in input order, so that what is made of them does not depend on the number
// of threads. A fit that fails is a result with its message; the run goes on.
#pragma once

#include "Convergence.h"
#include "DataSets.h"
#include "FitResults.h"
#include "Fitter.h"

#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

// How each fit of a family steps.
struct TFamilyRun
{
    bool converge = false; // a run until converged; else `iterations` single steps
    TConvergeMethod method = TConvergeMethod::LevenbergMarquardt;
    int maxSteps = kDefaultMaxLMSteps;
    int iterations = 1;
    // Each fit starts from the values the fit before reached (the first from the start
    // values): the fits then run one after another on one thread.
    bool startPrevious = false;
    // Each fit's last report is kept for the consumer (Report() of its fitter); without, the
    // steps make no report lines, and the fitter's report stays empty.
    bool reports = true;
    // The consumer reads each fit's fitter (its report, its data): each is kept until it is
    // handed over, and at most two fits a thread wait for their turn. Without, a fitter is let
    // go as soon as its fit has ended, the consumer gets the blank prototype in its place, and
    // up to kFamilyWindow fits a thread may wait, so that one slow fit does not hold the other
    // threads up.
    bool fitters = true;
};

// The fits a thread may finish ahead of the one the consumer waits for, where the consumer
// needs no fitter: a fit that runs to a thousand steps takes as long as a hundred fits of ten.
inline constexpr int kFamilyWindow = 128;

// What one fit of a family came to.
struct TFamilyFit
{
    std::string name; // the data set's name
    // How the fit ended: RunEndKey's "converged", "step limit" or "failed", or "iterations"
    // for single steps that all succeeded.
    std::string end;
    int steps = 0; // successful steps
    int rows = 0; // the rows that took part; 0 where the data did not load
    std::optional<TFitResults> results; // none without a successful step
    std::string message; // why the fit failed, the step's advice on the lines after it
    bool Failed() const { return end == "failed"; }
};

// Called on the calling thread for every data set, in input order, with its fit and the
// fitter it was fitted in (its report, its data). May throw: the run ends with that error once
// the fits under way have ended.
using TFamilyConsumer
    = std::function<void(int set, const TFamilyFit &fit, const TNonlinearLeastSquaresCurveFitter &)>;

// The data sets of a run, handed out one at a time as their fits start.
class TDataSetSupply
{
public:
    virtual ~TDataSetSupply() = default;
    virtual int Count() const = 0;
    // Where the rows of set `set` come from: asked for once for every set, on the thread that
    // fits it, sets out of order only among the fits under way at once. May throw: that set's
    // fit fails with the error.
    virtual TDataSetSource Take(int set) = 0;
};

// The groups of a long table as they come, `count` of them from where `stream` stands: read
// by whichever thread asks for a group not read yet, the groups before it kept until their
// threads ask for them. An error of the stream fails the set being read and every set after
// it.
class TGroupSupply : public TDataSetSupply
{
public:
    TGroupSupply(TGroupStream &stream, int count)
        : FStream(stream)
        , FCount(count)
    { }
    int Count() const override { return FCount; }
    TDataSetSource Take(int set) override;

private:
    TGroupStream &FStream;
    int FCount;
    std::mutex FLock;
    int FRead = 0; // sets read from the stream
    std::map<int, TDataSetSource> FWaiting; // sets read, not yet asked for
    std::exception_ptr FError;
};

// Fits every data set of `sets` in a copy of `prototype` (its formula, parameter table with the
// held marks and limits, options and relaxation factor) with the set's rows in place of its
// data, every row taking part, on one thread each, `threads` of them at once (one with
// startPrevious), and hands each to `consume` in input order. A set named by a file is read by
// the thread that fits it. Memory is held for at most two fits per thread that wait for their
// turn, or, without run.fitters, for the results of kFamilyWindow fits per thread.
void FitFamily(const TNonlinearLeastSquaresCurveFitter &prototype,
    std::span<const TDataSetSource> sets, const TFamilyRun &run, int threads,
    const TFamilyConsumer &consume);
// The same for the sets of `supply`, each taken by the thread that fits it.
void FitFamily(const TNonlinearLeastSquaresCurveFitter &prototype, TDataSetSupply &supply,
    const TFamilyRun &run, int threads, const TFamilyConsumer &consume);

// The one fit of FitFamily: `fitter` holds the data set's rows and the start values. Never
// throws for a fit that fails (memory that runs out included): that is the result.
TFamilyFit FitOne(TNonlinearLeastSquaresCurveFitter &fitter, const TFamilyRun &run);
