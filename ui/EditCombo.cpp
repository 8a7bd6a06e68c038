// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditCombo.h"

#include <QKeyEvent>
#include <QLineEdit>

TEditComboBox::TEditComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The completer, Enter and leaving the box would each pick an item matching the typed
    // text behind the user's back.
    setCompleter(nullptr);
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    connect(this, &QComboBox::activated, this, &TEditComboBox::Picked);
    connect(lineEdit(), &QLineEdit::textEdited, this, &TEditComboBox::Typed);
}

void TEditComboBox::SetItemIndex(int index)
{
    FSetting = true;
    setCurrentIndex(index);
    if (index < 0)
        setEditText(QString());
    FSetting = false;
    FItemIndex = index >= 0 && index < count() ? index : -1;
}

void TEditComboBox::ClearAll()
{
    FSetting = true;
    clear();
    setEditText(QString());
    FSetting = false;
    FItemIndex = -1;
}

void TEditComboBox::Picked(int index)
{
    FItemIndex = index;
    setEditText(itemText(index));
    emit Change();
}

void TEditComboBox::Typed()
{
    if (FSetting)
        return;
    FItemIndex = -1;
    emit Change();
}

void TEditComboBox::keyPressEvent(QKeyEvent *event)
{
    // Enter would add the text as an item or pick a matching one; here it does neither.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}
