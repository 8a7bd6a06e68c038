// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataSets.h"

#include "NumberText.h"
#include "StringGrid.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <unordered_map>

namespace {

bool IsFieldSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ';';
}

// The fields of a data line: texts between runs of blanks, tabs and ";".
void SplitFields(std::string_view line, std::vector<std::string_view> &fields)
{
    fields.clear();
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsFieldSeparator(line[at]))
            ++at;
        if (at == line.size())
            break;
        std::size_t end = at;
        while (end < line.size() && !IsFieldSeparator(line[end]))
            ++end;
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
}

// A grid of one column whose cells are the rows of a data set, each its values' texts with a
// blank between them, for TArray::LoadFromGrid to read as the grid of the window.
class TRowGrid : public IStringGrid
{
public:
    explicit TRowGrid(const std::vector<std::string> &rows)
        : FRows(rows)
    { }
    int ColCount() const override { return 1; }
    int RowCount() const override { return static_cast<int>(FRows.size()); }
    int FixedCols() const override { return 0; }
    int FixedRows() const override { return 0; }
    void SetColCount(int) override { }
    void SetRowCount(int) override { }
    std::string Cell(int, int row) const override { return FRows[static_cast<std::size_t>(row)]; }
    void SetCell(int, int, std::string_view) override { }

private:
    const std::vector<std::string> &FRows;
};

// The whole text of a file. Throws EFileOpenError.
std::string ReadText(const std::string &fileName)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error))
        throw EFileOpenError(fileName);
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EFileOpenError(fileName);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw EFileOpenError(fileName);
    return text;
}

// A group's rows as its table, read as the grid of the window reads them.
std::shared_ptr<const TArray> TableOfRows(const std::vector<std::string> &rows)
{
    auto table = std::make_shared<TArray>(0);
    table->LoadFromGrid(TRowGrid(rows));
    return table;
}

} // namespace

// The lines of a long table read one at a time, in blocks, rather than its whole text: they
// end at CR LF, LF or CR, a byte-order mark at the start is skipped, and the first NUL is
// noted where it stands (its line counted by the line feeds before it, its column from the
// line's start).
class TTableLines
{
public:
    explicit TTableLines(const std::string &fileName)
        : FFileName(fileName)
    {
        std::error_code error;
        if (!std::filesystem::is_regular_file(fileName, error))
            throw EFileOpenError(fileName);
        FIn.open(fileName, std::ios::binary);
        if (!FIn)
            throw EFileOpenError(fileName);
    }

    // The next line; false after the last. Throws EFileOpenError where reading fails.
    bool Next(std::string_view &line)
    {
        // A piece of text up to a line feed may hold lines that end at CR; a CR at its end
        // ends its line together with the line feed.
        if (FPieceAt >= FPiece.size()) {
            if (!std::getline(FIn, FPiece)) {
                if (FIn.bad())
                    throw EFileOpenError(FFileName);
                return false;
            }
            FPieceAt = 0;
            if (FFirst) {
                FFirst = false;
                if (std::string_view(FPiece).starts_with("\xef\xbb\xbf"))
                    FPieceAt = 3;
            }
            if (!FNul) {
                const std::size_t nul = FPiece.find('\0', FPieceAt);
                if (nul != std::string::npos) {
                    const std::size_t lineStart = FPiece.find_last_of('\r', nul);
                    const std::size_t from = lineStart == std::string::npos ? FPieceAt : lineStart + 1;
                    FNul = NulPlaceText(FFeeds + 1, static_cast<int>(nul - from) + 1);
                }
            }
            ++FFeeds;
        }
        const std::size_t end = std::min(FPiece.find('\r', FPieceAt), FPiece.size());
        line = std::string_view(FPiece).substr(FPieceAt, end - FPieceAt);
        ++FNumber;
        FPieceAt = end < FPiece.size() ? end + 1 : FPiece.size();
        return true;
    }
    // The 1-based number of the line Next gave last.
    int Number() const { return FNumber; }
    // Throws ENlscfBadFileFormat at the first NUL of the lines read.
    void CheckNoNul() const
    {
        if (FNul)
            throw ENlscfBadFileFormat(FFileName, *FNul);
    }

private:
    std::string FFileName;
    std::ifstream FIn;
    std::string FPiece;
    std::size_t FPieceAt = 0; // where the piece's next line starts
    bool FFirst = true;
    int FFeeds = 0;
    int FNumber = 0;
    std::optional<std::string> FNul;
};

// The rows of a long table line by line: the line of names, the group column, the count of
// fields and every value checked as SplitByGroupColumn checks them.
class TGroupRows
{
public:
    TGroupRows(const std::string &fileName, const std::string &column)
        : FFileName(fileName)
        , FColumn(column)
    {
        const std::optional<int> number = ParseIntegerText(column);
        FGroupColumn = number ? *number - 1 : -1;
    }

