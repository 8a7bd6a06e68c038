// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowMarks.h"

#include <algorithm>

std::size_t TRowMarks::LeftOut() const
{
    // Counts only zero marks, so empty marks (every row takes part) give 0.
    return static_cast<std::size_t>(std::count(FMarks.begin(), FMarks.end(), 0));
}

TRowMarks TRowMarks::ForRows(int rowCount) const
{
    if (FMarks.empty())
        return {};
    std::vector<std::uint8_t> marks = FMarks;
    // New rows take part: {1,0} for 4 rows becomes {1,0,1,1}; a negative count keeps no rows.
    marks.resize(static_cast<std::size_t>(std::max(rowCount, 0)), 1);
    // Marks that leave no row out become empty, so they compare equal to the default.
    if (std::count(marks.begin(), marks.end(), 0) == 0)
        marks.clear();
    return TRowMarks(std::move(marks));
}
