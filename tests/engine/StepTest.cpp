// SPDX-License-Identifier: GPL-3.0-or-later
// The step as a function of an explicit problem: a model written here, not in the catalogue,
// with a held parameter and rows left out, against the least-squares solution worked out
// directly, and against the same data with those rows deleted.
#include "FittedCurve.h"
#include "MemoryStringGrid.h"
#include "NumberText.h"
#include "Report.h"
#include "Step.h"
#include "StudentT.h"
#include "TypedFormula.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// y = a exp(-b x) + c, with its exact derivatives when asked for.
class TDecayModel : public TModel
{
public:
    explicit TDecayModel(bool exact)
        : FExact(exact)
    { }
    const std::string &Text() const override { return FText; }
    int ParameterCount() const override { return 3; }
    int VariableCount() const override { return 1; }
    long double Value(const TXVector &x, const TParVector &p) const override
    {
        return p[0] * std::exp(-static_cast<long double>(p[1]) * x[0]) + p[2];
    }
    bool HasDerivatives() const override { return FExact; }
    void Derivatives(
        const TXVector &x, const TParVector &p, std::span<long double> d) const override
    {
        const long double e = std::exp(-static_cast<long double>(p[1]) * x[0]);
        d[0] = e;
        d[1] = -p[0] * x[0] * e;
        d[2] = 1;
    }

private:
    std::string FText = "a*exp(-b*x) + c";
    bool FExact;
};

struct TPoint
{
    double x, y;
};

const std::vector<TPoint> kPoints = { { 0.5, 4.11 }, { 1, 3.52 }, { 1.5, 9.0 }, { 2, 2.68 },
    { 2.5, 2.41 }, { 3, 2.19 }, { 3.5, -5.0 }, { 4, 1.93 }, { 5, 1.79 }, { 6, 1.71 } };
// Rows 2 and 6 (0-based) are outliers, left out.
const std::vector<std::uint8_t> kActive = { 1, 1, 0, 1, 1, 1, 0, 1, 1, 1 };

TArray Table(const std::vector<TPoint> &points)
{
    TMemoryStringGrid grid(3, static_cast<int>(points.size()) + 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        grid.SetCell(1, static_cast<int>(i) + 1, FormatGeneralDigits(points[i].x, 17));
        grid.SetCell(2, static_cast<int>(i) + 1, FormatGeneralDigits(points[i].y, 17));
    }
    TArray table(0);
    table.LoadFromGrid(grid);
    return table;
}

// Collects the point lines, one "x yc" text a point, "x yc excluded" for a row left out.
class TCollectedLines : public TPointLineSink
{
public:
    void AddLine(TStringList &lines, std::span<const double> x,
        const TPointLineValues &values) const override
    {
        lines.Add(FormatGeneral(x[0]) + " " + FormatGeneral(values.yc)
            + (values.excluded ? " excluded" : ""));
    }
    void Take(const TStringList &lines) override
    {
        for (int i = 0; i < lines.Count(); ++i)
            FLines.emplace_back(lines[i]);
    }
    std::vector<std::string> FLines;
};

TFitProblem Problem(const TArray &data, const TModel &model, std::span<const std::uint8_t> active)
{
    TFitProblem problem { .sets = { TDataSet { data, active } }, .model = model };
    problem.values = { 3, 0.6, 1.5 };
    problem.held[2] = true; // c stays at 1.5
    problem.relaxFactor = 1;
    problem.options.Derivatives
        = model.HasDerivatives() ? TDerivativeRule::Exact : TDerivativeRule::Forward;
    return problem;
}

} // namespace

