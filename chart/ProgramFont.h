// SPDX-License-Identifier: GPL-3.0-or-later
// The one font of the program's windows, dialogs, message boxes and chart pictures.
#pragma once

#include <QFont>

// "MS Sans Serif" at 8 points where it exists; elsewhere a sans font of Arial's widths, which
// keeps the labels clear of the controls placed after them, or the platform's sans font.
QFont ProgramFont();
