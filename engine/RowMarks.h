// SPDX-License-Identifier: GPL-3.0-or-later
// Which rows of the data take part in the fit: one mark per data row, or none at all when every
// row takes part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

// One mark per data row, nonzero where the row takes part in the steps; empty (the default):
// every row takes part, however many there are.
class TRowMarks
{
public:
    TRowMarks() = default;
    TRowMarks(std::vector<std::uint8_t> marks)
        : FMarks(std::move(marks))
    { }
    TRowMarks(std::initializer_list<std::uint8_t> marks)
        : FMarks(marks)
    { }

    // Whether every row takes part without a mark of its own.
    bool empty() const { return FMarks.empty(); }
    // The number of marks: 0, or the number of rows they were made for.
    std::size_t size() const { return FMarks.size(); }
    std::uint8_t operator[](std::size_t row) const { return FMarks[row]; }
    const std::vector<std::uint8_t> &Marks() const { return FMarks; }
    operator std::span<const std::uint8_t>() const { return FMarks; }
    // Whether row `row` takes part: every row does without marks; a row beyond the marks does
    // not count as left out.
    bool IsActive(std::size_t row) const
    {
        return row >= FMarks.size() || FMarks[row] != 0;
    }
    // The rows left out.
    std::size_t LeftOut() const;
    // The marks for the data after its rows changed to `rowCount`: a row added takes part, the
    // marks of rows gone go with them, and marks that leave no row out are the empty set.
    TRowMarks ForRows(int rowCount) const;

    bool operator==(const TRowMarks &) const = default;

private:
    std::vector<std::uint8_t> FMarks;
};
