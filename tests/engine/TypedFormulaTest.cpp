// SPDX-License-Identifier: GPL-3.0-or-later
// Typed formulas: the language and its refusals, the values and faults of the operations, the
// same bits as the catalogue's formulas (values and whole reports), exact derivatives against
// central differences, and NIST's certified models (tests/data/nist) at their certified values.
#include "GoldenCases.h"
#include "NistData.h"
#include "TestFiles.h"

#include "MemoryStringGrid.h"
#include "NumberText.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Ext = long double;

// A value in [-1, 1) from a fixed sequence, the same on every system.
class TRandom
{
public:
    explicit TRandom(std::uint64_t seed)
        : FState(seed)
    { }
    double Next()
    {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1p-52 - 1;
    }

private:
    std::uint64_t FState;
};

std::string CompileError(const std::string &text)
{
    try {
        CompileFormula(text);
    } catch (const ENlscfException &e) {
        return e.what();
    }
    return "<compiled>";
}

// --- The language ---------------------------------------------------------------------------

// x1 = 0.5, x2 = 2, x3 = 3; the parameters a = 3, b = 0.25, c = -2 in their natural order.
struct TValueCase
{
    const char *text;
    Ext expected;
};

TEST(TypedFormulaTest, LanguageGivesTheValuesOfItsOperations)
{
    const Ext a = 3, b = 0.25L, c = -2;
    const TValueCase cases[] = {
        { "a + b * c", 2.5L },
        { "a - b - c", 4.75L },
        { "a / b / c", -6 },
        { "a + 2^3^2", 515 },
        { "a + 2**3**2", 515 },
        { "a*(-2)^2", 12 },
        { "a*-2^2", -12 },
        { "-a^2", -9 },
        { "a*2^-2", 0.75L },
        { "-a^-b", -std::pow(3.0L, -0.25L) },
        { "+a - -c", 1 },
        { "a*x^2", 0.75L },
        { "y = a*x1 + x2*x3", 7.5L },
        { "Y=a*X + X2", 3.5L },
        { "\ta\t*\tx ", 1.5L },
        { "((((a))))", 3 },
        { "1.5e1*a + .5", 45.5L },
        { "a*1E+2 + 2.5E-1", 300.25L },
        { "( a - c ) * exp( - b * x ) + c", 5 * std::exp(-0.125L) - 2 },
        { "exp(b)", std::exp(0.25L) },
        { "EXP(b)", std::exp(0.25L) },
        { "ln(a)", std::log(3.0L) },
        { "log(a)", std::log(3.0L) },
        { "log10(a)", std::log10(3.0L) },
        { "sqrt(a)", std::sqrt(3.0L) },
        { "abs(c)", 2 },
        { "sin(b)", std::sin(0.25L) },
        { "cos(b)", std::cos(0.25L) },
        { "tan(b)", std::tan(0.25L) },
        { "asin(b)", std::asin(0.25L) },
        { "acos(b)", std::acos(0.25L) },
        { "atan(a)", std::atan(3.0L) },
        { "arctan(a)", std::atan(3.0L) },
        { "sinh(b)", std::sinh(0.25L) },
        { "cosh(b)", std::cosh(0.25L) },
        { "tanh(b)", std::tanh(0.25L) },
        { "a*pi", 3 * 3.14159265358979323846264338327950288L },
        { "a/PI", 3 / 3.14159265358979323846264338327950288L },
        { "b^a", 0.015625L },
        { "c^a", -8 },
        { "0^(a-3)", 1 },
    };
    for (const TValueCase &k : cases) {
        SCOPED_TRACE(k.text);
        const auto model = CompileFormula(k.text);
        TXVector x {};
        x[0] = 0.5;
        x[1] = 2;
        x[2] = 3;
        TParVector p {};
        // Only the parameters a formula has, in their order.
        int n = 0;
        for (int i = 0; i < model->ParameterCount(); ++i) {
            const std::string name = model->ParameterName(i);
            p[n++] = name == "a" ? double(a) : name == "b" ? double(b) : double(c);
        }
        EXPECT_DOUBLE_EQ(static_cast<double>(model->Value(x, p)), static_cast<double>(k.expected));
    }
}

