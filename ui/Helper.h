// SPDX-License-Identifier: GPL-3.0-or-later
// The documentation window: guidelines on how to run a fit, shown beside the main window. A
// click on its margin, or Esc, closes it.
#pragma once

#include <QWidget>

class QFrame;
class QMouseEvent;
class QTextEdit;

class THelperForm : public QWidget
{
    Q_OBJECT

public:
    explicit THelperForm(QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void FormClick();

    void CreateControls();
    void FillGuidelines();

    QFrame *pnHelp;
    QTextEdit *reGuidelines;
};
