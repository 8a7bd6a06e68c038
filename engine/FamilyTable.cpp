// SPDX-License-Identifier: GPL-3.0-or-later
#include "FamilyTable.h"

#include "NumberText.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// The statistics' columns, named as the results file names them.
constexpr const char *kStatisticsColumns[] = { "rmsError", "weightedSumOfSquares",
    "degreesOfFreedom", "freeParameters", "reducedChiSquare", "rSquared", "adjustedRSquared",
    "logLikelihood", "aic", "aicc", "bic", "criticalT" };

void AppendNumber(std::string &line, double value, char separator)
{
    line += separator;
    if (std::isfinite(value))
        AppendShortest(line, value);
}

} // namespace

char TableSeparator(std::string_view fileName)
{
    std::string end(fileName.substr(fileName.size() >= 4 ? fileName.size() - 4 : 0));
    std::transform(end.begin(), end.end(), end.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".tsv" ? '\t' : ',';
}

std::string TableField(std::string_view text, char separator)
{
    if (text.find_first_of(std::string { separator, '"', '\r', '\n' }) == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string FamilyTableHeader(const std::vector<std::string> &names, char separator)
{
    std::string line = "name";
    for (const char *column : { "rows", "end", "steps" })
        line += separator + std::string(column);
    for (const std::string &name : names)
        for (const char *suffix : { "", "_error", "_lower", "_upper" })
            line += separator + TableField(name + suffix, separator);
    for (const char *column : kStatisticsColumns)
        line += separator + std::string(column);
    line += separator;
    line += "message\n";
    return line;
}

std::string FamilyTableLine(
    std::string_view name, const TFamilyFit &fit, int parameterCount, char separator)
{
    std::string line = TableField(name, separator);
    line += separator + std::to_string(fit.rows);
    line += separator + TableField(fit.end, separator);
    line += separator + std::to_string(fit.steps);
    const double none = std::nan("");
    for (int k = 0; k < parameterCount; ++k) {
        const bool known
            = fit.results && k < static_cast<int>(fit.results->parameters.size());
        const TParameterResult p = known ? fit.results->parameters[static_cast<std::size_t>(k)]
                                         : TParameterResult { {}, none, none, none, none, none, false };
        AppendNumber(line, p.value, separator);
        AppendNumber(line, p.error, separator);
        AppendNumber(line, p.lower, separator);
        AppendNumber(line, p.upper, separator);
    }
    if (fit.results) {
        const TResultStatistics &s = fit.results->statistics;
        for (const double value : { s.rmsError, s.weightedSumOfSquares,
                 static_cast<double>(s.degreesOfFreedom), static_cast<double>(s.freeParameters),
                 s.reducedChiSquare, s.rSquared, s.adjustedRSquared, s.logLikelihood, s.aic,
                 s.aicc, s.bic, s.criticalT })
            AppendNumber(line, value, separator);
    } else
        line.append(std::size(kStatisticsColumns), separator);
    line += separator + TableField(fit.message, separator);
    line += '\n';
    return line;
}
