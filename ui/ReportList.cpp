// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportList.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace {

constexpr int kItemHeight = 15;
// The report's font sizes in points, the largest first: it takes the first whose lines fit,
// else the last.
constexpr double kFontPoints[] = { 9, 8.5, 8, 7.5, 7 };

QFont ReportFont(double points)
{
    QFont font(QStringLiteral("Courier New"));
    font.setPointSizeF(points);
    return font;
}

// The width in pixels of `characters` characters of `font`, with the item's margins.
double LineWidth(const QFont &font, std::size_t characters, int margin)
{
    // Advances are fractional: a whole-pixel advance times a long line falls short of it.
    const double advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    return std::ceil(static_cast<double>(characters) * advance) + margin;
}

} // namespace

// The lines of a TReportList. Every item reports one size, that of the widest line, which the
// list computes once per fill from the monospaced font.
class TReportListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    const TStringList &Lines() const { return *FLines; }
    const std::shared_ptr<const TStringList> &Shared() const { return FLines; }

    void SetLines(std::shared_ptr<const TStringList> lines)
    {
        beginResetModel();
        FLines = std::move(lines);
        endResetModel();
    }

    void SetItemSize(QSize size) { FItemSize = size; }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : FLines->Count();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= FLines->Count())
            return QVariant();
        if (role == Qt::DisplayRole) {
            const std::string_view line = (*FLines)[index.row()];
            return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        }
        if (role == Qt::SizeHintRole)
            return FItemSize;
        return QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }

private:
    std::shared_ptr<const TStringList> FLines = std::make_shared<const TStringList>();
    QSize FItemSize { 0, kItemHeight };
};

TReportList::TReportList(QWidget *parent)
    : QListView(parent)
    , FModel(new TReportListModel(this))
{
    setModel(FModel);
    setFrameShape(QFrame::NoFrame);
    setFont(ReportFont(kFontPoints[0]));
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    UpdateItemSize();
}

TReportList::~TReportList() = default;

void TReportList::SetLines(std::shared_ptr<const TStringList> lines)
{
    if (!lines)
        lines = std::make_shared<const TStringList>();
    if (lines == FModel->Shared())
        return;
    FModel->SetLines(std::move(lines));
    UpdateItemSize();
    FitFont();
}

void TReportList::Clear()
{
    SetLines(nullptr);
}

int TReportList::Count() const
{
    return FModel->Lines().Count();
}

QString TReportList::Line(int index) const
{
    const std::string_view line = FModel->Lines()[index];
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

QString TReportList::SelectedText() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const int row : rows) {
        text += FModel->Lines()[row];
        text += '\n';
    }
    return QString::fromStdString(text);
}

void TReportList::CopySelection()
{
    QGuiApplication::clipboard()->setText(SelectedText());
}

void TReportList::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        CopySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TReportList::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Copy"), QKeySequence::Copy, this, &TReportList::CopySelection);
    menu.addAction(QStringLiteral("Select &all"), QKeySequence::SelectAll, this,
        &QAbstractItemView::selectAll);
    menu.exec(event->globalPos());
}

void TReportList::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        UpdateItemSize();
    QListView::changeEvent(event);
}

int TReportList::ItemMargin() const
{
    return 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
}

void TReportList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    FitFont();
}

void TReportList::FitFont()
{
    // The room of a line: the list's width, less the vertical scroll bar's where the lines
    // need one (it may not be shown yet when the lines have just come). The screen's
    // resolution decides how many pixels a point size takes.
    int room = contentsRect().width();
    if (static_cast<long long>(FModel->Lines().Count()) * kItemHeight > contentsRect().height())
        room -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    double points = kFontPoints[std::size(kFontPoints) - 1];
    for (double size : kFontPoints)
        if (LineWidth(ReportFont(size), FLongest, ItemMargin()) <= room) {
            points = size;
            break;
        }
    if (font().pointSizeF() != points)
        setFont(ReportFont(points));
}

void TReportList::UpdateItemSize()
{
    const TStringList &lines = FModel->Lines();
    std::size_t longest = 0;
    for (int i = 0; i < lines.Count(); ++i)
        longest = std::max(longest, lines[i].size());
    FLongest = longest;
    // A byte per character overstates a line with multibyte characters, never understates it.
    const int margin = ItemMargin();
    const double width = LineWidth(font(), longest, margin);
    FModel->SetItemSize(QSize(static_cast<int>(std::min(width, 16777216.0)), kItemHeight));
    // The view keeps the size of its first measured item until its items are laid out anew.
    scheduleDelayedItemsLayout();
}
