// SPDX-License-Identifier: GPL-3.0-or-later
// The user's settings (~/.config/kurvalo/kurvalo.ini): what the program keeps across restarts,
// such as the typed formulas and the main window's size and place.
#pragma once

#include <QSettings>

class QWidget;

// The settings file of the user, in the INI format.
QSettings UserSettings();

// Keeps the window's size, place and whether it is maximised.
void SaveWindowGeometry(const QWidget &window, const QString &key);
// Gives the window the size and place kept under `key`; nothing where none was kept or it no
// longer reads (the window keeps its own).
void RestoreWindowGeometry(QWidget &window, const QString &key);
