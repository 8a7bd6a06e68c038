// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepAdvice.h"

#include "Errors.h"
#include "NumberText.h"
#include "PointPass.h"
#include "TypedFormula.h"

#include <charconv>

namespace {

// The row a message names in its " at data row N" (1-based); 0 where it names none.
int RowOfMessage(std::string_view message)
{
    constexpr std::string_view kAt = " at data row ";
    const std::size_t at = message.find(kAt);
    if (at == std::string_view::npos)
        return 0;
    int row = 0;
    const char *begin = message.data() + at + kAt.size();
    const auto [end, error] = std::from_chars(begin, message.data() + message.size(), row);
    return error == std::errc() && end != begin ? row : 0;
}

// Why the selected formula cannot be computed at data row `row` with the fitter's values;
// empty where that is not known. A catalogue formula is asked as the same text typed.
std::string CauseAtRow(const TNonlinearLeastSquaresCurveFitter &fitter, int row)
{
    if (!fitter.Formulas().FormulaSelected() || row < 1 || row > fitter.Data().Count())
        return {};
    const TModel &model = fitter.Model();
    const TPointVariables x = ReadVariables(
        fitter.Data().GetRow(row - 1), model.VariableCount(), fitter.Options().XTrans);
    const std::string at = "At data row " + std::to_string(row) + " the formula ";
    if (!model.InDomain(x.transformed)) {
        std::string values;
        for (int k = 0; k < model.VariableCount(); ++k)
            values += (k > 0 ? ", x" + std::to_string(k + 1)
                             : std::string(model.VariableCount() > 1 ? "x1" : "x"))
                + " = " + FormatShortest(x.transformed[k]);
        return at + "is not defined for " + values + ".";
    }
    std::shared_ptr<const TModel> compiled;
    const auto *typed = dynamic_cast<const TTypedModel *>(&model);
    if (!typed) {
        try {
            compiled = CompileFormula(model.Text());
        } catch (const EOutOfMemory &) {
            throw;
        } catch (...) {
            return {};
        }
        typed = dynamic_cast<const TTypedModel *>(compiled.get());
        if (!typed || typed->ParameterCount() != model.ParameterCount())
            return {};
    }
    const std::string cause = typed->FailureCause(x.transformed, fitter.Values());
    return cause.empty() ? cause : at + cause + ".";
}

// Why the normal equations of the fitter's values have no single solution, where a step failed
// dividing by zero without naming a data row: a free parameter that does not change the curve
// at any point that takes part (its column of derivatives is zero), else parameters that change
// it alike. Empty where the points' sums cannot be worked out.
std::string SingularCause(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    if (!fitter.Formulas().FormulaSelected() || fitter.Data().Count() == 0)
        return {};
    const TFitProblem problem = fitter.Problem();
    const TFreeParameters free = FreeParameters(fitter.ParameterCount(), fitter.Held());
    const TPointSums sums = SumPoints(problem, free, 0);
    std::string flat;
    int flatCount = 0;
    for (int k = 0; k < free.count; ++k)
        if (sums.M[k][k] == 0)
            flat += (flatCount++ > 0 ? ", " : "") + fitter.Model().ParameterName(free.index[k]);
    if (flatCount > 0)
        return "At these values the curve does not change with " + flat
            + " at any point that takes part: give other first guesses, or hold "
            + (flatCount > 1 ? "them." : "it.");
    return "At these values some parameters change the curve alike and cannot be told apart: "
           "give other first guesses, or hold one of them.";
}

} // namespace

std::string StepAdvice(
    const TNonlinearLeastSquaresCurveFitter &fitter, std::string_view message, bool gaussNewton)
{
    std::string advice;
    if (message.starts_with(kCalculationErrorText)) {
        try {
            advice = CauseAtRow(fitter, RowOfMessage(message));
        } catch (const EOutOfMemory &) {
            throw;
        } catch (...) {
            advice.clear(); // the advice is only a help: a failure of its own says nothing
        }
    } else if (message == kZeroDivideText || message == kInvalidOperationText) {
        try {
            advice = SingularCause(fitter);
        } catch (const EOutOfMemory &) {
            throw;
        } catch (...) {
            advice.clear();
        }
    } else if (message == kIllegalTransformationText)
        advice = "Choose each transformation from the list of its box on the Parameters page: "
                 "a typed one is not read.";
    else if (message.starts_with(kGenR2NegativeText))
        advice = "The curve at these values lies farther from the data than their mean: the "
                 "values are far from the solution.";
    if (gaussNewton
        && (message.starts_with(kCalculationErrorText) || message.starts_with(kGenR2NegativeText)
            || message.find("Floating point") != std::string_view::npos)) {
        if (!advice.empty())
            advice += '\n';
        advice += kTryLevenbergMarquardtText;
    }
    return advice;
}

std::string WithStepAdvice(
    const TNonlinearLeastSquaresCurveFitter &fitter, std::string_view message, bool gaussNewton)
{
    const std::string advice = StepAdvice(fitter, message, gaussNewton);
    return std::string(message) + (advice.empty() ? "" : "\n" + advice);
}
