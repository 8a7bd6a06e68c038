// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultsPage.h"

#include "ConfidenceLevelBox.h"
#include "GridCells.h"
#include "Report.h"
#include "StringGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstddef>

// Builds the Results page: a row with the confidence level box and the two buttons above a grid of
// parameters. ShowTable fills one grid row per parameter from the parameter table, its symmetric
// intervals and an optional profile. ShowIntervalTitles runs once at construction and again on
// every change of the box's value, so the interval headers always carry the level the box shows.
// The profile columns start hidden and are shown only by a ShowTable call whose profile has one
// entry per parameter.
TResultsPage::TResultsPage(QWidget *parent)
    : QWidget(parent)
{
    // The level and the copy in a row above the table, which fills the rest of the page.
    auto *label = new QLabel(QStringLiteral("Confidence level of the intervals:"), this);
    seConfidence = new TConfidenceLevelBox(this);
    seConfidence->setObjectName(QStringLiteral("seConfidence"));
    seConfidence->setFixedSize(72, 21);
    btCopyResults = new QPushButton(QStringLiteral("Copy results"), this);
    btCopyResults->setObjectName(QStringLiteral("btCopyResults"));
    btCopyResults->setToolTip(QStringLiteral(
        "Copy the parameter table with its intervals for a spreadsheet (Ctrl+Shift+C)"));
    btCopyResults->setFixedHeight(25);
    // The minimum width is the caption's advance plus 24 pixels of padding, so the caption is
    // never cut.
    btCopyResults->setMinimumWidth(
        btCopyResults->fontMetrics().horizontalAdvance(btCopyResults->text()) + 24);
    btProfileIntervals = new QPushButton(QStringLiteral("Profile intervals"), this);
    btProfileIntervals->setObjectName(QStringLiteral("btProfileIntervals"));
    btProfileIntervals->setToolTip(QStringLiteral(
        "Find the profile-likelihood interval of every free parameter at this level, beside the "
        "symmetric one; Stop (Esc) ends the search (Ctrl+Shift+P)"));
    btProfileIntervals->setFixedHeight(25);
    btProfileIntervals->setMinimumWidth(
        btProfileIntervals->fontMetrics().horizontalAdvance(btProfileIntervals->text()) + 24);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(label);
    top->addWidget(seConfidence);
    top->addStretch(1);
    top->addWidget(btProfileIntervals);
    top->addWidget(btCopyResults);

    // kMarkColumn + 1 gives twelve columns (0 to 11), with column 0 holding the labels; the two
    // rows are the header and one body row until ShowTable sets the count.
    sgResults = new TStringGrid(kMarkColumn + 1, 2, this);
    sgResults->setObjectName(QStringLiteral("sgResults"));
    // The widest number of the grids' 6-digit format shows whole in every column.
    sgResults->SetDefaultColWidth(sgResults->TextColumnWidth(QStringLiteral("-9.99999E-100")));
    sgResults->SetColWidth(0, kParameterLabelWidth);
    sgResults->SetDefaultRowHeight(15);
    sgResults->SetScrollBars(true);
    // Only the limits are typed here; the values are typed in the short grid beside the pages.
    sgResults->SetEditableColumns({ kLowerLimitColumn, kUpperLimitColumn });
    sgResults->setToolTip(QStringLiteral(
        "The parameters with their intervals; type a limit under min or max, empty for none, "
        "inf for infinity"));
    // titles[col - 1] is the header of column col; the four empty ones (columns 4 to 7) are the
    // interval and profile titles, which ShowIntervalTitles writes from the level.
    const char *const titles[]
        = { "value", "+/-", ", p= ", "", "", "", "", "shift", "min", "max", "limit" };
    for (int col = 1; col <= kMarkColumn; ++col)
        sgResults->SetCell(col, 0, QString::fromLatin1(titles[col - 1]));
    // The intervals' titles follow the level, whether the user or the settings set it.
    ShowIntervalTitles();
    // The profile columns stay hidden until ShowTable is given a profile.
    ShowProfileColumns(false);
    connect(seConfidence, &QDoubleSpinBox::valueChanged, this, &TResultsPage::ShowIntervalTitles);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(top);
    // Stretch factor 1 gives the grid all height left below the top row.
    layout->addWidget(sgResults, 1);
}

QList<QWidget *> TResultsPage::TabOrder() const
{
    return { seConfidence, btProfileIntervals, btCopyResults, sgResults };
}

