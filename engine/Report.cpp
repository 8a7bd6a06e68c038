// SPDX-License-Identifier: GPL-3.0-or-later
#include "Report.h"

#include "Errors.h"
#include "FloatChecks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

void TLineBuffer::Room(std::size_t size) const
{
    if (size > static_cast<std::size_t>(FText + kCapacity - FEnd))
        throw ERangeError();
}

void TLineBuffer::Text(std::string_view text)
{
    Room(text.size());
    std::memcpy(FEnd, text.data(), text.size());
    FEnd += text.size();
}

void TLineBuffer::Char(char c)
{
    Room(1);
    *FEnd++ = c;
}

void TLineBuffer::Int(int value)
{
    constexpr std::size_t kIntSize = 11; // "-2147483648"
    Room(kIntSize);
    FEnd = std::to_chars(FEnd, FEnd + kIntSize, value).ptr;
}

void TLineBuffer::Undefined(int width)
{
    // kUndefinedText, right-aligned in `width` characters.
    const std::string_view text = kUndefinedText;
    const std::size_t pad = text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0;
    Room(pad + text.size());
    std::memset(FEnd, ' ', pad);
    FEnd += pad;
    Text(text);
}

void TLineBuffer::General(double x)
{
    Room(kNumberTextSize);
    FEnd = WriteGeneralDigits(FEnd, x, 15);
}

void TLineBuffer::Short(double x)
{
    constexpr int kWidth = kShortWidth;
    Room(16 + kNumberTextSize);
    FEnd = WriteGeneralDigitsRight(FEnd, x, 5, kWidth);
}

// Six decimals leave a value below a thousandth three significant digits at most, and one below
// half a millionth none ("0.000000"), so such a value takes the grids' format instead. The
// Double nearest 0.001 lies above the decimal 0.001 and the next one below it, so comparing with
// it compares the exact value with 0.001. A value just below (0.0009999996) is written in the
// general format too, though its six decimals would round to 0.001000: which format a value
// gets depends on the value alone, not on its rounding.
void TLineBuffer::Long(double x)
{
    constexpr int kWidth = kLongWidth;
    constexpr int kSmallDigits = 6;
    Room(16 + kNumberTextSize);
    if (x != 0 && std::fabs(x) < 0.001) {
        FEnd = WriteGeneralDigitsRight(FEnd, x, kSmallDigits, kWidth);
        return;
    }
    char number[kNumberTextSize];
    const char *const end = WriteFixed6(number, x);
    FEnd = WritePadded(FEnd, number, end, kWidth);
}

void TLineBuffer::Number(TNumberFormat format, double x)
{
    switch (format) {
    case TNumberFormat::General:
        General(x);
        return;
    case TNumberFormat::Short:
        Short(x);
        return;
    case TNumberFormat::Long:
        Long(x);
        return;
    }
    throw ERangeError();
}

void TLineBuffer::Field(const TNumberLayout &layout, double x)
{
    if (std::isnan(x))
        Undefined(layout.UndefinedWidth);
    else
        Number(layout.Format, x);
}

std::string FormatGeneral(double x)
{
    TLineBuffer line;
    line.General(x);
    return std::string(line.View());
}

std::string FormatShort(double x)
{
    TLineBuffer line;
    line.Short(x);
    return std::string(line.View());
}

std::string FormatLong(double x)
{
    TLineBuffer line;
    line.Long(x);
    return std::string(line.View());
}

void AddReportHeader(
    TStringList &report, std::string_view formula, int varCount, const TReportLayout &layout)
{
    TLineBuffer line;
    line.Text("y = ");
    line.Text(formula);
    report.Add(line.View());
    line.Clear();
    for (int i = 1; i <= varCount; ++i) {
        line.Text(layout.VariableName);
        line.Int(i);
        line.Text(layout.AfterVariable);
    }
    line.Text(layout.ValueColumns);
    report.Add(line.View());
}

namespace {

// A separator of the point table's fields; the usual ones, none and a single character, without
// a call to copy them.
inline void Separator(TLineBuffer &line, std::string_view separator)
{
    if (separator.size() == 1)
        line.Char(separator[0]);
    else if (!separator.empty())
        line.Text(separator);
}

// The fields of a point line, the number format a constant of the loop: the table has a line
// for every row of the data, a million of them as readily as ten.
template<TNumberFormat format>
void PointFields(TLineBuffer &line, const TReportLayout &layout, std::span<const double> x,
    const double (&columns)[6], int shown)
{
    // Copies: the line's characters may alias anything, so a field read through `layout` would be
    // read again after every character written.
    const std::string_view separator = layout.Separator;
    const auto number = [&line](double v) {
        if constexpr (format == TNumberFormat::General)
            line.General(v);
        else if constexpr (format == TNumberFormat::Short)
            line.Short(v);
        else
            line.Long(v);
    };
    for (double v : x) {
        number(v);
        Separator(line, separator);
    }
    for (int k = 0; k < 6; ++k) {
        if (k > 0)
            Separator(line, separator);
        if (k >= shown)
            line.Text(layout.Excluded);
        else if (std::isnan(columns[k]))
            line.Undefined(layout.Point.UndefinedWidth);
        else
            number(columns[k]);
    }
}

} // namespace

void AddPointLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    std::span<const double> x, const TPointLineValues &values)
{
    const double columns[]
        = { values.y, values.yc, values.residual, values.seEst, values.ycLo, values.ycHi };
    // A row left out shows "excluded" from SEest on, and from yc on where yc is not known.
    const int shown = !values.excluded ? 6 : values.computed ? 3 : 1;
    line.Clear();
    switch (layout.Point.Format) {
    case TNumberFormat::General:
        PointFields<TNumberFormat::General>(line, layout, x, columns, shown);
        break;
    case TNumberFormat::Short:
        PointFields<TNumberFormat::Short>(line, layout, x, columns, shown);
        break;
    case TNumberFormat::Long:
        PointFields<TNumberFormat::Long>(line, layout, x, columns, shown);
        break;
    }
    report.Add(line.View());
}

namespace {

// A labelled field of a statistics line: the text before it, then its number.
void Field(TLineBuffer &line, const TReportField &field, double value)
{
    line.Text(field.Before);
    line.Field(field.Number, value);
}

} // namespace

void AddFitLines(TStringList &report, TLineBuffer &line, const TReportLayout &layout, double genR2,
    double rms, int df)
{
    report.Add("");
    line.Clear();
    // An r^2 without a value (every y the same) leaves the coefficient without one too.
    const double r = std::isnan(genR2) ? genR2 : fp::Sqrt(genR2);
    Field(line, layout.Correlation, r);
    Field(line, layout.RSquared, genR2);
    report.Add(line.View());
    line.Clear();
    Field(line, layout.RmsError, rms);
    line.Text(layout.DegreesOfFreedom);
    line.Int(df);
    report.Add(line.View());
}

void CheckStepSummary(const TStepResult &result)
{
    if (!std::isnan(result.genR2))
        static_cast<void>(fp::Sqrt(result.genR2));
}

void AddHeading(TStringList &report, std::string_view heading)
{
    report.Add("");
    report.Add(heading);
}

namespace {

// "p1" for parameter 0.
std::string IndexLabel(int index)
{
    std::string label(1, 'p');
    label.append(std::to_string(index + 1));
    return label;
}

} // namespace

void AddParameterLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    int index, double value, double se, double p, const char *mark)
{
    AddParameterLine(report, line, layout, IndexLabel(index), value, se, p, mark);
}

void AddParameterLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    std::string_view label, double value, double se, double p, const char *mark)
{
    line.Clear();
    line.Text(label);
    line.Char('=');
    Field(line, layout.Value, value);
    Field(line, layout.StandardError, se);
    Field(line, layout.P, p);
    if (mark) {
        line.Text(layout.BeforeHeld);
        line.Text(mark);
    }
    report.Add(line.View());
}

void AddHeldParameterLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    int index, double value, const char *mark)
{
    AddHeldParameterLine(report, line, layout, IndexLabel(index), value, mark);
}

void AddHeldParameterLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    std::string_view label, double value, const char *mark)
{
    line.Clear();
    line.Text(label);
    line.Char('=');
    Field(line, layout.Value, value);
    line.Text(layout.BeforeHeld);
    line.Text(mark);
    report.Add(line.View());
}

namespace {

// "B(i,j)=B(j,i)=" of two parameter labels, "B(i,i)=" of one.
std::string CovarianceLabel(std::string_view i, std::string_view j, bool diagonal)
{
    std::string label = "B(";
    label.append(i).append(",").append(j).append(")=");
    if (!diagonal)
        label.append("B(").append(j).append(",").append(i).append(")=");
    return label;
}

// `text` with blanks after it up to `width` characters.
std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

} // namespace

void AddCovarianceLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout, int i,
    int j, double covariance, double r)
{
    const std::string a = std::to_string(i + 1), b = std::to_string(j + 1);
    // The diagonal's label is as wide as the others': "B(1,1)=       ".
    std::string label = CovarianceLabel(a, b, i == j);
    if (i == j)
        label.append(7, ' ');
    AddCovarianceLine(report, line, layout, label, covariance, r);
}

void AddCovarianceLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    std::string_view label, double covariance, double r)
{
    line.Clear();
    line.Text(label);
    Field(line, layout.Covariance, covariance);
    Field(line, layout.ErrorCorrelation, r);
    report.Add(line.View());
}

std::vector<std::string> ReportedParameterNames(const TModel &model)
{
    std::vector<std::string> names;
    if (!model.NamesParameters())
        return names;
    bool letters = true;
    for (int i = 0; i < model.ParameterCount(); ++i) {
        names.push_back(model.ParameterName(i));
        letters = letters && names.back() == std::string(1, static_cast<char>('a' + i));
    }
    if (letters)
        names.clear();
    return names;
}

std::vector<std::string> ParameterLabels(int count, std::span<const std::string> names)
{
    const bool named = names.size() == static_cast<std::size_t>(count);
    std::vector<std::string> labels;
    std::size_t width = 0;
    for (int i = 0; i < count; ++i) {
        labels.push_back(IndexLabel(i));
        if (named)
            labels.back().append(" (").append(names[static_cast<std::size_t>(i)]).append(")");
        width = std::max(width, labels.back().size());
    }
    for (std::string &label : labels)
        label = Padded(std::move(label), width);
    return labels;
}

void AddStepSummary(TStringList &report, const TStepResult &result, const TReportLayout &layout,
    std::span<const std::string> names)
{
    TLineBuffer line;
    AddFitLines(report, line, layout, result.genR2, result.rms, result.df);
    const int P = result.parameterCount;
    std::array<bool, kMaxParameters> held {};
    held.fill(true);
    for (int k = 0; k < result.free.count; ++k)
        held[result.free.index[k]] = false;
    const bool named = names.size() == static_cast<std::size_t>(P);
    // The labels of a formula that names its parameters, padded to the longest of their kind.
    std::vector<std::string> labels;
    std::vector<std::string> covarianceLabels;
    if (named) {
        labels = ParameterLabels(P, names);
        std::size_t width = 0;
        for (int i = 0; i < P; ++i)
            for (int j = i; j < P; ++j)
                if (!held[i] && !held[j]) {
                    covarianceLabels.push_back(CovarianceLabel(names[static_cast<std::size_t>(i)],
                        names[static_cast<std::size_t>(j)], i == j));
                    width = std::max(width, covarianceLabels.back().size());
                }
        for (std::string &label : covarianceLabels)
            label = Padded(std::move(label), width);
    }
    AddHeading(report, kParameterHeading);
    // A parameter that ends the step on a limit is marked so: in place of "(held)" where the
    // step kept it there, after its figures where the step stopped it there.
    for (int i = 0; i < P; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const char *mark = result.onLimit[i] < 0 ? kAtLowerLimitText
            : result.onLimit[i] > 0              ? kAtUpperLimitText
                                                 : nullptr;
        if (held[i]) {
            const char *heldMark = result.kept[i] && mark ? mark : kHeldText;
            if (named)
                AddHeldParameterLine(report, line, layout, labels[at], result.values[i], heldMark);
            else
                AddHeldParameterLine(report, line, layout, i, result.values[i], heldMark);
        } else if (named)
            AddParameterLine(report, line, layout, labels[at], result.values[i], result.se[i],
                result.p[i], mark);
        else
            AddParameterLine(
                report, line, layout, i, result.values[i], result.se[i], result.p[i], mark);
    }
    // A held parameter has no covariance terms.
    AddHeading(report, kCovarianceHeading);
    std::size_t next = 0;
    for (int i = 0; i < P; ++i)
        for (int j = i; j < P; ++j)
            if (!held[i] && !held[j]) {
                if (named)
                    AddCovarianceLine(report, line, layout, covarianceLabels[next++],
                        result.covariance[i][j], result.correlation[i][j]);
                else
                    AddCovarianceLine(report, line, layout, i, j, result.covariance[i][j],
                        result.correlation[i][j]);
            }
    report.Add("");
}

void TReportPointLines::AddLine(
    TStringList &lines, std::span<const double> x, const TPointLineValues &values) const
{
    if (FWriter && !FWriter->TakesLines())
        return;
    TLineBuffer line;
    AddPointLine(lines, line, FLayout, x, values);
}

void TReportPointLines::Take(const TStringList &lines)
{
    if (FWriter && !FWriter->TakesLines())
        return;
    FReport.Append(lines);
    if (FWriter) {
        FWriter->Write(FReport);
        FReport.ClearKeepingRoom();
    }
}
