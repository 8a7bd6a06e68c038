// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataSetList.h"

#include "NumberText.h"

#include <QFont>

#include <utility>

TDataSetList::TDataSetList(QObject *parent)
    : QAbstractTableModel(parent)
{ }

// Every table is read before beginResetModel, so a file that throws leaves the model and its views
// untouched.
void TDataSetList::Load(std::vector<TDataSetSource> sources, const QString &origin,
    std::vector<std::string> columnNames)
{
    std::vector<TDataSetEntry> sets;
    sets.reserve(sources.size());
    for (TDataSetSource &source : sources) {
        TDataSetEntry set;
        set.name = std::move(source.name);
        set.fileName = source.fileName;
        if (source.table)
            set.table = std::move(source.table);
        else {
            auto table = std::make_shared<TArray>(0);
            table->LoadFromFile(source.fileName);
            set.table = std::move(table);
        }
        sets.push_back(std::move(set));
    }
    // The reset also drops everything of the previous run of fits: parameter names, formula,
    // summary, current set and the unkept flag.
    beginResetModel();
    FSets = std::move(sets);
    FOrigin = origin;
    FColumnNames = std::move(columnNames);
    FParameterNames.clear();
    FFitFormula = -1;
    FSummary.clear();
    FCurrent = -1;
    FUnkept = false;
    endResetModel();
}

void TDataSetList::SetCurrent(int set)
{
    // An index at or past Count becomes -1. Both the previous and the new current rows are
    // repainted, because only the current row is drawn bold.
    const int before = std::exchange(FCurrent, set < Count() ? set : -1);
    if (before >= 0)
        RowChanged(before);
    if (FCurrent >= 0)
        RowChanged(FCurrent);
}

void TDataSetList::KeepShown(int set, TArray table, TRowMarks marks, bool edited)
{
    // `set` must be a valid index; it is not checked.
    TDataSetEntry &entry = FSets[static_cast<std::size_t>(set)];
    entry.table = std::make_shared<const TArray>(std::move(table));
    entry.marks = std::move(marks);
    // Only an edited table drops the fit; new marks alone keep it.
    if (edited) {
        entry.fit.reset();
        entry.state.reset();
    }
    RowChanged(set);
}

void TDataSetList::BeginFits(int formula, std::vector<std::string> names)
{
    FFitFormula = formula;
    FParameterNames = std::move(names);
    FSummary.clear();
    for (TDataSetEntry &set : FSets) {
        set.fit.reset();
        set.state.reset();
    }
    // Clearing the fits also clears the unkept flag, since nothing fitted remains to be saved.
    FUnkept = false;
    // Skipped when empty, where index(Count() - 1, …) would be an invalid index.
    if (!FSets.empty())
        emit dataChanged(index(0, 0), index(Count() - 1, kColumnCount - 1));
}

void TDataSetList::SetFit(int set, TFamilyFit fit, std::optional<TFitState> state)
{
    TDataSetEntry &entry = FSets[static_cast<std::size_t>(set)];
    entry.fit = std::move(fit);
    entry.state = std::move(state);
    // Every fit handed in marks the table as unkept until Kept is called.
    FUnkept = true;
    RowChanged(set);
}

int TDataSetList::FittedCount() const
{
    int count = 0;
    for (const TDataSetEntry &set : FSets)
        count += set.fit ? 1 : 0;
    return count;
}

std::string TDataSetList::TableText(char separator) const
{
    std::string text = FamilyTableHeader(FParameterNames, separator);
    const int parameters = static_cast<int>(FParameterNames.size());
    TFamilyFit none;
    // A set without a fit writes a default TFamilyFit whose end is kNotFittedText, so its figures
    // come out empty.
    none.end = kNotFittedText;
    for (const TDataSetEntry &set : FSets)
        text += FamilyTableLine(set.name, set.fit ? *set.fit : none, parameters, separator);
    return text;
}

void TDataSetList::RowChanged(int set)
{
    emit dataChanged(index(set, 0), index(set, kColumnCount - 1));
}

int TDataSetList::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : Count();
}

int TDataSetList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QString TDataSetList::StatusText(const TDataSetEntry &set)
{
    if (!set.fit)
        return QString::fromLatin1(kNotFittedText);
    // The row shortens "step limit" to "stopped"; StatusHint still tells the two apart.
    if (set.fit->end == "step limit")
        return QStringLiteral("stopped");
    return QString::fromStdString(set.fit->end);
}

QString TDataSetList::StatusHint(const TDataSetEntry &set)
{
    if (!set.fit)
        return QStringLiteral("Not fitted: Fit all fits every data set");
    // A failure's message comes before the checks of how the fit ended.
    if (set.fit->Failed())
        return QString::fromStdString(set.fit->message);
    if (set.fit->end == "step limit")
        return "Stopped at the step limit after " + QString::number(set.fit->steps)
            + " steps: not converged";
    if (set.fit->end == "stopped")
        return "Stopped by the user after " + QString::number(set.fit->steps)
            + " steps: not converged";
    if (!set.fit->message.empty())
        return QString::fromStdString(set.fit->message);
    // For example 12 steps reads "Converged after 12 steps".
    return QStringLiteral("Converged after %1 steps").arg(set.fit->steps);
}

QVariant TDataSetList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const TDataSetEntry &set = Set(index.row());
    // Checked before any column, so every cell of the current row is bold.
    if (role == Qt::FontRole && index.row() == FCurrent) {
        // The set the window shows stands out.
        QFont font;
        font.setBold(true);
        return font;
    }
    if (role == Qt::ToolTipRole && index.column() == kStatusColumn)
        return StatusHint(set);
    // Points, RMS error and Steps are right-aligned; the name and status stay at Qt's default.
    if (role == Qt::TextAlignmentRole && index.column() != kNameColumn
        && index.column() != kStatusColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case kNameColumn:
        return QString::fromStdString(set.name);
    case kPointsColumn:
        // A set without a table counts 0 points.
        return set.table ? set.table->Count() : 0;
    case kStatusColumn:
        return StatusText(set);
    case kRmsColumn:
        if (set.fit && set.fit->results)
            return QString::fromStdString(
                FormatGeneralDigits(set.fit->results->statistics.rmsError, 6));
        return QString();
    case kStepsColumn:
        // An unfitted set shows an empty cell rather than 0 steps.
        return set.fit ? QVariant(set.fit->steps) : QVariant(QString());
    default:
        return {};
    }
}

QVariant TDataSetList::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and roles other than display fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case kNameColumn:
        return QStringLiteral("Data set");
    case kPointsColumn:
        return QStringLiteral("Points");
    case kStatusColumn:
        return QStringLiteral("Status");
    case kRmsColumn:
        return QStringLiteral("RMS error");
    case kStepsColumn:
        return QStringLiteral("Steps");
    default:
        return {};
    }
}
