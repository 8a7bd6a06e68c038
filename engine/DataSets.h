// SPDX-License-Identifier: GPL-3.0-or-later
// Many data sets for one run: the data files named one by one or by a folder, or one long
// table whose column names the data set of each row (a well "A1", a batch number); the names
// of the sets made safe for file names; and the contiguous part of the sets that one of several
// machines fits.
#pragma once

#include "DataMatrix.h"
#include "RowMarks.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *kNoGroupColumnText = "The table has no column named";

// One data set of a run: its name and where its rows come from. A set named by a file is read
// when its fit starts, so that a run over thousands of files holds only the tables being
// fitted; a set of a long table holds its rows.
struct TDataSetSource
{
    std::string name; // the file's name without its folder, or the value of the group column
    std::string fileName; // empty: `table` holds the rows
    std::shared_ptr<const TArray> table;
    // The rows that take part in its fit, one mark per row of its table; empty: every row.
    TRowMarks marks {};
};

// The data sets of the files: a folder stands for every regular file in it whose name does
// not start with ".", in the order of their names' bytes; a file stands for itself. Names are
// the files' names without their folders. Throws EFileOpenError for a name that is neither a
// file nor a folder, and for a folder without a file.
std::vector<TDataSetSource> DataSetsOfFiles(std::span<const std::string> names);

// Splits the long table of `fileName` by its group column `column`: the name in the table's
// line of names, or its 1-based number. The group column may hold any text without blanks
// ("A1", "B12", "7"); the other columns are read as a data file's (DataMatrix.h), their
// numbers through the program's number text, so every digit is kept. The sets come in the
// order of their first rows, each with its rows in the table's order and every column but the
// group's, and are named by the group's text. Lines that are blank or comments are skipped,
// as is a line of names before the first row (TArray::ReadColumnNames). The text is 8-bit or UTF-8, a byte-order mark skipped. Throws
// EFileOpenError for a file that does not open, ENlscfBadFileFormat for a line that does not
// read (naming its line and field), for a row of another count of fields than the first and
// for a table without a row, ENlscfException kNoGroupColumnText for a name the table lacks or
// a number beyond its columns.
std::vector<TDataSetSource> SplitByGroupColumn(
    const std::string &fileName, const std::string &column);

class TTableLines;
class TGroupRows;

// The long table of SplitByGroupColumn read one group at a time, so that a run over its groups
// holds the rows of the groups being fitted rather than the whole table. The constructor reads
// and checks every line, with the errors of SplitByGroupColumn and before any group is given,
// and counts the groups. Where every group's rows stand together, Next reads them again, one
// group after another; where a group's rows lie apart, the table is split at once as
// SplitByGroupColumn splits it, and Next hands those sets out.
class TGroupStream
{
public:
    // `keepNames`: every group's name is kept, in order, for Names. Throws as
    // SplitByGroupColumn.
    TGroupStream(const std::string &fileName, const std::string &column, bool keepNames);
    ~TGroupStream();
    TGroupStream(const TGroupStream &) = delete;
    TGroupStream &operator=(const TGroupStream &) = delete;

    // The groups, and with `keepNames` their names in order.
    int Count() const { return FCount; }
    const std::vector<std::string> &Names() const { return FNames; }
    // The next group as a data set of its rows, each group once in the order of the table
    // (`withRows` false: its name alone, for groups passed over); false after the last. Throws
    // EFileOpenError where the file no longer reads, EOutOfMemory where memory runs out, and
    // the errors of SplitByGroupColumn where the file has changed since the first pass.
    bool Next(TDataSetSource &set, bool withRows = true);

private:
    std::string FFileName;
    std::string FColumn;
    int FCount = 0;
    int FGiven = 0; // groups handed out by Next
    std::vector<std::string> FNames;
    std::vector<TDataSetSource> FSplit; // the sets, where the table was split at once
    std::unique_ptr<TTableLines> FLines; // the second pass
    std::unique_ptr<TGroupRows> FReader;
    bool FStarted = false; // the second pass has met its first row
    bool FHasNextRow = false; // the first row of the next group has been read
    std::string FNextGroup;
    std::string FNextRow;
};

// A data set's name as a file name: letters, digits, ".", "-" and "_" kept, every other byte
// turned into "_"; a name that is empty or starts with "." gets "_" before it.
std::string SafeFileName(std::string_view name);

// Part `index` (1-based) of `count` parts of `sets` data sets, as its first set (0-based) and
// its count: the contiguous block from floor((index - 1) sets / count) up to floor(index sets /
// count), so that the parts one after another are every set once, in input order.
struct TShardRange
{
    int first = 0;
    int count = 0;
};
TShardRange ShardRange(int sets, int index, int count);
