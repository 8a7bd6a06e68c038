// SPDX-License-Identifier: GPL-3.0-or-later
// The limits of the parameters in a step and in a run: which free parameters sit on a limit
// with the fit pulling them past it (kept there, as held ones are, for the step's equations and
// statistics), the step cut back where it would carry a parameter past its limit, and the
// sentences that tell the user when a start was moved into its limits or a step stopped on one.
#pragma once

#include "FitProblem.h"
#include "LinearSolve.h"
#include "ParameterTable.h"
#include "PointPass.h"
#include "PointWork.h"

#include <array>
#include <functional>
#include <span>
#include <string>

// One mark per parameter, by parameter index.
using TLimitMarks = std::array<bool, kMaxParameters>;

// Whether a free parameter has a limit in the problem.
bool AnyLimit(const TFitProblem &problem, const TFreeParameters &free);
// Whether a free parameter of `values` sits exactly on one of its limits in the problem.
bool AnyOnLimit(const TFitProblem &problem, const TParVector &values, const TFreeParameters &free);

// The free parameters less those `kept` marks, in the same order.
TFreeParameters WithoutKept(const TFreeParameters &free, const TLimitMarks &kept);

// The sums of `sums` (by the free parameters `free`) by the parameters of `reduced`, a part of
// `free` in the same order: their rows and columns of the normal matrix and their right-hand
// side; the sums of the points as they are.
void ReduceSums(const TPointSums &sums, const TFreeParameters &free,
    const TFreeParameters &reduced, TPointSums &out);

// The step of the parameters of `reduced` from the sums `reducedSums`, one value each into `d`;
// false where it has none.
using TLimitedSolve = std::function<bool(
    const TPointSums &reducedSums, const TFreeParameters &reduced, TFreeVector &d)>;

// The free parameters a step from `values` keeps on the problem's limits: first those on a
// limit whose gradient (the right-hand side of `sums`, by `free`) points past it or is zero, then,
// one solve after another, those on a limit whose step by `solve` would carry them past it, until
// the step of every parameter left moves it inward or not at all. A parameter at a limit whose
// pull is inward is free to leave it. Where `solve` fails the marks found so far stand.
TLimitMarks KeepAtLimits(const TFitProblem &problem, const TParVector &values,
    const TFreeParameters &free, const TPointSums &sums, const TLimitedSolve &solve);

// Puts each free parameter of `values` that lies beyond a limit of the problem exactly on it,
// marking it in `stopped`. Whether any was.
bool StopAtLimits(const TFitProblem &problem, const TFreeParameters &free, TParVector &values,
    TLimitMarks &stopped);

// Moves each value of the table that lies outside its limits, held ones aside, onto the nearest
// limit, and says so, naming the parameters by `names`: "The start of b, -1, was below its lower
// limit 0; the fit starts at 0." one sentence per parameter moved, separated by a space. Empty
// where every value was within its limits.
std::string MoveIntoLimits(TParameterTable &table, std::span<const std::string> names);

// The sentence of a step that stopped the marked parameters on a limit: "The step stopped b at
// its lower limit 0." one per parameter, separated by a space; empty where none.
std::string StoppedAtLimitsText(const TParameterTable &table, const TLimitMarks &stopped,
    std::span<const std::string> names);
