// SPDX-License-Identifier: GPL-3.0-or-later
// The forms of the report as layouts: what a form writes before each field of a line, how it
// writes the field's number and what it puts between the columns of the point table. The
// report's lines ask the layout of the chosen form and hold no text of a form of their own.
#pragma once

#include "FitOptions.h"

#include <cstdint>
#include <string_view>

// The number formats of the report's line buffer (TLineBuffer): General, 15 significant digits;
// Short, 5 digits right-aligned in 11 characters; Long, fixed with 6 decimals right-aligned in
// 14 characters.
enum class TNumberFormat : std::uint8_t { General, Short, Long };
inline constexpr int kShortNumberWidth = 11;
inline constexpr int kLongNumberWidth = 14;

// What a point line shows in place of the values of a row left out of the fit.
inline constexpr const char *kExcludedText = "excluded";

// How a form writes one number: its format, and the width "undefined" is right-aligned in where
// the statistic has no value (0: no padding).
struct TNumberLayout
{
    TNumberFormat Format;
    int UndefinedWidth;
};

// A labelled field of a statistics line: the text before it and its number.
struct TReportField
{
    std::string_view Before;
    TNumberLayout Number;
};

// One form of the report.
struct TReportLayout
{
    // The column header of the point table: each variable's name as VariableName, its number
    // and AfterVariable, then the names of the value columns.
    std::string_view VariableName;
    std::string_view AfterVariable;
    std::string_view ValueColumns;
    // A point line: its fields (variables, then values) with Separator between two of them,
    // each number as Point; a column a row left out of the fit has no value for as Excluded.
    std::string_view Separator;
    TNumberLayout Point;
    std::string_view Excluded;
    // The statistics lines: "Corr. Coeff." and r*r, then the RMS error and the degrees of
    // freedom (an integer, after DegreesOfFreedom).
    TReportField Correlation;
    TReportField RSquared;
    TReportField RmsError;
    std::string_view DegreesOfFreedom;
    // A parameter's line after "p1=": its value, standard error and p; a held parameter's
    // value and BeforeHeld before "(held)".
    TReportField Value;
    TReportField StandardError;
    TReportField P;
    std::string_view BeforeHeld;
    // A covariance line after "B(1,2)=B(2,1)=": the term and the error correlation.
    TReportField Covariance;
    TReportField ErrorCorrelation;
};

// The columns aligned by blanks, each number in the layout of its kind.
extern const TReportLayout kSpacedLayout;
// The columns separated by tabs, every number with 15 significant digits.
extern const TReportLayout kTabDelimitedLayout;

// The layout of `form`; throws ENlscfException for a value without a name in TReportForm.
const TReportLayout &ReportLayoutOf(TReportForm form);
