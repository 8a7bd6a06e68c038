// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportLayout.h"

#include "Errors.h"

namespace {

// A Short number, and "undefined" right-aligned in the same 11 characters, so a missing statistic
// keeps its column.
constexpr TNumberLayout kShort { TNumberFormat::Short, kShortNumberWidth };
// The Long counterpart: "undefined" padded to the 14 characters a Long number takes.
constexpr TNumberLayout kLong { TNumberFormat::Long, kLongNumberWidth };
// A covariance term without a value is aligned as a Short number is.
constexpr TNumberLayout kSpacedGeneral { TNumberFormat::General, kShortNumberWidth };
// Width 0: the tab-delimited form writes "undefined" unpadded, since tabs alone separate its
// columns.
constexpr TNumberLayout kGeneral { TNumberFormat::General, 0 };

} // namespace

// Its point fields need no separator: each Short number is already right-aligned in 11 characters,
// and Excluded is padded to that width.
const TReportLayout kSpacedLayout {
    .VariableName = "       x",
    .AfterVariable = "   ",
    .ValueColumns = "      y          yc        y-yc       SEest       YcLo       YcHi",
    .Separator = "",
    .Point = kShort,
    .Excluded = "   excluded", // as wide as a number of the column
    .Correlation = { "Corr. Coeff. = ", kLong },
    .RSquared = { ";  r*r = ", kLong },
    .RmsError = { "RMS Error = ", kLong },
    .DegreesOfFreedom = ";  d.f = ",
    .Value = { "", kLong },
    .StandardError = { " +/- ", kLong },
    .P = { "; p=", kShort },
    .BeforeHeld = " ",
    .Covariance = { "   ", kSpacedGeneral },
    .ErrorCorrelation = { "; r=", kShort },
};

// Every number is General; each label ends in a tab, so a number lands in its own spreadsheet
// column.
const TReportLayout kTabDelimitedLayout {
    .VariableName = "x",
    .AfterVariable = "\t",
    .ValueColumns = "y\tyc\ty-yc\tSEest\tYcLo\tYcHi",
    .Separator = "\t",
    .Point = kGeneral,
    .Excluded = kExcludedText,
    .Correlation = { "Corr. Coeff. =\t", kGeneral },
    .RSquared = { "\tr*r  = \t", kGeneral },
    .RmsError = { "RMS Error =\t", kGeneral },
    .DegreesOfFreedom = "\td.f =\t",
    .Value = { "\t", kGeneral },
    .StandardError = { "\t+/-\t", kGeneral },
    .P = { "\tp=\t", kGeneral },
    .BeforeHeld = "\t",
    .Covariance = { "\t", kGeneral },
    .ErrorCorrelation = { "\tr=\t", kGeneral },
};

const TReportLayout &ReportLayoutOf(TReportForm form)
{
    switch (form) {
    case TReportForm::Spaced:
        return kSpacedLayout;
    case TReportForm::TabDelimited:
        return kTabDelimitedLayout;
    }
    // Reached only by a value outside both named forms, such as one cast from an integer.
    throw ENlscfException("Illegal report form");
}
