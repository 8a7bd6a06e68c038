// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the reader and compiler of typed formulas.
//
// The input is the formula's text. A formula that compiles must keep its promises: 1 to 9
// parameters and 1 to 8 variables, its text compiles again to the same names and counts, and
// its value and derivatives at a few points either compute, finite, or fail with an engine
// error. A refused text must be refused with an engine error. A crash, a sanitizer report,
// another kind of exception or a broken promise is a fault: the target aborts with a message on
// standard error.
#include "nlscf.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fault(const char *what)
{
    std::fprintf(stderr, "FormulaFuzz: %s\n", what);
    std::abort();
}

void Check(bool condition, const char *what)
{
    if (!condition)
        Fault(what);
}

// Points at the edges of the functions' domains and far from them.
constexpr std::array<double, 8> kValues = { 0, 1, -1, 0.5, -2.5, 1e-300, 1e300, 3.0 };

void Evaluate(const TModel &model)
{
    for (std::size_t n = 0; n < kValues.size(); ++n) {
        TXVector x {};
        TParVector p {};
        for (std::size_t k = 0; k < x.size(); ++k)
            x[k] = kValues[(n + k) % kValues.size()];
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = kValues[(n + 3 * i + 1) % kValues.size()];
        try {
            Check(std::isfinite(model.Calculate(x, p)), "a value that is not finite");
        } catch (const Exception &) { }
        std::array<double, kMaxParameters> d {};
        try {
            model.CalculateDerivatives(x, p, d);
            for (int i = 0; i < model.ParameterCount(); ++i)
                Check(std::isfinite(d[i]), "a derivative that is not finite");
        } catch (const Exception &) { }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::shared_ptr<const TModel> model;
    try {
        model = CompileFormula(text);
    } catch (const ENlscfException &) {
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fault("a refusal that is no engine error");
    }
    Check(model->ParameterCount() >= 1 && model->ParameterCount() <= kMaxParameters,
        "a parameter count out of range");
    Check(model->VariableCount() >= 1 && model->VariableCount() <= kMaxVariables,
        "a variable count out of range");
    Check(model->Text().size() <= size, "a text longer than the one typed");
    try {
        const auto again = CompileFormula(model->Text());
        Check(again->ParameterCount() == model->ParameterCount()
                && again->VariableCount() == model->VariableCount(),
            "the formula's text compiles to other counts");
        for (int i = 0; i < model->ParameterCount(); ++i)
            Check(again->ParameterName(i) == model->ParameterName(i),
                "the formula's text compiles to other names");
        Evaluate(*model);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fault("the formula's text does not compile again");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fault("an exception that is no engine error");
    }
    return 0;
}
