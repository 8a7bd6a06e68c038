// SPDX-License-Identifier: GPL-3.0-or-later
// The report's lines in each form, from values the iterations seldom give together: statistics
// without a value ("undefined"), rows left out, a held parameter, a covariance term without a
// value. The expected lines are the bytes the program has always written for these values; the
// golden reports cover the ordinary values.
#include "Errors.h"
#include "Report.h"
#include "ReportLayout.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Builds one report from a fixed set of values through every Add call, so the two forms differ
// only in the layout that ReportLayoutOf returns; the lines come back as strings so that a whole
// form can be compared at once.
std::vector<std::string> Lines(TReportForm form)
{
    // NaN stands for a statistic without a value, and the expected lines show each one written as
    // "undefined".
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TReportLayout &layout = ReportLayoutOf(form);
    TStringList report;
    TLineBuffer line;
    // With two independent variables, the header gives the formula line and a column heading with
    // x1 and x2 ahead of y.
    AddReportHeader(report, "a*x1+b", 2, layout);
    const double x[] = { 1.5, 2e-5 };
    // The expected lines show what the two flags do. With false, true, the NaN errors are written
    // as "undefined". With true, true, the last three columns are "excluded" even though they have
    // values. With true, false, yc and y-yc are "excluded" as well.
    AddPointLine(report, line, layout, x, { 3, 2.5, 0.5, nan, nan, nan, false, true });
    AddPointLine(report, line, layout, x, { 3, 2.5, 0.5, 0.1, 2, 3, true, true });
    AddPointLine(report, line, layout, x, { 3, nan, nan, nan, nan, nan, true, false });
    // A NaN correlation makes both "Corr. Coeff." and "r*r" undefined. The spaced form writes the
    // RMS of 0.25 with six decimals, while the tab-delimited form writes it as 0.25.
    AddFitLines(report, line, layout, nan, 0.25, 0);
    AddParameterLine(report, line, layout, 0, 1.25, nan, nan);
    // In the spaced form, the small value -0.0004 keeps its short form rather than six decimals,
    // unlike 1.25 on the line before.
    AddParameterLine(report, line, layout, 1, -0.0004, 0.125, 0.5);
    // The index is zero-based and the label is one-based: index 2 becomes "p3", followed by
    // "(held)" and no error.
    AddHeldParameterLine(report, line, layout, 2, 3);
    AddCovarianceLine(report, line, layout, 0, 0, nan, nan);
    // -1/3 is written with fifteen significant digits in both forms, and its line names the term
    // both ways, B(1,2)=B(2,1).
    AddCovarianceLine(report, line, layout, 0, 1, -1.0 / 3, 0.75);
    std::vector<std::string> lines;
    for (int i = 0; i < report.Count(); ++i)
        lines.emplace_back(report[i]);
    return lines;
}

TEST(ReportLayoutTest, EachFormWritesItsFieldsAndSeparators)
{
    struct Case
    {
        const char *name;
        TReportForm form;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { "spaced", TReportForm::Spaced,
            {
                "y = a*x1+b",
                "       x1          x2         y          yc        y-yc       SEest       YcLo"
                "       YcHi",
                "        1.5       2E-5          3        2.5        0.5  undefined  undefined"
                "  undefined",
                "        1.5       2E-5          3        2.5        0.5   excluded   excluded"
                "   excluded",
                "        1.5       2E-5          3   excluded   excluded   excluded   excluded"
                "   excluded",
                "",
                "Corr. Coeff. =      undefined;  r*r =      undefined",
                "RMS Error =       0.250000;  d.f = 0",
                "p1=      1.250000 +/-      undefined; p=  undefined",
                "p2=       -0.0004 +/-       0.125000; p=        0.5",
                "p3=      3.000000 (held)",
                "B(1,1)=            undefined; r=  undefined",
                "B(1,2)=B(2,1)=   -0.333333333333333; r=       0.75",
            } },
        { "tab-delimited", TReportForm::TabDelimited,
            {
                "y = a*x1+b",
                "x1\tx2\ty\tyc\ty-yc\tSEest\tYcLo\tYcHi",
                "1.5\t2E-5\t3\t2.5\t0.5\tundefined\tundefined\tundefined",
                "1.5\t2E-5\t3\t2.5\t0.5\texcluded\texcluded\texcluded",
                "1.5\t2E-5\t3\texcluded\texcluded\texcluded\texcluded\texcluded",
                "",
                "Corr. Coeff. =\tundefined\tr*r  = \tundefined",
                "RMS Error =\t0.25\td.f =\t0",
                "p1=\t1.25\t+/-\tundefined\tp=\tundefined",
                "p2=\t-0.0004\t+/-\t0.125\tp=\t0.5",
                "p3=\t3\t(held)",
                "B(1,1)=       \tundefined\tr=\tundefined",
                "B(1,2)=B(2,1)=\t-0.333333333333333\tr=\t0.75",
            } },
    };
    // Each form gets its own trace, so a mismatch names the form whose lines differ.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lines(c.form), c.lines);
    }
}