    // Reads line `lineNumber`: false for a line that holds no row (blank, a comment, the line of
    // names), else its group's text in `group` (valid while the line is) and its other values'
    // texts with a blank between them in `row`. Throws as SplitByGroupColumn for a line that
    // does not read.
    bool Read(std::string_view line, int lineNumber, std::string_view &group, std::string &row)
    {
        if (TArray::IsSkippedLine(line))
            return false;
        SplitFields(line, FFields);
        if (!FNamesRead && FFieldCount == 0) {
            FNamesRead = true;
            std::vector<std::string> names;
            if (TArray::ReadColumnNames(line, names)) {
                if (FGroupColumn < 0) {
                    const auto found = std::find(names.begin(), names.end(), FColumn);
                    if (found == names.end())
                        throw ENlscfException(
                            std::string(kNoGroupColumnText) + " '" + FColumn + "'");
                    FGroupColumn = static_cast<int>(found - names.begin());
                }
                return false;
            }
        }
        if (FGroupColumn < 0)
            throw ENlscfException(std::string(kNoGroupColumnText) + " '" + FColumn + "'");
        const int count = static_cast<int>(FFields.size());
        if (FFieldCount == 0) {
            if (FGroupColumn >= count)
                throw ENlscfException(std::string(kNoGroupColumnText) + " '" + FColumn + "'");
            FFieldCount = count;
            FFirstRowLine = lineNumber;
        } else if (count != FFieldCount)
            throw ENlscfBadFileFormat(
                FFileName, ValueCountPlaceText(lineNumber, count, FFirstRowLine, FFieldCount));
        row.clear();
        for (int k = 0; k < count; ++k) {
            if (k == FGroupColumn)
                continue;
            const std::string_view field = FFields[static_cast<std::size_t>(k)];
            if (!TArray::ReadValue(field))
                throw ENlscfBadFileFormat(FFileName, FieldPlaceText(lineNumber, k + 1, field));
            if (!row.empty())
                row += ' ';
            row += field;
        }
        group = FFields[static_cast<std::size_t>(FGroupColumn)];
        return true;
    }
    // Throws ENlscfBadFileFormat::NoData where no line held a row.
    void CheckSomeRow() const
    {
        if (FFieldCount == 0)
            throw ENlscfBadFileFormat::NoData(FFileName);
    }

private:
    std::string FFileName;
    std::string FColumn;
    int FGroupColumn = -1; // 0-based once known
    bool FNamesRead = false;
    int FFieldCount = 0;
    int FFirstRowLine = 0;
    std::vector<std::string_view> FFields;
};

std::vector<TDataSetSource> DataSetsOfFiles(std::span<const std::string> names)
{
    namespace fs = std::filesystem;
    std::vector<TDataSetSource> sets;
    for (const std::string &name : names) {
        std::error_code error;
        if (fs::is_directory(name, error)) {
            std::vector<fs::path> files;
            for (const fs::directory_entry &entry : fs::directory_iterator(name, error)) {
                const std::string file = entry.path().filename().string();
                if (!file.starts_with(".") && entry.is_regular_file(error))
                    files.push_back(entry.path());
            }
            if (error || files.empty())
                throw EFileOpenError(name);
            // Byte order of the names, whatever order the system lists them in.
            std::sort(files.begin(), files.end(),
                [](const fs::path &a, const fs::path &b) { return a.string() < b.string(); });
            for (const fs::path &file : files)
                sets.push_back({ file.filename().string(), file.string(), nullptr });
        } else if (fs::is_regular_file(name, error))
            sets.push_back({ fs::path(name).filename().string(), name, nullptr });
        else
            throw EFileOpenError(name);
    }
    return sets;
}

std::vector<TDataSetSource> SplitByGroupColumn(
    const std::string &fileName, const std::string &column)
try {
    std::string text = ReadText(fileName);
    if (text.starts_with("\xef\xbb\xbf"))
        text.erase(0, 3);
    // A NUL anywhere, as UTF-16 text has in every other byte, is no text this reads.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        const std::size_t lineStart = text.find_last_of("\r\n", nul);
        const int line = 1
            + static_cast<int>(std::count_if(text.begin(), text.begin() + static_cast<long>(nul),
                [](char c) { return c == '\n'; }));
        throw ENlscfBadFileFormat(fileName,
            NulPlaceText(line,
                static_cast<int>(nul - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1));
    }
    TGroupRows reader(fileName, column);
    // The rows of each group, in the order of the groups' first rows.
    std::vector<std::string> groupNames;
    std::vector<std::vector<std::string>> groupRows;
    std::unordered_map<std::string, std::size_t> groupIndex;
    std::size_t at = 0;
    int lineNumber = 0;
    std::string_view group;
    std::string row;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = std::string_view(text).substr(at, end - at);
        // Lines end at CR LF, LF or CR.
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++lineNumber;
        if (!reader.Read(line, lineNumber, group, row))
            continue;
        const auto [place, added] = groupIndex.try_emplace(std::string(group), groupNames.size());
        if (added) {
            groupNames.emplace_back(group);
            groupRows.emplace_back();
        }
        groupRows[place->second].push_back(std::move(row));
    }
    reader.CheckSomeRow();
    std::vector<TDataSetSource> sets;
    sets.reserve(groupNames.size());
    for (std::size_t g = 0; g < groupNames.size(); ++g)
        sets.push_back({ groupNames[g], {}, TableOfRows(groupRows[g]) });
    return sets;
} catch (const std::bad_alloc &) {
    throw EOutOfMemory(fileName);
}

