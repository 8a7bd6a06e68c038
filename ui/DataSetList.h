// SPDX-License-Identifier: GPL-3.0-or-later
// The data sets the window fits at once, and their results: each set's name and table as the
// window last showed it, the rows left out there, and how its last fit ended with the state
// the fit left, so that selecting the set shows that fit again. As a table for the Data sets
// page, one row per set: its name, its points, how its fit ended, its RMS error and its steps;
// as text, the table of results the batch tool writes for the same fits.
#pragma once

#include "FamilyTable.h"
#include "FitFamily.h"
#include "Fitter.h"

#include <QAbstractTableModel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One data set of the window.
struct TDataSetEntry
{
    std::string name;
    std::string fileName; // the file it was read from, the long table's for a set of one
    std::shared_ptr<const TArray> table; // as the window last showed it, edits included
    TRowMarks marks; // the rows left out while the window showed it; empty: none
    std::optional<TFamilyFit> fit; // none: not fitted
    // The fitter's state once the set was fitted, for the window to show; none where the fit
    // gave none.
    std::optional<TFitState> state;
};

class TDataSetList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn { kNameColumn, kPointsColumn, kStatusColumn, kRmsColumn, kStepsColumn,
        kColumnCount };

    explicit TDataSetList(QObject *parent = nullptr);

    // New data sets in place of the old ones, none fitted and none current: their sources,
    // each with its table (a set without one is read here from its file) and the file it came
    // from; where they came from, for the page to say; the names of their columns, for the
    // axes' titles (empty where the data name none). Throws the errors of the files, the list
    // staying as it was.
    void Load(std::vector<TDataSetSource> sources, const QString &origin,
        std::vector<std::string> columnNames);
    int Count() const { return static_cast<int>(FSets.size()); }
    const TDataSetEntry &Set(int set) const { return FSets[static_cast<std::size_t>(set)]; }
    const QString &Origin() const { return FOrigin; }
    const std::vector<std::string> &ColumnNames() const { return FColumnNames; }

    // The set the window shows, -1 while it shows other data (or none).
    int Current() const { return FCurrent; }
    void SetCurrent(int set);

    // The table and marks the window shows of set `set`, kept as the set's; a changed table
    // (`edited`) drops the set's fit, which was of other data.
    void KeepShown(int set, TArray table, TRowMarks marks, bool edited);

    // The start of a run of fits of formula `formula` (the fitter's index) with the parameters
    // `names`: every set not fitted.
    void BeginFits(int formula, std::vector<std::string> names);
    // The formula of the fits, -1 before any; their states are shown only with that formula.
    int FitFormula() const { return FFitFormula; }
    const std::vector<std::string> &ParameterNames() const { return FParameterNames; }
    // The fit of set `set` and the state it left, when it has one.
    void SetFit(int set, TFamilyFit fit, std::optional<TFitState> state);
    // The sets fitted, and whether any is.
    int FittedCount() const;
    // Whether the table of results holds fits that were neither copied nor saved since.
    bool Unkept() const { return FUnkept; }
    void Kept() { FUnkept = false; }
    // What the last run of fits says as a whole: the global fit's shared values and its test of
    // sharing; empty after independent fits.
    const QString &Summary() const { return FSummary; }
    void SetSummary(const QString &text) { FSummary = text; }

    // The table of results: FamilyTable's header for the fits' parameters and one line per set
    // in the list's order, separated by `separator`; a set not fitted has "not fitted" for how
    // it ended and its figures empty. The same bytes as the batch tool's table of the same fits.
    std::string TableText(char separator) const;

    // The table's row, column and tooltip texts.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // How a set's fit ended as its row says it, and the longer words of its tooltip.
    static QString StatusText(const TDataSetEntry &set);
    static QString StatusHint(const TDataSetEntry &set);

private:
    void RowChanged(int set);

    std::vector<TDataSetEntry> FSets;
    QString FOrigin;
    std::vector<std::string> FColumnNames;
    std::vector<std::string> FParameterNames; // of the last run of fits
    int FFitFormula = -1;
    QString FSummary;
    int FCurrent = -1;
    bool FUnkept = false;
};

// The text of the end of a fit that did not take place, in the table of results.
inline constexpr const char *kNotFittedText = "not fitted";
