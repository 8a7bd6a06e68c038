// SPDX-License-Identifier: GPL-3.0-or-later
// A formula the user types, read once and compiled into a flat program that the model runs for
// every value: extended precision, the catalogue's exponential, logarithm and power rule, and
// exact derivatives by the parameters (forward mode: the value and every derivative in one pass).
// The language and its limits: FormulaReader.h; the program: FormulaProgram.h; its runs and
// their faults: FormulaRun.h.
#pragma once

#include "FormulaProgram.h"
#include "FormulaReader.h"
#include "Model.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

// A compiled formula as a model.
class TTypedModel final : public TModel
{
public:
    TTypedModel(std::string text, formula::TProgram program);

    const std::string &Text() const override { return FText; }
    int ParameterCount() const override { return static_cast<int>(FProgram.names.size()); }
    int VariableCount() const override { return FProgram.variableCount; }
    std::string ParameterName(int index) const override;
    bool NamesParameters() const override { return true; }
    // Why the formula cannot be computed at x with the parameters p, as the end of a sentence
    // ("divides by zero where c = 0", "takes the square root of -2 (x = -2)"): the first
    // operation that fails, its operand named where it is a parameter or a variable; else why
    // its derivatives cannot be. Empty where it can be computed. Slow: for a message only.
    std::string FailureCause(const TXVector &x, const TParVector &p) const;
    long double Value(const TXVector &x, const TParVector &p) const override;
    bool HasDerivatives() const override { return true; }
    bool ExactByDefault() const override { return true; }
    long double ValueAndDerivatives(
        const TXVector &x, const TParVector &p, std::span<long double> d) const override;
    void Derivatives(
        const TXVector &x, const TParVector &p, std::span<long double> d) const override;

private:
    std::string FText;
    formula::TProgram FProgram;
};

// Reads and compiles a formula the user typed. Throws ENlscfException with a message that
// names the column (1-based, in the text as typed) and the cause.
std::shared_ptr<const TModel> CompileFormula(std::string_view text);
