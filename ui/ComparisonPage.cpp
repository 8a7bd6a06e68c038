// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComparisonPage.h"

#include "NumberText.h"
#include "nlscf.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <new>

namespace {

// Shown both as the table's tooltip and as the label's text whenever the selection is not exactly
// two rows, so PairText returns it then too.
const char *const kSelectHint
    = "Select two fits (Ctrl+click) for the F test of the simpler against the fuller";

// NaN reads as "undefined"; any other value is formatted with six significant digits by the
// program's own formatter rather than by Qt's locale.
QString Number(double x)
{
    return std::isnan(x) ? QStringLiteral("undefined")
                         : QString::fromStdString(FormatGeneralDigits(x, 6));
}

// Items are selectable and enabled but lack Qt::ItemIsEditable, so cells cannot be edited even if
// the table's edit triggers change; setItem takes ownership of the returned item.
QTableWidgetItem *Cell(const QString &text, bool number)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

TComparisonPage::TComparisonPage(QWidget *parent)
    : QWidget(parent)
{
    auto *title = new QLabel(
        QStringLiteral("The last converged fit of each formula on these data:"), this);
    // Starts with no rows; the seven columns must match the seven header labels, the resize loop's
    // bound and the column indexes 0 to 6 used in ShowFits.
    sgComparison = new QTableWidget(0, 7, this);
    sgComparison->setObjectName(QStringLiteral("sgComparison"));
    sgComparison->setHorizontalHeaderLabels({ QStringLiteral("Formula"), QStringLiteral("Free"),
        QStringLiteral("df"), QStringLiteral("Weighted SS"), QStringLiteral("AICc"),
        QStringLiteral("Delta AICc"), QStringLiteral("Weight") });
    // The header item of column 6 exists only once the labels above have been set.
    sgComparison->horizontalHeaderItem(6)->setToolTip(QStringLiteral("Akaike weight"));
    sgComparison->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgComparison->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sgComparison->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgComparison->verticalHeader()->hide();
    sgComparison->verticalHeader()->setDefaultSectionSize(sgComparison->fontMetrics().height() + 4);
    // The formula column takes the spare width and the six figure columns shrink to their
    // contents.
    sgComparison->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 7; ++column)
        sgComparison->horizontalHeader()->setSectionResizeMode(
            column, QHeaderView::ResizeToContents);
    sgComparison->setToolTip(QString::fromLatin1(kSelectHint));

    lbPairTest = new QLabel(QString::fromLatin1(kSelectHint), this);
    lbPairTest->setObjectName(QStringLiteral("lbPairTest"));
    lbPairTest->setWordWrap(true);
    lbPairTest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Keeps room for two lines of the wrapped hint or test text.
    lbPairTest->setMinimumHeight(2 * lbPairTest->fontMetrics().lineSpacing());

    btCopyComparison = new QPushButton(QStringLiteral("Copy table"), this);
    btCopyComparison->setObjectName(QStringLiteral("btCopyComparison"));
    btCopyComparison->setToolTip(
        QStringLiteral("The table on the clipboard as tab-separated text, for a spreadsheet"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(title);
    // Stretch factor 1 gives the table all the spare height; the label and button row keep their
    // own.
    layout->addWidget(sgComparison, 1);
    layout->addWidget(lbPairTest);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btCopyComparison);
    layout->addLayout(buttons);

    connect(btCopyComparison, &QPushButton::clicked, this, &TComparisonPage::btCopyComparisonClick);
    connect(sgComparison, &QTableWidget::itemSelectionChanged, this,
        &TComparisonPage::SelectionChange);
    // Ctrl+C in the table copies it whole, as the button does.
    auto *copy = new QShortcut(QKeySequence::Copy, sgComparison);
    // WidgetShortcut makes Ctrl+C fire only while the table has focus, so copying selected text
    // from the label is left to the label.
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &TComparisonPage::btCopyComparisonClick);
}

QList<QWidget *> TComparisonPage::TabOrder() const
{
    // The label is selectable by mouse only, so it takes no part in Tab.
    return { sgComparison, btCopyComparison };
}

