// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditCombo.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Passes a wheel event over an unfocused box on to the page behind it.
class TWheelForPage : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const auto *combo = static_cast<const QComboBox *>(watched);
        if (combo->hasFocus() || (combo->lineEdit() && combo->lineEdit()->hasFocus()))
            return false;
        // Ignored and filtered: the box does not see it, and the application hands it on to
        // the box's parent.
        event->ignore();
        return true;
    }
};

} // namespace

void KeepWheelForPage(QComboBox *combo)
{
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(new TWheelForPage(combo));
}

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
    KeepWheelForPage(this);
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
        emit EnterPressed();
        return;
    }
    QComboBox::keyPressEvent(event);
}
