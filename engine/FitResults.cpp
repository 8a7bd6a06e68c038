// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitResults.h"

#include "Distributions.h"
#include "FitStatistics.h"
#include "FloatChecks.h"
#include "GoodnessOfFit.h"
#include "NumberText.h"
#include "PointWork.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sum of the logarithms of the weights 1/se^2 of the rows the step took, each weighed as
// the step weighed it: by the rule, the y transformation and its standard error. Not asked for
// a least-absolute fit, whose weights follow the curve.
double SumOfLogWeightsOf(
    const TNonlinearLeastSquaresCurveFitter &fitter, const TReportSource &source, int expectedRows)
{
    const TArray &data = fitter.Data();
    const int m = fitter.VariableCount();
    std::vector<double> weights;
    for (int row = 0; row < data.Count(); ++row) {
        if (!source.activeRows.IsActive(static_cast<std::size_t>(row)))
            continue;
        const TWeightedY point = WeighPoint(data.GetRow(row), m, source.options, 0.5, 0);
        weights.push_back(fp::Div(1.0, fp::Mul(point.se, point.se)));
    }
    // The data changed since the step: its weights are not the fit's.
    if (static_cast<int>(weights.size()) != expectedRows)
        return kNaN;
    return SumOfLogWeights(weights);
}

// 1 - (1 - r^2) (n - 1) / (n - k), from the report's r^2.
double AdjustedOf(double rSquared, int n, int k)
{
    if (n - k < 1 || std::isnan(rSquared))
        return kNaN;
    return 1 - (1 - rSquared) * (n - 1) / (n - k);
}

const char *TransformationKey(TTransformation transformation)
{
    switch (transformation) {
    case TTransformation::None:
        return "none";
    case TTransformation::Ln:
        return "ln";
    case TTransformation::Sqrt:
        return "sqrt";
    case TTransformation::Reciprocal:
        return "reciprocal";
    default:
        return "not selected";
    }
}

const char *WeightingKey(TStandardError rule)
{
    switch (rule) {
    case TStandardError::Equal:
        return "equal";
    case TStandardError::Relative:
        return "relative";
    case TStandardError::Counts:
        return "counts";
    case TStandardError::Data:
        return "data";
    case TStandardError::Replicates:
        return "replicates";
    default:
        return "not selected";
    }
}

const char *DerivativeKey(TDerivativeRule rule)
{
    switch (rule) {
    case TDerivativeRule::Automatic:
        return "auto";
    case TDerivativeRule::Forward:
        return "forward";
    case TDerivativeRule::Exact:
        return "exact";
    default:
        return "not selected";
    }
}

// JSON text, appended piece by piece.
class TJsonText
{
public:
    std::string &Text() { return FText; }
    void Raw(std::string_view text) { FText += text; }
    // A number as its shortest exact text; null where it has no value (NaN, infinities).
    void Number(double x)
    {
        if (std::isfinite(x))
            AppendShortest(FText, x);
        else
            FText += "null";
    }
    void Int(int value) { FText += std::to_string(value); }
    void Bool(bool value) { FText += value ? "true" : "false"; }
    // A string in quotes, its quotes, backslashes and control characters escaped; other bytes
    // as they are.
    void String(std::string_view text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        FText += '"';
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                FText += '\\';
                FText += c;
            } else if (c == '\n')
                FText += "\\n";
            else if (c == '\r')
                FText += "\\r";
            else if (c == '\t')
                FText += "\\t";
            else if (byte < 0x20) {
                FText += "\\u00";
                FText += kHex[byte >> 4];
                FText += kHex[byte & 15];
            } else
                FText += c;
        }
        FText += '"';
    }
    // `"key": ` at `indent` spaces.
    void Key(int indent, std::string_view key)
    {
        FText.append(static_cast<std::size_t>(indent), ' ');
        String(key);
        FText += ": ";
    }
    // A string or null for an empty one.
    void StringOrNull(std::string_view text)
    {
        if (text.empty())
            FText += "null";
        else
            String(text);
    }

