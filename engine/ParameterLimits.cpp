// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterLimits.h"

#include "NumberText.h"

#include <cmath>
#include <cstddef>

namespace {

// The name of parameter `i`: its name where `names` has one, else its number.
std::string NameOf(std::span<const std::string> names, std::size_t i)
{
    return i < names.size() ? names[i] : std::to_string(i + 1);
}

// Appends `sentence` to `text`, a space between sentences.
void AddSentence(std::string &text, const std::string &sentence)
{
    if (!text.empty())
        text += ' ';
    text += sentence;
}

} // namespace

bool AnyLimit(const TFitProblem &problem, const TFreeParameters &free)
{
    for (int k = 0; k < free.count; ++k) {
        const int i = free.index[k];
        if (std::isfinite(problem.lower[i]) || std::isfinite(problem.upper[i]))
            return true;
    }
    return false;
}

bool AnyOnLimit(const TFitProblem &problem, const TParVector &values, const TFreeParameters &free)
{
    for (int k = 0; k < free.count; ++k) {
        const int i = free.index[k];
        if (values[i] == problem.lower[i] || values[i] == problem.upper[i])
            return true;
    }
    return false;
}

TFreeParameters WithoutKept(const TFreeParameters &free, const TLimitMarks &kept)
{
    TFreeParameters reduced;
    for (int k = 0; k < free.count; ++k)
        if (!kept[free.index[k]])
            reduced.index[reduced.count++] = free.index[k];
    return reduced;
}

void ReduceSums(const TPointSums &sums, const TFreeParameters &free,
    const TFreeParameters &reduced, TPointSums &out)
{
    // The place in `free` of each parameter of `reduced`: both go up by parameter index.
    std::array<int, kMaxParameters> at {};
    for (int r = 0, k = 0; r < reduced.count; ++r) {
        while (free.index[k] != reduced.index[r])
            ++k;
        at[r] = k;
    }
    out = sums;
    const int F = free.count;
    const int R = reduced.count;
    for (int r = 0; r < R; ++r) {
        for (int s = 0; s < R; ++s)
            out.M[r][s] = sums.M[at[r]][at[s]];
        out.M[r][R] = sums.M[at[r]][F];
    }
}

TLimitMarks KeepAtLimits(const TFitProblem &problem, const TParVector &values,
    const TFreeParameters &free, const TPointSums &sums, const TLimitedSolve &solve)
{
    TLimitMarks kept {};
    TLimitMarks onLower {};
    TLimitMarks onUpper {};
    bool pending = false; // a parameter on a limit that its gradient pulls inward
    const int F = free.count;
    for (int k = 0; k < F; ++k) {
        const int i = free.index[k];
        // The right-hand side of the normal equations is the fall of the sum of squares along
        // the parameter: the step's pull.
        const double pull = sums.M[k][F];
        onLower[i] = values[i] == problem.lower[i];
        onUpper[i] = values[i] == problem.upper[i];
        if ((onLower[i] && pull <= 0) || (onUpper[i] && pull >= 0))
            kept[i] = true;
        else if (onLower[i] || onUpper[i])
            pending = true;
    }
    // A parameter pulled inward may still be carried outward by the others' steps: then the
    // step keeps it on its limit too, and the others' step is solved again without it.
    while (pending) {
        pending = false;
        const TFreeParameters reduced = WithoutKept(free, kept);
        if (reduced.count == 0)
            break;
        TPointSums reducedSums;
        ReduceSums(sums, free, reduced, reducedSums);
        TFreeVector d {};
        if (!solve(reducedSums, reduced, d))
            break;
        for (int r = 0; r < reduced.count; ++r) {
            const int i = reduced.index[r];
            if ((onLower[i] && d[r] < 0) || (onUpper[i] && d[r] > 0)) {
                kept[i] = true;
                pending = true;
            }
        }
    }
    return kept;
}

bool StopAtLimits(const TFitProblem &problem, const TFreeParameters &free, TParVector &values,
    TLimitMarks &stopped)
{
    bool any = false;
    for (int k = 0; k < free.count; ++k) {
        const int i = free.index[k];
        if (values[i] < problem.lower[i])
            values[i] = problem.lower[i];
        else if (values[i] > problem.upper[i])
            values[i] = problem.upper[i];
        else
            continue;
        stopped[i] = true;
        any = true;
    }
    return any;
}

std::string MoveIntoLimits(TParameterTable &table, std::span<const std::string> names)
{
    std::string text;
    for (std::size_t i = 0; i < table.size(); ++i) {
        TParameter &parameter = table[i];
        if (parameter.held)
            continue;
        const bool below = parameter.value < parameter.lower;
        if (!below && !(parameter.value > parameter.upper))
            continue;
        const double limit = below ? parameter.lower : parameter.upper;
        AddSentence(text,
            "The start of " + NameOf(names, i) + ", " + FormatShortest(parameter.value) + ", was "
                + (below ? "below its lower" : "above its upper") + " limit "
                + FormatShortest(limit) + "; the fit starts at " + FormatShortest(limit) + ".");
        parameter.value = limit;
    }
    return text;
}

std::string StoppedAtLimitsText(const TParameterTable &table, const TLimitMarks &stopped,
    std::span<const std::string> names)
{
    std::string text;
    for (std::size_t i = 0; i < table.size() && i < stopped.size(); ++i)
        if (stopped[i])
            AddSentence(text,
                "The step stopped " + NameOf(names, i) + " at its "
                    + (table[i].value == table[i].lower ? "lower" : "upper") + " limit "
                    + FormatShortest(table[i].value) + ".");
    return text;
}