TEST(TypedFormulaTest, TextNamesAndCountsAreTheTypedOnes)
{
    struct TCase
    {
        const char *typed;
        const char *text;
        std::vector<std::string> names;
        int variables;
    };
    const TCase cases[] = {
        { "( a - c ) * exp( - b * x ) + c", "( a - c ) * exp( - b * x ) + c", { "a", "b", "c" },
            1 },
        { "  y =  b10*x + b2 + b1  ", "b10*x + b2 + b1", { "b1", "b2", "b10" }, 1 },
        { "Y=k", "k", { "k" }, 1 },
        { "y*a", "y*a", { "a", "y" }, 1 },
        { "rate_2*x3 + Rate_1 + A + a", "rate_2*x3 + Rate_1 + A + a",
            { "A", "a", "Rate_1", "rate_2" }, 3 },
        { "a + b*X8", "a + b*X8", { "a", "b" }, 8 },
        { "xa + pi2 + e + exp1", "xa + pi2 + e + exp1", { "e", "exp1", "pi2", "xa" }, 1 },
        { "a+b+c+d+e+f+g+h+i", "a+b+c+d+e+f+g+h+i", { "a", "b", "c", "d", "e", "f", "g", "h", "i" },
            1 },
    };
    for (const TCase &k : cases) {
        SCOPED_TRACE(k.typed);
        const auto model = CompileFormula(k.typed);
        EXPECT_EQ(model->Text(), k.text);
        ASSERT_EQ(model->ParameterCount(), static_cast<int>(k.names.size()));
        for (int i = 0; i < model->ParameterCount(); ++i)
            EXPECT_EQ(model->ParameterName(i), k.names[i]);
        EXPECT_EQ(model->VariableCount(), k.variables);
        EXPECT_TRUE(model->HasDerivatives());
    }
    // The parameters take the values of their order, not of their place in the text.
    TParVector p {};
    p[0] = 1; // b1
    p[1] = 10; // b2
    p[2] = 100; // b10
    EXPECT_EQ(CompileFormula("b10*x + b2 + b1")->Value({ 2 }, p), 211);
}

TEST(TypedFormulaTest, RefusalsNameTheCauseAndTheColumn)
{
    const std::string deep = std::string(101, '(') + "a" + std::string(101, ')');
    std::string powers = "a";
    for (int i = 0; i < 101; ++i)
        powers += "^a";
    const std::string signs = std::string(101, '-') + "a";
    std::string calls = "a";
    for (int i = 0; i < 101; ++i)
        calls = "sin(" + calls + ")";
    struct TCase
    {
        std::string text;
        const char *message;
    };
    const TCase cases[] = {
        { "", "The formula is empty" },
        { "  y =  \r\n", "The formula is empty" },
        { std::string(4001, 'a'), "The formula is longer than 4000 characters" },
        { "y = a*expp(x)", "Unknown function 'expp' at column 7" },
        { "a(x)", "Unknown function 'a' at column 1" },
        { "a*pi(2)", "Unknown function 'pi' at column 3" },
        { "(a + b", "')' expected at column 7" },
        { "sin(a", "')' expected at column 6" },
        { "exp + a", "'(' expected at column 5" },
        { "2*x + pi", "The formula has no parameter" },
        { "p1+p2+p3+p4+p5+p6+p7+p8+p9+p10+p11+p12+p13+p14+p15+p16+p17+p18+p19+p20+p21+p22+p23+p24+p25+p26+p27+p28+p29+p30+p31+p32+p33",
            "Too many parameters (at most 32): 'p33' at column 120" },
        { "a # b", "Unexpected character '#' at column 3" },
        { "a = b", "Unexpected character '=' at column 3" },
        { "a*\xC3\xA9", "Unexpected character (byte 0xC3) at column 3" },
        { "a*\nb", "Unexpected character (byte 0x0A) at column 3" },
        { "a*", "Operand expected at column 3" },
        { "a*)", "Operand expected at column 3" },
        { "()", "Operand expected at column 2" },
        { "a b", "Operator expected at column 3" },
        { "a)", "Unmatched ')' at column 2" },
        { "a*1e999", "The number '1e999' at column 3 is too large" },
        { "a*1.2.3", "'1.2.3' at column 3 is not a number" },
        { "2a", "'2a' at column 1 is not a number" },
        { "a*1e", "'1e' at column 3 is not a number" },
        { "a*x + 1e+", "'1e+' at column 7 is not a number" },
        { "a*2E-x", "'2E-x' at column 3 is not a number" },
        { ". + a", "'.' at column 1 is not a number" },
        { "a*x9", "Unknown variable 'x9' at column 3 (x or x1 to x8)" },
        { "a*X0", "Unknown variable 'X0' at column 3 (x or x1 to x8)" },
        { deep, "The formula nests deeper than 100 levels at column 101" },
        { powers, "The formula nests deeper than 100 levels at column 202" },
        { signs, "The formula nests deeper than 100 levels at column 101" },
        { calls, "The formula nests deeper than 100 levels at column 404" },
    };
    for (const TCase &k : cases) {
        SCOPED_TRACE(k.text.substr(0, 60));
        EXPECT_EQ(CompileError(k.text), k.message);
    }
}

