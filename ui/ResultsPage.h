// SPDX-License-Identifier: GPL-3.0-or-later
// The "Results" page: the parameter table as a scientist reads and reports it. Per parameter
// its value, standard error and p, the interval at a confidence level of the user's choice, the
// profile-likelihood interval at the same level once the user has asked for it, the limits the
// steps keep the value within, which the user types here, and the mark of a parameter that sits
// on one of them; the level above the table with the buttons that compute the profile intervals
// and copy the table for a spreadsheet.
#pragma once

#include "Limits.h"
#include "ParameterTable.h"
#include "ResultsTable.h"

#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class TConfidenceLevelBox;
class TStringGrid;

class TResultsPage : public QWidget
{
    Q_OBJECT

public:
    explicit TResultsPage(QWidget *parent = nullptr);

    // The grid's columns after the parameters' labels.
    static constexpr int kValueColumn = 1;
    static constexpr int kErrorColumn = 2;
    static constexpr int kPColumn = 3;
    static constexpr int kIntervalLowerColumn = 4;
    static constexpr int kIntervalUpperColumn = 5;
    // Shown only while the page shows profile intervals.
    static constexpr int kProfileLowerColumn = 6;
    static constexpr int kProfileUpperColumn = 7;
    static constexpr int kProfileShiftColumn = 8;
    static constexpr int kLowerLimitColumn = 9;
    static constexpr int kUpperLimitColumn = 10;
    static constexpr int kMarkColumn = 11;

    // Shows `table` with the labels `names` (a, b, ... for the rest) and `intervals`, one per
    // parameter or none: the "+/-" and "p=" of a guess typed since the last step (`typed`)
    // empty, those of a held parameter "held"; an interval the step gave no value (no degrees
    // of freedom) "undefined"; a limit empty where there is none; the mark of a parameter at a
    // limit. With `profile` (one interval per parameter, at the box's level) the profile columns
    // show beside the symmetric interval: the ends (ProfileEndText), and the shift where it is
    // above kNotedProfileShift; without, they are hidden. The columns widen to their texts. An
    // empty table leaves the grid as it is.
    void ShowTable(const TParameterTable &table,
        const std::vector<std::optional<TParameterInterval>> &intervals,
        const std::array<bool, kMaxParameters> &typed, const std::vector<std::string> &names,
        const TProfileIntervals *profile = nullptr);
    // The full texts of the limit cells of `row` (min, max).
    std::array<QString, 2> LimitTexts(int row) const;

    TStringGrid *Grid() const { return sgResults; }
    TConfidenceLevelBox *LevelBox() const { return seConfidence; }
    QPushButton *CopyButton() const { return btCopyResults; }
    QPushButton *ProfileButton() const { return btProfileIntervals; }
    // The page's controls in the order Tab visits them.
    QList<QWidget *> TabOrder() const;

private:
    // The titles of the interval columns at the box's level: "lower 95 %", "upper 95 %", and of
    // the profile's.
    void ShowIntervalTitles();
    // Shows or hides the profile columns.
    void ShowProfileColumns(bool shown);

    TConfidenceLevelBox *seConfidence = nullptr;
    QPushButton *btCopyResults = nullptr;
    QPushButton *btProfileIntervals = nullptr;
    TStringGrid *sgResults = nullptr;
};
