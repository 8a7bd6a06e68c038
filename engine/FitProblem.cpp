// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitProblem.h"

#include "Errors.h"

#include <algorithm>
#include <cstddef>

int ActiveRowCount(const TFitProblem &problem)
{
    int active = 0;
    for (const TDataSet &set : problem.sets) {
        const int N = set.table.Count();
        if (set.activeRows.empty()) {
            active += N;
            continue;
        }
        if (set.activeRows.size() != static_cast<std::size_t>(N))
            throw ERangeError();
        active += static_cast<int>(std::count_if(set.activeRows.begin(), set.activeRows.end(),
            [](std::uint8_t mark) { return mark != 0; }));
    }
    return active;
}
