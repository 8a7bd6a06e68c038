// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataSetsPage.h"

#include "DataSetList.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

std::function<QString(const QStringList &)> &GroupColumnAnswer()
{
    static std::function<QString(const QStringList &)> answer;
    return answer;
}

// Each button is parented to the page, so Qt deletes it with the page. The object name lets code
// and tests find the button by name.
QPushButton *PageButton(QWidget *page, const char *name, const QString &text, const QString &hint)
{
    auto *button = new QPushButton(text, page);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    return button;
}

} // namespace

TDataSetsPage::TDataSetsPage(TDataSetList &sets, QWidget *parent)
    : QWidget(parent)
    , FSets(sets)
{
    btLoadDataSets = PageButton(this, "btLoadDataSets", QStringLiteral("Load Data Sets..."),
        QStringLiteral("Several data files at once, or one long table split by its group column "
                       "(Ctrl+Shift+O)"));
    btFitAll = PageButton(this, "btFitAll", QStringLiteral("Fit all"),
        QStringLiteral("Fit every data set with the formula, the options and the first guesses "
                       "of the parameter grid, until converged (Ctrl+Shift+F9); Esc stops"));
    btCopyTable = PageButton(this, "btCopyTable", QStringLiteral("Copy table"),
        QStringLiteral("Put the table of results on the clipboard, tab-separated for a "
                       "spreadsheet (Ctrl+Shift+T)"));
    btSaveTable = PageButton(this, "btSaveTable", QStringLiteral("Save table..."),
        QStringLiteral("Write the table of results to a file: tab-separated for a name ending "
                       "in .tsv, comma-separated otherwise (Ctrl+Shift+S)"));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    for (QPushButton *button : { btLoadDataSets, btFitAll, btCopyTable, btSaveTable })
        buttons->addWidget(button);
    buttons->addStretch(1);
    chbAllSets = new QCheckBox(QStringLiteral("Graph: all data sets"), this);
    chbAllSets->setObjectName(QStringLiteral("chbAllSets"));
    chbAllSets->setToolTip(QStringLiteral("The Graph page draws every data set's points and "
                                          "curve, the one shown on top"));
    // Passes every change of the check box on to AllSetsToggled, so the Graph page can switch
    // between one set and all sets.
    connect(chbAllSets, &QCheckBox::toggled, this, &TDataSetsPage::AllSetsToggled);
    buttons->addWidget(chbAllSets);

    lbState = new QLabel(this);
    lbState->setObjectName(QStringLiteral("lbDataSetsState"));
    lbState->setWordWrap(true);
    lbState->setText(QStringLiteral("No data sets: load several files, or one long table."));

    tvDataSets = new QTableView(this);
    tvDataSets->setObjectName(QStringLiteral("tvDataSets"));
    tvDataSets->setModel(&FSets);
    tvDataSets->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvDataSets->setSelectionMode(QAbstractItemView::SingleSelection);
    tvDataSets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvDataSets->verticalHeader()->hide();
    // Rows are one text line high plus 4 pixels of padding, since the hidden vertical header no
    // longer sets their height.
    tvDataSets->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    tvDataSets->horizontalHeader()->setHighlightSections(false);
    // Each column as wide as its heading or its widest text, the names taking what is left.
    const auto width = [this](const char *text) {
        // Returns the pixel width of the sample text plus 16 pixels for cell margins and the
        // header's sort indicator.
        return fontMetrics().horizontalAdvance(QString::fromLatin1(text)) + 16;
    };
    // No column can be dragged narrower than the "Steps" heading, which is the narrowest fixed
    // column.
    tvDataSets->horizontalHeader()->setMinimumSectionSize(width("Steps"));
    tvDataSets->horizontalHeader()->setSectionResizeMode(
        TDataSetList::kNameColumn, QHeaderView::Stretch);
    tvDataSets->setColumnWidth(TDataSetList::kStepsColumn, width("Steps"));
    tvDataSets->setColumnWidth(TDataSetList::kPointsColumn, width("Points"));
    // The status column must fit the longest of its three possible words, whichever one the font
    // draws widest.
    tvDataSets->setColumnWidth(TDataSetList::kStatusColumn,
        std::max({ width("not fitted"), width("converged"), width("iterations") }));
    // The RMS column is sized to a sample number in exponent form, so results of that length fit
    // without eliding.
    tvDataSets->setColumnWidth(TDataSetList::kRmsColumn, width("1.23456E-05"));
    // The keys of the page's buttons, shown in the table's menu; the window's shortcuts serve
    // them.
    const auto action = [this](const QString &text, QKeySequence keys, QPushButton *button) {
        auto *item = new QAction(text, this);
        item->setShortcut(keys);
        item->setShortcutContext(Qt::WidgetShortcut);
        connect(item, &QAction::triggered, button, &QPushButton::click);
        tvDataSets->addAction(item);
    };
    // Right-clicking the table shows the actions added above as its menu.
    tvDataSets->setContextMenuPolicy(Qt::ActionsContextMenu);
    action(QStringLiteral("&Load Data Sets..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
        btLoadDataSets);
    action(QStringLiteral("&Fit all"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F9), btFitAll);
    action(QStringLiteral("&Copy table"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
        btCopyTable);
    action(QStringLiteral("&Save table..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        btSaveTable);
    // Only moves made by the user reach SetChosen. When ShowCurrent moves the row, FSelecting is
    // true and the emit is skipped, so an outside change is not echoed back to its sender. A
    // cleared selection gives an invalid index, and that is ignored too.
    connect(tvDataSets->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &now) {
            if (!FSelecting && now.isValid())
                emit SetChosen(now.row());
        });

    auto *sharedLabel = new QLabel(QStringLiteral("Shared by all sets:"), this);
    lwShared = new QListWidget(this);
    lwShared->setObjectName(QStringLiteral("lwShared"));
    lwShared->setToolTip(QStringLiteral("The parameters marked here take one value for every data "
                                        "set: Fit all then makes one global fit"));
    sharedLabel->setBuddy(lwShared);
    auto *side = new QVBoxLayout;
    side->addWidget(sharedLabel);
    side->addWidget(lwShared, 1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(tvDataSets, 1);
    middle->addLayout(side);

    lbSummary = new QLabel(this);
    lbSummary->setObjectName(QStringLiteral("lbGlobalFit"));
    lbSummary->setWordWrap(true);
    lbSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbSummary->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(buttons);
    layout->addWidget(lbState);
    layout->addLayout(middle, 1);
    layout->addWidget(lbSummary);
    // Fixes the list to the width of its caption plus 8 pixels. This has to come after the label
    // exists, because it measures the label's text.
    lwShared->setFixedWidth(fontMetrics().horizontalAdvance(sharedLabel->text()) + 8);
}

// A negative set clears the selection. Any other value selects that whole row and scrolls it into
// view. FSelecting is raised only for the length of the change, so currentRowChanged does not send
// SetChosen back.
void TDataSetsPage::ShowCurrent(int set)
{
    FSelecting = true;
    if (set < 0)
        tvDataSets->selectionModel()->clear();
    else {
        const QModelIndex row = FSets.index(set, 0);
        tvDataSets->selectionModel()->setCurrentIndex(
            row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tvDataSets->scrollTo(row);
    }
    FSelecting = false;
}

void TDataSetsPage::ShowState(const QString &text)
{
    lbState->setText(text);
}

void TDataSetsPage::ShowSummary(const QString &text)
{
    lbSummary->setText(text);
    // An empty text hides the summary label, so it takes no space until a global fit has something
    // to report.
    lbSummary->setVisible(!text.isEmpty());
}

// Check marks are carried over by parameter name, not by position. For example, if "a" was checked
// and the new names are "b" and "a", then "a" stays checked at its new row. A renamed parameter
// loses its mark, and every new row with a kept name is checked.
void TDataSetsPage::SetParameterNames(const std::vector<std::string> &names)
{
    QStringList kept;
    for (int i = 0; i < lwShared->count(); ++i)
        if (lwShared->item(i)->checkState() == Qt::Checked)
            kept << lwShared->item(i)->text();
    lwShared->clear();
    for (const std::string &name : names) {
        auto *item = new QListWidgetItem(QString::fromStdString(name), lwShared);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(kept.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
}

// Entry i matches row i, and the rows follow the order of the names given to SetParameterNames.
// Rows past kMaxParameters are ignored. Slots past the list's length stay false because the array
// is zero-initialised.
std::array<bool, kMaxParameters> TDataSetsPage::Shared() const
{
    std::array<bool, kMaxParameters> shared {};
    for (int i = 0; i < lwShared->count() && i < kMaxParameters; ++i)
        shared[static_cast<std::size_t>(i)] = lwShared->item(i)->checkState() == Qt::Checked;
    return shared;
}

bool TDataSetsPage::AllSets() const
{
    return chbAllSets->isChecked();
}

// Returns the page's focusable widgets in the order Tab should visit them, for the caller to
// chain.
QList<QWidget *> TDataSetsPage::TabOrder() const
{
    return { btLoadDataSets, btFitAll, btCopyTable, btSaveTable, chbAllSets, tvDataSets,
        lwShared };
}

// When an answer function is installed, it decides without any dialog. Otherwise an editable combo
// box lists the column names, with the first one preselected. The user may also type a number,
// which is returned as text. Cancelling returns an empty string, and an accepted answer is
// trimmed.
QString AskGroupColumn(QWidget *parent, const QString &fileName, const QStringList &names)
{
    if (GroupColumnAnswer())
        return GroupColumnAnswer()(names);
    bool accepted = false;
    const QString column = QInputDialog::getItem(parent, QStringLiteral("Group column"),
        "The column of " + QFileInfo(fileName).fileName()
            + " that names each row's data set\n(its name, or its number from 1):",
        names, 0, true, &accepted);
    return accepted ? column.trimmed() : QString();
}

// Installs the function that AskGroupColumn consults first. Passing an empty function brings back
// the dialog.
void SetGroupColumnAnswer(std::function<QString(const QStringList &names)> answer)
{
    GroupColumnAnswer() = std::move(answer);
}
