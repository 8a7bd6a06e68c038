// SPDX-License-Identifier: GPL-3.0-or-later
// The documentation window: the user guide, shown beside the main window, with its sections
// listed to jump to and a box that finds a word in it. A click on its margin, or Esc, closes it.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMouseEvent;
class QTextBrowser;

class THelperForm : public QWidget
{
    Q_OBJECT

public:
    explicit THelperForm(QWidget *parent = nullptr);

    // Selects the next place, after the selection, where `text` occurs in the guide (from the
    // top again after the last) and shows it; says so beside the box where it occurs nowhere.
    // Returns whether it was found.
    bool FindText(const QString &text);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void FormClick();

    void CreateControls();
    void FillGuidelines();
    // Lists the guide's sections and subsections, each remembering where it starts.
    void FillContents();
    // Shows the section of the contents' row `row` at the top of the text.
    void ShowSection(int row);

    QFrame *pnHelp;
    QLineEdit *edFind;
    QLabel *lbFindResult;
    QListWidget *lsContents;
    QTextBrowser *reGuidelines;
};
