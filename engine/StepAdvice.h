// SPDX-License-Identifier: GPL-3.0-or-later
// What a user can do about a failed step: a line or two added to its message. Where a data row
// cannot be computed, which operation of the formula fails there and with which value; where
// the curve lies farther from the data than their mean ("GenR2 is negative"), what that says of
// the values; where the normal equations have no single solution (a division by zero that
// names no row), which parameter does not change the curve, or that some change it alike; and,
// after a Gauss-Newton step, that Levenberg-Marquardt may get there instead.
#pragma once

#include "Fitter.h"

#include <string>
#include <string_view>

inline constexpr const char *kTryLevenbergMarquardtText
    = "Levenberg-Marquardt (\"Converge\" by default) may reach the solution from these values.";

// The advice for the failed step whose message is `message`, the fitter as the step found it
// (a failed step changes nothing). `gaussNewton`: the step was an ordinary one, pressed or of
// a run by Gauss-Newton steps. Lines separated by "\n", none at either end; empty where
// there is no advice.
std::string StepAdvice(
    const TNonlinearLeastSquaresCurveFitter &fitter, std::string_view message, bool gaussNewton);
// `message` with StepAdvice's lines after it, as the window and the batch tool show a failed step.
std::string WithStepAdvice(
    const TNonlinearLeastSquaresCurveFitter &fitter, std::string_view message, bool gaussNewton);
