// SPDX-License-Identifier: GPL-3.0-or-later
// The report page's list: one text line per item, quick with a million lines.
#pragma once

#include "StringList.h"

#include <QListView>

#include <cstddef>
#include <memory>

class TReportListModel;

// A borderless list of read-only text lines in "Courier New" 9 pt (a monospaced face), each
// item 15 pixels high. It shows lines it shares with their maker (the fitter's report), which
// never change once made, so a million lines cost no copy; every item has the size of the
// widest line, so the view never measures an item. Lines are
// selected with Shift- and Ctrl-clicks or Ctrl+A and copied as text with Ctrl+C or the context
// menu.
class TReportList : public QListView
{
    Q_OBJECT

public:
    // An empty list.
    explicit TReportList(QWidget *parent = nullptr);
    ~TReportList() override;

    // Shows `lines` in place of the items, keeping them alive while shown; the same lines
    // again change nothing. A null pointer is an empty list.
    void SetLines(std::shared_ptr<const TStringList> lines);
    // Removes every item.
    void Clear();
    // Number of items.
    int Count() const;
    // Text of item `index`, read as UTF-8. Throws ERangeError outside the items.
    QString Line(int index) const;
    // The selected lines in their order, each ended by a line feed.
    QString SelectedText() const;
    // Puts SelectedText() on the clipboard.
    void CopySelection();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateItemSize();
    // The item's margins on both sides together, in pixels.
    int ItemMargin() const;
    // Takes the largest of the report's font sizes (9 points down to 7) with which its widest
    // line fits the list's width, else the smallest: a report of one variable fits the
    // window's first size.
    void FitFont();

    TReportListModel *FModel;
    std::size_t FLongest = 0; // characters of the widest line
};
