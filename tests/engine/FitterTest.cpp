// SPDX-License-Identifier: GPL-3.0-or-later
// The fitter object: parameter table shape rules, options, suitability and the unit helpers.
#include "TestFiles.h"

#include "MemoryStringGrid.h"
#include "Convergence.h"
#include "NumberText.h"
#include "StepHistory.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>

namespace {

class TFitterFileTest : public TempDirTest
{
};

// Column `col` of the parameter table: 0 the values, 1 the standard errors, 2 the p.
std::vector<double> Column(const TParameterTable &table, int col)
{
    std::vector<double> values;
    for (const TParameter &parameter : table)
        values.push_back(col == 0 ? parameter.value : col == 1 ? parameter.error : parameter.p);
    return values;
}

TEST_F(TFitterFileTest, LoadParametersClearsErrorsAndP)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SelectFormula(0);
    fitter.LoadParameters(WriteFile("p.txt", "1 0.5 0.01\n2 0.25 0.2\n3 9 9\n"));
    EXPECT_EQ(Column(fitter.Parameters(), 0), (std::vector<double> { 1, 2, 3 }));
    EXPECT_EQ(Column(fitter.Parameters(), 1), (std::vector<double> { 0, 0, 0 }));
    EXPECT_EQ(Column(fitter.Parameters(), 2), (std::vector<double> { 0, 0, 0 }));
    const std::string saved = Dir() + "/saved.txt";
    fitter.SaveParameters(saved);
    EXPECT_EQ(ReadFile(saved), "1 0 0\r\n2 0 0\r\n3 0 0\r\n");
}

// A file of the wrong shape names the file and leaves the user's guesses in place.
TEST_F(TFitterFileTest, LoadParametersOfWrongShapeKeepsTable)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SelectFormula(1);
    fitter.LoadParameters(WriteFile("p.txt", "4 0 0\n5 0 0\n"));
    const struct
    {
        const char *name;
        const char *content;
        const char *place; // the message's second line, if any
    } cases[] = {
        { "row_too_many", "1 0 0\n2 0 0\n3 0 0\n", "" },
        { "row_too_few", "1 0 0\n", "" },
        { "two_columns", "1 0\n2 0\n", "" },
        { "four_columns", "1 0 0 0\n2 0 0 0\n", "" },
        { "bad_value", "1 0 0\n2 x 0\n", "\nLine 2, field 2: 'x'" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile(std::string(c.name) + ".txt", c.content);
        try {
            fitter.LoadParameters(path);
            FAIL() << "no error";
        } catch (const ENlscfBadFileFormat &e) {
            EXPECT_EQ(std::string(e.what()), "Illegal format of the file " + path + c.place);
        }
        EXPECT_EQ(Column(fitter.Parameters(), 0), (std::vector<double> { 4, 5 }));
        EXPECT_EQ(fitter.Parameters().size(), 2u);
    }
}

// A table, values or held marks of another count than the formula's parameters are refused
// with a sentence that says so, and the fitter stays as it was: values, errors, p and marks.
TEST(TFitter, ParametersOfWrongCountAreRefused)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SelectFormula(1); // a + b * x1
    fitter.SetParameters({ { 2.5, 0.5, 0.01, false }, { -1, 0.25, 0.2, true } });
    const TParameterTable before = fitter.Parameters();
    const auto unchanged = [&] {
        ASSERT_EQ(fitter.Parameters().size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(fitter.Parameters()[i].value, before[i].value);
            EXPECT_EQ(fitter.Parameters()[i].error, before[i].error);
            EXPECT_EQ(fitter.Parameters()[i].p, before[i].p);
            EXPECT_EQ(fitter.Parameters()[i].held, before[i].held);
        }
    };
    const struct
    {
        const char *name;
        std::function<void()> set;
        const char *message;
    } cases[] = {
        { "table_too_short",
            [&] {
                fitter.SetParameters({ { 1, 0, 0, false } });
            },
            "The parameter table has 1 parameters; the formula has 2." },
        { "table_too_long", [&] { fitter.SetParameters(ZeroParameters(3)); },
            "The parameter table has 3 parameters; the formula has 2." },
        { "empty_table", [&] { fitter.SetParameters({}); },
            "The parameter table has 0 parameters; the formula has 2." },
        { "values_too_many",
            [&] {
                const std::vector<double> values { 1, 2, 3 };
                fitter.SetValues(values);
            },
            "The parameter table has 3 parameters; the formula has 2." },
        { "held_beyond_formula",
            [&] {
                std::array<bool, kMaxParameters> held {};
                held[2] = true;
                fitter.SetHeld(held);
            },
            "Parameter 3 is marked held; the formula has 2." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.set();
            ADD_FAILURE() << "no error";
        } catch (const ENlscfException &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        unchanged();
    }
    // Values of the right count keep the held marks and clear errors and p.
    const std::vector<double> values { 7, 8 };
    fitter.SetValues(values);
    EXPECT_EQ(Column(fitter.Parameters(), 0), (std::vector<double> { 7, 8 }));
    EXPECT_EQ(Column(fitter.Parameters(), 1), (std::vector<double> { 0, 0 }));
    EXPECT_TRUE(fitter.Held()[1]);
}