// At the limits: 4,000 characters and 100 levels read, and a formula whose intermediate
// results outgrow the room on the stack computes as a small one.
TEST(TypedFormulaTest, FormulasAtTheLimitsCompute)
{
    std::string sum = "a";
    while (sum.size() < kMaxFormulaLength - 1)
        sum += "+a";
    sum += " "; // 4,000 characters with the blank, 2,000 a's
    ASSERT_EQ(sum.size(), kMaxFormulaLength);
    TParVector p {};
    p[0] = 1;
    EXPECT_EQ(CompileFormula(sum)->Value({}, p), 2000);
    {
        // The longest formula goes whole into the report's first line: 1,999 a's and 10.
        const std::string longest = sum.substr(0, kMaxFormulaLength - 3) + "+10";
        ASSERT_EQ(longest.size(), kMaxFormulaLength);
        TNonlinearLeastSquaresCurveFitter fitter;
        TMemoryStringGrid data(3, 3);
        for (int r = 1; r <= 2; ++r) {
            data.SetCell(1, r, std::to_string(r));
            data.SetCell(2, r, "4008");
        }
        fitter.Data().LoadFromGrid(data);
        fitter.SelectFormula(fitter.AddFormula(CompileFormula(longest)));
        const std::vector<double> guesses { 1 };
        fitter.SetValues(guesses);
        fitter.SetOptions(TFitOptions {}, 1.0);
        fitter.Iterate();
        EXPECT_EQ(fitter.Report()[0], "y = " + longest);
        EXPECT_NEAR(fitter.Parameters()[0].value, 2, 1e-9);
    }

    EXPECT_EQ(CompileFormula(std::string(100, '(') + "a" + std::string(100, ')'))->Value({}, p), 1);

    // (a+a)*((a+a)*(...)): each level keeps an intermediate result while the next is computed.
    std::string nested = "a";
    for (int level = 0; level < 90; ++level)
        nested = "(a+a)*(" + nested + ")";
    const auto model = CompileFormula(nested);
    EXPECT_EQ(model->Value({}, p), std::ldexp(1.0L, 90));
    std::array<Ext, kMaxParameters> d {};
    model->Derivatives({}, p, std::span<Ext>(d.data(), 1));
    EXPECT_EQ(d[0], 91 * std::ldexp(1.0L, 90));
}