private:
    std::string FText;
};

// The two-tailed 5 % critical t of `df` degrees of freedom, kept for the degrees of freedom of
// the last call on this thread: the results of many fits of as many points in a row (a run
// over many data sets) work it out once, where on a fit of a few points it costs more than
// the fit itself. The figure depends on `df` alone, so the results are the same.
double IntervalT(int df)
{
    thread_local int lastDf = -1;
    thread_local double lastT = 0;
    if (df != lastDf) {
        lastT = StudentTCriticalValue(df, 0.05);
        lastDf = df;
    }
    return lastT;
}

} // namespace

TFitResults FitResults(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    const std::optional<TStepResult> &step = fitter.LastStep();
    const std::shared_ptr<const TReportSource> source = fitter.SharedReportSource();
    if (!step || !source || step->parameterCount != fitter.ParameterCount())
        throw ENlscfException(kNoResultsText);
    TFitResults results;
    results.formula = fitter.Model().Text();
    results.options = source->options;
    results.relaxFactor = source->relaxFactor;
    results.variableCount = fitter.VariableCount();

    TResultStatistics &s = results.statistics;
    s.points = step->activeRows;
    s.freeParameters = step->free.count;
    s.degreesOfFreedom = step->df;
    s.weightedSumOfSquares = step->chi2;
    s.rmsError = step->rms;
    s.reducedChiSquare = ReducedChiSquare(step->chi2, s.points, s.freeParameters);
    const TFitOptions &options = source->options;
    const bool ownScale = options.YTrans == TTransformation::None && !options.LeastAbs;
    s.rSquared = ownScale ? step->genR2 : kNaN;
    s.adjustedRSquared = AdjustedOf(s.rSquared, s.points, s.freeParameters);
    const double sumLogWeights
        = options.LeastAbs ? kNaN : SumOfLogWeightsOf(fitter, *source, s.points);
    if (std::isnan(sumLogWeights)) {
        s.logLikelihood = s.aic = s.aicc = s.bic = kNaN;
    } else {
        const TInformationCriteria criteria
            = InformationCriteria(s.points, s.freeParameters, step->chi2, sumLogWeights);
        s.logLikelihood = criteria.logLikelihood;
        s.aic = criteria.aic;
        s.aicc = criteria.aicc;
        s.bic = criteria.bic;
    }
    // Known errors estimate no variance from the residuals: the intervals take the normal
    // value, and the sum of squares is a chi-square to be judged.
    const double t = options.ErrorsKnown ? kNormalCriticalValue : IntervalT(s.degreesOfFreedom);
    s.criticalT = t;
    if (options.ErrorsKnown) {
        const TChiSquareTest test = ChiSquareTest(step->chi2, s.points, s.freeParameters);
        s.chiSquare = test.chiSquare;
        s.chiSquareProbability = test.probability;
    }

    const std::vector<std::string> names = fitter.ParameterNames();
    const int P = step->parameterCount;
    std::vector<bool> held(static_cast<std::size_t>(P), true);
    for (int k = 0; k < step->free.count; ++k)
        held[static_cast<std::size_t>(step->free.index[k])] = false;
    for (int i = 0; i < P; ++i) {
        const auto at = static_cast<std::size_t>(i);
        TParameterResult parameter;
        parameter.name = names[at];
        parameter.value = step->values[at];
        // A parameter the step kept on its limit is out of the fit as a held one, but the
        // user did not hold it.
        parameter.held = held[at] && !step->kept[at];
        parameter.error = held[at] ? 0 : step->se[at];
        parameter.p = held[at] ? kNaN : step->p[at];
        parameter.lower = held[at] ? kNaN : parameter.value - t * parameter.error;
        parameter.upper = held[at] ? kNaN : parameter.value + t * parameter.error;
        if (at < source->parameters.size()) {
            parameter.lowerLimit = source->parameters[at].lower;
            parameter.upperLimit = source->parameters[at].upper;
        }
        parameter.limit = step->onLimit[at];
        results.parameters.push_back(parameter);
    }
    results.covariance.assign(
        static_cast<std::size_t>(P), std::vector<double>(static_cast<std::size_t>(P), 0.0));
    for (int i = 0; i < P; ++i)
        for (int j = i; j < P; ++j) {
            const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
            const double term = held[a] || held[b] ? 0.0 : step->covariance[a][b];
            results.covariance[a][b] = results.covariance[b][a] = term;
        }
    return results;
}

