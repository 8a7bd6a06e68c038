// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataMatrix.h"

#include "NumberText.h"
#include "Parallel.h"
#include "SafeFile.h"
#include "SystemCalls.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ';';
}

// Converts one value text of a line; "," has the meaning of ".".
double ConvertValue(std::string_view token)
{
    // A text without "," reads as it stands; one with "," fails there and is tried again.
    if (auto value = ParseFloatText(token))
        return *value;
    if (token.find(',') == std::string_view::npos)
        throw EConversionError::Float(token);
    std::string text(token);
    std::replace(text.begin(), text.end(), ',', '.');
    if (auto value = ParseFloatText(text))
        return *value;
    throw EConversionError::Float(text);
}

// The line of a row: its values in the 6-digit general format, separated by one space.
void AppendRowText(std::string &out, std::span<const double> row)
{
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (j > 0)
            out += ' ';
        AppendGeneralDigits(out, row[j], 6);
    }
}

} // namespace

namespace {

// Splits one line into values appended to `values` and returns their number. Throws
// EConversionError naming the first text that is not a number. Splitting in place avoids a
// temporary row.
int AppendLineValues(std::string_view line, std::vector<double> &values)
{
    std::size_t i = 0;
    int found = 0;
    while (true) {
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !IsSeparator(line[i]))
            ++i;
        // A line always yields one value at least: an empty one converts "" and fails.
        if (start == i && found > 0)
            break;
        values.push_back(ConvertValue(line.substr(start, i - start)));
        ++found;
        if (i >= line.size())
            break;
    }
    return found;
}

// Rows read by one thread: their values, or the first error among them.
struct TRowBlock
{
    int first = 0;
    int last = 0; // one past the block's last row
    std::vector<double> values;
    std::exception_ptr error;
};

// Fewer rows than this a block are parsed on the calling thread alone.
constexpr int kRowsPerThread = 16384;

} // namespace

void TArray::TTable::ParseNextRow()
{
    const std::size_t before = values.size();
    const int found = AppendLineValues(lines[rowCount], values);
    if (rowCount == 0)
        colCount = found;
    else if (found != colCount) {
        values.resize(before);
        throw ENlscfException(kWrongGridDataText);
    }
    ++rowCount;
}

void TArray::TTable::ParsePendingRows(int threads)
{
    if (rowCount == 0 && lines.Count() > 0)
        ParseNextRow();
    const int pending = lines.Count() - rowCount;
    const int blockCount = std::clamp(pending / kRowsPerThread, 1, threads);
    if (blockCount == 1) {
        while (rowCount < lines.Count())
            ParseNextRow();
        return;
    }
    // Blocks of rows on several threads; their values join the table in row order, and the
    // first block that failed raises the error of its first failed row: the first in the file.
    std::vector<TRowBlock> blocks(blockCount);
    for (int b = 0; b < blockCount; ++b) {
        blocks[b].first
            = rowCount + static_cast<int>(static_cast<long long>(pending) * b / blockCount);
        blocks[b].last
            = rowCount + static_cast<int>(static_cast<long long>(pending) * (b + 1) / blockCount);
    }
    RunBlocks(blockCount, threads, [&](int b) {
        TRowBlock &block = blocks[b];
        try {
            block.values.reserve(static_cast<std::size_t>(block.last - block.first) * colCount);
            for (int row = block.first; row < block.last; ++row)
                if (AppendLineValues(lines[row], block.values) != colCount)
                    throw ENlscfException(kWrongGridDataText);
        } catch (...) {
            block.error = std::current_exception();
        }
    });
    for (TRowBlock &block : blocks) {
        if (block.error)
            std::rethrow_exception(block.error);
        values.insert(values.end(), block.values.begin(), block.values.end());
        block.values = std::vector<double>();
        rowCount = block.last;
    }
}