// With exact derivatives, one Gauss-Newton step on the free a and b over the active rows is
// (J^T J) delta = J^T r, worked out here in long double; the held c keeps its value and has no
// error, no p and no covariance terms; the degrees of freedom are 8 rows less 2 free
// parameters; the left-out rows keep their lines, in place, marked.
TEST(StepTest, HeldParameterAndLeftOutRowsAgainstTheDirectSolution)
{
    const TArray data = Table(kPoints);
    const TDecayModel model(true);
    for (int threads : { 1, 3 }) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TFitProblem problem = Problem(data, model, kActive);
        problem.threads = threads;
        TStepMemory memory;
        TCollectedLines lines;
        const TStepResult result = Step(problem, memory, &lines);

        long double jtj[2][2] = {}, jtr[2] = {}, chi2 = 0;
        for (std::size_t i = 0; i < kPoints.size(); ++i) {
            if (!kActive[i])
                continue;
            const long double x = kPoints[i].x, e = std::exp(-0.6L * x);
            const long double j[2] = { e, -3 * x * e };
            const long double r = kPoints[i].y - (3 * e + 1.5L);
            chi2 += r * r;
            for (int k = 0; k < 2; ++k) {
                jtr[k] += j[k] * r;
                for (int l = 0; l < 2; ++l)
                    jtj[k][l] += j[k] * j[l];
            }
        }
        const long double det = jtj[0][0] * jtj[1][1] - jtj[0][1] * jtj[1][0];
        const long double inv[2][2]
            = { { jtj[1][1] / det, -jtj[0][1] / det }, { -jtj[1][0] / det, jtj[0][0] / det } };
        const long double delta[2]
            = { inv[0][0] * jtr[0] + inv[0][1] * jtr[1], inv[1][0] * jtr[0] + inv[1][1] * jtr[1] };
        const int df = 8 - 2;
        const long double rms = std::sqrt(chi2 / df);

        EXPECT_EQ(result.activeRows, 8);
        EXPECT_EQ(result.df, df);
        EXPECT_EQ(result.free.count, 2);
        EXPECT_NEAR(result.chi2, chi2, 1e-13 * chi2);
        EXPECT_NEAR(result.rms, rms, 1e-13 * rms);
        const double expectedValues[2]
            = { static_cast<double>(3 + delta[0]), static_cast<double>(0.6L + delta[1]) };
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(result.values[k], expectedValues[k], 1e-12 * std::fabs(expectedValues[k]));
            const double se = static_cast<double>(std::sqrt(inv[k][k]) * rms);
            EXPECT_NEAR(result.se[k], se, 1e-12 * se);
            EXPECT_EQ(result.p[k], StudentTProbability(df, result.values[k] / result.se[k]));
        }
        const double b12 = static_cast<double>(inv[0][1] * rms * rms);
        EXPECT_NEAR(result.covariance[0][1], b12, 1e-12 * std::fabs(b12));
        EXPECT_EQ(result.tCrit, StudentTQuantile(df, 0.05));

        EXPECT_EQ(result.values[2], 1.5);
        EXPECT_EQ(result.se[2], 0);
        EXPECT_EQ(result.p[2], 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(result.covariance[k][2], 0);
            EXPECT_EQ(result.correlation[k][2], 0);
        }

        ASSERT_EQ(lines.FLines.size(), 10u);
        EXPECT_EQ(lines.FLines[2],
            "1.5 " + FormatGeneral(model.Calculate({ 1.5 }, problem.values)) + " excluded");
        EXPECT_EQ(lines.FLines[3], "2 " + FormatGeneral(model.Calculate({ 2 }, problem.values)));
    }
}

// A row left out adds nothing: the step gives the bits of the same data without those rows,
// with forward differences as with exact derivatives; the mean of the fitted values it keeps
// for the next step is the same too.
TEST(StepTest, LeftOutRowsGiveTheBitsOfDeletedRows)
{
    std::vector<TPoint> kept;
    for (std::size_t i = 0; i < kPoints.size(); ++i)
        if (kActive[i])
            kept.push_back(kPoints[i]);
    const TArray all = Table(kPoints);
    const TArray fewer = Table(kept);
    for (bool exact : { false, true }) {
        SCOPED_TRACE(exact ? "exact derivatives" : "forward differences");
        const TDecayModel model(exact);
        TStepMemory leftOutMemory, deletedMemory;
        const TStepResult leftOut = Step(Problem(all, model, kActive), leftOutMemory, nullptr);
        const TStepResult deleted = Step(Problem(fewer, model, {}), deletedMemory, nullptr);
        EXPECT_EQ(leftOut.df, deleted.df);
        EXPECT_EQ(leftOut.chi2, deleted.chi2);
        EXPECT_EQ(leftOutMemory.meanYc, deletedMemory.meanYc);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(leftOut.values[k], deleted.values[k]);
            EXPECT_EQ(leftOut.se[k], deleted.se[k]);
            EXPECT_EQ(leftOut.p[k], deleted.p[k]);
        }
        EXPECT_EQ(leftOut.covariance, deleted.covariance);
    }
}

// Marks that do not match the rows in count are refused rather than read past their end.
TEST(StepTest, MarksOfAnotherCountAreRefused)
{
    const TArray data = Table(kPoints);
    const TDecayModel model(false);
    const std::vector<std::uint8_t> shortMarks(kPoints.size() - 1, 1);
    TStepMemory memory;
    EXPECT_THROW(Step(Problem(data, model, shortMarks), memory, nullptr), ERangeError);
}

