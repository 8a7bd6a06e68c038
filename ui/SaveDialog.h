// SPDX-License-Identifier: GPL-3.0-or-later
// The save-results dialog: report, chart pictures and parameters under names of one's choice.
#pragma once

#include <QDialog>

class TfmSaveDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TfmSaveDialog(QWidget *parent = nullptr);

    // Proposes output names derived from the data file just loaded.
    void SetDefaultNames(const QString &dataFileName);
};
