// SPDX-License-Identifier: GPL-3.0-or-later
// Many independent fits and their table: input order and the same bytes on any number of
// threads, a failed fit as a line of its own, start values from the fit before, and the
// table's fields.
#include "TestFiles.h"

#include "FamilyTable.h"
#include "FitFamily.h"
#include "TypedFormula.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A set of a long table with the rows `text`.
TDataSetSource Set(const std::string &name, const std::string &text)
{
    auto table = std::make_shared<TArray>(0);
    // Rows through a data file's grammar: a temporary file is the plainest way in.
    const std::string file = (std::filesystem::temp_directory_path()
        / ("kurvalo-family-" + std::to_string(getpid()) + ".txt"))
                                 .string();
    std::ofstream(file, std::ios::binary) << text;
    table->LoadFromFile(file);
    std::filesystem::remove(file);
    return { name, {}, table };
}

// The decay a exp(-b x) + c from the start values 1 1 0.
TNonlinearLeastSquaresCurveFitter DecayPrototype()
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SelectFormula(fitter.AddFormula(CompileFormula("a * exp(-b * x) + c")));
    fitter.SetValues(std::vector<double> { 1, 1, 0 });
    fitter.SetOptions(TFitOptions {}, 1.0);
    return fitter;
}

const char *const kDecay1 = "0 2.31\n0.5 1.93\n1 1.55\n1.5 1.31\n2 1.09\n2.5 0.95\n3 0.83\n";
const char *const kDecay2 = "0 2.92\n0.5 2.38\n1 1.97\n1.5 1.63\n2 1.32\n2.5 1.16\n3 0.98\n";

// The table of the sets fitted on `threads` threads.
std::string Table(const std::vector<TDataSetSource> &sets, const TFamilyRun &run, int threads,
    std::vector<TFamilyFit> *fits = nullptr)
{
    const TNonlinearLeastSquaresCurveFitter prototype = DecayPrototype();
    std::string table = FamilyTableHeader(prototype.ParameterNames(), ',');
    FitFamily(prototype, sets, run, threads,
        [&](int set, const TFamilyFit &fit, const TNonlinearLeastSquaresCurveFitter &) {
            table += FamilyTableLine(sets[static_cast<std::size_t>(set)].name, fit, 3, ',');
            if (fits)
                fits->push_back(fit);
        });
    return table;
}

TEST(FitFamily, FitsInInputOrderWithTheSameBytesOnAnyNumberOfThreads)
{
    // Sets that fit, one whose columns do not suit the formula and one file that is missing,
    // between them: each failure is a line with its message.
    std::vector<TDataSetSource> sets;
    for (const char *name : { "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11" })
        sets.push_back(Set(name, sets.size() % 2 ? kDecay1 : kDecay2));
    sets[3] = Set("three columns", "1 2 3\n2 3 4\n3 4 5\n4 5 6\n");
    sets[7] = { "gone", "/nonexistent/gone.txt", nullptr };
    const TFamilyRun run { .converge = true };
    std::vector<TFamilyFit> fits;
    const std::string one = Table(sets, run, 1, &fits);
    EXPECT_EQ(Table(sets, run, 4), one);
    EXPECT_EQ(Table(sets, run, 13), one);
    // A run that keeps neither reports nor fitters (many fits may then wait for their turn)
    // makes the same table.
    TFamilyRun lean = run;
    lean.reports = false;
    lean.fitters = false;
    EXPECT_EQ(Table(sets, lean, 1), one);
    EXPECT_EQ(Table(sets, lean, 3), one);

    ASSERT_EQ(fits.size(), sets.size());
    EXPECT_EQ(fits[0].end, "converged");
    EXPECT_EQ(fits[0].rows, 7);
    ASSERT_TRUE(fits[0].results);
    EXPECT_NEAR(fits[0].results->parameters[1].value, 0.45, 0.05);
    EXPECT_TRUE(fits[3].Failed());
    EXPECT_EQ(fits[3].message, "The formula is not suitable for the data.");
    EXPECT_TRUE(fits[7].Failed());
    EXPECT_EQ(fits[7].message, "Cannot open file /nonexistent/gone.txt");
    // Lines of the table: the header, then one per set in input order, the failed ones with
    // empty figures.
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = one.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(one.substr(at, end - at));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_TRUE(lines[1].starts_with("s0,7,converged,"));
    // Twelve fields of the parameters and twelve of the statistics are empty.
    std::string failed = "three columns,4,failed,0";
    failed.append(24, ',');
    failed += ",The formula is not suitable for the data.";
    EXPECT_EQ(lines[4], failed);
}

