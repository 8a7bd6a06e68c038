// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataSets.h"

#include "NumberText.h"
#include "StringGrid.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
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

} // namespace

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
    const std::optional<int> number = ParseIntegerText(column);
    int groupColumn = number ? *number - 1 : -1; // 0-based once known
    bool namesRead = false;
    int fieldCount = 0;
    int firstRowLine = 0;
    std::vector<std::string_view> fields;
    // The rows of each group, in the order of the groups' first rows.
    std::vector<std::string> groupNames;
    std::vector<std::vector<std::string>> groupRows;
    std::unordered_map<std::string, std::size_t> groupIndex;
    std::size_t at = 0;
    int lineNumber = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = std::string_view(text).substr(at, end - at);
        // Lines end at CR LF, LF or CR.
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++lineNumber;
        if (TArray::IsSkippedLine(line))
            continue;
        SplitFields(line, fields);
        if (!namesRead && fieldCount == 0) {
            namesRead = true;
            std::vector<std::string> names;
            if (TArray::ReadColumnNames(line, names)) {
                if (groupColumn < 0) {
                    const auto found = std::find(names.begin(), names.end(), column);
                    if (found == names.end())
                        throw ENlscfException(
                            std::string(kNoGroupColumnText) + " '" + column + "'");
                    groupColumn = static_cast<int>(found - names.begin());
                }
                continue;
            }
        }
        if (groupColumn < 0)
            throw ENlscfException(std::string(kNoGroupColumnText) + " '" + column + "'");
        const int count = static_cast<int>(fields.size());
        if (fieldCount == 0) {
            if (groupColumn >= count)
                throw ENlscfException(std::string(kNoGroupColumnText) + " '" + column + "'");
            fieldCount = count;
            firstRowLine = lineNumber;
        } else if (count != fieldCount)
            throw ENlscfBadFileFormat(
                fileName, ValueCountPlaceText(lineNumber, count, firstRowLine, fieldCount));
        std::string row;
        for (int k = 0; k < count; ++k) {
            if (k == groupColumn)
                continue;
            if (!TArray::ReadValue(fields[static_cast<std::size_t>(k)]))
                throw ENlscfBadFileFormat(
                    fileName, FieldPlaceText(lineNumber, k + 1, fields[static_cast<std::size_t>(k)]));
            if (!row.empty())
                row += ' ';
            row += fields[static_cast<std::size_t>(k)];
        }
        const std::string group(fields[static_cast<std::size_t>(groupColumn)]);
        const auto [place, added] = groupIndex.try_emplace(group, groupNames.size());
        if (added) {
            groupNames.push_back(group);
            groupRows.emplace_back();
        }
        groupRows[place->second].push_back(std::move(row));
    }
    if (fieldCount == 0)
        throw ENlscfBadFileFormat::NoData(fileName);
    std::vector<TDataSetSource> sets;
    sets.reserve(groupNames.size());
    for (std::size_t g = 0; g < groupNames.size(); ++g) {
        auto table = std::make_shared<TArray>(0);
        table->LoadFromGrid(TRowGrid(groupRows[g]));
        sets.push_back({ groupNames[g], {}, std::move(table) });
    }
    return sets;
} catch (const std::bad_alloc &) {
    throw EOutOfMemory(fileName);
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
