// SPDX-License-Identifier: GPL-3.0-or-later
#include "Formulas.h"

#include "FloatChecks.h"
#include "ModelFunctions.h"
#include "TypedFormula.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>

namespace {

using Ext = long double; // intermediate results of the model functions

using model_math::Exp;
using model_math::Ln;
using model_math::Power;

Ext ExpDecayToOffset(const TXVector &x, const TParVector &p)
{
    Ext a = p[0], b = p[1], c = p[2];
    return Exp(-b * x[0]) * (a - c) + c;
}

Ext Line(const TXVector &x, const TParVector &p)
{
    return Ext(p[0]) * x[0] + p[1];
}

Ext Polynomial9(const TXVector &x, const TParVector &p)
{
    Ext v = x[0];
    return Ext(p[0]) + p[1] * v + p[2] * v * Ln(v) + p[3] * Power(v, 2) + p[4] * Power(v, -1)
        + p[5] * Power(v, 3) + p[6] * Power(v, 4) + p[7] * Power(v, 7) + p[8] * Power(v, -9);
}

Ext LineAndSqrt(const TXVector &x, const TParVector &p)
{
    Ext v = x[0];
    return Ext(p[0]) + p[1] * v + p[2] * std::sqrt(v);
}

Ext LogAndLine(const TXVector &x, const TParVector &p)
{
    Ext v = x[0];
    return Ext(p[0]) + p[1] * Ln(v) + p[2] * v;
}

Ext ExpDecayPlusConstants(const TXVector &x, const TParVector &p)
{
    return Exp(-Ext(p[1]) * x[0]) + p[0] + p[2];
}

Ext LineAndUnitSquare(const TXVector &x, const TParVector &p)
{
    Ext v = x[0];
    return Ext(p[0]) + p[1] * v + v * v;
}

Ext LineFrom15(const TXVector &x, const TParVector &p)
{
    return Ext(p[0]) * 1000 - (Ext(x[0]) - 15) * p[1];
}

Ext ArrheniusExp(const TXVector &x, const TParVector &p)
{
    const Ext r = 1.0L; // the gas constant of the formula's text, taken as 1
    return Ext(p[0]) * Exp(fp::Div<Ext>(p[1], r * x[0]));
}

Ext LogAndReciprocal(const TXVector &x, const TParVector &p)
{
    Ext v = x[0];
    return Ext(p[0]) + p[1] * Ln(v) + p[2] / v;
}

Ext LineAndXLogX(const TXVector &x, const TParVector &p)
{
    Ext v = x[0];
    return Ext(p[0]) + p[1] * v + p[2] * v * Ln(v);
}

Ext Linear8(const TXVector &x, const TParVector &p)
{
    Ext sum = p[0];
    for (int k = 0; k < kMaxVariables; ++k)
        sum += Ext(p[k + 1]) * x[k];
    return sum;
}

Ext FourVariables(const TXVector &x, const TParVector &p)
{
    return Ext(p[0]) + Ext(p[1]) * x[0] + Ext(p[2]) * x[2] * x[2] * Ln(Ext(x[1]))
        + 4 * Ext(p[3]) * x[3];
}

Ext Plane(const TXVector &x, const TParVector &p)
{
    return Ext(p[0]) + Ext(p[1]) * x[0] + Ext(p[2]) * x[1];
}

Ext PowerOfB(const TXVector &x, const TParVector &p)
{
    return Ext(p[0]) + Power(p[1], x[0]);
}

// --- Exact derivatives written out
// The compiled formula's derivative pass (TTypedModel::ValueAndDerivatives) works through every
// operation of the formula with the derivatives of its result by every parameter; for the
// exponential formulas, where a fit with exact derivatives spends most of its time, the same
// operations are written out here, in the pass's order and with the zeros it adds, so that
// they give the pass's bits at a fraction of its cost; the value comes from the same
// exponential by the operations of the formula's function. A test holds each to the bits of
// the compiled formula's derivatives and of the function's value, zeros' signs and failures
// included.

// An operation's derivative d r = fa d a + fb d b where both operands vary; where one does
// not, the pass adds 0 in place of its term.
Ext Both(Ext fa, Ext da, Ext fb, Ext db)
{
    return fa * da + fb * db;
}
Ext OnlyA(Ext fa, Ext da)
{
    return fa * da + 0;
}

// The derivatives of the parameters themselves: kUnit[k][j] = d p[k] / d p[j].
constexpr Ext kUnit[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };

// Each works on N points at once, 1 or 2: the exponentials of all of them first, so that the
// processor overlaps their latency, then each point's derivatives into d[n] and its value. It
// throws where the compiled pass or the function would for any one of the points.
using TExactDerivatives = std::array<Ext, kMaxParameters>;

// The variables v[n] of N points and the decays e[n] = exp(-b * v[n]) of formulas 0 and 5.
template<int N>
void Decays(const TXVector *const *x, Ext b, Ext (&v)[N], Ext (&e)[N])
{
    for (int n = 0; n < N; ++n) {
        v[n] = (*x[n])[0];
        e[n] = fp::Exp(-b * v[n]);
    }
}

// ( a - c ) * exp( - b * x ) + c
template<int N>
void ExpDecayToOffsetPoints(
    const TXVector *const *x, const TParVector &p, Ext *value, TExactDerivatives *d)
{
    const Ext a = p[0], b = p[1], c = p[2];
    const Ext difference = a - c;
    Ext v[N], e[N];
    Decays(x, b, v, e);
    for (int n = 0; n < N; ++n) {
        for (int j = 0; j < 3; ++j) {
            const Ext dDifference = Both(1, kUnit[0][j], -1, kUnit[2][j]); // a - c
            const Ext dNegated = OnlyA(-1, kUnit[1][j]); // -b
            const Ext dProduct = OnlyA(v[n], dNegated); // (-b) * x
            const Ext dExp = OnlyA(e[n], dProduct); // exp(...)
            const Ext dScaled = Both(e[n], dDifference, difference, dExp); // (a - c) * exp(...)
            d[n][j] = fp::Checked(Both(1, dScaled, 1, kUnit[2][j])); // ... + c
        }
        value[n] = e[n] * difference + c; // ExpDecayToOffset
    }
}

// a + exp((-b)*x) + c
template<int N>
void ExpDecayPlusConstantsPoints(
    const TXVector *const *x, const TParVector &p, Ext *value, TExactDerivatives *d)
{
    const Ext a = p[0], b = p[1], c = p[2];
    Ext v[N], e[N];
    Decays(x, b, v, e);
    for (int n = 0; n < N; ++n) {
        for (int j = 0; j < 3; ++j) {
            const Ext dNegated = OnlyA(-1, kUnit[1][j]); // -b
            const Ext dProduct = OnlyA(v[n], dNegated); // (-b) * x
            const Ext dExp = OnlyA(e[n], dProduct); // exp(...)
            const Ext dSum = Both(1, kUnit[0][j], 1, dExp); // a + exp(...)
            d[n][j] = fp::Checked(Both(1, dSum, 1, kUnit[2][j])); // ... + c
        }
        value[n] = e[n] + a + c; // ExpDecayPlusConstants
    }
}

// a*exp(b/x). The pass also works out the division's factor for its divisor, -(b/x)/x, which
// cannot fail for a variable x != 0 and is not used: x does not vary.
template<int N>
void ArrheniusExpPoints(
    const TXVector *const *x, const TParVector &p, Ext *value, TExactDerivatives *d)
{
    const Ext a = p[0], b = p[1];
    Ext reciprocal[N], e[N];
    for (int n = 0; n < N; ++n) {
        const Ext v = (*x[n])[0];
        reciprocal[n] = fp::Div<Ext>(1, v);
        e[n] = fp::Exp(fp::Div(b, v));
    }
    for (int n = 0; n < N; ++n) {
        for (int j = 0; j < 2; ++j) {
            const Ext dQuotient = OnlyA(reciprocal[n], kUnit[1][j]); // b/x
            const Ext dExp = OnlyA(e[n], dQuotient); // exp(...)
            d[n][j] = fp::Checked(Both(e[n], kUnit[0][j], a, dExp)); // a*exp(...)
        }
        value[n] = a * e[n]; // ArrheniusExp
    }
}

using TModelFunction = Ext (*)(const TXVector &x, const TParVector &p);
using TPointsFunction
    = void (*)(const TXVector *const *x, const TParVector &p, Ext *value, TExactDerivatives *d);

// A written-out function for one point and for two.
struct TWrittenOut
{
    TPointsFunction one = nullptr;
    TPointsFunction two = nullptr;
};

// One row of the catalogue: everything the program knows of a formula, side by side.
struct TCatalogueEntry
{
    const char *text;
    std::uint8_t parCount;
    std::uint8_t varCount;
    TArgumentCheck check;
    TModelFunction function;
    // The formula as the typed language reads it, for its exact derivatives, where the text
    // shown says it otherwise (nullptr: the text itself).
    const char *definition = nullptr;
    // The value and the exact derivatives written out (none: the compiled formula's pass).
    TWrittenOut writtenOut {};
};

using enum TArgumentCheck;

constexpr TCatalogueEntry kCatalogue[] = {
    { "( a - c ) * exp( - b * x ) + c", 3, 1, None, ExpDecayToOffset, nullptr,
        { ExpDecayToOffsetPoints<1>, ExpDecayToOffsetPoints<2> } },
    { "a*x + b", 2, 1, None, Line },
    { "a+b*x+c*x*ln(x)+d*x^2+e*x^-1+f*x^3+g*x^4+h*x^7+i*x^-9", 9, 1, X1Positive, Polynomial9 },
    { "a + b*x + c*sqrt(x)", 3, 1, X1NotNegative, LineAndSqrt },
    { "a + b*ln(x) + c*x", 3, 1, X1Positive, LogAndLine },
    { "a + exp((-b)*x) + c", 3, 1, None, ExpDecayPlusConstants, nullptr,
        { ExpDecayPlusConstantsPoints<1>, ExpDecayPlusConstantsPoints<2> } },
    { "a + b*x + x^2", 2, 1, None, LineAndUnitSquare },
    { "a*10^3 - (b*(x - 15))", 2, 1, None, LineFrom15 },
    // R, the gas constant of the text, is taken as 1.
    { "a*exp(b/Rx)", 2, 1, X1NotZero, ArrheniusExp, "a*exp(b/x)",
        { ArrheniusExpPoints<1>, ArrheniusExpPoints<2> } },
    { "a + b*ln(x) + c/x", 3, 1, X1Positive, LogAndReciprocal },
    { "a+b*x+c*x*ln(x)", 3, 1, X1Positive, LineAndXLogX },
    { "a+b*x1+c*x2+d*x3+e*x4+f*x5+g*x6+h*x7+i*x8", 9, 8, None, Linear8 },
    // x3^2 is computed as x3*x3, after c.
    { "a+b*x1+c*x3^2*ln(x2)+4*d*x4", 4, 4, X2Positive, FourVariables,
        "a+b*x1+c*x3*x3*ln(x2)+4*d*x4" },
    { "a + b * x1 + c * x2", 3, 2, None, Plane },
    { "a + b^x", 2, 1, X1Positive, PowerOfB },
};

// A formula of the catalogue as a model: its text, counts and domain from its row, its value
// from its function, its exact derivatives from the same formula compiled as a typed one.
class TCatalogueModel final : public TModel
{
public:
    explicit TCatalogueModel(const TCatalogueEntry &entry)
        : FText(entry.text)
        , FEntry(entry)
        , FExact(CompileFormula(entry.definition ? entry.definition : entry.text))
    { }
    const std::string &Text() const override { return FText; }
    int ParameterCount() const override { return FEntry.parCount; }
    int VariableCount() const override { return FEntry.varCount; }
    bool InDomain(const TXVector &x) const override
    {
        switch (FEntry.check) {
        case X1Positive:
            return x[0] > 0;
        case X1NotNegative:
            return x[0] >= 0;
        case X1NotZero:
            return x[0] != 0;
        case X2Positive:
            return x[1] > 0;
        case None:
            break;
        }
        return true;
    }
    long double Value(const TXVector &x, const TParVector &p) const override
    {
        return FEntry.function(x, p);
    }
    bool HasDerivatives() const override { return true; }
    void TryExactPoints(const TXVector &x0, const TXVector &x1, const TParVector &p,
        TExactPoint &point0, TExactPoint &point1, bool (&ok)[2]) const override
    {
        if (!FEntry.writtenOut.two || !InDomain(x0) || !InDomain(x1)) {
            TModel::TryExactPoints(x0, x1, p, point0, point1, ok);
            return;
        }
        const TXVector *const x[2] = { &x0, &x1 };
        Ext value[2];
        TExactDerivatives exact[2];
        try {
            FEntry.writtenOut.two(x, p, value, exact);
        } catch (const std::exception &) {
            // One of them fails: each alone, for its own answer.
            TModel::TryExactPoints(x0, x1, p, point0, point1, ok);
            return;
        }
        ok[0] = TakeExactPoint(value[0], exact[0].data(), FEntry.parCount, point0);
        ok[1] = TakeExactPoint(value[1], exact[1].data(), FEntry.parCount, point1);
    }
    long double ValueAndDerivatives(
        const TXVector &x, const TParVector &p, std::span<long double> d) const override
    {
        if (!FEntry.writtenOut.one)
            return TModel::ValueAndDerivatives(x, p, d);
        const TXVector *const points[1] = { &x };
        Ext value[1];
        TExactDerivatives exact[1];
        FEntry.writtenOut.one(points, p, value, exact);
        std::copy_n(exact[0].begin(), std::min<std::size_t>(d.size(), FEntry.parCount), d.begin());
        return value[0];
    }
    void Derivatives(
        const TXVector &x, const TParVector &p, std::span<long double> d) const override
    {
        FExact->Derivatives(x, p, d);
    }

private:
    std::string FText;
    const TCatalogueEntry &FEntry;
    std::shared_ptr<const TModel> FExact;
};

} // namespace

