// SPDX-License-Identifier: GPL-3.0-or-later
// An ordered list of text lines kept in one buffer: a million lines cost one allocation
// between them, not one each.
#pragma once

#include "Errors.h"

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TStringList
{
public:
    int Count() const { return static_cast<int>(FStarts.size()) - 1; }
    bool Empty() const { return FStarts.size() == 1; }

    // Line `index`. Throws ERangeError outside the lines.
    std::string_view operator[](int index) const
    {
        if (index < 0 || index >= Count())
            throw ERangeError();
        return std::string_view(FText).substr(FStarts[index], FStarts[index + 1] - FStarts[index]);
    }

    // Appends a line. Throws ERangeError past the largest count of lines.
    void Add(std::string_view line)
    {
        if (FStarts.size() > static_cast<std::size_t>(INT_MAX))
            throw ERangeError();
        FText.append(line);
        FStarts.push_back(FText.size());
    }

    void Clear()
    {
        FText = std::string();
        FStarts.assign(1, 0);
    }

    // Removes every line but keeps the room they took, for lines to come.
    void ClearKeepingRoom()
    {
        FText.clear();
        FStarts.resize(1);
    }

    // Appends every line of `other`. Throws ERangeError past the largest count of lines.
    void Append(const TStringList &other)
    {
        if (FStarts.size() + other.FStarts.size() > static_cast<std::size_t>(INT_MAX))
            throw ERangeError();
        const std::size_t offset = FText.size();
        FText.append(other.FText);
        const std::size_t before = FStarts.size();
        FStarts.resize(before + other.FStarts.size() - 1);
        std::size_t *starts = FStarts.data() + before;
        for (std::size_t i = 1; i < other.FStarts.size(); ++i)
            starts[i - 1] = offset + other.FStarts[i];
    }

    // Room for `lines` lines of `bytes` characters in all, to spare regrowth.
    void Reserve(std::size_t lines, std::size_t bytes)
    {
        FStarts.reserve(lines + 1);
        FText.reserve(bytes);
    }

    // Size of all lines together, line ends not counted.
    std::size_t TextSize() const { return FText.size(); }

    // Hands the lines, each followed by `lineEnd`, to write(std::string_view) in pieces of
    // about a megabyte: a million lines go out without a copy of their whole text.
    template<typename Write>
    void WriteInPieces(std::string_view lineEnd, Write write) const
    {
        constexpr std::size_t kPiece = 1 << 20;
        std::string piece;
        piece.reserve(kPiece);
        for (int i = 0; i < Count(); ++i) {
            const std::string_view line = (*this)[i];
            if (piece.size() + line.size() + lineEnd.size() > kPiece && !piece.empty()) {
                write(std::string_view(piece));
                piece.clear();
            }
            piece.append(line);
            piece.append(lineEnd);
        }
        write(std::string_view(piece));
    }

    friend bool operator==(const TStringList &, const TStringList &) = default;

private:
    std::string FText; // every line, one after the other, without line ends
    std::vector<std::size_t> FStarts { 0 }; // line i is FText[FStarts[i], FStarts[i + 1])
};