// Only a successful Keep rebuilds the table; running out of memory is rethrown as EOutOfMemory
// instead of being swallowed with the other errors.
void TComparisonPage::KeepFit(const TNonlinearLeastSquaresCurveFitter &fitter)
{
    try {
        FComparison.Keep(fitter);
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    } catch (const std::exception &) {
        // No successful step to keep: the table stays as it was.
        return;
    }
    ShowFits();
}

void TComparisonPage::ForgetFits()
{
    // With nothing kept, the table and the label are left as they are and no rebuild happens.
    if (FComparison.Fits().empty())
        return;
    FComparison.Forget();
    ShowFits();
}

void TComparisonPage::FollowOptions(const TFitOptions &options)
{
    // Follow reports whether the options changed what is kept; only then is the table rebuilt.
    if (FComparison.Follow(options))
        ShowFits();
}

// Rebuilds every row from FComparison; Weights and DeltaAicc are read at the same index as each
// fit, so they must hold a value for every fit.
void TComparisonPage::ShowFits()
{
    const std::vector<TComparedFit> &fits = FComparison.Fits();
    const std::vector<double> weights = FComparison.Weights();
    const std::vector<double> delta = FComparison.DeltaAicc();
    // Cleared first, because after the rebuild the selected rows could hold other fits than the
    // pair the label tested.
    sgComparison->clearSelection();
    sgComparison->setRowCount(static_cast<int>(fits.size()));
    for (std::size_t i = 0; i < fits.size(); ++i) {
        const TComparedFit &fit = fits[i];
        const int row = static_cast<int>(i);
        QString formula = QString::fromStdString(fit.formula);
        if (!fit.heldNames.empty()) {
            QStringList held;
            for (const std::string &name : fit.heldNames)
                held << QString::fromStdString(name);
            // For example the formula "a*x+b" with "a" held reads "a*x+b  (held: a)", so two fits
            // of one formula with different held parameters stay apart.
            formula += QStringLiteral("  (held: ") + held.join(QStringLiteral(", ")) + ')';
        }
        sgComparison->setItem(row, 0, Cell(formula, false));
        // The tooltip repeats the whole text for when the stretched column is too narrow to show
        // it.
        sgComparison->item(row, 0)->setToolTip(formula);
        sgComparison->setItem(row, 1, Cell(QString::number(fit.freeParameters), true));
        sgComparison->setItem(row, 2, Cell(QString::number(fit.degreesOfFreedom), true));
        sgComparison->setItem(row, 3, Cell(Number(fit.weightedSumOfSquares), true));
        sgComparison->setItem(row, 4, Cell(Number(fit.aicc), true));
        sgComparison->setItem(row, 5, Cell(Number(delta[i]), true));
        sgComparison->setItem(row, 6, Cell(Number(weights[i]), true));
    }
    // Brings the label into line with the emptied selection.
    SelectionChange();
}

void TComparisonPage::SelectionChange()
{
    // PairTest gets the two rows in the order the selection model lists them.
    QList<int> rows;
    for (const QModelIndex &index : sgComparison->selectionModel()->selectedRows())
        rows << index.row();
    // No row, one row or three or more all show the hint.
    if (rows.size() != 2) {
        lbPairTest->setText(QString::fromLatin1(kSelectHint));
        return;
    }
    QString text;
    // An error from the test or its text shows as its message in the label, saying why there is no
    // test, instead of escaping the slot.
    try {
        text = QString::fromStdString(PairTestText(FComparison.PairTest(rows[0], rows[1])));
    } catch (const std::exception &error) {
        text = QString::fromStdString(error.what());
    }
    lbPairTest->setText(text);
}

QString TComparisonPage::PairText() const
{
    return lbPairTest->text();
}

void TComparisonPage::btCopyComparisonClick()
{
    // The text comes from FComparison, not from the cells, so it keeps the comparison's own
    // formatting.
    QApplication::clipboard()->setText(QString::fromStdString(FComparison.TableText()));
}
