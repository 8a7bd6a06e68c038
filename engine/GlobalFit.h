// SPDX-License-Identifier: GPL-3.0-or-later
// A global fit: all data sets fitted at once with one model, some parameters shared by every
// set and the others each set's own. Levenberg-Marquardt steps on the joint problem, whose
// normal matrix has a block for each set's own parameters, the block of the shared ones and
// the coupling between them; each step is solved through the shared block (the Schur
// complement of the sets' blocks), so that its work and memory grow with the number of sets,
// not with its square. The sets' sums are worked out on several threads, one set at a time
// each, and added up in set order: the same result on any number of threads.
//
// Memory: beside the data, each set's sums by its F free parameters at the values and at the
// trial (8 (F (F + 1) + 1) bytes each), its solve (16 (n^2 + n s + n + s^2 + s) bytes for n own
// and s shared parameters), its values at both places (512 bytes) and its results (some 200
// bytes a parameter): for a exp(-b x) + c with b shared about 1.6 KB a set, so a million sets of
// a few points take some 1.6 GB beside their data. A trial whose sum, added up set by set,
// reaches the present one ends its pass there. The shared parameters and each set's own are
// at most kMaxParameters together, as for one fit.
#pragma once

#include "Convergence.h"
#include "FitFamily.h"
#include "FitProblem.h"
#include "FitResults.h"
#include "GoodnessOfFit.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr const char *kNothingSharedText = "No parameter is shared";

// The problem of a global fit: the sets' tables and the rows of each that take part, the
// model, the start values (the same for every set), the parameters held and shared, the limits
// of every set's parameters, the options.
struct TGlobalProblem
{
    std::vector<const TArray *> tables;
    const TModel &model;
    TParVector values {};
    std::array<bool, kMaxParameters> held {};
    std::array<bool, kMaxParameters> shared {};
    // The range the steps keep each free parameter in, in every set; -infinity and +infinity
    // where it has no limit. A parameter on a limit that the fit pulls past is kept there as a
    // held one: a shared one in every set, a set's own one in that set alone.
    TParVector lower = kNoLowerLimits;
    TParVector upper = kNoUpperLimits;
    // One mark per row of each set's table, as a fit's TDataSet::activeRows (nonzero where the
    // row takes part); empty: every row of every set takes part.
    std::vector<std::span<const std::uint8_t>> activeRows {};
    TFitOptions options {};
    int threads = 1;
};

// The result of a global fit.
struct TGlobalFitResult
{
    TConvergenceResult run; // how it ended; a failed start or step keeps its error
    std::string message; // the error's text where it failed
    // The sentence that says a start value outside its limits was moved onto it
    // (MoveIntoLimits); empty where every start was within its limits.
    std::string notice;
    // Each set's parameters: value, standard error and 95 % interval, its limits and where the
    // value lies on them, the shared ones the same in every set; p is left a quiet NaN. One kept
    // on its limit has no error and no interval, as a held one, but is not marked held.
    std::vector<std::vector<TParameterResult>> parameters;
    std::vector<int> rows; // the points of each set: its rows that take part
    int points = 0; // all sets' points
    // The shared ones once, each set's own once per set; those kept on a limit not counted.
    int freeParameters = 0;
    int degreesOfFreedom = 0;
    double sumOfSquares = 0; // weighted, of the joint fit at its values
    double rmsError = 0; // sqrt(SS / max(1, df))
    double criticalT = 0; // of the intervals; NaN for df = 0
};

// Fits every set of the problem at once from its start values, at most `maxSteps` steps. A
// start value outside its limits starts on the nearest one, and the result's notice says so.
// Throws ENlscfException kNothingSharedText where no free parameter is shared, and for sets
// whose columns do not suit the model, ERangeError for marks of rows that do not match their
// table; a step or a start that fails is in the result.
TGlobalFitResult GlobalFit(const TGlobalProblem &problem, int maxSteps);

// The fit of set `set` within a global fit, as a table of many fits shows it: how the joint fit
// ended and its steps, the set's rows, and, unless it failed, the set's parameters (the shared
// ones those of every set) with the joint fit's statistics (no r^2 or likelihood of its own).
TFamilyFit GlobalFitOfSet(const TGlobalFitResult &global, std::size_t set);
