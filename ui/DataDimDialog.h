// SPDX-License-Identifier: GPL-3.0-or-later
// The modal dialog in which the user sets the size of the data grid before typing data by hand.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TSpinEdit;

class TfmDataDimDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TfmDataDimDialog(QWidget *parent = nullptr);

    // The number of data columns: the integer in seColumns, clamped into its range; a text that
    // is not an integer reads as 2.
    int Columns() const;
    // Shows `value` in seColumns, clamped into 2..max(9, value).
    void SetColumns(int value);
    // The number of data rows: the integer in seRows, clamped into its range; a text that is not
    // an integer reads as 3.
    int Rows() const;
    // Shows `value` in seRows, clamped into 3..max(20, value).
    void SetRows(int value);

private:
    void CreateControls();
    void ConnectHandlers();

    TSpinEdit *seColumns;
    TSpinEdit *seRows;
    QLabel *lbColumns;
    QLabel *lbRows;
    QLabel *Panel1;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
};
