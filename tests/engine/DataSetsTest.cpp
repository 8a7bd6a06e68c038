// SPDX-License-Identifier: GPL-3.0-or-later
// The data sets of a run over many: files and folders, a long table split by its group column,
// names made safe for files, and the parts of the sets for several machines.
#include "TestFiles.h"

#include "DataSets.h"
#include "NumberText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TDataSetsTest : public TempDirTest
{
protected:
    // The rows of a set's table as text, "x y" a line, each value as its shortest text.
    static std::string Rows(const TDataSetSource &set)
    {
        std::string text;
        for (int r = 0; r < set.table->Count(); ++r) {
            for (const double v : set.table->GetRow(r))
                text += FormatShortest(v) + ' ';
            text += '\n';
        }
        return text;
    }
};

TEST_F(TDataSetsTest, LongTableSplitsByItsNamedTextColumnInOrderOfFirstRows)
{
    // The group column in the middle, groups interleaved, a comment, CR LF, "," as a decimal
    // point and numbers of 17 digits that must come through exactly.
    const std::string file = WriteFile("long.txt",
        "\xef\xbb\xbf# plate 1\r\nx\twell\ty\r\n1\tB12\t0.10000000000000001\r\n"
        "1\tA1\t2,5\r\n\r\n2\tB12\t0.30000000000000004\r\n2\tA1\t3\r\n");
    const std::vector<TDataSetSource> sets = SplitByGroupColumn(file, "well");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, "B12");
    EXPECT_EQ(Rows(sets[0]), "1 0.1 \n2 0.30000000000000004 \n");
    EXPECT_EQ(sets[1].name, "A1");
    EXPECT_EQ(Rows(sets[1]), "1 2.5 \n2 3 \n");
    EXPECT_TRUE(sets[0].fileName.empty());

    // The same column by its number, in a table without names.
    const std::string plain = WriteFile("plain.txt", "7 1 1\n8 1 2\n7 2 3\n");
    const std::vector<TDataSetSource> byNumber = SplitByGroupColumn(plain, "1");
    ASSERT_EQ(byNumber.size(), 2u);
    EXPECT_EQ(byNumber[0].name, "7");
    EXPECT_EQ(Rows(byNumber[0]), "1 1 \n2 3 \n");
}