// The faults of the operations fail as the catalogue's do; the edges of each domain compute.
TEST(TypedFormulaTest, FaultsAreCalculationErrors)
{
    struct TCase
    {
        const char *text;
        double a;
        double x;
        bool fails;
    };
    const TCase cases[] = {
        { "ln(a)", 0, 0, true },
        { "ln(a)", -1, 0, true },
        { "log10(a)", 0, 0, true },
        { "log10(a)", 1e-300, 0, false },
        { "sqrt(a)", -1e-300, 0, true },
        { "sqrt(a)", 0, 0, false },
        { "a/x", 1, 0, true },
        { "a/x", 0, 0, true },
        { "asin(a)", 1.0000000000000002, 0, true },
        { "asin(a)", -1, 0, false },
        { "acos(a)", -1.5, 0, true },
        { "acos(a)", 1, 0, false },
        { "exp(a)", 1e5, 0, true },
        { "exp(a)", -1e5, 0, false },
        { "sinh(a)", 1e5, 0, true },
        { "cosh(a)", -1e5, 0, true },
        { "a*1e300*1e300", 1, 0, true }, // finite in extended precision, too large for a Double
        { "a^x", -2, 0.5, true },
        { "a^x", -2, 3, false },
        { "a^x", 0, -1, true },
        { "a^x", 0, -0.5, true },
        { "a^x", 0, 0, false },
        { "a^x", 1e10, 1e10, true },
        { "tan(a)", 1.5707963267948966, 0, false },
    };
    for (const TCase &k : cases) {
        SCOPED_TRACE(std::string(k.text) + " at a = " + FormatShortest(k.a)
            + ", x = " + FormatShortest(k.x));
        const auto model = CompileFormula(k.text);
        TParVector p {};
        p[0] = k.a;
        const TXVector x { k.x };
        if (k.fails) {
            try {
                model->Calculate(x, p);
                ADD_FAILURE() << "computed";
            } catch (const ENlscfException &e) {
                EXPECT_STREQ(e.what(), kCalculationErrorText);
            }
        } else
            EXPECT_NO_THROW(model->Calculate(x, p));
    }
    // A value without a derivative: sqrt and asin at the end of their domains.
    double d[1];
    TParVector p {};
    EXPECT_THROW(CompileFormula("sqrt(a)")->CalculateDerivatives({}, p, d), ENlscfException);
    p[0] = 1;
    EXPECT_THROW(CompileFormula("asin(a)")->CalculateDerivatives({}, p, d), ENlscfException);
    // The power of a negative base has no derivative by its exponent, but one by its base.
    p[0] = -2;
    p[1] = 3;
    EXPECT_THROW(CompileFormula("a^b")->CalculateDerivatives({}, p, d), ENlscfException);
    CompileFormula("a^3")->CalculateDerivatives({}, p, d);
    EXPECT_EQ(d[0], 12);
}

// --- The catalogue --------------------------------------------------------------------------

// The catalogue's formulas typed as their definitions in Formulas.cpp compute them. Where the
// catalogue's text is not its definition, the text typed here is the definition.
const char *const kCatalogueTexts[] = {
    "( a - c ) * exp( - b * x ) + c",
    "a*x + b",
    "a+b*x+c*x*ln(x)+d*x^2+e*x^-1+f*x^3+g*x^4+h*x^7+i*x^-9",
    "a + b*x + c*sqrt(x)",
    "a + b*ln(x) + c*x",
    "a + exp((-b)*x) + c",
    "a + b*x + x^2",
    "a*10^3 - (b*(x - 15))",
    // "a*exp(b/Rx)": R, the gas constant, is taken as 1; typed, "Rx" would be a parameter.
    "a*exp(b/x)",
    "a + b*ln(x) + c/x",
    "a+b*x+c*x*ln(x)",
    "a+b*x1+c*x2+d*x3+e*x4+f*x5+g*x6+h*x7+i*x8",
    // "a+b*x1+c*x3^2*ln(x2)+4*d*x4" is computed as ((c*x3)*x3)*ln(x2); typed, c*x3^2 would be
    // c*(x3*x3), which rounds differently.
    "a+b*x1+c*x3*x3*ln(x2)+4*d*x4",
    "a + b * x1 + c * x2",
    "a + b^x",
};

// Points of every kind: negative, zero, small, whole and large values, of the variables and
// of the parameters.
TXVector RandomVariables(TRandom &random)
{
    constexpr double kSpecial[] = { 0, 1, -1, 2, 0.5, 3, -3, 15, 1e-3, 100 };
    TXVector x {};
    for (double &v : x) {
        const double u = random.Next();
        v = u < -0.6 ? kSpecial[static_cast<int>((u + 1) * 25) % 10] : 5 * random.Next();
    }
    return x;
}

