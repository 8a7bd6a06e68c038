// SPDX-License-Identifier: GPL-3.0-or-later
// The data matrix: a table of Doubles kept both as text lines and as parsed rows; the grammar of
// a line, the data and parameter files, and the exchange with string grids.
#pragma once

#include "Errors.h"
#include "StringGrid.h"
#include "StringList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *kWrongGridDataText = "Wrong data in the string grid";
inline constexpr const char *kWrongArrayStructureText = "Wrong array structure";

// The engine's rectangular table of Doubles, kept both as text lines (one per row) and as
// parsed rows of equal length. Every fill (file, grid, ResetRows) is all-or-nothing: one that
// fails leaves the lines and the values exactly as they were.
class TArray
{
public:
    // labelStyle: how SaveToGrid labels the rows: 0 numbered, 1 lettered "a=", other none.
    explicit TArray(std::uint8_t labelStyle);
    TArray(const TArray &) = default;
    TArray(TArray &&) = default;
    TArray &operator=(const TArray &) = default;
    TArray &operator=(TArray &&) = default;
    virtual ~TArray();

    // Removes every line and every value.
    void Clear();
    // Reports how far a load has come: bytes read so far of the file's size at the start.
    using TLoadProgress = std::function<void(std::uintmax_t read, std::uintmax_t size)>;
    // Replaces the table by the file's rows. Throws EFileOpenError for a missing, unreadable or
    // not regular file, ENlscfBadFileFormat for content that does not read, EOutOfMemory.
    // `progress`, when given, is called after each block of the file has been read and parsed.
    void LoadFromFile(const std::string &fileName, const TLoadProgress &progress = {});
    // Writes the rows in the 6-digit general format, CR LF after each. Throws EFileCreateError.
    void SaveToFile(const std::string &fileName);
    // Replaces the table by the grid's non-fixed cells; rows with all cells empty are skipped.
    // Throws EConversionError for a cell that is no number, ENlscfException
    // "Wrong data in the string grid" for rows of differing length.
    void LoadFromGrid(const IStringGrid &grid);
    // Resizes the grid to the table and writes labels and values; an empty table leaves the
    // grid as it is.
    void SaveToGrid(IStringGrid &grid) const;
    // Empties the parsed values; the lines stay.
    void ClearValues();
    bool HasData() const { return Count() > 0; }
    // Rebuilds every line from its values.
    void ValuesToLines();
    // Splits one line into values appended to `row`; returns their number. Throws
    // EConversionError naming the first text that is not a number.
    static int ParseLine(std::string_view line, std::vector<double> &row);
    // Parses every line into the values. Throws as ParseLine, or ENlscfException
    // "Wrong data in the string grid" when a line has another number of values than line 0.
    void LinesToValues();
    // The value at (row, col): 0.0 for a row at or beyond the last; throws ENlscfException
    // "Wrong array structure" for a column beyond the row, ERangeError for a negative index.
    double GetValue(int row, int col) const;
    // Row `index` itself. Throws ERangeError outside the rows.
    std::span<const double> GetRow(int index) const;
    // Length of row 0; 0 when there are no rows.
    int ColumnCount() const { return FTable.rowCount > 0 ? FTable.colCount : 0; }
    // Number of lines, which is the number of rows.
    int Count() const { return FTable.lines.Count(); }
    // Text of line `index`. Throws ERangeError outside the lines.
    std::string_view Line(int index) const;
    // `count` rows of three zeros ("0 0 0"); 0 or a negative count empties the table.
    void ResetRows(int count);
    // Sets column `col` of every row to `value`; the lines keep their text until next written.
    void SetColumn(int col, double value);
    // Sets one value; the line keeps its text until next written.
    void SetValue(int row, int col, double value);

private:
    // The lines and their values; a fill builds a new one aside and swaps it in when complete.
    struct TTable
    {
        TStringList lines;
        std::vector<double> values; // row-major, rowCount x colCount
        int rowCount = 0; // rows of parsed values
        int colCount = 0;
        // Parses the next unparsed line into values; throws as LinesToValues.
        void ParseNextRow();
        // Reads the row of a data file that starts at `p`: its values and its line, up to its
        // CR or LF, which must come before `end`. Returns where the line ends; throws as
        // LinesToValues.
        const char *ReadFileRow(const char *p, const char *end);
        // Counts the row whose `found` values were appended after the first `before`; a row
        // after the first must have as many as the first, else its values go and it throws.
        void EndRow(std::size_t before, int found);
        void ParseAllRows();
    };

    std::uint8_t FLabelStyle;
    TTable FTable;
};

// The parameter table: one row per parameter a, b, c, ...; columns value, standard error, p.
class TParameters : public TArray
{
public:
    using TArray::TArray;
};
