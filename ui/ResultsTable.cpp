// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultsTable.h"

#include "Distributions.h"
#include "Fitter.h"
#include "NumberText.h"

#include <cmath>
#include <cstddef>
#include <limits>

// Produces the texts and numbers shared by the Results page and the clipboard copy: the interval
// and profile headers at a level, the text of a profile end, the mark of a parameter, and each
// parameter's symmetric interval. ParameterIntervals gives value ± t·SE only for free parameters
// of the fitter's last step that still have that step's value and standard error. ResultsTableText
// calls it, drops a profile whose count does not match the table, and writes one tab-separated
// line per parameter with the same blanks the grid shows.
std::string IntervalTitle(bool upper, double level)
{
    return (upper ? "upper " : "lower ") + FormatShortest(level) + " %";
}

std::string ProfileIntervalTitle(bool upper, double level)
{
    return "profile " + IntervalTitle(upper, level);
}

std::string ProfileEndText(const TProfileInterval &interval, bool upper)
{
    // An end not computed, such as a held parameter's, gives an empty text rather than a number.
    if (!interval.computed)
        return std::string();
    const TProfileLimit &end = upper ? interval.upper : interval.lower;
    if (!end.open.empty())
        return "open, " + end.open;
    return FormatShortest(end.value);
}

double ProfileShiftOf(const TProfileInterval &profile,
    const std::optional<TParameterInterval> &interval, double value)
{
    // NaN also makes ResultsTablePage-style callers treat the shift as not worth showing: any
    // comparison with NaN is false.
    if (!interval)
        return std::numeric_limits<double>::quiet_NaN();
    return ProfileShift(profile, interval->lower, value, interval->upper);
}

std::vector<std::optional<TParameterInterval>> ParameterIntervals(
    const TNonlinearLeastSquaresCurveFitter &fitter, double level,
    const std::array<bool, kMaxParameters> &typed)
{
    const TParameterTable &table = fitter.Parameters();
    // One empty entry per parameter; the early return below leaves all of them empty.
    std::vector<std::optional<TParameterInterval>> intervals(table.size());
    const std::optional<TStepResult> &step = fitter.LastStep();
    // The results of a step whose options and formula are still the fitter's.
    if (!step || !fitter.SharedReportSource() || step->parameterCount != fitter.ParameterCount()
        || step->parameterCount != static_cast<int>(table.size()))
        return intervals;
    // (100 - level) / 100 rather than 1 - level / 100: at 95 the 0.05 of the results file.
    // Known standard errors of y take the normal distribution, as the results file does.
    const double alpha = (100 - level) / 100;
    // Known errors of y take the normal critical value, else Student's t with the step's degrees
    // of freedom.
    const double t = fitter.Options().ErrorsKnown ? NormalCriticalValue(alpha)
                                                  : StudentTCriticalValue(step->df, alpha);
    // Only the parameters the step left free are visited; held ones keep no interval.
    for (int k = 0; k < step->free.count; ++k) {
        const int i = step->free.index[k];
        const auto at = static_cast<std::size_t>(i);
        const TParameter &parameter = table[at];
        // The value and standard error must equal the step's exactly, so a read parameter file or
        // a typed guess leaves the row without an interval.
        if (parameter.held || (i < kMaxParameters && typed[at])
            || parameter.value != step->values[at] || parameter.error != step->se[at])
            continue;
        // For example, value 2, standard error 0.5 and t 2 give the interval 1 to 3.
        intervals[at] = TParameterInterval { parameter.value - t * parameter.error,
            parameter.value + t * parameter.error };
    }
    return intervals;
}

std::string ParameterMark(const TParameter &parameter)
{
    // Held is checked first, so a held parameter sitting on a limit is marked "held".
    if (parameter.held)
        return "held";
    if (AtLowerLimit(parameter))
        return kAtLowerLimitMark;
    if (AtUpperLimit(parameter))
        return kAtUpperLimitMark;
    return std::string();
}

namespace {

// A number field: its shortest exact text, nothing for a NaN.
void AddNumber(std::string &line, double value)
{
    // The tab is written even for a NaN, so an empty field still keeps the columns of the line
    // aligned.
    line += '\t';
    if (!std::isnan(value))
        AppendShortest(line, value);
}

} // namespace

std::string ResultsTableText(const TNonlinearLeastSquaresCurveFitter &fitter, double level,
    const std::array<bool, kMaxParameters> &typed, const TProfileIntervals *profile)
{
    const TParameterTable &table = fitter.Parameters();
    const std::vector<std::string> names = fitter.ParameterNames();
    const auto intervals = ParameterIntervals(fitter, level, typed);
    // A profile of the wrong count is ignored, so its columns and titles are left out entirely.
    if (profile && profile->parameters.size() != table.size())
        profile = nullptr;
    std::string text = "parameter\tvalue\tstandard error\t" + IntervalTitle(false, level) + '\t'
        + IntervalTitle(true, level);
    if (profile)
        text += '\t' + ProfileIntervalTitle(false, level) + '\t' + ProfileIntervalTitle(true, level)
            + "\tprofile shift";
    text += "\tp\tmark\n";
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TParameter &parameter = table[i];
        const bool blank
            = parameter.held || (i < static_cast<std::size_t>(kMaxParameters) && typed[i]);
        // Without a name the label is a letter from 'a': the third parameter (i = 2) is "c".
        text += i < names.size() ? names[i] : std::string(1, static_cast<char>('a' + i));
        AddNumber(text, parameter.value);
        AddNumber(text, blank ? none : parameter.error);
        AddNumber(text, intervals[i] ? intervals[i]->lower : none);
        AddNumber(text, intervals[i] ? intervals[i]->upper : none);
        if (profile) {
            const TProfileInterval &ends = profile->parameters[i];
            // Profile ends are text, not numbers, so "open, " reasons and empty ends pass through
            // unchanged.
            text += '\t' + ProfileEndText(ends, false) + '\t' + ProfileEndText(ends, true);
            AddNumber(text, ProfileShiftOf(ends, intervals[i], parameter.value));
        }
        AddNumber(text, blank ? none : parameter.p);
        // The mark comes last, so its text never shifts the numeric columns.
        text += '\t' + ParameterMark(parameter) + '\n';
    }
    return text;
}
