// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveDialog.h"

TfmSaveDialog::TfmSaveDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmSaveDialog"));
    setWindowTitle(QStringLiteral("Save results"));
    setFixedSize(705, 292);
}

void TfmSaveDialog::SetDefaultNames(const QString &dataFileName)
{
    // The rows of the dialog and their names come with the dialog itself.
    Q_UNUSED(dataFileName);
}