TParVector RandomParameters(TRandom &random)
{
    TParVector p {};
    for (double &v : p) {
        const double scale = std::pow(10.0, std::floor(3 * random.Next()));
        v = random.Next() < -0.8 ? std::round(4 * random.Next()) : scale * random.Next();
    }
    return p;
}

TEST(TypedFormulaTest, CatalogueTextsGiveTheCatalogueBits)
{
    TFormulaList catalogue;
    ASSERT_EQ(catalogue.Count(), static_cast<int>(std::size(kCatalogueTexts)));
    TRandom random(2024);
    for (int k = 0; k < catalogue.Count(); ++k) {
        SCOPED_TRACE("formula " + std::to_string(k));
        catalogue.SetFormulaIndex(k);
        const TModel &chosen = catalogue.Model();
        const auto typed = CompileFormula(kCatalogueTexts[k]);
        ASSERT_EQ(typed->ParameterCount(), chosen.ParameterCount());
        ASSERT_EQ(typed->VariableCount(), chosen.VariableCount());
        int computed = 0;
        for (int n = 0; n < 3000; ++n) {
            const TXVector x = RandomVariables(random);
            const TParVector p = RandomParameters(random);
            if (!chosen.InDomain(x))
                continue; // the catalogue refuses these before computing
            std::optional<double> expected, actual;
            try {
                expected = chosen.Calculate(x, p);
            } catch (const ENlscfException &) { }
            try {
                actual = typed->Calculate(x, p);
            } catch (const ENlscfException &) { }
            ASSERT_EQ(expected.has_value(), actual.has_value())
                << "x1 = " << FormatShortest(x[0]) << ", a = " << FormatShortest(p[0]);
            if (expected) {
                ++computed;
                ASSERT_EQ(
                    std::bit_cast<std::uint64_t>(*expected), std::bit_cast<std::uint64_t>(*actual))
                    << "x1 = " << FormatShortest(x[0]) << ", x2 = " << FormatShortest(x[1])
                    << ", a = " << FormatShortest(p[0]) << ", b = " << FormatShortest(p[1]);
            }
        }
        EXPECT_GT(computed, 500);
    }
}

// Whole steps with the typed formula in the fitter give the golden reports byte for byte, but
// for the formula line where the typed text is the definition rather than the catalogue's text.
class TypedFormulaReportTest : public TempDirTest
{
};

TEST_F(TypedFormulaReportTest, TypedCatalogueFormulasGiveTheGoldenReports)
{
    using namespace golden;
    for (const GoldenCase &c : LoadCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.error.empty()) << c.error;
        TNonlinearLeastSquaresCurveFitter fitter;
        fitter.SetThreadCount(2);
        fitter.Data().LoadFromFile(kReportDir + c.name + ".data");
        const int index = fitter.AddFormula(CompileFormula(kCatalogueTexts[c.formula]));
        EXPECT_EQ(index, fitter.Formulas().Count() - 1);
        fitter.SelectFormula(index);
        golden::StepCase(fitter, c);
        if (HasFatalFailure())
            return;

        std::string report;
        for (int i = 0; i < fitter.Report().Count(); ++i)
            report.append(fitter.Report()[i]).append("\r\n");
        std::string expected = ReadFile(kReportDir + c.name + ".report");
        const std::string catalogueLine = "y = " + TFormulaList().Line(c.formula);
        ASSERT_EQ(expected.compare(0, catalogueLine.size(), catalogueLine), 0);
        expected.replace(0, catalogueLine.size(), std::string("y = ") + kCatalogueTexts[c.formula]);
        ExpectSameText(expected, report, "report");

        std::string parameters;
        const TStringList lines = fitter.ParameterLines();
        for (int i = 0; i < lines.Count(); ++i)
            parameters.append(lines[i]).append("\r\n");
        ExpectSameText(ReadFile(kReportDir + c.name + ".params"), parameters, "parameter file");
    }
}