// Through the fitter: a report with rows left out is the report of the data without them but
// for the left-out rows' own lines, which stand in place marked "excluded"; a held parameter
// gives the values and standard errors of the same formula with that parameter written as a
// constant, and its line says "(held)", with no covariance terms.
TEST(StepTest, TheReportMarksExcludedRowsAndHeldParameters)
{
    std::vector<TPoint> kept;
    for (std::size_t i = 0; i < kPoints.size(); ++i)
        if (kActive[i])
            kept.push_back(kPoints[i]);
    const auto fitted = [](const std::vector<TPoint> &points, int formula,
                            const std::array<bool, kMaxParameters> &held,
                            const std::vector<std::uint8_t> &active, const char *typed) {
        TNonlinearLeastSquaresCurveFitter fitter;
        fitter.Data() = Table(points);
        fitter.SelectFormula(typed ? fitter.AddFormula(CompileFormula(typed)) : formula);
        const double guesses[] = { 3, 0.6, 1.5 };
        fitter.SetValues(
            std::span<const double>(guesses, static_cast<std::size_t>(fitter.ParameterCount())));
        // One rule for the catalogue's formula and the typed one, compared below.
        TFitOptions options;
        options.Derivatives = TDerivativeRule::Forward;
        fitter.SetOptions(options, 1.0);
        fitter.SetHeld(held);
        fitter.SetActiveRows(active);
        fitter.Iterate();
        fitter.Iterate();
        return fitter;
    };
    const TNonlinearLeastSquaresCurveFitter leftOut = fitted(kPoints, 0, {}, kActive, nullptr);
    const TNonlinearLeastSquaresCurveFitter deleted = fitted(kept, 0, {}, {}, nullptr);
    std::vector<std::string> withoutMarked;
    for (int i = 0; i < leftOut.Report().Count(); ++i) {
        const std::string line(leftOut.Report()[i]);
        const bool marked = line.find("excluded") != std::string::npos;
        if (i >= 2 && i < 2 + static_cast<int>(kPoints.size()) && !kActive[i - 2]) {
            EXPECT_TRUE(marked) << line;
            EXPECT_EQ(line.substr(line.size() - 33), "   excluded   excluded   excluded");
            continue;
        }
        EXPECT_FALSE(marked) << line;
        withoutMarked.push_back(line);
    }
    ASSERT_EQ(static_cast<int>(withoutMarked.size()), deleted.Report().Count());
    for (int i = 0; i < deleted.Report().Count(); ++i)
        EXPECT_EQ(withoutMarked[i], deleted.Report()[i]);

    // ( a - c ) * exp( - b * x ) + c with c held at 1.5, against c written as 1.5.
    const TNonlinearLeastSquaresCurveFitter held
        = fitted(kPoints, 0, { false, false, true }, {}, nullptr);
    const TNonlinearLeastSquaresCurveFitter constant
        = fitted(kPoints, 0, {}, {}, "( a - 1.5 ) * exp( - b * x ) + 1.5");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(held.Parameters()[i].value, constant.Parameters()[i].value);
        EXPECT_EQ(held.Parameters()[i].error, constant.Parameters()[i].error);
    }
    EXPECT_EQ(held.Parameters()[2].value, 1.5);
    EXPECT_EQ(held.Parameters()[2].error, 0);
    std::string report;
    for (int i = 0; i < held.Report().Count(); ++i)
        report.append(held.Report()[i]).append("\n");
    EXPECT_NE(report.find("\np3=      1.500000 (held)\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("B(1,3)"), std::string::npos);
    EXPECT_EQ(report.find("B(3,3)"), std::string::npos);
    EXPECT_NE(report.find("B(1,2)=B(2,1)="), std::string::npos);
    EXPECT_NE(report.find("d.f = 8"), std::string::npos);
}

// Every parameter held leaves nothing to fit: the step is refused and the fitter stays as it was.
TEST(StepTest, EveryParameterHeldIsRefused)
{
    const TArray data = Table(kPoints);
    const TDecayModel model(false);
    TFitProblem problem = Problem(data, model, {});
    problem.held = { true, true, true };
    TStepMemory memory;
    try {
        Step(problem, memory, nullptr);
        FAIL() << "no error";
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), kAllHeldText);
    }
}