TEST_F(TDataSetsTest, LongTableThatDoesNotReadIsRefusedWithItsPlace)
{
    const struct
    {
        const char *content;
        const char *column;
        std::string message;
    } cases[] = {
        { "x well y\n1 A 2\n", "plate", std::string(kNoGroupColumnText) + " 'plate'" },
        { "1 A 2\n", "4", std::string(kNoGroupColumnText) + " '4'" },
        { "1 A 2\n", "well", std::string(kNoGroupColumnText) + " 'well'" },
        { "x well y\n1 A 2\n2 A abc\n", "well", "Line 3, field 3: 'abc'" },
        { "x well y\n1 A 2\n2 A\n", "well", "Line 3 has 2 values, line 2 has 3" },
        { "x well y\n# none\n", "well", "holds no data" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        const std::string file = WriteFile("bad.txt", c.content);
        try {
            SplitByGroupColumn(file, c.column);
            ADD_FAILURE() << "not refused";
        } catch (const ENlscfException &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(SplitByGroupColumn(Dir() + "/missing.txt", "1"), EFileOpenError);
}

// The message of what `read` throws; empty where it throws nothing.
template<class TRead>
std::string ErrorOf(TRead read)
{
    try {
        read();
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

TEST_F(TDataSetsTest, GroupStreamGivesTheSetsOfTheSplit)
{
    // Groups together and apart (the table then split at once), line ends of CR LF, CR and LF,
    // a byte-order mark, a column by its number, a last line without its end.
    const struct
    {
        const char *content;
        const char *column;
    } cases[] = {
        { "\xef\xbb\xbfx\twell\ty\r\n1\tB12\t0.10000000000000001\r\n2\tB12\t2,5\r\n\r\n"
          "# c\r\n1\tA1\t3\r\n", "well" },
        { "x well y\r1 B 1\r\r2 B 2\r1 A 3\r", "well" },
        { "7 1 1\n7 2 2\n8 1 3\n9 1 4\n9 2 5", "1" },
        { "x well y\n1 B 1\n1 A 2\n2 B 3\n2 A 4\n", "well" },
        { "x well y\n1 B 1\n", "well" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        const std::string file = WriteFile("long.txt", c.content);
        const std::vector<TDataSetSource> split = SplitByGroupColumn(file, c.column);
        TGroupStream stream(file, c.column, true);
        ASSERT_EQ(stream.Count(), static_cast<int>(split.size()));
        ASSERT_EQ(stream.Names().size(), split.size());
        TDataSetSource set;
        for (std::size_t k = 0; k < split.size(); ++k) {
            EXPECT_EQ(stream.Names()[k], split[k].name);
            ASSERT_TRUE(stream.Next(set));
            EXPECT_EQ(set.name, split[k].name);
            ASSERT_TRUE(set.table);
            EXPECT_EQ(Rows(set), Rows(split[k]));
        }
        EXPECT_FALSE(stream.Next(set));

        // Groups passed over by name, then the last with its rows.
        TGroupStream again(file, c.column, false);
        EXPECT_TRUE(again.Names().empty());
        for (std::size_t k = 0; k + 1 < split.size(); ++k)
            ASSERT_TRUE(again.Next(set, false));
        ASSERT_TRUE(again.Next(set));
        EXPECT_EQ(set.name, split.back().name);
        EXPECT_EQ(Rows(set), Rows(split.back()));
    }
}

TEST_F(TDataSetsTest, GroupStreamRefusesAsTheSplitDoes)
{
    // Every fault before any group is given, the same as the split's: a NUL is told before a
    // field that does not read on an earlier line, at its line and column.
    using namespace std::string_literals;
    const std::string cases[] = {
        "x well y\n1 A 2\n2 A abc\n"s,
        "x well y\n1 A 2\n2 A\n"s,
        "x well y\n# none\n"s,
        "x well y\n1 A abc\n2 A 3\r4 A 5\0\n"s,
        "x well y\r\n1 A 2\r\n\0"s,
        "x plate y\n1 A 2\n"s,
        "\xef\xbb\xbf"s + "1 A\0 2\n"s,
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        const std::string file = WriteFile("bad.txt", text);
        const std::string expected = ErrorOf([&] { SplitByGroupColumn(file, "well"); });
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ErrorOf([&] { TGroupStream(file, "well", false); }), expected);
    }
    EXPECT_THROW(TGroupStream(Dir() + "/missing.txt", "1", false), EFileOpenError);
}

TEST_F(TDataSetsTest, FolderStandsForItsFilesInNameOrder)
{
    WriteFile("b.txt", "1 1\n");
    WriteFile("a.txt", "1 1\n");
    WriteFile(".hidden", "1 1\n");
    const std::string single = WriteFile("c.txt", "1 1\n");
    std::filesystem::create_directory(Dir() + "/sub");
    std::filesystem::rename(Dir() + "/a.txt", Dir() + "/sub/a.txt");
    std::filesystem::rename(Dir() + "/b.txt", Dir() + "/sub/b.txt");
    std::filesystem::rename(Dir() + "/.hidden", Dir() + "/sub/.hidden");
    const std::vector<std::string> names = { single, Dir() + "/sub" };
    const std::vector<TDataSetSource> sets = DataSetsOfFiles(names);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].name, "c.txt");
    EXPECT_EQ(sets[1].name, "a.txt");
    EXPECT_EQ(sets[2].name, "b.txt");
    EXPECT_EQ(sets[2].fileName, Dir() + "/sub/b.txt");
    EXPECT_EQ(sets[2].table, nullptr);
    const std::vector<std::string> missing = { Dir() + "/none" };
    EXPECT_THROW(DataSetsOfFiles(missing), EFileOpenError);
}

TEST(DataSetNames, SafeFileNames)
{
    const std::pair<const char *, const char *> cases[] = {
        { "A1", "A1" },
        { "run 7/b", "run_7_b" },
        { "..", "_.." },
        { ".hidden", "_.hidden" },
        { "", "_" },
        { "x-1_y.2", "x-1_y.2" },
        { "\xc3\xa9t\xc3\xa9", "__t__" },
    };
    for (const auto &[name, safe] : cases)
        EXPECT_EQ(SafeFileName(name), safe) << name;
}

TEST(DataSetShards, PartsOneAfterAnotherAreEverySetOnce)
{
    for (const int sets : { 0, 1, 4, 10, 2000, 2001 })
        for (const int count : { 1, 3, 4, 7, 5000 }) {
            int next = 0;
            for (int index = 1; index <= count; ++index) {
                const TShardRange range = ShardRange(sets, index, count);
                EXPECT_EQ(range.first, next) << sets << " " << index << "/" << count;
                EXPECT_GE(range.count, 0);
                EXPECT_LE(range.count, sets / count + 1);
                next += range.count;
            }
            EXPECT_EQ(next, sets) << sets << " in " << count;
        }
}

} // namespace