// With exact derivatives, a catalogue formula whose derivatives are written out (and worked
// out two points at a time) gives the reports of its definition typed, which runs the compiled
// pass point by point: over several blocks of points, on one thread and two, with a row left
// out and with a row where the formula fails, next to either point of a pair and at a block's
// end.
TEST_F(TypedFormulaReportTest, WrittenOutDerivativesGiveTheReportsOfTheTypedFormula)
{
    struct Case
    {
        const char *name;
        int formula;
        std::vector<double> values;
        int badRow; // 0-based; -1: none. Its x is 0, outside formula 8's domain.
        bool leaveOut; // the bad row left out
        const char *message; // nullptr: the steps succeed
        int hold = -1; // a parameter held
    };
    const Case cases[] = {
        { "decay", 0, { 4, 0.4, 1.2 }, -1, false, nullptr },
        // a and c are one constant: c is held.
        { "decay_plus_constants", 5, { 0.8, 0.5, 0.3 }, -1, false, nullptr, 2 },
        { "arrhenius", 8, { 2, -0.5 }, -1, false, nullptr },
        { "fails_first_of_pair", 8, { 2, -0.5 }, 2900, false, "Calculation error at data row 2901" },
        { "fails_second_of_pair", 8, { 2, -0.5 }, 2901, false, "Calculation error at data row 2902" },
        { "fails_at_block_end", 8, { 2, -0.5 }, 2047, false, "Calculation error at data row 2048" },
        { "left_out", 8, { 2, -0.5 }, 2900, true, nullptr },
    };
    constexpr int kRows = 5001; // blocks of 2048 and an odd end
    for (const Case &c : cases) {
        // The formula at values 5 % beyond the guesses, and a little noise.
        TFormulaList list;
        list.SetFormulaIndex(c.formula);
        TParVector truth {};
        for (std::size_t r = 0; r < c.values.size(); ++r)
            truth[r] = c.values[r] * 1.05;
        TMemoryStringGrid grid(3, kRows + 1);
        for (int i = 0; i < kRows; ++i) {
            const double x = i == c.badRow ? 0 : 0.5 + i * 1e-3;
            const double y = (i == c.badRow ? 1 : list.Calculate({ x }, truth)) + (i % 7) * 1e-3;
            grid.SetCell(1, i + 1, FormatGeneralDigits(x, 17));
            grid.SetCell(2, i + 1, FormatGeneralDigits(y, 17));
        }
        std::vector<std::string> reports;
        for (const bool typed : { false, true })
            for (const int threads : { 1, 2 }) {
                SCOPED_TRACE(std::string(c.name) + (typed ? ", typed, " : ", catalogue, ")
                    + std::to_string(threads) + " threads");
                TNonlinearLeastSquaresCurveFitter fitter;
                fitter.SetThreadCount(threads);
                fitter.Data().LoadFromGrid(grid);
                fitter.SelectFormula(typed
                        ? fitter.AddFormula(CompileFormula(kCatalogueTexts[c.formula]))
                        : c.formula);
                fitter.SetValues(c.values);
                TFitOptions options;
                options.Percentile = 50;
                options.Derivatives = TDerivativeRule::Exact;
                fitter.SetOptions(options, 1.0);
                if (c.hold >= 0) {
                    std::array<bool, kMaxParameters> held {};
                    held[static_cast<std::size_t>(c.hold)] = true;
                    fitter.SetHeld(held);
                }
                if (c.leaveOut) {
                    std::vector<std::uint8_t> active(kRows, 1);
                    active[static_cast<std::size_t>(c.badRow)] = 0;
                    fitter.SetActiveRows(std::move(active));
                }
                try {
                    fitter.Iterate();
                    fitter.Iterate();
                    EXPECT_EQ(c.message, nullptr) << "no error";
                } catch (const Exception &e) {
                    ASSERT_NE(c.message, nullptr) << e.what();
                    EXPECT_STREQ(e.what(), c.message);
                }
                // All but the formula line, and the values reached.
                std::string report;
                for (int i = 1; i < fitter.Report().Count(); ++i)
                    report.append(fitter.Report()[i]).append("\n");
                for (int r = 0; r < static_cast<int>(fitter.Parameters().size()); ++r)
                    report.append(fitter.ParameterLines()[r]).append("\n");
                reports.push_back(report);
            }
        for (std::size_t k = 1; k < reports.size(); ++k)
            EXPECT_TRUE(reports[k] == reports[0]) << c.name << ", run " << k;
    }
}

// --- NIST's models --------------------------------------------------------------------------