void TArray::TTable::ParseAllRows()
{
    values.clear();
    rowCount = 0;
    colCount = 0;
    values.reserve(lines.Count() * std::size_t { 2 });
    while (rowCount < lines.Count())
        ParseNextRow();
}

TArray::TArray(std::uint8_t labelStyle)
    : FLabelStyle(labelStyle)
{ }

TArray::~TArray()
{
    Clear();
}

void TArray::Clear()
{
    FTable = TTable {};
}

void TArray::ClearValues()
{
    FTable.values.clear();
    FTable.values.shrink_to_fit();
    FTable.rowCount = 0;
    FTable.colCount = 0;
}

std::string_view TArray::Line(int index) const
{
    return FTable.lines[index];
}

int TArray::ParseLine(std::string_view line, std::vector<double> &row)
{
    TTable table;
    table.lines.Add(line);
    table.ParseNextRow();
    row.insert(row.end(), table.values.begin(), table.values.end());
    return table.colCount;
}

void TArray::LinesToValues()
try {
    TTable table = FTable;
    table.ParseAllRows();
    FTable = std::move(table);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

void TArray::ValuesToLines()
try {
    if (FTable.rowCount != Count())
        throw ERangeError();
    TStringList lines;
    lines.Reserve(Count(), FTable.lines.TextSize());
    std::string text;
    for (int i = 0; i < FTable.rowCount; ++i) {
        text.clear();
        AppendRowText(text, GetRow(i));
        lines.Add(text);
    }
    FTable.lines = std::move(lines);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

double TArray::GetValue(int row, int col) const
{
    if (row < 0 || col < 0)
        throw ERangeError();
    if (row >= FTable.rowCount)
        return 0.0;
    if (col >= FTable.colCount)
        throw ENlscfException(kWrongArrayStructureText);
    return FTable.values[static_cast<std::size_t>(row) * FTable.colCount + col];
}

std::span<const double> TArray::GetRow(int index) const
{
    if (index < 0 || index >= FTable.rowCount)
        throw ERangeError();
    return std::span<const double>(FTable.values)
        .subspan(static_cast<std::size_t>(index) * FTable.colCount, FTable.colCount);
}

void TArray::SetValue(int row, int col, double value)
{
    if (row < 0 || col < 0 || row >= FTable.rowCount || col >= FTable.colCount)
        throw ERangeError();
    FTable.values[static_cast<std::size_t>(row) * FTable.colCount + col] = value;
}

void TArray::SetColumn(int col, double value)
{
    for (int row = 0; row < FTable.rowCount; ++row)
        SetValue(row, col, value);
}

void TArray::ResetRows(int count)
try {
    TTable table;
    for (int i = 0; i < count; ++i)
        table.lines.Add("0 0 0");
    table.ParseAllRows();
    FTable = std::move(table);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

void TArray::LoadFromGrid(const IStringGrid &grid)
try {
    TTable table;
    std::string line;
    for (int row = grid.FixedRows(); row < grid.RowCount(); ++row) {
        line.clear();
        for (int col = grid.FixedCols(); col < grid.ColCount(); ++col) {
            if (!line.empty())
                line += ' ';
            line += grid.Cell(col, row);
        }
        if (!line.empty())
            table.lines.Add(line);
    }
    table.ParseAllRows();
    FTable = std::move(table);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

void TArray::SaveToGrid(IStringGrid &grid) const
try {
    if (Count() == 0)
        return;
    const int fixedRows = grid.FixedRows();
    const int fixedCols = grid.FixedCols();
    grid.SetRowCount(Count() + fixedRows);
    grid.SetColCount(ColumnCount() + fixedCols);
    std::string text;
    for (int i = 0; i < Count(); ++i) {
        if (FLabelStyle == 0)
            grid.SetCell(0, i + fixedRows, std::to_string(i + 1));
        else if (FLabelStyle == 1)
            grid.SetCell(0, i + fixedRows, std::string { static_cast<char>(97 + i), '=' });
        for (int j = 0; j < ColumnCount(); ++j) {
            text.clear();
            AppendGeneralDigits(text, GetValue(i, j), 6);
            grid.SetCell(j + fixedCols, i + fixedRows, text);
        }
    }
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

namespace {

// The position of the next CR or LF from `pos`, npos when there is none. A plain loop: the
// library's search for either of two characters looks each one up in the set.
std::size_t FindLineEnd(std::string_view text, std::size_t pos)
{
    for (std::size_t i = pos; i < text.size(); ++i)
        if (text[i] == '\n' || text[i] == '\r')
            return i;
    return std::string_view::npos;
}

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

} // namespace

void TArray::LoadFromFile(const std::string &fileName, const TLoadProgress &progress)
{
    // Only a regular file is read: a folder fails, and a device or a pipe could block or
    // never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error))
        throw EFileOpenError(fileName);
    std::uintmax_t size = std::filesystem::file_size(fileName, error);
    if (error)
        throw EFileOpenError(fileName);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        throw EFileOpenError(fileName);
    // The text alone takes the file's size; refuse at once what cannot fit rather than let
    // the system run out of memory halfway.
    std::uintmax_t available = SystemCalls::AvailableMemory();
    if (available > 0 && size > available)
        throw EOutOfMemory(fileName);

    TTable table;
    try {
        table.lines.Reserve(size / 8 + 1, size);
        // The file is read in blocks; the complete lines of a block are parsed, on every core,
        // before the next block is read (on one core, each line as soon as it is there, while
        // its text is in the cache), so a malformed file stops early. Lines end at CR LF, LF
        // or CR; reading ends at a NUL.
        constexpr std::size_t kBlock = 4 << 20;
        const int threads = WorkerThreadCount();
        std::unique_ptr<char[]> block(new char[kBlock]);
        std::string line;
        bool afterCR = false;
        bool atNul = false;
        std::uintmax_t read = 0;
        try {
            while (!atNul) {
                std::size_t got = std::fread(block.get(), 1, kBlock, file.get());
                if (got == 0) {
                    if (std::ferror(file.get()))
                        throw EFileOpenError(fileName);
                    break;
                }
                std::string_view chunk(block.get(), got);
                std::size_t nul = chunk.find('\0');
                if (nul != std::string_view::npos) {
                    chunk = chunk.substr(0, nul);
                    atNul = true;
                }
                std::size_t pos = 0;
                if (afterCR && !chunk.empty() && chunk[0] == '\n')
                    pos = 1;
                afterCR = false;
                while (pos < chunk.size()) {
                    const std::size_t end = FindLineEnd(chunk, pos);
                    if (end == std::string_view::npos) {
                        line.append(chunk.substr(pos));
                        break;
                    }
                    if (line.empty())
                        table.lines.Add(chunk.substr(pos, end - pos));
                    else {
                        line.append(chunk.substr(pos, end - pos));
                        table.lines.Add(line);
                        line.clear();
                    }
                    if (threads == 1)
                        table.ParseNextRow();
                    pos = end + 1;
                    if (chunk[end] == '\r') {
                        if (pos < chunk.size()) {
                            if (chunk[pos] == '\n')
                                ++pos;
                        } else
                            afterCR = true;
                    }
                }
                table.ParsePendingRows(threads);
                read += got;
                if (progress)
                    progress(read, size);
            }
            // A line break at the very end starts no further line.
            if (!line.empty()) {
                table.lines.Add(line);
                table.ParsePendingRows(threads);
            }
        } catch (const EConversionError &) {
            throw ENlscfBadFileFormat(fileName);
        } catch (const ENlscfException &) {
            throw ENlscfBadFileFormat(fileName);
        }
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(fileName);
    } catch (const std::length_error &) {
        throw EOutOfMemory(fileName);
    }
    FTable = std::move(table);
}

void TArray::SaveToFile(const std::string &fileName)
{
    ValuesToLines();
    SaveLinesToFile(FTable.lines, fileName);
}
