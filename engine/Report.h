// SPDX-License-Identifier: GPL-3.0-or-later
// The report of one iteration: its number layouts and its lines, from the formula and the column
// header through the point table to the statistics, parameter and covariance lines, written
// from what the step found. Each line takes the texts around its fields, the layout of its
// numbers and its separators from the layout of the report's form (ReportLayout.h).
#pragma once

#include "NumberText.h"
#include "ReportLayout.h"
#include "Step.h"
#include "StringList.h"
#include "TypedFormula.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Report number formats: general with 15 significant digits; general with 5 digits padded
// in front to 11 characters; fixed with 6 decimals padded in front to 14 characters, where a
// nonzero value of magnitude below 0.001 is written in the general format with 6 digits.
std::string FormatGeneral(double x);
std::string FormatShort(double x);
std::string FormatLong(double x);

// One report line, assembled in place: no allocation per line, whatever the number of points.
// Every append checks its room first, so no layout can write past the buffer. The formula's
// line ("y = " and the longest formula a user may type) fits, and so does the longest line of
// numbers (8 variables and 6 columns of the 15-digit format, tab-delimited), which takes well
// under the 1,024 characters added to the formula's room.
class TLineBuffer
{
public:
    void Clear() { FEnd = FText; }
    std::string_view View() const { return std::string_view(FText, FEnd - FText); }

    // Each append throws ERangeError when the line would outgrow the buffer.
    void Text(std::string_view text);
    void Char(char c);
    void Int(int value);
    // FormatGeneral: 15 significant digits.
    void General(double x);
    // FormatShort: 5 significant digits, right-aligned in 11 characters.
    void Short(double x);
    // FormatLong: fixed with 6 decimals, right-aligned in 14 characters; a nonzero value of
    // magnitude below 0.001 in the general format with 6 digits ("9.92158E-6"), aligned alike.
    void Long(double x);
    // `x` in `format`.
    void Number(TNumberFormat format, double x);
    // `x` as `layout` writes it: its format, or "undefined" where x is a quiet NaN.
    void Field(const TNumberLayout &layout, double x);
    // A statistic that has no value for the fit (a quiet NaN: an r^2 where every y is the
    // same, a p or a band's limits without degrees of freedom): kUndefinedText, right-aligned
    // in `width` characters (kShortWidth, kLongWidth, or 0 for the tab-delimited form).
    void Undefined(int width);
    static constexpr int kShortWidth = kShortNumberWidth;
    static constexpr int kLongWidth = kLongNumberWidth;

private:
    void Room(std::size_t size) const;

    static constexpr std::size_t kCapacity = kMaxFormulaLength + 1024;
    char FText[kCapacity];
    char *FEnd = FText;
};

// The formula's line and the column header of the point table.
void AddReportHeader(
    TStringList &report, std::string_view formula, int varCount, const TReportLayout &layout);
inline constexpr const char *kHeldText = "(held)";
// The mark of a parameter that ends a step on its limit.
inline constexpr const char *kAtLowerLimitText = "(at lower limit)";
inline constexpr const char *kAtUpperLimitText = "(at upper limit)";
// The text of a statistic that has no value for the fit.
inline constexpr const char *kUndefinedText = "undefined";
// One point's line: its variables x, then the values; a row left out of the fit is marked.
void AddPointLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    std::span<const double> x, const TPointLineValues &values);
// A blank line, the correlation coefficient and its square, the RMS error and the degrees of
// freedom; genR2 must not be negative.
void AddFitLines(TStringList &report, TLineBuffer &line, const TReportLayout &layout, double genR2,
    double rms, int df);
// A blank line and the heading of the lines that follow it.
void AddHeading(TStringList &report, std::string_view heading);
inline constexpr const char *kParameterHeading = "Parameter Estimates...";
inline constexpr const char *kCovarianceHeading
    = "Covariance Matrix Terms and Error-Correlations...";
// Parameter `index` (0-based): value, standard error and p, and after them `mark` where there
// is one (a step that stopped the parameter on a limit: "(at lower limit)").
void AddParameterLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    int index, double value, double se, double p, const char *mark = nullptr);
// The same after `label` and "=" in place of "p1=".
void AddParameterLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    std::string_view label, double value, double se, double p, const char *mark = nullptr);
// Parameter `index` (0-based), held at its value: "p2=      0.000000 (held)"; `mark` in place
// of "(held)" for one kept on its limit ("(at lower limit)").
void AddHeldParameterLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    int index, double value, const char *mark = kHeldText);
void AddHeldParameterLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    std::string_view label, double value, const char *mark = kHeldText);
// The covariance term B(i,j) (0-based i <= j) and the error correlation r.
void AddCovarianceLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout, int i,
    int j, double covariance, double r);
// The same after `label`, which holds its "=" signs: "B(1,2)=B(2,1)=".
void AddCovarianceLine(TStringList &report, TLineBuffer &line, const TReportLayout &layout,
    std::string_view label, double covariance, double r);

// The names a report's lines carry for `model`: a typed formula's own names, one per parameter;
// none for a catalogue formula, and none where the names are the letters a, b, c... in order,
// which "p1=", "p2=" already stand for, so that such a formula's report reads as the
// catalogue's, byte for byte.
std::vector<std::string> ReportedParameterNames(const TModel &model);

// The labels of `count` parameter lines before their "=": "p1", "p2", ... or, with `names` (one
// per parameter, of a formula that names its parameters), "p1 (A)", each padded with blanks to
// the longest so that the numbers after them stay in their columns.
std::vector<std::string> ParameterLabels(int count, std::span<const std::string> names);

// The statistics, parameter and covariance lines of a step and the blank line that ends the
// report. With `names`, those of a formula that names its parameters (one per parameter), the
// parameter lines begin "p1 (A)=" and the covariance lines "B(A,B)=B(B,A)=", each label padded
// with blanks to the longest of its kind so that the numbers stay in their columns; without,
// "p1=" and "B(1,2)=B(2,1)=" as for a catalogue formula.
void AddStepSummary(TStringList &report, const TStepResult &result, const TReportLayout &layout,
    std::span<const std::string> names = {});
// Raises the fault AddStepSummary raises for `result`, without making its lines: the
// correlation coefficient of a negative r^2 has no value, and the step fails there.
void CheckStepSummary(const TStepResult &result);

// Takes the report of each step in pieces, in line order, in place of the fitter keeping it:
// for a caller that only writes the report out, so that the lines of a million points are
// never all held at once.
class TReportWriter
{
public:
    virtual ~TReportWriter() = default;
    // A step starts its report: whatever an earlier step wrote is void.
    virtual void Begin() = 0;
    // The next lines of the report. May throw: the step then fails with that error.
    virtual void Write(const TStringList &lines) = 0;
    // Whether the writer reads the lines at all. A writer that lets every report go says no,
    // and the steps then spare the making of its lines: their figures, and any fault a report
    // raises on the way to them, stay as they are (Write is then never called).
    virtual bool TakesLines() const { return true; }
};

// The point lines of a step, in the report's layout, appended to `report`; with a writer, the
// report's lines so far go to it after every block of points and `report` keeps none.
class TReportPointLines : public TPointLineSink
{
public:
    TReportPointLines(TStringList &report, const TReportLayout &layout, TReportWriter *writer)
        : FReport(report)
        , FLayout(layout)
        , FWriter(writer)
    { }
    void AddLine(TStringList &lines, std::span<const double> x,
        const TPointLineValues &values) const override;
    void Take(const TStringList &lines) override;

private:
    TStringList &FReport;
    const TReportLayout &FLayout;
    TReportWriter *FWriter;
};
