// SPDX-License-Identifier: GPL-3.0-or-later
// A check of a figure against a reference value to a relative tolerance, saying both and their
// distance where it fails: the tests of figures computed independently elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

inline ::testing::AssertionResult RelativeNear(double actual, double expected, double tolerance)
{
    const double relative = std::fabs(actual - expected) / std::fabs(expected);
    if (relative <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << ::testing::PrintToString(actual) << " differs from "
        << ::testing::PrintToString(expected) << " by " << relative << " relative";
}