TXVector VariablesOf(const std::vector<double> &row)
{
    TXVector x {};
    for (std::size_t k = 1; k < row.size() && k <= x.size(); ++k)
        x[k - 1] = row[k];
    return x;
}

// At the certified values, the residuals' sum of squares is the certified one. Where the fit
// is nearly exact, the certified digits of the parameters decide the last digits of the sum.
TEST(TypedFormulaTest, NistModelsGiveTheCertifiedResidualSumOfSquares)
{
    for (const nist::TModelText &problem : nist::kModels) {
        SCOPED_TRACE(problem.file);
        const nist::TData data = nist::Read(problem.file);
        const auto model = CompileFormula(problem.text);
        ASSERT_EQ(model->ParameterCount(), static_cast<int>(data.certified.size()));
        TParVector p {};
        for (std::size_t i = 0; i < data.certified.size(); ++i)
            p[i] = data.certified[i];
        const bool logOfY = std::string(problem.file) == "Nelson";
        Ext sum = 0;
        for (const std::vector<double> &row : data.rows) {
            ASSERT_EQ(static_cast<int>(row.size()), 1 + model->VariableCount());
            const Ext y = logOfY ? std::log(Ext(row[0])) : Ext(row[0]);
            const Ext residual = y - model->Value(VariablesOf(row), p);
            sum += residual * residual;
        }
        if (std::string(problem.file) == "Lanczos1")
            // A fit exact but for the data's 13 digits: the certified sum, 1.4E-25, lies far
            // below what the 11 certified digits of the parameters can reproduce; residuals
            // of 1E-11 are all they allow.
            EXPECT_LT(sum, 1e-20L);
        else
            EXPECT_NEAR(static_cast<double>(sum) / data.rss, 1.0, 1e-9);
    }
}

// The exact derivatives agree with central differences in extended precision: NIST's models
// around their certified values, and formulas that use every operation.
TEST(TypedFormulaTest, DerivativesAgreeWithCentralDifferences)
{
    struct TCase
    {
        std::string text;
        std::vector<double> center;
        std::vector<std::vector<double>> rows; // y, then the x's
    };
    std::vector<TCase> cases;
    for (const nist::TModelText &problem : nist::kModels) {
        nist::TData data = nist::Read(problem.file);
        cases.push_back({ problem.text, data.certified, data.rows });
    }
    const std::vector<std::vector<double>> rows
        = { { 0, 0.3, 2.5 }, { 0, 0.7, 1.5 }, { 0, 1.9, 0.2 } };
    cases.push_back({ "exp(a*x) + ln(b) - log10(b*x) + sqrt(b) + abs(c) + sin(a) * cos(b) + tan(c)",
        { 0.3, 1.7, -0.4 }, rows });
    cases.push_back({ "asin(a/2) + acos(b/3) + atan(c) + sinh(a) - cosh(b) * tanh(c) + pi*a",
        { 0.3, 1.7, -0.4 }, rows });
    cases.push_back({ "a^b + b^x + c^2 + x^c - (a/c)^-3 + x2^a", { 0.3, 1.7, -0.4 }, rows });

    TRandom random(7);
    for (const TCase &k : cases) {
        SCOPED_TRACE(k.text);
        const auto model = CompileFormula(k.text);
        const int count = model->ParameterCount();
        ASSERT_EQ(count, static_cast<int>(k.center.size()));
        for (int n = 0; n < 20; ++n) {
            const std::vector<double> &row
                = k.rows[static_cast<std::size_t>((random.Next() + 1) / 2 * k.rows.size())];
            const TXVector x = VariablesOf(row);
            TParVector p {};
            for (int i = 0; i < count; ++i)
                p[i] = k.center[i] * (1 + 0.1 * random.Next());
            std::array<Ext, kMaxParameters> d {};
            model->Derivatives(x, p, std::span<Ext>(d.data(), count));
            for (int i = 0; i < count; ++i) {
                // Steps of a power of two near a millionth of the value, exact in a Double;
                // the differences over h and h/2 extrapolated (Richardson), so that the error
                // left goes with h^4.
                const double h = std::ldexp(1.0, std::ilogb(p[i]) - 20);
                Ext rounding = 0;
                const auto difference = [&](double step) {
                    TParVector up = p, down = p;
                    up[i] = p[i] + step;
                    down[i] = p[i] - step;
                    const Ext fUp = model->Value(x, up), fDown = model->Value(x, down);
                    // The difference's own rounding: a few units of the values' last place
                    // over the step, which dominates where the derivative is tiny beside them.
                    rounding += 16 * LDBL_EPSILON * (std::fabs(fUp) + std::fabs(fDown)) / step;
                    return (fUp - fDown) / (2 * Ext(step));
                };
                const Ext coarse = difference(h), fine = difference(h / 2);
                const Ext extrapolated = fine + (fine - coarse) / 3;
                EXPECT_NEAR(static_cast<double>(d[i]), static_cast<double>(extrapolated),
                    static_cast<double>(1e-8L * std::fabs(extrapolated) + rounding))
                    << "parameter " << model->ParameterName(i) << " at " << FormatShortest(p[i])
                    << ", x = " << FormatShortest(x[0]);
            }
        }
    }
}

