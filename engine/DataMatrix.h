// SPDX-License-Identifier: GPL-3.0-or-later
// The data matrix: a table of Doubles kept both as text lines and as parsed rows; the grammar of
// a line, the data files, and the exchange with string grids.
#pragma once

#include "Errors.h"
#include "StringGrid.h"
#include "StringList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *kWrongGridDataText = "Wrong data in the string grid";
inline constexpr const char *kWrongArrayStructureText = "Wrong array structure";

// The engine's rectangular table of Doubles, kept both as text lines (one per row) and as
// parsed rows of equal length. Every fill (file, grid, ResetRows) is all-or-nothing: one that
// fails leaves the lines, the values and the column names exactly as they were.
//
// The lines of a data file: values separated by blanks, tabs or ";", "," read as a decimal
// point. Besides them a file may hold blank lines (nothing but blanks, tabs and ";"), comment
// lines (the first character that is no blank or tab is "#"), and before its first row one
// line of column names (see ReadColumnNames); these are skipped. Lines end at CR LF, LF or CR.
// The text is 8-bit, UTF-8 or UTF-16 (read as UTF-8), a byte-order mark at the start skipped.
// NULs that pad the end end the text; a NUL with text after it is refused.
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
    // Replaces the table by the file's rows, and the column names by those of its line of
    // names (none without one). Throws EFileOpenError for a missing, unreadable or not regular
    // file, ENlscfBadFileFormat for content that does not read (naming the first line that does
    // not, and the field or the column of a NUL) or for a file without a row, EOutOfMemory.
    // `progress`, when given, is called after each block of the file has been read and parsed.
    void LoadFromFile(const std::string &fileName, const TLoadProgress &progress = {});
    // Writes the rows, each value as its shortest text that reads back exactly (FormatShortest),
    // CR LF after each. Throws EFileCreateError.
    void SaveToFile(const std::string &fileName);
    // Replaces the table by the grid's non-fixed cells; rows with all cells blank are skipped,
    // and the table has no column names. Throws EConversionError for a cell that is no number,
    // ENlscfException "Wrong data in the string grid" for an empty cell before one with text
    // (the values after it would move left) and for rows of differing length; the row and
    // column, as the grid's labels count them, on a second line.
    void LoadFromGrid(const IStringGrid &grid);
    // Resizes the grid to the table and writes labels and values; an empty table leaves the
    // grid as it is.
    void SaveToGrid(IStringGrid &grid) const;
    bool HasData() const { return Count() > 0; }
    // Rebuilds every line from its values, each as its shortest text that reads back exactly.
    void ValuesToLines();
    // Splits one line into values appended to `row`; returns their number. Throws
    // EConversionError naming the first text that is not a number.
    static int ParseLine(std::string_view line, std::vector<double> &row);
    // The value of one text, "," read as ".", or nothing when it is no number.
    static std::optional<double> ReadValue(std::string_view text);
    // Whether a line holds nothing but blanks, tabs and ";".
    static bool IsBlankLine(std::string_view line);
    // Whether a line is blank or a comment: its first character that is no blank or tab is "#".
    static bool IsSkippedLine(std::string_view line);
    // Whether a line that does not read as values is a line of column names, and then the
    // names: split at tabs where the line holds one, else at ";" where it holds one, else at
    // blanks, each without the blanks around it (empty names at the end dropped); it is one
    // when none of them reads as a number and one at least holds a letter.
    static bool ReadColumnNames(std::string_view line, std::vector<std::string> &names);
    // The names of the columns from the line of names of the file last read; empty when it had
    // none, and after any other fill.
    const std::vector<std::string> &ColumnNames() const { return FTable.columnNames; }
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
        std::vector<std::string> columnNames;
        // While a file is read: its lines so far that are no rows (blank, comment, names), and
        // the number of the line of the first row. Line numbers are counted, not kept.
        int skippedLines = 0;
        int firstRowLine = 0;
        // Parses the next unparsed line into values; throws as LinesToValues.
        void ParseNextRow();
        // Reads the line of a data file that starts at `p`, up to its CR or LF or to `end`:
        // a row, its values and its line, or a line that is skipped. Returns where the line
        // ends. Throws ENlscfException with the place of the fault for a line that does not
        // read.
        const char *ReadFileRow(const char *p, const char *end);
        // The line of a data file at `p` that did not read as values: skipped when it is
        // blank, a comment or the line of names, else refused with its place. Returns where
        // it ends.
        [[gnu::cold, gnu::noinline]] const char *SkipFileLine(const char *p, const char *end);
        // Counts the row whose `found` values were appended after the first `before`; a row
        // after the first must have as many as the first, else its values go and it returns
        // false.
        bool EndRow(std::size_t before, int found);
        void ParseAllRows();
    };

    std::uint8_t FLabelStyle;
    TTable FTable;
};