// Row marks of another count than the data's rows are refused, the marks staying; when the data
// are replaced the marks follow the rows: rows added take part, marks that leave no row out
// become the empty set (every row).
TEST(TFitter, RowMarksFollowTheRows)
{
    const auto table = [](int rows) {
        TArray data(0);
        data.ResetRows(rows);
        return data;
    };
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.ReplaceData(table(4));
    fitter.SetActiveRows({ 1, 0, 1, 1 });
    for (const TRowMarks &wrong : { TRowMarks { 1, 0, 1 }, TRowMarks { 1, 0, 1, 1, 1 } }) {
        try {
            fitter.SetActiveRows(wrong);
            ADD_FAILURE() << "no error";
        } catch (const ENlscfException &e) {
            EXPECT_EQ(std::string(e.what()),
                "There are " + std::to_string(wrong.size())
                    + " row marks for the 4 rows of the data.");
        }
        EXPECT_EQ(fitter.ActiveRows().Marks(), (std::vector<std::uint8_t> { 1, 0, 1, 1 }));
    }
    fitter.ReplaceData(table(6));
    EXPECT_EQ(fitter.ActiveRows().Marks(), (std::vector<std::uint8_t> { 1, 0, 1, 1, 1, 1 }));
    fitter.ReplaceData(table(5));
    EXPECT_EQ(fitter.ActiveRows().Marks(), (std::vector<std::uint8_t> { 1, 0, 1, 1, 1 }));
    // The row left out goes with its row.
    fitter.ReplaceData(table(1));
    EXPECT_TRUE(fitter.ActiveRows().empty());
    fitter.ReplaceData(table(3));
    EXPECT_TRUE(fitter.ActiveRows().empty());
}

// The parameter file of a table with a p without a value and a held parameter: each value as
// its shortest text, the p without a value and the held parameter's error and p written 0, CR LF.
TEST_F(TFitterFileTest, ParameterFileOfUndefinedPAndHeldParameter)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SelectFormula(0); // a * exp(-b * x1) + c
    fitter.SetParameters({ { 0.1, 1.0 / 3, std::nan(""), false }, { -2.5e-300, 0, 0, true },
        { 1e21, 0.015625, 0.5, false } });
    const std::string saved = Dir() + "/saved.txt";
    fitter.SaveParameters(saved);
    EXPECT_EQ(
        ReadFile(saved), "0.1 0.3333333333333333 0\r\n-2.5E-300 0 0\r\n1E21 0.015625 0.5\r\n");
    // Read back, the values are the same bits and the held mark stays.
    fitter.LoadParameters(saved);
    EXPECT_EQ(Column(fitter.Parameters(), 0), (std::vector<double> { 0.1, -2.5e-300, 1e21 }));
    EXPECT_TRUE(fitter.Held()[1]);
}

TEST(TFitter, SelectFormulaResetsTable)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    EXPECT_EQ(fitter.FormulaIndex(), -1);
    EXPECT_EQ(fitter.Parameters().size(), 0u);
    fitter.SelectFormula(13);
    fitter.SetParameters({ { 1, 0, 0, true }, { 2, 0, 0, false }, { 3, 0, 0, false } });
    fitter.SelectFormula(13); // the same formula again still resets
    EXPECT_EQ(Column(fitter.Parameters(), 0), (std::vector<double> { 0, 0, 0 }));
    EXPECT_THROW(fitter.SelectFormula(99), ENlscfException);
    EXPECT_EQ(fitter.FormulaIndex(), 13);
    EXPECT_EQ(fitter.Parameters().size(), 3u);
    EXPECT_FALSE(fitter.Held()[0]);
}