void AddProfileIntervals(TFitResults &results, const TProfileIntervals &profile)
{
    if (profile.parameters.size() != results.parameters.size())
        return;
    for (std::size_t i = 0; i < results.parameters.size(); ++i) {
        const TProfileInterval &interval = profile.parameters[i];
        TParameterResult &parameter = results.parameters[i];
        if (!interval.computed || parameter.held)
            continue;
        parameter.profileLower = interval.lower.value;
        parameter.profileUpper = interval.upper.value;
        parameter.profileLowerOpen = interval.lower.open;
        parameter.profileUpperOpen = interval.upper.open;
        parameter.profileShift
            = ProfileShift(interval, parameter.lower, parameter.value, parameter.upper);
    }
}

const char *RunEndKey(TConvergenceEnd end)
{
    switch (end) {
    case TConvergenceEnd::Converged:
        return "converged";
    case TConvergenceEnd::StepLimit:
        return "step limit";
    case TConvergenceEnd::Stopped:
        return "stopped";
    case TConvergenceEnd::Failed:
        return "failed";
    }
    return "failed";
}

std::string ResultsJson(const TFitResults &results, const TResultsRun &run)
{
    TJsonText json;
    json.Raw("{\n");
    json.Key(2, "format");
    json.String("kurvalo-results");
    json.Raw(",\n");
    json.Key(2, "version");
    json.Int(2);
    json.Raw(",\n");
    json.Key(2, "formula");
    json.String(results.formula);
    json.Raw(",\n");
    json.Key(2, "data");
    json.StringOrNull(run.dataFile);
    json.Raw(",\n");

    const TFitOptions &options = results.options;
    json.Key(2, "options");
    json.Raw("{\n");
    json.Key(4, "weighting");
    json.String(WeightingKey(options.SEy));
    json.Raw(",\n");
    json.Key(4, "yTransformation");
    json.String(TransformationKey(options.YTrans));
    json.Raw(",\n");
    json.Key(4, "xTransformations");
    json.Raw("[");
    for (int i = 0; i < results.variableCount && i < kMaxVariables; ++i) {
        if (i > 0)
            json.Raw(", ");
        json.String(TransformationKey(options.XTrans[static_cast<std::size_t>(i)]));
    }
    json.Raw("],\n");
    json.Key(4, "leastAbsolute");
    json.Bool(options.LeastAbs);
    json.Raw(",\n");
    json.Key(4, "percentile");
    if (options.LeastAbs)
        json.Int(options.Percentile);
    else
        json.Raw("null");
    json.Raw(",\n");
    json.Key(4, "derivatives");
    json.String(DerivativeKey(options.Derivatives));
    json.Raw(",\n");
    json.Key(4, "errorsKnown");
    json.Bool(options.ErrorsKnown);
    json.Raw(",\n");
    json.Key(4, "method");
    json.StringOrNull(run.method);
    json.Raw(",\n");
    json.Key(4, "relaxFactor");
    json.Number(results.relaxFactor);
    json.Raw("\n  },\n");

    json.Key(2, "parameters");
    json.Raw("[\n");
    for (std::size_t i = 0; i < results.parameters.size(); ++i) {
        const TParameterResult &parameter = results.parameters[i];
        json.Raw("    {");
        json.Key(0, "name");
        json.String(parameter.name);
        json.Raw(", ");
        json.Key(0, "value");
        json.Number(parameter.value);
        json.Raw(", ");
        json.Key(0, "error");
        json.Number(parameter.error);
        json.Raw(", ");
        json.Key(0, "interval");
        if (std::isfinite(parameter.lower) && std::isfinite(parameter.upper)) {
            json.Raw("[");
            json.Number(parameter.lower);
            json.Raw(", ");
            json.Number(parameter.upper);
            json.Raw("]");
        } else
            json.Raw("null");
        json.Raw(", ");
        json.Key(0, "p");
        json.Number(parameter.p);
        json.Raw(", ");
        json.Key(0, "held");
        json.Bool(parameter.held);
        json.Raw(", ");
        // No limit, an infinity, is null as any number without a value.
        json.Key(0, "lower");
        json.Number(parameter.lowerLimit);
        json.Raw(", ");
        json.Key(0, "upper");
        json.Number(parameter.upperLimit);
        json.Raw(", ");
        json.Key(0, "limit");
        json.Raw(parameter.limit < 0 ? "\"lower\"" : parameter.limit > 0 ? "\"upper\"" : "null");
        json.Raw(", ");
        json.Key(0, "profileLower");
        json.Number(parameter.profileLower);
        json.Raw(", ");
        json.Key(0, "profileUpper");
        json.Number(parameter.profileUpper);
        json.Raw(", ");
        json.Key(0, "profileShift");
        json.Number(parameter.profileShift);
        json.Raw(", ");
        json.Key(0, "profileOpen");
        if (parameter.profileLowerOpen.empty() && parameter.profileUpperOpen.empty())
            json.Raw("null");
        else {
            json.Raw("{");
            if (!parameter.profileLowerOpen.empty()) {
                json.Key(0, "lower");
                json.String(parameter.profileLowerOpen);
            }
            if (!parameter.profileUpperOpen.empty()) {
                if (!parameter.profileLowerOpen.empty())
                    json.Raw(", ");
                json.Key(0, "upper");
                json.String(parameter.profileUpperOpen);
            }
            json.Raw("}");
        }
        json.Raw(i + 1 < results.parameters.size() ? "},\n" : "}\n");
    }
    json.Raw("  ],\n");

    json.Key(2, "covariance");
    json.Raw("[\n");
    for (std::size_t i = 0; i < results.covariance.size(); ++i) {
        json.Raw("    [");
        for (std::size_t j = 0; j < results.covariance[i].size(); ++j) {
            if (j > 0)
                json.Raw(", ");
            json.Number(results.covariance[i][j]);
        }
        json.Raw(i + 1 < results.covariance.size() ? "],\n" : "]\n");
    }
    json.Raw("  ],\n");

    const TResultStatistics &s = results.statistics;
    json.Key(2, "statistics");
    json.Raw("{\n");
    const auto integer = [&](std::string_view key, int value) {
        json.Key(4, key);
        json.Int(value);
        json.Raw(",\n");
    };
    const auto number = [&](std::string_view key, double value, bool last = false) {
        json.Key(4, key);
        json.Number(value);
        json.Raw(last ? "\n" : ",\n");
    };
    integer("points", s.points);
    integer("freeParameters", s.freeParameters);
    integer("degreesOfFreedom", s.degreesOfFreedom);
    number("weightedSumOfSquares", s.weightedSumOfSquares);
    number("rmsError", s.rmsError);
    number("reducedChiSquare", s.reducedChiSquare);
    number("rSquared", s.rSquared);
    number("adjustedRSquared", s.adjustedRSquared);
    number("logLikelihood", s.logLikelihood);
    number("aic", s.aic);
    number("aicc", s.aicc);
    number("bic", s.bic);
    number("criticalT", s.criticalT);
    number("chiSquare", s.chiSquare);
    number("chiSquareProbability", s.chiSquareProbability, true);
    json.Raw("  },\n");

    json.Key(2, "run");
    if (run.end.empty())
        json.Raw("null\n");
    else {
        json.Raw("{");
        json.Key(0, "end");
        json.String(run.end);
        json.Raw(", ");
        json.Key(0, "steps");
        json.Int(run.steps);
        json.Raw("}\n");
    }
    json.Raw("}\n");
    return std::move(json.Text());
}
