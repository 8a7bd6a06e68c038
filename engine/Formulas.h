// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of model formulas: their texts, parameter and variable counts, domains and
// model functions, and the selected formula.
#pragma once

#include "Errors.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *kCalculationErrorText = "Calculation error";

using TXVector = std::array<double, 8>; // x1..x8
using TParVector = std::array<double, 9>; // a..i
using TModelFunction = double (*)(const TXVector &x, const TParVector &p);

// The domain of a formula's variables, checked before the function is called: outside it the
// formula fails with ENlscfIllegalArgument.
enum class TArgumentCheck : std::uint8_t {
    None,
    X1Positive, // x1 > 0 (a logarithm or a power of x)
    X1NotNegative, // x1 >= 0 (a square root of x)
    X1NotZero, // x1 != 0 (a division by x)
    X2Positive, // x2 > 0 (a logarithm of x2)
};

// The catalogue of model formulas and the selected one.
class TFormulaList
{
public:
    // Registers the 15 built-in formulas; none selected.
    TFormulaList();
    // Removes every formula; none selected.
    void Clear();
    // Appends a formula whose function takes every argument; `check` guards its domain.
    void AddFormula(std::string_view text, std::uint8_t parCount, std::uint8_t varCount,
        TModelFunction func, TArgumentCheck check = TArgumentCheck::None);
    int Count() const { return static_cast<int>(FLines.size()); }
    // Text of formula `index`. Throws ERangeError outside the catalogue.
    const std::string &Line(int index) const;
    const std::vector<std::string> &Lines() const { return FLines; }
    int FormulaIndex() const { return FIndex; }
    // Selects formula `index`; ignored for an empty catalogue. Throws ENlscfException
    // "Illegal FormulaIndex" outside the catalogue, keeping the selection.
    void SetFormulaIndex(int index);
    // Variables of the selected formula. Throws ENlscfException "nVars: illegal FIndex".
    int nVars() const;
    // Parameters of the selected formula. Throws ENlscfException "nPars: illegal FIndex".
    int nPars() const;
    bool FormulaSelected() const { return FIndex >= 0; }
    // Value of the selected formula. Throws ENlscfException "Calculation error" for any failure.
    double Calculate(const TXVector &x, const TParVector &p) const;

private:
    int FIndex = -1; // -1: none selected
    std::vector<std::string> FLines;
    std::vector<int> FVarCounts;
    std::vector<int> FParCounts;
    std::vector<TModelFunction> FFunctions;
    std::vector<TArgumentCheck> FChecks;
};