TEST(TFitter, EvaluateUsesValuesAndZeroForOtherVariables)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.SelectFormula(13); // a + b * x1 + c * x2
    const std::vector<double> values { 1, 10, 100 };
    fitter.SetValues(values);
    EXPECT_EQ(fitter.Evaluate(2), 21);
}

TEST_F(TFitterFileTest, IsSuitableByStandardErrorMode)
{
    struct Case
    {
        const char *name;
        int formula;
        std::uint8_t sey;
        const char *data;
        bool suitable;
    };
    const Case cases[] = {
        { "equal_two_columns", 1, 0, "1 2\n", true },
        { "equal_three_columns", 1, 0, "1 2 3\n", false },
        { "data_two_columns", 1, 3, "1 2\n", false },
        { "data_three_columns", 1, 3, "1 2 3\n", true },
        { "replicates_single_y", 1, 4, "1 2\n", true },
        { "replicates_three_y", 1, 4, "1 2 3 4\n", true },
        { "two_variables", 13, 0, "1 2 3\n", true },
        { "empty", 1, 0, "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TNonlinearLeastSquaresCurveFitter fitter;
        fitter.SelectFormula(c.formula);
        TFitOptions options;
        options.SEy = static_cast<TStandardError>(c.sey);
        fitter.SetOptions(options, 1);
        if (*c.data)
            fitter.Data().LoadFromFile(WriteFile("d.txt", c.data));
        EXPECT_EQ(fitter.IsSuitable(), c.suitable);
    }
}

TEST(TFitterHelpers, TransformValueAndSEyOf)
{
    EXPECT_EQ(TransformValue(TTransformation::None, -3), -3);
    EXPECT_DOUBLE_EQ(TransformValue(TTransformation::Ln, std::exp(2.0)), 2);
    EXPECT_EQ(TransformValue(TTransformation::Sqrt, 16), 4);
    EXPECT_EQ(TransformValue(TTransformation::Reciprocal, 4), 0.25);
    EXPECT_EQ(SEyOf(TStandardError::Equal, 9, 5, 6), 1);
    EXPECT_EQ(SEyOf(TStandardError::Relative, 9, 5, 6), 9);
    EXPECT_EQ(SEyOf(TStandardError::Counts, 9, 5, 6), 3);
    EXPECT_EQ(SEyOf(TStandardError::Data, 9, 5, 6), 5);
    EXPECT_EQ(SEyOf(TStandardError::Replicates, 9, 5, 6), 6);

    struct Fault
    {
        const char *name;
        std::uint8_t code;
        double x;
        const char *message;
    };
    const Fault faults[] = {
        { "ln_zero", 1, 0, "Invalid floating point operation" },
        { "ln_negative", 1, -1, "Invalid floating point operation" },
        { "sqrt_negative", 2, -1, "Invalid floating point operation" },
        { "reciprocal_zero", 3, 0, "Floating point division by zero" },
        { "unknown_code", 4, 1, "Illegal xTrans or yTrans" },
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        try {
            TransformValue(static_cast<TTransformation>(f.code), f.x);
            FAIL() << "no error";
        } catch (const Exception &e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
    try {
        SEyOf(TStandardError::NotSelected, 1, 1, 1);
        FAIL();
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), "Illegal SEy");
    }
    EXPECT_THROW(SEyOf(TStandardError::Counts, -4, 0, 0), EInvalidOperation);
}

TEST(Errors, DisplayTextAppendsFullStopAfterLettersOnly)
{
    EXPECT_EQ(ErrorDisplayText(ENlscfException("Calculation error")), "Calculation error.");
    EXPECT_EQ(ErrorDisplayText(ENlscfException("No formula selected.")), "No formula selected.");
    EXPECT_EQ(ErrorDisplayText(ENlscfBadFileFormat("/tmp/a.txt")),
        "Illegal format of the file /tmp/a.txt.");
    EXPECT_EQ(
        ErrorDisplayText(ENlscfBadFileFormat("/tmp/a-")), "Illegal format of the file /tmp/a-");
    EXPECT_EQ(ErrorDisplayText(std::string_view("ends in digit 7")), "ends in digit 7.");
    EXPECT_EQ(ErrorDisplayText(std::string_view("")), "");
    EXPECT_EQ(ErrorDisplayText(ENlscfBadFileFormat("a.txt", "Line 3, field 2: 'x'")),
        "Illegal format of the file a.txt\nLine 3, field 2: 'x'");
    EXPECT_EQ(
        ErrorDisplayText(ENlscfBadFileFormat::NoData("a.txt")), "The file a.txt holds no data.");
}

// A point's fault gets its data row and keeps its class, so that a handler of the class still
// takes it; memory that runs out and errors of other kinds go on as they are.
TEST(Errors, PointFaultsNameTheirRowAndKeepTheirClass)
{
    const auto retold = [](const std::exception_ptr &error) {
        try {
            RethrowAtDataRow(error, 5);
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    try {
        std::rethrow_exception(retold(std::make_exception_ptr(EZeroDivide())));
    } catch (const EZeroDivide &e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero at data row 5");
    }
    try {
        std::rethrow_exception(retold(std::make_exception_ptr(ENlscfIllegalArgument())));
    } catch (const ENlscfIllegalArgument &e) {
        EXPECT_STREQ(e.what(), "Illegal argument of the function at data row 5");
    }
    try {
        std::rethrow_exception(retold(std::make_exception_ptr(EOutOfMemory())));
    } catch (const EOutOfMemory &e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
    EXPECT_THROW(
        std::rethrow_exception(retold(std::make_exception_ptr(std::bad_alloc()))), std::bad_alloc);
}

} // namespace

namespace {

// Ten points of a decay toward an offset.
TNonlinearLeastSquaresCurveFitter DecayFitter()
{
    const double points[][2] = { { 0.5, 4.11 }, { 1, 3.52 }, { 1.5, 3.04 }, { 2, 2.68 },
        { 2.5, 2.41 }, { 3, 2.19 }, { 3.5, 2.04 }, { 4, 1.93 }, { 5, 1.79 }, { 6, 1.71 } };
    TNonlinearLeastSquaresCurveFitter fitter;
    TMemoryStringGrid data(3, 11);
    for (int i = 0; i < 10; ++i) {
        data.SetCell(1, i + 1, FormatGeneralDigits(points[i][0], 17));
        data.SetCell(2, i + 1, FormatGeneralDigits(points[i][1], 17));
    }
    fitter.Data().LoadFromGrid(data);
    fitter.SelectFormula(0);
    const std::vector<double> guesses { 3, 0.6, 1.5 };
    fitter.SetValues(guesses);
    fitter.SetOptions(TFitOptions {}, 1.0);
    return fitter;
}

std::vector<std::string> Lines(const TStringList &list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.emplace_back(list[i]);
    return lines;
}

// What the window shows of a state: the parameter table, the held marks and the report.
struct TShown
{
    std::vector<std::string> parameters;
    std::array<bool, kMaxParameters> held;
    std::vector<std::string> report;
    int iterations;
    bool operator==(const TShown &) const = default;
};

TShown Shown(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    return { Lines(fitter.ParameterLines()), fitter.Held(), Lines(fitter.Report()),
        fitter.Iterations() };
}

TFitState WithoutReport(TFitState state)
{
    state.report.reset();
    return state;
}

} // namespace

// A state restored without its report's lines makes them again, the same bytes: after steps
// with a held parameter and rows left out, with tab-delimited options, after a run by
// Levenberg-Marquardt, and after the guesses, marks and options changed since.
TEST(TStepHistoryTest, ARestoredStateMakesItsReportAgainByteForByte)
{
    const std::atomic<bool> stop = false;
    const struct
    {
        const char *name;
        std::function<void(TNonlinearLeastSquaresCurveFitter &)> steps;
    } cases[] = {
        { "two_steps", [](auto &f) { f.Iterate(), f.Iterate(); } },
        { "held_and_left_out",
            [](auto &f) {
                f.SetHeld({ false, true });
                f.SetActiveRows({ 1, 1, 0, 1, 1, 1, 0, 1, 1, 1 });
                f.Iterate();
                f.Iterate();
            } },
        { "tabs_exact_half_steps",
            [](auto &f) {
                TFitOptions options;
                options.ReportForm = TReportForm::TabDelimited;
                options.Derivatives = TDerivativeRule::Exact;
                f.SetOptions(options, 0.5);
                f.Iterate();
                f.Iterate();
            } },
        { "levenberg_marquardt",
            [&](auto &f) { Converge(f, TConvergeMethod::LevenbergMarquardt, 50, stop); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TNonlinearLeastSquaresCurveFitter fitter = DecayFitter();
        c.steps(fitter);
        ASSERT_GT(fitter.Iterations(), 0);
        const TShown made = Shown(fitter);
        const TFitState state = WithoutReport(fitter.State());
        // What changes between a step and its undo: the guesses, the marks, the options.
        fitter.SetHeld({ true });
        fitter.SetActiveRows({});
        fitter.TakeRunValues({ 1, 2, 3 }, 1, 0.25);
        fitter.SetOptions(TFitOptions {}, 1.0);
        fitter.Restore(state);
        EXPECT_EQ(Shown(fitter), made);
    }
}

// A step back restores the start of the newest step with its held marks, a step forth the
// step's own result, whatever changed in between; a new step drops the steps forth, and the
// newest 50 steps are kept.
TEST(TStepHistoryTest, StepsBackToTheStartAndForthToTheResult)
{
    TNonlinearLeastSquaresCurveFitter fitter = DecayFitter();
    TStepHistory history;
    const TShown start = Shown(fitter);
    TFitState before = fitter.State();
    fitter.SetHeld({ false, true });
    fitter.Iterate();
    history.Stepped(before, fitter.State());
    const TShown heldStep = Shown(fitter);
    before = fitter.State();
    fitter.SetHeld({});
    fitter.Iterate();
    history.Stepped(before, fitter.State());
    const TShown freeStep = Shown(fitter);

    fitter.Restore(history.UndoState());
    history.Undone();
    EXPECT_EQ(Shown(fitter), heldStep);
    EXPECT_TRUE(fitter.Held()[1]);
    // A change after the step back: a step forth still lands on the step's result.
    fitter.SetHeld({ true, true, true });
    fitter.TakeRunValues({ 1, 2, 3 }, 1, 0);
    fitter.Restore(history.RedoState());
    history.Redone();
    EXPECT_EQ(Shown(fitter), freeStep);
    EXPECT_FALSE(history.CanRedo());
    fitter.Restore(history.UndoState());
    history.Undone();
    fitter.Restore(history.UndoState());
    history.Undone();
    EXPECT_EQ(Shown(fitter), start);
    EXPECT_FALSE(history.CanUndo());
    fitter.Restore(history.RedoState());
    history.Redone();
    EXPECT_EQ(Shown(fitter), heldStep);
    history.Stepped(fitter.State(), fitter.State());
    EXPECT_FALSE(history.CanRedo());

    history.Clear();
    EXPECT_FALSE(history.CanUndo());
    for (int k = 0; k < 60; ++k) {
        TFitState state;
        state.iterations = k;
        history.Stepped(state, state);
    }
    int back = 0;
    for (; history.CanUndo(); ++back) {
        EXPECT_FALSE(history.UndoState().report);
        history.Undone();
    }
    EXPECT_EQ(back, 50);
    EXPECT_EQ(history.RedoState().iterations, 10);
}

TEST(TParameterLimits, FaultNamesTheFirstParameterAtFault)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::string> names { "A", "k", "c" };
    struct TCase
    {
        double lower, upper;
        const char *fault;
    };
    const TCase cases[] = {
        { -inf, inf, "" },
        { 1, 1, "" },
        { 5, 1, "Parameter k: the lower limit 5 is above the upper limit 1." },
        { inf, 2.5, "Parameter k: the lower limit INF is above the upper limit 2.5." },
        { nan, 1, "Parameter k: the lower limit is not a number." },
        { 0, nan, "Parameter k: the upper limit is not a number." },
    };
    for (const TCase &c : cases) {
        TParameterTable table = ZeroParameters(3);
        table[1].lower = c.lower;
        table[1].upper = c.upper;
        table[2].lower = 3; // also at fault, but after k
        table[2].upper = 2;
        const std::string expected
            = *c.fault ? c.fault : "Parameter c: the lower limit 3 is above the upper limit 2.";
        EXPECT_EQ(LimitsFault(table, names), expected) << c.lower << " " << c.upper;
    }
    EXPECT_EQ(LimitsFault(ZeroParameters(2), {}), "");
    TParameterTable unnamed = ZeroParameters(1);
    unnamed[0].lower = 1;
    unnamed[0].upper = 0;
    EXPECT_EQ(
        LimitsFault(unnamed, {}), "Parameter 1: the lower limit 1 is above the upper limit 0.");

    TParameter atLower { .value = 0, .lower = 0, .upper = 1 };
    EXPECT_TRUE(AtLowerLimit(atLower));
    EXPECT_FALSE(AtUpperLimit(atLower));
    atLower.held = true; // a held parameter is held, not at its limit
    EXPECT_FALSE(AtLowerLimit(atLower));
}
