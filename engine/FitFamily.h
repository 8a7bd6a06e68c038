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

#include <functional>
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
};

// What one fit of a family came to.
struct TFamilyFit
{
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

// Fits every data set of `sets` in a copy of `prototype` (its formula, parameter table with the
// held marks and limits, options and relaxation factor) with the set's rows in place of its
// data, every row taking part, on one thread each, `threads` of them at once (one with
// startPrevious), and hands each to `consume` in input order. A set named by a file is read by
// the thread that fits it. Memory is held for at most two fits per thread that wait for their
// turn.
void FitFamily(const TNonlinearLeastSquaresCurveFitter &prototype,
    std::span<const TDataSetSource> sets, const TFamilyRun &run, int threads,
    const TFamilyConsumer &consume);

// The one fit of FitFamily: `fitter` holds the data set's rows and the start values. Never
// throws for a fit that fails (memory that runs out included): that is the result.
TFamilyFit FitOne(TNonlinearLeastSquaresCurveFitter &fitter, const TFamilyRun &run);
