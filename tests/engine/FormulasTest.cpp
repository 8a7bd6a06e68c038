// SPDX-License-Identifier: GPL-3.0-or-later
// The formula catalogue: selection, argument checks, the power rule and "Calculation error".
#include "nlscf.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <span>
#include <string>

namespace {

TEST(TFormulaList, NewCatalogueHasNothingSelected)
{
    TFormulaList list;
    EXPECT_EQ(list.Count(), 15);
    EXPECT_EQ(list.Line(0), "( a - c ) * exp( - b * x ) + c");
    EXPECT_EQ(list.Line(2), "a+b*x+c*x*ln(x)+d*x^2+e*x^-1+f*x^3+g*x^4+h*x^7+i*x^-9");
    EXPECT_EQ(list.Line(14), "a + b^x");
    EXPECT_FALSE(list.FormulaSelected());
    // Each call here must throw; the FAIL after it only runs when a call returns, so a catalogue
    // that quietly gave a count or a value with nothing selected fails the test.
    try {
        list.ParameterCount();
        FAIL();
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), "nPars: illegal FIndex");
    }
    try {
        list.VariableCount();
        FAIL();
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), "nVars: illegal FIndex");
    }
    try {
        list.Calculate({}, {});
        FAIL();
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), "Calculation error");
    }
}

// Selecting 12 first gives a valid selection to keep. The two refused indices sit just past each
// end of the 15 formulas, so both bounds are checked. The counts read afterwards are formula 12's,
// which shows the selection stayed whole after each refusal.
TEST(TFormulaList, IllegalIndexKeepsSelection)
{
    TFormulaList list;
    list.SetFormulaIndex(12);
    for (int index : { 15, -1 }) {
        try {
            list.SetFormulaIndex(index);
            FAIL();
        } catch (const ENlscfException &e) {
            EXPECT_STREQ(e.what(), "Illegal FormulaIndex");
        }
        EXPECT_EQ(list.FormulaIndex(), 12);
    }
    EXPECT_EQ(list.ParameterCount(), 4);
    EXPECT_EQ(list.VariableCount(), 4);

    // Clear empties the catalogue, and then a selection of 3 is dropped without an exception, so
    // the index stays -1 instead.
    TFormulaList empty;
    empty.Clear();
    empty.SetFormulaIndex(3); // an empty catalogue ignores the selection
    EXPECT_EQ(empty.FormulaIndex(), -1);
}

// Expected values worked out by hand from the formula texts.
struct CalcCase
{
    // The name doubles as the test's name through the name generator at the end of
    // INSTANTIATE_TEST_SUITE_P, so it must be unique and made of letters, digits and underscores
    // only.
    const char *name;
    int formula;
    TXVector x;
    TParVector p;
    double expected; // NAN: "Calculation error"
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const CalcCase &c, std::ostream *os)
{
    *os << c.name;
}

class CalculateTest : public ::testing::TestWithParam<CalcCase>
{
};

TEST_P(CalculateTest, Value)
{
    const CalcCase &c = GetParam();
    TFormulaList list;
    list.SetFormulaIndex(c.formula);
    // NaN never compares equal, so failing cases are picked out with isnan. They must throw
    // ENlscfException with the catalogue's single text, whatever went wrong inside the formula.
    if (std::isnan(c.expected)) {
        try {
            list.Calculate(c.x, c.p);
            FAIL() << "no error";
        } catch (const ENlscfException &e) {
            EXPECT_STREQ(e.what(), "Calculation error");
        }
    } else
        EXPECT_DOUBLE_EQ(list.Calculate(c.x, c.p), c.expected);
}

// A NaN expected value marks a case whose Calculate must fail.
const double kFails = NAN;