namespace {

// The catalogue's models, made once for the program (each compiles its formula for the exact
// derivatives) and shared by every formula list; a model does not change once made.
const std::vector<std::shared_ptr<const TModel>> &CatalogueModels()
{
    static const std::vector<std::shared_ptr<const TModel>> models = [] {
        std::vector<std::shared_ptr<const TModel>> made;
        for (const TCatalogueEntry &entry : kCatalogue)
            made.push_back(std::make_shared<const TCatalogueModel>(entry));
        return made;
    }();
    return models;
}

} // namespace

TFormulaList::TFormulaList()
{
    for (const std::shared_ptr<const TModel> &model : CatalogueModels())
        AddModel(model);
}

void TFormulaList::Clear()
{
    FModels.clear();
    FLines.clear();
    FIndex = -1;
}

void TFormulaList::AddModel(std::shared_ptr<const TModel> model)
{
    FLines.push_back(model->Text());
    FModels.push_back(std::move(model));
}

const std::string &TFormulaList::Line(int index) const
{
    if (index < 0 || index >= Count())
        throw ERangeError();
    return FLines[index];
}

void TFormulaList::SetFormulaIndex(int index)
{
    if (Count() == 0)
        return;
    if (index < 0 || index >= Count())
        throw ENlscfException("Illegal FormulaIndex");
    FIndex = index;
}

const TModel &TFormulaList::Model() const
{
    if (FIndex < 0 || FIndex >= Count())
        throw ENlscfException("nPars: illegal FIndex");
    return *FModels[FIndex];
}

int TFormulaList::VariableCount() const
{
    if (FIndex < 0 || FIndex >= Count())
        throw ENlscfException("nVars: illegal FIndex");
    return FModels[FIndex]->VariableCount();
}

int TFormulaList::ParameterCount() const
{
    return Model().ParameterCount();
}

double TFormulaList::Calculate(const TXVector &x, const TParVector &p) const
{
    if (FIndex < 0 || FIndex >= Count())
        throw ENlscfException(kCalculationErrorText);
    return FModels[FIndex]->Calculate(x, p);
}
