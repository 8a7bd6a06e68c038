// SPDX-License-Identifier: GPL-3.0-or-later
// The ways "Converge" can take a fit to its solution, as one table: each method is a row with
// its key (the batch tool's --method), its label (the window's "Converge by" list), its run and
// its default limit of steps. A run takes the fitter (its problem, values and report), a limit
// of steps, a stop request and an observer of its steps, and returns how it ended (FitRun.h).
#pragma once

#include "FitRun.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// One row of the table of methods.
struct TFitMethod
{
    const char *Key; // the batch tool's name of the method: "lm"
    const char *Label; // the window's: "Levenberg-Marquardt"
    TFitMethodRun Run;
    int DefaultSteps; // the limit of steps of a run where the caller gives none
};

// The methods, in the order of the window's list; the first is the default.
std::span<const TFitMethod> FitMethods();

// A method by its row in FitMethods(). The two the program picks by name are named here;
// a method added to the table needs no name, its row is its number.
enum class TConvergeMethod : std::uint8_t {
    LevenbergMarquardt, // damped steps without reports, then one ordinary step
    GaussNewton, // ordinary steps, each with its report, as Iterate makes them
};

// The row of `method`; the first row for a number beyond the table.
const TFitMethod &FitMethodOf(TConvergeMethod method);
// The method of row `row` of FitMethods(); the first for a row beyond the table (-1 included).
TConvergeMethod FitMethodAt(int row);
// The method whose key is `key`, if one is.
std::optional<TConvergeMethod> FindFitMethod(std::string_view key);
// The keys as a choice to name in a message: "lm or gn".
std::string FitMethodKeys();
