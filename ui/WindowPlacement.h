// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's windows appear.
#pragma once

class QWidget;

// Places a window in the middle of the primary screen's free area.
void CentreOnScreen(QWidget &window);
// Shows a window raised above the others and active, whether it was hidden, behind another
// window or already in front.
void ShowInFront(QWidget &window);
