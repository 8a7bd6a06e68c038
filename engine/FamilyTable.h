// SPDX-License-Identifier: GPL-3.0-or-later
// The table of a run over many data sets: one line per data set in input order with its name,
// the rows used, how its fit ended, its steps, each parameter's value, standard error and 95 %
// interval, and the statistics of the results file; comma-separated, or tab-separated for a
// file named ".tsv". Numbers are their shortest text that reads back exactly, a figure without
// a value an empty field; a text holding the separator, a quote or a line break is quoted, its
// quotes doubled. Lines end with a line feed. The same fits give the same bytes.
#pragma once

#include "FitFamily.h"

#include <string>
#include <string_view>
#include <vector>

// The separator of the table file `fileName`: a tab for a name ending in ".tsv" (in any case),
// else a comma.
char TableSeparator(std::string_view fileName);

// The header line of a table of the parameters `names`, with its line feed.
std::string FamilyTableHeader(const std::vector<std::string> &names, char separator);

// The line of one data set, with its line feed: `name`, and its fit of `parameterCount`
// parameters (the fields of parameters and statistics empty without results).
std::string FamilyTableLine(
    std::string_view name, const TFamilyFit &fit, int parameterCount, char separator);

// A field of the table: `text` as it stands, or in quotes with its quotes doubled where it
// holds the separator, a quote, a CR or a LF.
std::string TableField(std::string_view text, char separator);
