// SPDX-License-Identifier: GPL-3.0-or-later
// The batch tool's run over many data sets: its options, and the run that fits every data set
// (or its share of them) and writes the table, the reports and the pictures.
#pragma once

#include "FitFamily.h"
#include "Fitter.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A refused option of a run over many data sets; the batch tool reports it as bad usage.
struct TFamilyUsageError
{
    std::string message;
};

// The options of a run over many data sets.
struct TFamilyOptions
{
    std::vector<std::string> dataNames; // every --data: files, folders or quoted patterns
    std::string group; // --group COLUMN: split the one data file by this column
    bool startPrevious = false; // --start previous
    std::string tableFile; // --table FILE; empty: the table goes to standard output
    std::string reportDir; // --report-dir DIR
    std::string graphDir; // --graph-dir DIR
    std::optional<std::pair<int, int>> shard; // --shard K/N
    std::optional<std::string> shared; // --shared "b c": the parameters common to every set

    // Whether the options ask for a run over many data sets rather than one fit: more than one
    // --data, a folder or a pattern, or an option of such a run.
    bool Any() const;
};

// Reads the value of the run's option `option` into `options`; false for an option that is
// not one of them. `value` gives the option's value. Throws TFamilyUsageError for a value that
// does not read.
bool ParseFamilyOption(std::string_view option, const std::function<std::string()> &value,
    TFamilyOptions &options);

// The pictures' size and resolution of --graph-dir, as --graph-size and --graph-dpi give them,
// and whether they show the prediction band (--graph-prediction).
struct TFamilyPictures
{
    std::optional<std::pair<int, int>> size;
    int dpi = 0;
    bool predictionBand = false; // drawn with the prediction band
};

// Fits the data sets in copies of `prototype` (formula, start values, held marks, options)
// and writes the table, then the reports and pictures asked for. `threads` is the setting of
// KURVALO_THREADS (null where unset). Returns the exit status: 0, 3 where a fit stopped at its
// step limit, 4 where a fit failed. Throws TFamilyUsageError for options that do not fit
// together, and the errors of the files. Without --table the table goes to `writeOut`, line by
// line as the fits end.
int RunFamily(const TNonlinearLeastSquaresCurveFitter &prototype, const TFamilyOptions &options,
    const TFamilyRun &run, const TFamilyPictures &pictures, const char *threads,
    const std::function<void(std::string_view)> &writeOut);