// Worked against the formula texts: f2_at_one gives a+b+d+e+f+g+h+i = 1+2+4+8+16+32+64+128 = 255,
// since c*x*ln(x) is 0 at x=1 and the 100 drops out. f14 is a + b^x: a negative base with x=3
// gives 1-8, with x=0.5 it fails, and x=0 fails even for base 2. f0_overflow fails because
// exp(800) is beyond a double.
INSTANTIATE_TEST_SUITE_P(Catalogue, CalculateTest,
    ::testing::Values(CalcCase { "f0_b_zero", 0, { 5 }, { 3, 0, 1 }, 3 },
        CalcCase { "f0", 0, { 2 }, { 3, 0.5, 1 }, 2 * std::exp(-1.0) + 1 },
        CalcCase { "f0_overflow", 0, { -800 }, { 2, 1, 1 }, kFails },
        CalcCase { "f1", 1, { 2 }, { 3, 4 }, 10 },
        CalcCase { "f2_at_one", 2, { 1 }, { 1, 2, 100, 4, 8, 16, 32, 64, 128 }, 255 },
        CalcCase {
            "f2_at_two", 2, { 2 }, { 0, 0, 0, 1, 1, 1, 1, 1, 512 }, 4 + 0.5 + 8 + 16 + 128 + 1 },
        CalcCase { "f2_at_zero", 2, { 0 }, { 1 }, kFails },
        CalcCase { "f3_at_zero", 3, { 0 }, { 7, 1, 1 }, 7 },
        CalcCase { "f3", 3, { 4 }, { 1, 2, 3 }, 15 },
        CalcCase { "f3_negative", 3, { -1 }, { 1, 1, 1 }, kFails },
        CalcCase { "f4_at_zero", 4, { 0 }, { 1, 1, 1 }, kFails },
        CalcCase { "f5", 5, { 0 }, { 2, 7, 3 }, 6 }, CalcCase { "f6", 6, { 3 }, { 1, 2 }, 16 },
        CalcCase { "f7_at_15", 7, { 15 }, { 1.25, 99 }, 1250 },
        CalcCase { "f7", 7, { 16 }, { 1, 2 }, 998 }, CalcCase { "f8", 8, { 2 }, { 3, 0 }, 3 },
        CalcCase { "f8_at_zero", 8, { 0 }, { 1, 1 }, kFails },
        CalcCase { "f9_at_zero", 9, { 0 }, { 1, 1, 1 }, kFails },
        CalcCase { "f9", 9, { 1 }, { 1, 5, 2 }, 3 },
        CalcCase { "f10_at_zero", 10, { 0 }, { 1, 1, 1 }, kFails },
        CalcCase { "f11_all_used", 11, { 1, 2, 3, 4, 5, 6, 7, 8 },
            { 1, 1, 10, 100, 1000, 1e4, 1e5, 1e6, 1e7 }, 1 + 87654321.0 },
        CalcCase { "f12", 12, { 1, 1, 9, 2 }, { 1, 2, 3, 4 }, 1 + 2 + 0 + 32 },
        CalcCase { "f12_x2_zero", 12, { 1, 0, 1, 1 }, { 1, 1, 1, 1 }, kFails },
        CalcCase { "f13_ignores_rest", 13, { 1, 2, 99, 99, 99, 99, 99, 99 },
            { 1, 10, 100, 7, 7, 7, 7, 7, 7 }, 211 },
        CalcCase { "f14_negative_base_integral", 14, { 3 }, { 1, -2 }, 1 - 8 },
        CalcCase { "f14_negative_base_fraction", 14, { 0.5 }, { 1, -2 }, kFails },
        CalcCase { "f14_zero_base", 14, { 2 }, { 5, 0 }, 5 },
        CalcCase { "f14_fraction", 14, { 0.5 }, { 0, 4 }, 2 },
        CalcCase { "f14_at_zero", 14, { 0 }, { 1, 2 }, kFails }),
    [](const auto &info) { return std::string(info.param.name); });

// Formula 4 at x=-1 makes the model function raise ENlscfIllegalArgument. The inner handler sits
// closer than EXPECT_THROW's, so that class is caught there and reported even if it also derives
// from ENlscfException.
TEST(TFormulaList, ModelFunctionArgumentCheckReachesNoCaller)
{
    // The catalogue turns the model function's own error into "Calculation error".
    TFormulaList list;
    list.SetFormulaIndex(4);
    TXVector x { -1 };
    EXPECT_THROW(
        {
            try {
                list.Calculate(x, { 1, 1, 1 });
            } catch (const ENlscfIllegalArgument &) {
                FAIL() << "model function's error escaped";
            }
        },
        ENlscfException);
}

// Each catalogue formula's exact derivatives agree with central differences of its own
// function at a point of its domain: the formula the derivatives are taken of is the one the
// function computes, also where the text shown says it otherwise (R in formula 8, x3^2 in 12).
TEST(TFormulaList, ExactDerivativesAreThoseOfTheFunction)
{
    TFormulaList list;
    // All eight x are positive, so the logarithms and negative powers of formulas such as 2 are
    // defined. Every one of the nine parameters gets a value, so the point serves each formula in
    // the catalogue.
    const TXVector x { 1.7, 2.3, 0.9, 1.4, 0.6, 2.2, 1.1, 0.8 };
    const TParVector p { 1.3, 0.7, -0.4, 0.9, 0.35, -0.6, 0.45, 0.25, -0.3 };
    for (int k = 0; k < list.Count(); ++k) {
        SCOPED_TRACE(list.Line(k));
        list.SetFormulaIndex(k);
        const TModel &model = list.Model();
        ASSERT_TRUE(model.HasDerivatives());
        // Zeroed to the full maximum, although only the first ParameterCount entries are compared
        // below.
        std::array<double, kMaxParameters> exact {};
        model.CalculateDerivatives(x, p, exact);
        for (int i = 0; i < model.ParameterCount(); ++i) {
            // A power-of-two step keeps the shift easy to represent. The central difference then
            // has an error of order h squared, about 6e-8 times a third derivative, well inside
            // the tolerance of 1e-5 scaled by 1+|exact|.
            const long double h = 1.0L / 4096;
            TParVector up = p, down = p;
            up[i] += static_cast<double>(h);
            down[i] -= static_cast<double>(h);
            const long double central = (model.Value(x, up) - model.Value(x, down)) / (2 * h);
            EXPECT_NEAR(exact[i], static_cast<double>(central), 1e-5 * (1 + std::fabs(exact[i])))
                << "parameter " << i;
        }
    }
}

