// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of model formulas: the 15 built-in models (their texts, parameter and variable
// counts, domains and functions) and the selected one.
#pragma once

#include "Errors.h"
#include "Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The domain of a catalogue formula's variables, checked before the function is called:
// outside it the formula fails with "Calculation error".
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
    // Appends a model to the catalogue.
    void AddModel(std::shared_ptr<const TModel> model);
    int Count() const { return static_cast<int>(FModels.size()); }
    // Text of formula `index`. Throws ERangeError outside the catalogue.
    const std::string &Line(int index) const;
    const std::vector<std::string> &Lines() const { return FLines; }
    int FormulaIndex() const { return FIndex; }
    // Selects formula `index`; ignored for an empty catalogue. Throws ENlscfException
    // "Illegal FormulaIndex" outside the catalogue, keeping the selection.
    void SetFormulaIndex(int index);
    bool FormulaSelected() const { return FIndex >= 0; }
    // The selected model. Throws ENlscfException "nPars: illegal FIndex" without one.
    const TModel &Model() const;
    // Variables of the selected formula. Throws ENlscfException "nVars: illegal FIndex".
    int VariableCount() const;
    // Parameters of the selected formula. Throws ENlscfException "nPars: illegal FIndex".
    int ParameterCount() const;
    // Value of the selected formula. Throws ENlscfException "Calculation error" for any failure.
    double Calculate(const TXVector &x, const TParVector &p) const;

private:
    int FIndex = -1; // -1: none selected
    std::vector<std::shared_ptr<const TModel>> FModels;
    std::vector<std::string> FLines; // the models' texts, for the window's list
};
