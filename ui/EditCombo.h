// SPDX-License-Identifier: GPL-3.0-or-later
// A combo box that also accepts typed text, where typing means "no item picked".
#pragma once

#include <QComboBox>

// Leaves the mouse wheel over `combo` to the page while the box is closed and has no focus,
// so that rolling the wheel past a box does not pick another item; and keeps the wheel from
// giving it the focus. Once the user has clicked or tabbed into it, the wheel steps through its
// items as usual.
void KeepWheelForPage(QComboBox *combo);

// Picking an item selects it; typing into the box leaves no item selected (ItemIndex -1),
// even when the typed text equals an item, and Enter neither adds the text as an item nor
// picks a matching one. Change() follows every change of the text, keystrokes included, and
// every pick; EnterPressed() follows Enter. The wheel reaches the box only while it has the
// focus (KeepWheelForPage).
class TEditComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TEditComboBox(QWidget *parent = nullptr);

    // The picked item, or -1 after typing.
    int ItemIndex() const { return FItemIndex; }
    // Picks item `index` and shows its text; -1 empties the text.
    void SetItemIndex(int index);
    // Removes every item and the text.
    void ClearAll();

signals:
    void Change();
    // Enter was pressed in the box: the user takes the typed text as finished.
    void EnterPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Picked(int index);
    void Typed();

    int FItemIndex = -1;
    bool FSetting = false; // the text is being set by a pick, not typed
};