void TResultsPage::ShowTable(const TParameterTable &table,
    const std::vector<std::optional<TParameterInterval>> &intervals,
    const std::array<bool, kMaxParameters> &typed, const std::vector<std::string> &names,
    const TProfileIntervals *profile)
{
    if (table.empty())
        return;
    // A profile whose count differs from the table's is dropped, so profile->parameters[i] below
    // stays in range and the profile columns are hidden.
    if (profile && profile->parameters.size() != table.size())
        profile = nullptr;
    TStringGrid &grid = *sgResults;
    // Value, "+/-" and "p=" as the other parameter grids show them. The counts change only
    // with the formula: a limit's editor, open while the table is shown anew, stays.
    grid.SetRowCount(static_cast<int>(table.size()) + grid.FixedRows());
    grid.SetColCount(kMarkColumn + 1);
    ShowParameterCells(grid, table, typed, names);
    grid.BeginUpdate();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int row = static_cast<int>(i) + grid.FixedRows();
        // When intervals is shorter than the table, the remaining rows get no interval and empty
        // interval cells.
        const std::optional<TParameterInterval> interval
            = i < intervals.size() ? intervals[i] : std::nullopt;
        const int cols[2] = { kIntervalLowerColumn, kIntervalUpperColumn };
        for (int side = 0; side < 2; ++side) {
            // The 0.0 is never shown: without an interval both cells are cleared. A NaN end (no
            // degrees of freedom) shows kUndefinedText.
            const double bound = !interval ? 0.0 : side == 0 ? interval->lower : interval->upper;
            if (!interval)
                grid.SetCell(cols[side], row, QString());
            else if (std::isnan(bound))
                grid.SetCell(cols[side], row, QString::fromLatin1(kUndefinedText));
            else
                grid.SetCellValue(cols[side], row, bound);
        }
        if (profile) {
            const TProfileInterval &ends = profile->parameters[i];
            for (const bool upper : { false, true }) {
                const int col = upper ? kProfileUpperColumn : kProfileLowerColumn;
                const TProfileLimit &end = upper ? ends.upper : ends.lower;
                // Only a computed end with no open reason goes in as a number in the grid's
                // format; any other end takes ProfileEndText's text, which is empty when not
                // computed or "open, " and the reason.
                if (ends.computed && end.open.empty())
                    grid.SetCellValue(col, row, end.value);
                else
                    grid.SetCell(col, row, QString::fromStdString(ProfileEndText(ends, upper)));
            }
            // The shift is NaN without a symmetric interval; NaN > kNotedProfileShift is false, so
            // that cell is cleared, as is any shift of 0.05 or less.
            const double shift = ProfileShiftOf(ends, interval, table[i].value);
            if (shift > kNotedProfileShift)
                grid.SetCellValue(kProfileShiftColumn, row, shift);
            else
                grid.SetCell(kProfileShiftColumn, row, QString());
        } else
            for (int col = kProfileLowerColumn; col <= kProfileShiftColumn; ++col)
                grid.SetCell(col, row, QString());
        // A held parameter's "held" shows beside its value already.
        const TParameter &parameter = table[i];
        grid.SetCell(kMarkColumn, row,
            parameter.held ? QString() : QString::fromStdString(ParameterMark(parameter)));
    }
    grid.EndUpdate();
    // The limits are written after EndUpdate, into the only columns the user edits.
    ShowParameterLimits(grid, table, kLowerLimitColumn, kUpperLimitColumn);
    ShowProfileColumns(profile != nullptr);
    WidenColumnsToTexts(grid);
}

void TResultsPage::ShowProfileColumns(bool shown)
{
    // The grid's column c is the view's column c - 1: its first column is the row header.
    for (int col = kProfileLowerColumn; col <= kProfileShiftColumn; ++col)
        sgResults->setColumnHidden(col - 1, !shown);
}

void TResultsPage::ShowIntervalTitles()
{
    const double level = seConfidence->value();
    sgResults->SetCell(
        kIntervalLowerColumn, 0, QString::fromStdString(IntervalTitle(false, level)));
    sgResults->SetCell(kIntervalUpperColumn, 0, QString::fromStdString(IntervalTitle(true, level)));
    sgResults->SetCell(
        kProfileLowerColumn, 0, QString::fromStdString(ProfileIntervalTitle(false, level)));
    sgResults->SetCell(
        kProfileUpperColumn, 0, QString::fromStdString(ProfileIntervalTitle(true, level)));
    // The new titles can be wider than before ("lower 99.9 %" against "lower 95 %"), so the
    // columns are widened again.
    WidenColumnsToTexts(*sgResults);
}

std::array<QString, 2> TResultsPage::LimitTexts(int row) const
{
    return { sgResults->FullCell(kLowerLimitColumn, row),
        sgResults->FullCell(kUpperLimitColumn, row) };
}
