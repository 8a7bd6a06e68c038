// SPDX-License-Identifier: GPL-3.0-or-later
// The golden report cases (tests/data/reports/cases.tsv) as the tests read them, and the
// byte-for-byte comparison of texts that names the first differing line.
#pragma once

#include "MemoryStringGrid.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace golden {

inline const std::string kReportDir = std::string(KURVALO_TEST_DATA_DIR) + "/reports/";

struct GoldenCase
{
    std::string name;
    int formula = 0;
    std::vector<std::string> starts; // as typed into the parameter grid
    TFitOptions options;
    double relaxFactor = 1;
    int iterations = 1;
    std::string error; // why the case list could not be read; empty when it could
};

// Parts between separators; a space separator skips empty parts.
inline std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty() || separator != ' ')
            parts.push_back(part);
    return parts;
}

template<typename T>
inline bool ReadNumber(const std::string &text, T &value)
{
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

inline void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.name;
}

// A single case that fails with `error`, so that an unusable case list cannot pass unnoticed.
inline std::vector<GoldenCase> Unusable(const std::string &name, const std::string &error)
{
    GoldenCase c;
    c.name = name;
    c.error = error;
    return { c };
}

// One case per line of cases.tsv: name, formula, start values, SEy, YTrans, XTrans x1..x8,
// LeastAbs, Percentile, relax factor, tab-delimited, iterations. Lines starting with # are
// comments.
inline std::vector<GoldenCase> LoadCases()
{
    std::ifstream in(kReportDir + "cases.tsv", std::ios::binary);
    if (!in)
        return Unusable("unreadable_case_list", "cannot open " + kReportDir + "cases.tsv");
    std::vector<GoldenCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = Split(line, '\t');
        GoldenCase c;
        int sey = 0, yTrans = 0, leastAbs = 0, tab = 0;
        const std::vector<std::string> xTrans
            = f.size() > 5 ? Split(f[5], ' ') : std::vector<std::string>();
        bool ok = f.size() == 11 && xTrans.size() == 8 && ReadNumber(f[1], c.formula)
            && ReadNumber(f[3], sey) && ReadNumber(f[4], yTrans) && ReadNumber(f[6], leastAbs)
            && ReadNumber(f[7], c.options.Percentile) && ReadNumber(f[8], c.relaxFactor)
            && ReadNumber(f[9], tab) && ReadNumber(f[10], c.iterations);
        for (int k = 0; ok && k < 8; ++k) {
            int code = 0;
            ok = ReadNumber(xTrans[k], code);
            c.options.XTrans[k] = static_cast<TTransformation>(code);
        }
        if (!ok)
            return Unusable("malformed_case_list", "bad line: " + line);
        c.name = f[0];
        c.starts = Split(f[2], ' ');
        c.options.SEy = static_cast<TStandardError>(sey);
        c.options.YTrans = static_cast<TTransformation>(yTrans);
        c.options.LeastAbs = leastAbs != 0;
        c.options.ReportForm = tab != 0 ? TReportForm::TabDelimited : TReportForm::Spaced;
        // The reference takes forward differences, for a typed formula too.
        c.options.Derivatives = TDerivativeRule::Forward;
        cases.push_back(c);
    }
    if (cases.empty())
        return Unusable("empty_case_list", "no cases in cases.tsv");
    return cases;
}

// The line with its tabs and carriage return shown as \t and \r.
inline std::string Visible(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '\t')
            out += "\\t";
        else if (ch == '\r')
            out += "\\r";
        else
            out += ch;
    }
    return out;
}

// Byte-for-byte comparison; on a difference names the first differing line.
inline void ExpectSameText(const std::string &expected, const std::string &actual, const char *what)
{
    if (expected == actual)
        return;
    const std::vector<std::string> e = Split(expected, '\n');
    const std::vector<std::string> a = Split(actual, '\n');
    std::size_t i = 0;
    while (i < e.size() && i < a.size() && e[i] == a[i])
        ++i;
    ADD_FAILURE() << what << " differs at line " << i + 1 << " (of " << e.size() << " expected, "
                  << a.size() << " actual)\n  expected: \""
                  << (i < e.size() ? Visible(e[i]) : "<none>") << "\"\n  actual:   \""
                  << (i < a.size() ? Visible(a[i]) : "<none>") << "\"";
}

// Gives a fitter, its data loaded and its formula selected, the case's first guesses and
// options, and makes the case's steps.
inline void StepCase(TNonlinearLeastSquaresCurveFitter &fitter, const GoldenCase &c)
{
    const int rows = static_cast<int>(c.starts.size());
    ASSERT_EQ(rows, fitter.ParameterCount());
    std::vector<double> starts;
    for (int r = 0; r < rows; ++r) {
        const std::optional<double> value = TArray::ReadValue(c.starts[r]);
        ASSERT_TRUE(value) << c.starts[r];
        starts.push_back(*value);
    }
    fitter.SetValues(starts);
    fitter.SetOptions(c.options, c.relaxFactor);
    ASSERT_TRUE(fitter.IsSuitable());
    for (int i = 0; i < c.iterations; ++i)
        fitter.Iterate();
}
} // namespace golden
