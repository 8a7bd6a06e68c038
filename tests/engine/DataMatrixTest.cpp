// SPDX-License-Identifier: GPL-3.0-or-later
// The data matrix: file and grid grammar, all-or-nothing fills, the 6-digit format, access rules.
#include "TestFiles.h"

#include "MemoryStringGrid.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <locale>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<double>> Rows(const TArray &table)
{
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < table.Count(); ++i) {
        auto row = table.GetRow(i);
        rows.emplace_back(row.begin(), row.end());
    }
    return rows;
}

using Table = std::vector<std::vector<double>>;

const std::string kUtf8Mark = "\xEF\xBB\xBF";

// Text as the bytes of UTF-16 in either byte order.
std::string Utf16(const std::u16string &text, bool bigEndian)
{
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string { high, low } : std::string { low, high };
    }
    return bytes;
}

struct FileCase
{
    const char *name;
    std::string content;
    Table expected;
};

class TArrayFileTest : public TempDirTest, public ::testing::WithParamInterface<FileCase>
{
};

TEST_P(TArrayFileTest, ReadsRows)
{
    const std::string path = WriteFile("data.txt", GetParam().content);
    TArray table(0);
    table.LoadFromFile(path);
    EXPECT_EQ(Rows(table), GetParam().expected);
    EXPECT_EQ(table.Count(), static_cast<int>(GetParam().expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Grammar, TArrayFileTest,
    ::testing::Values(FileCase { "crlf_at_end", "1 2\r\n3 4\r\n", { { 1, 2 }, { 3, 4 } } },
        FileCase { "lone_lf_and_cr", "1 2\n3 4\r5 6", { { 1, 2 }, { 3, 4 }, { 5, 6 } } },
        FileCase { "mixed_separators", "  1\t2;3  \n", { { 1, 2, 3 } } },
        FileCase { "comma_is_point", "1,5 2,5\n1;2,5", { { 1.5, 2.5 }, { 1, 2.5 } } },
        FileCase { "comma_then_blank", "1, 2", { { 1, 2 } } },
        FileCase { "blank_comma_blank", "1 , 2", { { 1, 0, 2 } } },
        FileCase { "value_forms", "2E .5 5. . -1e-400 +3e+2", { { 2, 0.5, 5, 0, -0.0, 300 } } },
        // NULs that pad the end of a file end its text.
        FileCase {
            "stops_at_nul_padding", "1 2\n3 4" + std::string(3, '\0'), { { 1, 2 }, { 3, 4 } } },
        FileCase {
            "nul_padding_after_line_end", "1 2\r\n" + std::string(5000, '\0'), { { 1, 2 } } },
        // A UTF-8 byte-order mark is no part of the first line, whether it holds values or names.
        FileCase {
            "utf8_mark_before_values", kUtf8Mark + "0.1 2\n3 4\n", { { 0.1, 2 }, { 3, 4 } } },
        FileCase { "utf8_mark_before_names", kUtf8Mark + "x;y\n1;2\n", { { 1, 2 } } },
        FileCase { "long_line", std::string(100000, ' ') + "7\n", { { 7 } } },
        // Lines that are no rows: blank ones anywhere, comments, names before the first row.
        FileCase { "blank_last_lines", "1 2\r\n3 4\r\n\r\n \t\n", { { 1, 2 }, { 3, 4 } } },
        FileCase { "blank_and_separator_lines", "\n1 2\n\n ; \t\n3 4", { { 1, 2 }, { 3, 4 } } },
        FileCase { "names_comments_blanks",
            "# run 7\r\n\r\n  # x in s\r\ntime\tsignal\r\n1\t2\r\n# pause\r\n\r\n3\t4\r\n",
            { { 1, 2 }, { 3, 4 } } },
        FileCase { "cr_only_names_blanks", "x y\r\r1 2\r\r3 4\r", { { 1, 2 }, { 3, 4 } } }),
    [](const auto &info) { return std::string(info.param.name); });

struct BadFileCase
{
    const char *name;
    std::string content;
    std::string place; // the message's second line; empty: the file holds no data
};

class TArrayBadFileTest : public TempDirTest, public ::testing::WithParamInterface<BadFileCase>
{
};

// Whatever is wrong in a file, the message names the file and the first line that does not
// read, and the old table and its names stay.
TEST_P(TArrayBadFileTest, NamesFileAndPlaceAndKeepsOldTable)
{
    const std::string good = WriteFile("good.txt", "x y\n1 2\n3 4\n");
    const std::string bad = WriteFile("bad.txt", GetParam().content);
    TArray table(0);
    table.LoadFromFile(good);
    try {
        table.LoadFromFile(bad);
        FAIL() << "no error";
    } catch (const ENlscfBadFileFormat &e) {
        EXPECT_EQ(std::string(e.what()),
            !GetParam().place.empty()
                ? "Illegal format of the file " + bad + "\n" + GetParam().place
                : "The file " + bad + " holds no data.");
    }
    EXPECT_EQ(Rows(table), (Table { { 1, 2 }, { 3, 4 } }));
    EXPECT_EQ(table.Line(1), "3 4");
    EXPECT_EQ(table.ColumnNames(), (std::vector<std::string> { "x", "y" }));
}

INSTANTIATE_TEST_SUITE_P(Grammar, TArrayBadFileTest,
    ::testing::Values(BadFileCase { "commas_as_in_csv", "1,2,3\n", "Line 1, field 1: '1,2,3'" },
        BadFileCase { "hash_inside", "1#2\n", "Line 1, field 1: '1#2'" },
        BadFileCase { "comment_after_values", "1 2 # x\n", "Line 1, field 3: '#'" },
        BadFileCase { "differing_counts", "1 2 3\n1 2\n", "Line 2 has 2 values, line 1 has 3" },
        BadFileCase { "count_against_first_row_after_names", "# c\nx y\n\n1 2\n3\n",
            "Line 5 has 1 value, line 4 has 2" },
        BadFileCase { "inf", "inf 1\n", "Line 1, field 1: 'inf'" },
        BadFileCase { "nan", "1 nan\n", "Line 1, field 2: 'nan'" },
        BadFileCase { "too_large", "1e400 1\n", "Line 1, field 1: '1e400'" },
        BadFileCase { "thousands", "1'000 2\n", "Line 1, field 1: '1'000'" },
        BadFileCase { "letters", "1 2x\n", "Line 1, field 2: '2x'" },
        BadFileCase { "binary", std::string("\x01\x02\xff\xfe 1\n", 7),
            "Line 1, field 1: '\x01\x02\xff\xfe'" },
        // Blank and comment lines count, whatever ends them.
        BadFileCase { "counted_lines", "# c\n\n1 2\r\n\r\n3 z\n", "Line 5, field 2: 'z'" },
        BadFileCase { "counted_cr_lines", "1 2\r\r3 x\r", "Line 3, field 2: 'x'" },
        // Names only before the first row, only once, and only where none is a number.
        BadFileCase { "names_after_a_row", "1 2\nx y\n", "Line 2, field 1: 'x'" },
        BadFileCase { "second_names_line", "x y\nu v\n1 2\n", "Line 2, field 1: 'u'" },
        BadFileCase { "names_with_a_number", "run 1\n2 3\n", "Line 1, field 1: 'run'" },
        BadFileCase { "long_text_cut", "1 " + std::string(60, 'q') + "\n",
            "Line 1, field 2: '" + std::string(40, 'q') + "...'" },
        BadFileCase { "empty", "", "" }, BadFileCase { "blank_lines", "\n \r\n\t\r", "" },
        BadFileCase { "comments_and_names", "# a\nx\ty\n# b\n", "" },
        BadFileCase {
            "nul_at_start", std::string(1, '\0') + "1 2\n", "Line 1, column 1: a NUL character" },
        // A NUL with text after it, in its line or in a line after it, would drop that text.
        BadFileCase { "nul_inside_a_line", std::string("1 2\n# c\n3 4\0 5\n7 8\n", 20),
            "Line 3, column 4: a NUL character" },
        BadFileCase { "nul_before_a_line", std::string("1 2\n3 4\0\n9 9\n", 13),
            "Line 2, column 4: a NUL character" },
        BadFileCase { "nul_after_a_mark", kUtf8Mark + "1 2" + std::string(9, '\0') + "x",
            "Line 1, column 4: a NUL character" }),
    [](const auto &info) { return std::string(info.param.name); });

class TArrayNamesTest : public TempDirTest
{
};

// A line of names is kept as the table's column names: split at tabs where it has them (a
// spreadsheet's names may hold blanks), else at ";", else at blanks. Any other fill has none.
TEST_F(TArrayNamesTest, KeepsTheColumnNames)
{
    struct Case
    {
        const char *name;
        const char *content;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        { "tabs", "# from the logger\nRun 1\t Run 2 \t\n1\t2\n", { "Run 1", "Run 2" } },
        { "semicolons", "x;;y\n1;2;3\n", { "x", "", "y" } },
        { "blanks", "  time   count\n1 2\n", { "time", "count" } },
        { "none", "1 2\n", {} },
    };
    TArray table(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        table.LoadFromFile(WriteFile("names.txt", c.content));
        EXPECT_EQ(table.ColumnNames(), c.names);
        EXPECT_EQ(table.Line(0).substr(0, 1), "1");
    }
    table.LoadFromFile(WriteFile("names.txt", "x y\n1 2\n"));
    TMemoryStringGrid grid(3, 2);
    grid.SetCell(1, 1, "5");
    grid.SetCell(2, 1, "6");
    table.LoadFromGrid(grid);
    EXPECT_TRUE(table.ColumnNames().empty());
}

class TArrayFileSystemTest : public TempDirTest
{
};

TEST_F(TArrayFileSystemTest, RefusesWhatIsNotARegularFile)
{
    TArray table(0);
    const std::string missing = Dir() + "/missing.txt";
    for (const std::string &name : { missing, Dir(), std::string("/dev/zero") }) {
        SCOPED_TRACE(name);
        try {
            table.LoadFromFile(name);
            FAIL() << "no error";
        } catch (const EFileOpenError &e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + name);
        }
    }
}

// A file of UTF-16 text, as spreadsheets save "Unicode text", reads as the same text in UTF-8:
// with a byte-order mark of either order or without one, names beyond ASCII, a character of
// two code units (here U+1D465) cut by the end of a block, and a surrogate without its pair
// shown as U+FFFD.
TEST_F(TArrayFileSystemTest, ReadsUtf16Text)
{
    const std::u16string text = u"\u00b5m\tI \U0001D465\r\n1\t2\r\n3\t4\r\n";
    const std::vector<std::string> names = { "\xC2\xB5m", "I \xF0\x9D\x91\xA5" };
    const struct
    {
        const char *name;
        std::string content;
    } cases[] = {
        { "little_endian_marked", "\xFF\xFE" + Utf16(text, false) },
        { "big_endian_marked", "\xFE\xFF" + Utf16(text, true) },
        { "little_endian_unmarked", Utf16(text, false) },
    };
    TArray table(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        table.LoadFromFile(WriteFile("utf16.txt", c.content));
        EXPECT_EQ(Rows(table), (Table { { 1, 2 }, { 3, 4 } }));
        EXPECT_EQ(table.ColumnNames(), names);
    }

    // The text is read 2 MiB at a time: the pair's first code unit ends the first one. A fault
    // is named at its line, as in any file.
    std::u16string large = u"x\ty\n";
    int lines = 1;
    for (; large.size() < (1 << 20) - 8; ++lines)
        large += u"1\t2\n";
    large += std::u16string((1 << 20) - 3 - large.size(), u' ') + u"3 \U0001D465\xD800\n";
    ASSERT_EQ(large[(1 << 20) - 1], 0xD835);
    const std::string bad = WriteFile("large.txt", "\xFF\xFE" + Utf16(large, false));
    try {
        table.LoadFromFile(bad);
        FAIL() << "no error";
    } catch (const ENlscfBadFileFormat &e) {
        EXPECT_EQ(std::string(e.what()),
            "Illegal format of the file " + bad + "\nLine " + std::to_string(lines + 1)
                + ", field 2: '\xF0\x9D\x91\xA5\xEF\xBF\xBD'");
    }
    EXPECT_EQ(table.Count(), 2);
}

// NULs that pad a file end it, however many blocks they fill; one byte of text after them,
// a block further on, refuses the file at the first NUL.
TEST_F(TArrayFileSystemTest, NulPaddingEndsTheTextAcrossBlocks)
{
    constexpr std::size_t kBlock = 4 << 20;
    const std::string padded = "1 2\n3 4" + std::string(kBlock + 100, '\0');
    TArray table(0);
    table.LoadFromFile(WriteFile("padded.txt", padded));
    EXPECT_EQ(Rows(table), (Table { { 1, 2 }, { 3, 4 } }));
    const std::string bad = WriteFile("bad.txt", padded + "5 6\n");
    try {
        table.LoadFromFile(bad);
        FAIL() << "no error";
    } catch (const ENlscfBadFileFormat &e) {
        EXPECT_EQ(std::string(e.what()),
            "Illegal format of the file " + bad + "\nLine 2, column 4: a NUL character");
    }
    EXPECT_EQ(table.Count(), 2);
}

// A file larger than the memory to be had is refused at once, before anything is read.
TEST_F(TArrayFileSystemTest, RefusesFileLargerThanMemory)
{
    const std::string huge = WriteFile("huge.txt", "1 2\n");
    std::error_code error;
    std::filesystem::resize_file(huge, std::uintmax_t { 1 } << 42, error); // sparse, 4 TiB
    if (error)
        GTEST_SKIP() << "no sparse files here";
    TArray table(0);
    table.ResetRows(1);
    try {
        table.LoadFromFile(huge);
        FAIL() << "no error";
    } catch (const EOutOfMemory &e) {
        EXPECT_EQ(std::string(e.what()), "Not enough memory to load file " + huge);
    }
    EXPECT_EQ(table.Count(), 1);
}

TEST_F(TArrayFileSystemTest, WritesExactTextsWithCrLfAndReadsBack)
{
    const std::string in
        = WriteFile("in.txt", "1234567 0.00001234 0.0001234\n100 -0,5 0.333333333\n");
    TArray table(0);
    table.LoadFromFile(in);
    EXPECT_EQ(table.Line(1), "100 -0,5 0.333333333"); // the text stays as read until written
    const std::string out = Dir() + "/out.txt";
    table.SaveToFile(out);
    EXPECT_EQ(ReadFile(out), "1234567 1.234E-5 0.0001234\r\n100 -0.5 0.333333333\r\n");
    TArray back(0);
    back.LoadFromFile(out);
    EXPECT_EQ(Rows(back), (Table { { 1234567, 1.234e-5, 0.0001234 }, { 100, -0.5, 0.333333333 } }));
    EXPECT_THROW(table.SaveToFile(Dir() + "/no/such/dir/x.txt"), EFileCreateError);
}

// A load reports its progress after each block read: growing shares of the file's size, the
// last one the whole file, and the table the same as without a report.
TEST_F(TArrayFileSystemTest, ReportsProgressByBlocks)
{
    std::string text;
    for (int n = 0; n < 400000; ++n)
        text += "123456.789 987654.321\n";
    const std::string file = WriteFile("big.txt", text);
    std::vector<std::pair<std::uintmax_t, std::uintmax_t>> calls;
    TArray table(0);
    table.LoadFromFile(
        file, [&](std::uintmax_t read, std::uintmax_t size) { calls.emplace_back(read, size); });
    EXPECT_EQ(table.Count(), 400000);
    ASSERT_EQ(calls.size(), 3u); // blocks of 4 MiB
    for (std::size_t k = 0; k < calls.size(); ++k) {
        EXPECT_EQ(calls[k].second, text.size());
        EXPECT_GT(calls[k].first, k > 0 ? calls[k - 1].first : 0);
    }
    EXPECT_EQ(calls.back().first, text.size());
}

// A large file is read in blocks of 4 MiB: lines cut by a block's end, a CR LF split between
// two blocks, and lines that are one bare line end keep their text and values, on any count of
// threads; a bad line deep in the file fails the load and keeps the old table.
TEST_F(TArrayFileSystemTest, LinesAcrossBlocksReadAsAWhole)
{
    constexpr std::size_t kBlock = 4 << 20;
    std::vector<std::string> lines;
    std::string text;
    auto add = [&](const std::string &line, const char *end) {
        lines.push_back(line);
        text += line + end;
    };
    for (int n = 0; text.size() < kBlock - 40; ++n)
        add(std::to_string(n) + ";" + std::to_string(n % 97) + ",25\t" + std::to_string(n / 3),
            n % 3 == 0       ? "\r\n"
                : n % 3 == 1 ? "\n"
                             : "\r");
    // The next line ends with the CR that is the block's last byte, its LF the next block's first.
    const std::string cut = "1.5 2 3" + std::string(kBlock - 1 - text.size() - 7, ' ');
    add(cut, "\r\n");
    ASSERT_EQ(text[kBlock - 1], '\r');
    while (text.size() < 2 * kBlock - 10)
        add("-0.25 1e-3 " + std::to_string(lines.size()), "\n");
    add("7 8 9999999999999999999", "\n"); // straddles the second block's end
    ASSERT_GT(text.size(), 2 * kBlock);
    add("+4 5,6 7", "");

    const std::string good = WriteFile("good.txt", text);
    std::string bad = text;
    bad.insert(bad.find("\n150001;") + 1, "1 2\n");
    const std::string badFile = WriteFile("bad.txt", bad);

    TArray table(0);
    table.LoadFromFile(good);
    ASSERT_EQ(table.Count(), static_cast<int>(lines.size()));
    ASSERT_EQ(table.ColumnCount(), 3);
    int wrong = 0;
    for (int r = 0; r < table.Count(); ++r) {
        std::vector<double> expected;
        TArray::ParseLine(lines[r], expected);
        const auto row = table.GetRow(r);
        if ((table.Line(r) != lines[r] || !std::equal(row.begin(), row.end(), expected.begin()))
            && ++wrong <= 5)
            ADD_FAILURE() << "line " << r << ": " << lines[r];
    }
    EXPECT_EQ(table.GetValue(table.Count() - 1, 1), 5.6);
    try {
        table.LoadFromFile(badFile);
        FAIL() << "no error";
    } catch (const ENlscfBadFileFormat &e) {
        // Lines 1 to 150,001 end at CR LF, LF and CR in turn; the line put in is the next.
        EXPECT_EQ(std::string(e.what()),
            "Illegal format of the file " + badFile + "\nLine 150002 has 2 values, line 1 has 3");
    }
    EXPECT_EQ(table.Count(), static_cast<int>(lines.size()));
}

// Lines that are no rows may be cut by a block's end like any other, and still count: a
// comment begun in one block and ended in the next, then a blank line, before a bad line.
TEST_F(TArrayFileSystemTest, SkippedLinesAcrossBlocksAreCounted)
{
    constexpr std::size_t kBlock = 4 << 20;
    std::string text = "x\ty\n";
    int lines = 1;
    while (text.size() < kBlock - 100) {
        text += "1.5\t2.5\n";
        ++lines;
    }
    text += "# " + std::string(200, '-') + "\r\n  \t\r\n";
    ASSERT_GT(text.size(), kBlock);
    TArray table(0);
    table.LoadFromFile(WriteFile("good.txt", text + "3 4"));
    EXPECT_EQ(table.Count(), lines);
    EXPECT_EQ(table.Line(table.Count() - 1), "3 4");
    try {
        table.LoadFromFile(WriteFile("bad.txt", text + "3 x\n"));
        FAIL() << "no error";
    } catch (const ENlscfBadFileFormat &e) {
        EXPECT_EQ(std::string(e.what()).substr(std::string(e.what()).find('\n') + 1),
            "Line " + std::to_string(lines + 3) + ", field 2: 'x'");
    }
    EXPECT_EQ(table.Count(), lines);
}

TEST(TArrayGrid, JoinsCellsAsText)
{
    TMemoryStringGrid grid(4, 5);
    grid.SetCell(1, 3, "1,5");
    grid.SetCell(2, 3, "2 3");
    TArray table(0);
    table.LoadFromGrid(grid);
    EXPECT_EQ(Rows(table), (Table { { 1.5, 2, 3 } })); // only the third row counts

    // Rows of blank cells are skipped as empty ones are.
    TMemoryStringGrid empty(3, 4);
    empty.SetCell(1, 2, " ");
    empty.SetCell(2, 2, "\t");
    table.LoadFromGrid(empty);
    EXPECT_EQ(table.Count(), 0);
}

TEST(TArrayGrid, FailsWithGridMessagesAndKeepsOldTable)
{
    TArray table(0);
    TMemoryStringGrid good(3, 2);
    good.SetCell(1, 1, "7");
    good.SetCell(2, 1, "8");
    table.LoadFromGrid(good);

    struct Case
    {
        const char *name;
        std::vector<std::vector<const char *>> rows; // non-fixed cells
        const char *message;
    };
    // The place on the second line, row and column as the grid's labels count them.
    const Case cases[] = {
        { "not_a_number", { { "1", "2x" } },
            "'2x' is not a valid floating point value\nRow 1, column 2" },
        { "comma_value", { {}, { "1,2,3", "1" } },
            "'1.2.3' is not a valid floating point value\nRow 2, column 1" },
        // A hole would move the values after it into the column before.
        { "hole_shifts_values", { { "1", "2" }, { " ", "3" } },
            "Wrong data in the string grid\nRow 2, column 1 is empty" },
        { "short_row", { { "1", "2" }, { "3", "" } },
            "Wrong data in the string grid\nRow 2 has 1 value, row 1 has 2" },
        { "two_values_in_a_cell", { {}, { "1", "2" }, { "3", "4 5" } },
            "Wrong data in the string grid\nRow 3 has 3 values, row 2 has 2" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStringGrid grid(3, static_cast<int>(c.rows.size()) + 1);
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            for (std::size_t k = 0; k < c.rows[r].size(); ++k)
                grid.SetCell(static_cast<int>(k) + 1, static_cast<int>(r) + 1, c.rows[r][k]);
        try {
            table.LoadFromGrid(grid);
            FAIL() << "no error";
        } catch (const Exception &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(Rows(table), (Table { { 7, 8 } }));
    }
}

TEST(TArrayGrid, SavesLabelsAndValues)
{
    TArray data(0);
    TMemoryStringGrid source(3, 3);
    source.SetCell(1, 1, "1234567");
    source.SetCell(2, 1, "0.5");
    source.SetCell(1, 2, "1E-5");
    source.SetCell(2, 2, "-2");
    data.LoadFromGrid(source);

    TMemoryStringGrid grid(5, 2);
    grid.SetCell(1, 0, "x1");
    data.SaveToGrid(grid);
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.Cell(1, 0), "x1"); // headers stay
    EXPECT_EQ(grid.Cell(0, 2), "2");
    EXPECT_EQ(grid.Cell(1, 1), "1.23457E6");
    EXPECT_EQ(grid.Cell(1, 2), "1E-5");

    TArray parameters(1);
    parameters.ResetRows(3);
    TMemoryStringGrid parGrid(2, 2);
    parameters.SaveToGrid(parGrid);
    EXPECT_EQ(parGrid.RowCount(), 4);
    EXPECT_EQ(parGrid.ColCount(), 4);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(parGrid.Cell(0, r), std::string(1, static_cast<char>('a' + r - 1)) + "=");
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(parGrid.Cell(c, r), "0");
    }

    TArray empty(0);
    TMemoryStringGrid untouched(4, 6);
    untouched.SetCell(2, 2, "keep");
    empty.SaveToGrid(untouched);
    EXPECT_EQ(untouched.RowCount(), 6);
    EXPECT_EQ(untouched.Cell(2, 2), "keep");
}

// One value set alone changes that value and no other; written as lines, every value comes
// back bit for bit, awkward ones included; a place outside the table is refused and changes
// nothing.
TEST(TArrayAccess, SetValueAndLinesKeepEveryBit)
{
    TArray table(0);
    table.ResetRows(3);
    const double values[3][3] = { { 1.0 / 3, 1e-310, -0.0 }, { 1718049660, 3.0000001, 5e-324 },
        { 1.7976931348623157e308, 0.1, 123456789012345680.0 } };
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            table.SetValue(row, col, values[row][col]);
    const auto sameBits = [&](const TArray &t) {
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                if (std::bit_cast<std::uint64_t>(t.GetValue(row, col))
                    != std::bit_cast<std::uint64_t>(values[row][col]))
                    return false;
        return true;
    };
    EXPECT_TRUE(sameBits(table));
    EXPECT_THROW(table.SetValue(3, 0, 1), ERangeError);
    EXPECT_THROW(table.SetValue(0, 3, 1), ERangeError);
    EXPECT_THROW(table.SetValue(-1, 0, 1), ERangeError);
    EXPECT_TRUE(sameBits(table));

    table.ValuesToLines();
    EXPECT_EQ(table.Line(0), "0.3333333333333333 1E-310 -0");
    EXPECT_EQ(table.Line(1), "1718049660 3.0000001 5E-324");
    EXPECT_EQ(table.Line(2), "1.7976931348623157E308 0.1 1.2345678901234568E17");
    table.LinesToValues();
    EXPECT_TRUE(sameBits(table));
}

TEST(TArrayAccess, ValueRules)
{
    TArray table(0);
    table.ResetRows(2);
    EXPECT_EQ(table.ColumnCount(), 3);
    EXPECT_EQ(table.GetValue(2, 0), 0.0); // at the row count
    try {
        table.GetValue(0, 3);
        FAIL() << "no error";
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), "Wrong array structure");
    }
    EXPECT_THROW(table.GetValue(-1, 0), ERangeError);
    EXPECT_THROW(table.GetValue(0, -1), ERangeError);
    EXPECT_THROW(table.GetRow(2), ERangeError);
    table.ResetRows(-1);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.ColumnCount(), 0);
    EXPECT_FALSE(table.HasData());
}

} // namespace

namespace {

// A numeric punctuation with "," as the decimal point, as the user's regional settings may have.
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class TArrayLocaleTest : public TempDirTest
{
protected:
    void TearDown() override
    {
        std::locale::global(FPrevious);
        TempDirTest::TearDown();
    }
    std::locale FPrevious
        = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
};

// The decimal separator stays "." whatever the process's locale says, in both directions.
TEST_F(TArrayLocaleTest, FilesKeepThePointUnderAnotherLocale)
{
    TArray table(0);
    table.LoadFromFile(WriteFile("in.txt", "1234.5 2.25\n"));
    EXPECT_EQ(table.GetValue(0, 0), 1234.5);
    const std::string out = Dir() + "/out.txt";
    table.SaveToFile(out);
    EXPECT_EQ(ReadFile(out), "1234.5 2.25\r\n");
}

} // namespace