// The points of two data sets are taken set after set: the step is that of their rows in one
// table, to the bit, with the lines in the same order, on one thread and on three; a row that
// fails in the second set is named at its row in that set.
TEST(StepTest, TwoDataSetsAreTheirRowsInOneTable)
{
    const TArray whole = Table(kPoints);
    const TArray first = Table({ kPoints.begin(), kPoints.begin() + 4 });
    const TArray second = Table({ kPoints.begin() + 4, kPoints.end() });
    const std::vector<std::uint8_t> firstMarks(kActive.begin(), kActive.begin() + 4);
    const std::vector<std::uint8_t> secondMarks(kActive.begin() + 4, kActive.end());
    const TDecayModel model(true);
    for (int threads : { 1, 3 }) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TFitProblem one = Problem(whole, model, kActive);
        TFitProblem two = Problem(first, model, firstMarks);
        two.sets.push_back(TDataSet { second, secondMarks });
        one.threads = two.threads = threads;
        TStepMemory memoryOne, memoryTwo;
        TCollectedLines linesOne, linesTwo;
        const TStepResult a = Step(one, memoryOne, &linesOne);
        const TStepResult b = Step(two, memoryTwo, &linesTwo);
        EXPECT_EQ(a.activeRows, b.activeRows);
        EXPECT_EQ(a.df, b.df);
        EXPECT_EQ(a.chi2, b.chi2);
        EXPECT_EQ(a.rms, b.rms);
        EXPECT_EQ(a.values, b.values);
        EXPECT_EQ(a.se, b.se);
        EXPECT_EQ(a.covariance, b.covariance);
        EXPECT_EQ(linesOne.FLines, linesTwo.FLines);
    }

    // ln 0 at the second row of the second set.
    const std::shared_ptr<const TModel> ln = CompileFormula("a*ln(x) + b");
    const TArray start = Table({ { 1, 2 }, { 2, 2.7 } });
    const TArray failing = Table({ { 3, 3.1 }, { 0, 1 }, { 4, 3.4 } });
    const auto messageOf = [&](const TFitProblem &problem) {
        TStepMemory memory;
        try {
            Step(problem, memory, nullptr);
        } catch (const std::exception &e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    TFitProblem alone { .sets = { TDataSet { failing, {} } }, .model = *ln };
    alone.values = { 1, 1 };
    TFitProblem after { .sets = { TDataSet { start, {} }, TDataSet { failing, {} } },
        .model = *ln };
    after.values = alone.values;
    EXPECT_EQ(messageOf(alone), "Calculation error at data row 2");
    EXPECT_EQ(messageOf(after), "Calculation error at data row 2");
}

// A row left out because the formula cannot be computed there (ln 0) leaves the other rows'
// differences for the chart: it has none of its own, and the step fits the others.
TEST(StepTest, ARowLeftOutWhereTheFormulaFailsKeepsTheDifferences)
{
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.Data() = Table({ { 0, 1 }, { 1, 2 }, { 2, 2.7 }, { 3, 3.1 }, { 4, 3.4 } });
    fitter.SelectFormula(fitter.AddFormula(CompileFormula("a*ln(x) + b")));
    const std::vector<double> guesses { 1, 1 };
    fitter.SetValues(guesses);
    fitter.SetOptions(TFitOptions {}, 1.0);
    EXPECT_TRUE(PointDifferences(fitter).failed);
    fitter.SetActiveRows({ 0, 1, 1, 1, 1 });
    const TPointDifferences differences = PointDifferences(fitter);
    ASSERT_FALSE(differences.failed);
    ASSERT_EQ(differences.values.size(), 5u);
    EXPECT_TRUE(std::isnan(differences.values[0]));
    EXPECT_DOUBLE_EQ(differences.values[1], 2 - 1.0);
    fitter.Iterate();
    EXPECT_EQ(fitter.Iterations(), 1);
}

// A point's standard error whose square lies beyond a Double, or below the smallest one, fails
// the step at its data row, on one thread or several, with the fault of the checked
// arithmetic: the weight 1/se^2 would otherwise come out as 0 or infinite and pass for a
// value.
TEST(StepTest, AWeightBeyondTheDoublesFailsAtItsRow)
{
    const TDecayModel model(true);
    struct Case
    {
        const char *se;
        const char *message;
    };
    const Case cases[] = {
        { "1e160", "Floating point overflow at data row 4" },
        { "1e-170", "Floating point division by zero at data row 4" },
    };
    for (const Case &c : cases) {
        TMemoryStringGrid grid(4, static_cast<int>(kPoints.size()) + 1);
        for (std::size_t i = 0; i < kPoints.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            grid.SetCell(1, row, FormatGeneralDigits(kPoints[i].x, 17));
            grid.SetCell(2, row, FormatGeneralDigits(kPoints[i].y, 17));
            grid.SetCell(3, row, row == 4 ? c.se : "0.01");
        }
        TArray data(0);
        data.LoadFromGrid(grid);
        for (int threads : { 1, 3 }) {
            SCOPED_TRACE(std::string(c.se) + ", " + std::to_string(threads) + " threads");
            TFitProblem problem = Problem(data, model, {});
            problem.options.SEy = TStandardError::Data;
            problem.threads = threads;
            TStepMemory memory;
            try {
                Step(problem, memory, nullptr);
                FAIL() << "the step succeeded";
            } catch (const std::exception &e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}
