// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: logo, product name and version; most clicks on it close it.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QMouseEvent;
class QPixmap;
class QPushButton;

class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget *parent = nullptr);

    // The program's logo, 170 x 49 pixels, drawn rather than loaded so it needs no resource file.
    static QPixmap Logo();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void FormClick();

    void CreateControls();
    void ConnectHandlers();

    QFrame *pnAbout;
    QLabel *imLogo;
    QLabel *lbProductName;
    QLabel *lbVersion;
    QLabel *lbDescription;
    QLabel *lbLicence;
    QPushButton *btOk;
};