TGroupStream::TGroupStream(
    const std::string &fileName, const std::string &column, bool keepNames)
try : FFileName(fileName), FColumn(column) {
    // The first pass: every line read and checked, the groups counted, and whether each
    // group's rows stand together told by the hashes of the names where a group starts. Two
    // names of one hash look like one group met twice, which only costs the split at once.
    TTableLines lines(fileName);
    TGroupRows reader(fileName, column);
    std::exception_ptr firstError;
    std::vector<std::uint64_t> starts;
    std::string current;
    bool any = false;
    std::string_view line;
    std::string_view group;
    std::string row;
    while (lines.Next(line)) {
        // After a fault only a NUL further on matters: it is told first, as where the whole
        // text is looked at before its lines.
        if (firstError)
            continue;
        try {
            if (!reader.Read(line, lines.Number(), group, row))
                continue;
        } catch (const std::bad_alloc &) {
            throw;
        } catch (...) {
            firstError = std::current_exception();
            continue;
        }
        if (!any || group != current) {
            any = true;
            current.assign(group);
            starts.push_back(std::hash<std::string_view> {}(group));
            if (keepNames)
                FNames.push_back(current);
        }
    }
    lines.CheckNoNul();
    if (firstError)
        std::rethrow_exception(firstError);
    reader.CheckSomeRow();
    std::sort(starts.begin(), starts.end());
    if (std::adjacent_find(starts.begin(), starts.end()) != starts.end()) {
        // A group's rows lie apart: the table is split at once.
        FSplit = SplitByGroupColumn(fileName, column);
        FNames.clear();
        if (keepNames)
            for (const TDataSetSource &set : FSplit)
                FNames.push_back(set.name);
        FCount = static_cast<int>(FSplit.size());
        return;
    }
    FCount = static_cast<int>(starts.size());
} catch (const std::bad_alloc &) {
    throw EOutOfMemory(fileName);
}

TGroupStream::~TGroupStream() = default;

bool TGroupStream::Next(TDataSetSource &set, bool withRows)
try {
    if (FGiven >= FCount)
        return false;
    if (!FSplit.empty()) {
        set = std::move(FSplit[static_cast<std::size_t>(FGiven)]);
        ++FGiven;
        return true;
    }
    if (!FLines) {
        FLines = std::make_unique<TTableLines>(FFileName);
        FReader = std::make_unique<TGroupRows>(FFileName, FColumn);
    }
    // The rows up to the first of the next group, which waits in FNextRow for its turn.
    std::vector<std::string> rows;
    std::string name;
    if (FHasNextRow) {
        name = std::move(FNextGroup);
        if (withRows)
            rows.push_back(std::move(FNextRow));
        FHasNextRow = false;
    }
    std::string_view line;
    std::string_view group;
    std::string row;
    while (FLines->Next(line)) {
        if (!FReader->Read(line, FLines->Number(), group, row))
            continue;
        if (!FStarted) { // the table's first row
            FStarted = true;
            name.assign(group);
        } else if (group != name) {
            FNextGroup.assign(group);
            FNextRow = std::move(row);
            FHasNextRow = true;
            break;
        }
        if (withRows)
            rows.push_back(std::move(row));
    }
    ++FGiven;
    set.name = std::move(name);
    set.fileName.clear();
    set.table = withRows ? TableOfRows(rows) : nullptr;
    return true;
} catch (const std::bad_alloc &) {
    throw EOutOfMemory(FFileName);
}

std::string SafeFileName(std::string_view name)
{
    std::string safe;
    if (name.empty() || name.front() == '.')
        safe += '_';
    for (const char c : name) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_';
        safe += kept ? c : '_';
    }
    return safe;
}

TShardRange ShardRange(int sets, int index, int count)
{
    const auto edge = [&](int part) {
        return static_cast<int>(static_cast<long long>(part) * sets / count);
    };
    return { edge(index - 1), edge(index) - edge(index - 1) };
}