// The exact derivatives at the special points of the operations, against central differences
// where the formula is smooth there, and the convention written down where it is not:
//   - a power whose base is 0 (a*x at x = 0): 0 by the base's factor and by the exponent, for
//     an exponent above 1, as both one-sided differences give;
//   - abs at 0, a kink: the slope 0, the mean of the two one-sided slopes, which is what a
//     central difference gives there;
//   - sqrt near 0: the steep slope 1/(2 sqrt); at 0 itself the slope is infinite, and the
//     derivative fails as a calculation error, as the value of ln(0) does.
TEST(TypedFormulaTest, DerivativesAtSpecialPoints)
{
    struct TCase
    {
        const char *text;
        std::vector<double> p;
        double x;
        std::vector<long double> expected; // by each parameter, in the natural order
    };
    const TCase cases[] = {
        { "(a*x)^b", { 2, 2.5 }, 0, { 0, 0 } },
        { "(a*x)^b", { 2, 1 }, 0, { 0, 0 } },
        { "abs(a*x - 1) + b", { 1, 3 }, 1, { 0, 1 } },
        { "sqrt(a*x)", { 1e-12 }, 1, { 0.5L / std::sqrt(1e-12L) } },
        { "sqrt(a*x)", { 1e-300 }, 4, { 4 * 0.5L / std::sqrt(4e-300L) } },
    };
    for (const TCase &k : cases) {
        SCOPED_TRACE(std::string(k.text) + " at x = " + FormatShortest(k.x));
        const auto model = CompileFormula(k.text);
        const int count = model->ParameterCount();
        ASSERT_EQ(count, static_cast<int>(k.p.size()));
        TParVector p {};
        std::copy(k.p.begin(), k.p.end(), p.begin());
        TXVector x {};
        x[0] = k.x;
        std::array<Ext, kMaxParameters> d {};
        model->Derivatives(x, p, std::span<Ext>(d.data(), count));
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(static_cast<double>(d[i]), static_cast<double>(k.expected[i]),
                1e-12 * std::fabs(static_cast<double>(k.expected[i])))
                << model->ParameterName(i);
            // The central difference over a step small beside the value (or beside 1 at 0).
            const double h = (p[i] == 0 ? 1.0 : std::fabs(p[i])) * 1e-7;
            TParVector up = p, down = p;
            up[i] += h;
            down[i] -= h;
            const Ext central = (model->Value(x, up) - model->Value(x, down)) / (up[i] - down[i]);
            EXPECT_NEAR(static_cast<double>(d[i]), static_cast<double>(central),
                1e-6 * std::fabs(static_cast<double>(central)) + 1e-9)
                << model->ParameterName(i);
        }
    }
    // At 0 itself sqrt has no slope: the point fails as a calculation error.
    const auto root = CompileFormula("sqrt(a*x)");
    TParVector p {};
    p[0] = 1;
    TXVector x {};
    std::array<double, kMaxParameters> d {};
    EXPECT_THROW(root->CalculateDerivatives(x, p, std::span<double>(d.data(), 1)), ENlscfException);
}

} // namespace