// A typed formula's parameter and covariance lines carry its names, each label padded to the
// longest of its kind so that the numbers keep their columns; the held parameter keeps its line
// and has no covariance terms.
TEST(ReportLayoutTest, NamedParametersLabelTheirLines)
{
    // The step result is filled in by hand. There are three parameters, and only indices 0 and 1
    // are free, so "c" is held at 3 and gets neither an error nor covariance terms.
    TStepResult result;
    result.parameterCount = 3;
    result.free.count = 2;
    result.free.index[0] = 0;
    result.free.index[1] = 1;
    result.values[0] = 0.5;
    result.values[1] = 200;
    result.values[2] = 3;
    result.se[0] = 0.25;
    result.se[1] = 10;
    result.p[0] = 0.5;
    result.p[1] = 0.25;
    result.covariance[0][0] = 0.0625;
    result.covariance[0][1] = 1.25;
    result.covariance[1][1] = 100;
    result.correlation[0][0] = result.correlation[1][1] = 1;
    result.correlation[0][1] = 0.5;
    result.genR2 = 0.25;
    result.rms = 1;
    result.df = 4;
    const std::vector<std::string> names { "K", "Vmax", "c" };
    // The first four lines of the report are skipped, so each comparison starts at "Parameter
    // Estimates...".
    const auto summary = [&](TReportForm form) {
        TStringList report;
        AddStepSummary(report, result, ReportLayoutOf(form), names);
        std::vector<std::string> lines;
        for (int i = 4; i < report.Count(); ++i)
            lines.emplace_back(report[i]);
        return lines;
    };
    EXPECT_EQ(summary(TReportForm::Spaced),
        (std::vector<std::string> {
            "Parameter Estimates...",
            "p1 (K)   =      0.500000 +/-       0.250000; p=        0.5",
            "p2 (Vmax)=    200.000000 +/-      10.000000; p=       0.25",
            "p3 (c)   =      3.000000 (held)",
            "",
            "Covariance Matrix Terms and Error-Correlations...",
            "B(K,K)=                " "0.0625; r=          1",
            "B(K,Vmax)=B(Vmax,K)=   1.25; r=        0.5",
            "B(Vmax,Vmax)=          " "100; r=          1",
            "",
        }));
    // The tab-delimited form uses the name in the label but does not pad it, and it writes 200 and
    // 10 in short form.
    EXPECT_EQ(summary(TReportForm::TabDelimited)[2], "p2 (Vmax)=\t200\t+/-\t10\tp=\t0.25");
    // With no names given, the labels fall back to p1, p2 and so on, one for each parameter
    // counted.
    EXPECT_EQ(ParameterLabels(2, {}), (std::vector<std::string> { "p1", "p2" }));
}

TEST(ReportLayoutTest, AFormWithoutANameIsRefused)
{
    try {
        // 7 is cast to a report form that has no named value, and the lookup refuses it with an
        // exception rather than returning a layout.
        ReportLayoutOf(static_cast<TReportForm>(7));
        FAIL() << "no error";
    } catch (const ENlscfException &e) {
        EXPECT_STREQ(e.what(), "Illegal report form");
    }
}

} // namespace