// A formula's value and exact derivatives in one go, and the point a step takes of them, have
// the bits of its function's value and of the derivatives of the formula compiled (where they
// are written out for speed, the operations must be the compiled pass's own), and fail where
// either fails: across signs and magnitudes from 0 to beyond the exponential's range.
TEST(TFormulaList, ValueAndDerivativesHaveTheBitsOfEachApart)
{
    // Treats two NaNs as equal and tells +0 from -0, so it tests bit-level agreement where ==
    // alone would do neither.
    const auto same = [](long double a, long double b) {
        return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
    };
    const double magnitudes[] = { 0, 1e-300, 1e-5, 0.3, 1, 1.7, 25, 700, 1e5, 1e300 };
    // A fixed seed gives the same 4000 cases on every run, so a reported "case n" can be
    // reproduced.
    std::mt19937_64 random(11);
    const auto draw = [&] {
        const double m = magnitudes[random() % std::size(magnitudes)];
        return random() % 2 ? -m : m;
    };
    TFormulaList list;
    for (int k = 0; k < list.Count(); ++k) {
        SCOPED_TRACE(list.Line(k));
        list.SetFormulaIndex(k);
        const TModel &model = list.Model();
        const int count = model.ParameterCount();
        int computed = 0;
        for (int n = 0; n < 4000; ++n) {
            TXVector x {};
            TParVector p {};
            for (double &v : x)
                v = n % 3 == 0 ? draw() : std::ldexp(static_cast<double>(random() % 4096), -9) - 4;
            for (double &v : p)
                v = n % 2 == 0 ? draw() : std::ldexp(static_cast<double>(random() % 4096), -10) - 2;
            // Points outside the model's domain are skipped and do not count toward computed.
            if (!model.InDomain(x))
                continue;
            std::array<long double, kMaxParameters> apart {}, together {};
            long double value = 0, valueTogether = 0;
            bool apartFails = false, togetherFails = false;
            // The separate pass counts as failing if either the derivatives or the value throws.
            try {
                model.Derivatives(x, p, std::span<long double>(apart.data(), count));
                value = model.Value(x, p);
            } catch (const std::exception &) {
                apartFails = true;
            }
            try {
                valueTogether = model.ValueAndDerivatives(
                    x, p, std::span<long double>(together.data(), count));
            } catch (const std::exception &) {
                togetherFails = true;
            }
            // Both passes must fail on the same inputs before their bits are compared.
            ASSERT_EQ(apartFails, togetherFails) << "case " << n;
            // The point a step takes: both as Doubles, where each is finite as one.
            TModel::TExactPoint point;
            const bool taken = model.TryExactPoint(x, p, point);
            // A pass that fails must also give no exact point.
            if (apartFails) {
                ASSERT_FALSE(taken) << "case " << n;
                continue;
            }
            ++computed;
            ASSERT_TRUE(same(value, valueTogether)) << "case " << n;
            // TryExactPoint must succeed exactly when the value and every derivative stay finite
            // once narrowed to double. A long double that overflows on the cast therefore yields
            // no point.
            bool finite = std::isfinite(static_cast<double>(value));
            for (int i = 0; i < count; ++i) {
                ASSERT_TRUE(same(apart[i], together[i])) << "case " << n << ", parameter " << i;
                finite = finite && std::isfinite(static_cast<double>(apart[i]));
            }
            ASSERT_EQ(taken, finite) << "case " << n;
            if (!taken)
                continue;
            // The point keeps the long double value, while yc and each d must equal the double
            // casts of the separate pass.
            ASSERT_TRUE(same(point.value, value)) << "case " << n;
            ASSERT_TRUE(same(point.yc, static_cast<double>(value))) << "case " << n;
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(same(point.d[i], static_cast<double>(apart[i]))) << "case " << n;
        }
        // More than 1000 of the 4000 cases must reach the comparisons, so skips for domain and
        // failures cannot leave a formula practically unchecked.
        EXPECT_GT(computed, 1000);
    }
}

} // namespace