TEST(FitFamily, GroupsOfALongTableFitAsTheyAreRead)
{
    // Sets read from the table as their fits start give the table of the sets split at once,
    // on any number of threads; the fits carry their sets' names.
    std::string text = "set x y\n";
    for (int set = 0; set < 40; ++set) {
        std::istringstream rows(set % 3 ? kDecay1 : kDecay2);
        for (std::string row; std::getline(rows, row);)
            text.append("G").append(std::to_string(set)).append(" ").append(row).append("\n");
    }
    const std::string file = (std::filesystem::temp_directory_path()
        / ("kurvalo-groups-" + std::to_string(getpid()) + ".txt"))
                                 .string();
    std::ofstream(file, std::ios::binary) << text;
    const std::vector<TDataSetSource> split = SplitByGroupColumn(file, "set");
    const TFamilyRun run { .converge = true, .reports = false, .fitters = false };
    const std::string expected = Table(split, run, 1);
    for (const int threads : { 1, 2, 5 }) {
        TGroupStream stream(file, "set", false);
        TGroupSupply supply(stream, stream.Count());
        const TNonlinearLeastSquaresCurveFitter prototype = DecayPrototype();
        std::string table = FamilyTableHeader(prototype.ParameterNames(), ',');
        FitFamily(prototype, supply, run, threads,
            [&](int, const TFamilyFit &fit, const TNonlinearLeastSquaresCurveFitter &) {
                table += FamilyTableLine(fit.name, fit, 3, ',');
            });
        EXPECT_EQ(table, expected) << threads << " threads";
    }
    std::filesystem::remove(file);
}

TEST(FitFamily, StartPreviousTakesTheValuesTheFitBeforeReached)
{
    // One step each: the second set, the same as the first, starts where the first ended, so
    // it ends where two steps of the first end.
    const std::vector<TDataSetSource> sets = { Set("first", kDecay1), Set("second", kDecay1) };
    std::vector<TFamilyFit> chained;
    Table(sets, TFamilyRun { .iterations = 1, .startPrevious = true }, 4, &chained);
    std::vector<TFamilyFit> twoSteps;
    Table({ sets[0] }, TFamilyRun { .iterations = 2 }, 1, &twoSteps);
    ASSERT_TRUE(chained[1].results && twoSteps[0].results);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(chained[1].results->parameters[k].value, twoSteps[0].results->parameters[k].value);
    EXPECT_EQ(chained[1].end, "iterations");
    EXPECT_EQ(chained[1].steps, 1);
}

TEST(FamilyTable, FieldsAreQuotedWhereTheyHoldTheSeparatorQuotesOrLineBreaks)
{
    const struct
    {
        const char *text;
        char separator;
        const char *field;
    } cases[] = {
        { "A1", ',', "A1" },
        { "a,b", ',', "\"a,b\"" },
        { "a,b", '\t', "a,b" },
        { "a\tb", '\t', "\"a\tb\"" },
        { "say \"no\"", ',', "\"say \"\"no\"\"\"" },
        { "two\nlines", ',', "\"two\nlines\"" },
        { "", ',', "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(TableField(c.text, c.separator), c.field) << c.text;
    EXPECT_EQ(TableSeparator("out.TSV"), '\t');
    EXPECT_EQ(TableSeparator("out.csv"), ',');
    EXPECT_EQ(TableSeparator("tsv"), ',');
}

} // namespace
