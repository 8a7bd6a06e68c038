// SPDX-License-Identifier: GPL-3.0-or-later
// The "Data sets" page: many data sets loaded at once (several files, or one long table split
// by a group column), the table of their fits, the buttons that load, fit, copy and save them,
// the parameters a global fit shares and its test of sharing, and the choice of drawing every
// set on the Graph page. The window does the work; the page shows it and asks for it.
#pragma once

#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Limits.h"

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class TDataSetList;

class TDataSetsPage : public QWidget
{
    Q_OBJECT

public:
    TDataSetsPage(TDataSetList &sets, QWidget *parent = nullptr);

    // The buttons, which the window connects and locks while the sets are fitted; "Fit all"
    // reads "Stop" meanwhile.
    QPushButton *LoadButton() const { return btLoadDataSets; }
    QPushButton *FitAllButton() const { return btFitAll; }
    QPushButton *CopyButton() const { return btCopyTable; }
    QPushButton *SaveButton() const { return btSaveTable; }
    QTableView *View() const { return tvDataSets; }
    QListWidget *SharedList() const { return lwShared; }
    QCheckBox *AllSetsBox() const { return chbAllSets; }

    // Selects the row of `set` (-1: none) without asking for it to be shown.
    void ShowCurrent(int set);
    // Says which data the window shows: the set, or other data than the sets.
    void ShowState(const QString &text);
    // The global fit's summary, or nothing.
    void ShowSummary(const QString &text);
    // The parameters of the formula to mark as shared (none without a formula); the marks of
    // names that stay are kept.
    void SetParameterNames(const std::vector<std::string> &names);
    // The parameters marked as shared, a..
    std::array<bool, kMaxParameters> Shared() const;
    // Whether the Graph page shows every data set.
    bool AllSets() const;
    // The page's controls in the order Tab visits them.
    QList<QWidget *> TabOrder() const;

signals:
    // The user chose the row of `set`.
    void SetChosen(int set);
    // The user asked for the Graph page to show all sets, or the one shown, again.
    void AllSetsToggled();

private:
    TDataSetList &FSets;
    QPushButton *btLoadDataSets = nullptr;
    QPushButton *btFitAll = nullptr;
    QPushButton *btCopyTable = nullptr;
    QPushButton *btSaveTable = nullptr;
    QLabel *lbState = nullptr;
    QTableView *tvDataSets = nullptr;
    QListWidget *lwShared = nullptr;
    QCheckBox *chbAllSets = nullptr;
    QLabel *lbSummary = nullptr;
    bool FSelecting = false; // the page itself selects a row
};

// Asks for the group column of the long table `fileName`: a name of `names` (its line of
// names) or a number from 1 typed; empty when cancelled. Tests answer through
// SetGroupColumnAnswer.
QString AskGroupColumn(QWidget *parent, const QString &fileName, const QStringList &names);
void SetGroupColumnAnswer(std::function<QString(const QStringList &names)> answer);
