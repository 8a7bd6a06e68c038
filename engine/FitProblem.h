// SPDX-License-Identifier: GPL-3.0-or-later
// One fit problem as a step or a run of steps sees it: the data sets and the rows of each that
// take part, a model, the parameters with the ones held, the options and the threads to work
// on.
#pragma once

#include "DataMatrix.h"
#include "FitOptions.h"
#include "Model.h"
#include "PointWork.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

inline constexpr const char *kAllHeldText = "Every parameter is held: free one to fit";

// Every parameter without a lower limit, or without an upper one.
inline constexpr TParVector kNoLowerLimits = [] {
    TParVector limits {};
    limits.fill(-std::numeric_limits<double>::infinity());
    return limits;
}();
inline constexpr TParVector kNoUpperLimits = [] {
    TParVector limits {};
    limits.fill(std::numeric_limits<double>::infinity());
    return limits;
}();

// One table of data in a fit problem, and which of its rows take part.
struct TDataSet
{
    const TArray &table;
    // One mark per row of the table, nonzero where the row takes part; empty: every row takes
    // part. A row left out adds nothing to any sum; its line shows its values marked "excluded".
    std::span<const std::uint8_t> activeRows;
};

// One fit problem. Nothing in it changes during a step.
struct TFitProblem
{
    // The data sets, their points numbered set after set: the sums and the point lines take
    // them in that order. The fitter gives one.
    std::vector<TDataSet> sets;
    const TModel &model;
    TParVector values {}; // the parameters at the start of the step, a..
    // A held parameter keeps its value and is left out of the normal equations: its standard
    // error, p and covariance terms are 0.
    std::array<bool, kMaxParameters> held {};
    // The range a step keeps each free parameter in; -infinity and +infinity where it has no
    // limit. A parameter on a limit with the fit pulling it past is kept there, as a held one.
    TParVector lower = kNoLowerLimits;
    TParVector upper = kNoUpperLimits;
    TFitOptions options {};
    double relaxFactor = 1; // share of the correction applied
    int threads = 1; // threads for the points, the calling one among them
    TCovariance covariance {}; // of the last successful step, for the point lines' errors
};

// Whether row `row` of the data set takes part in the fit.
inline bool IsActive(const TDataSet &set, int row)
{
    return set.activeRows.empty() || set.activeRows[static_cast<std::size_t>(row)] != 0;
}

// The rows that take part in the problem's fit, over every set. Throws ERangeError for marks
// that do not match their set's rows in count.
int ActiveRowCount(const TFitProblem &problem);
