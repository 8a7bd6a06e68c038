// SPDX-License-Identifier: GPL-3.0-or-later
// The user's settings (~/.config/kurvalo/kurvalo.ini): what the program keeps across restarts,
// such as the typed formulas and the main window's size and place.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

// The largest settings file read: the program keeps a few kilobytes there, and a file far
// larger is not one of its own, so it is left as it is rather than read for seconds.
inline constexpr qint64 kMaxSettingsFileBytes = 1 << 20;

// The settings file of the user, in the INI format, read as it is: only for a file that
// CheckedUserSettings has let through, and for tests.
QSettings UserSettings();
// The path of the settings file: kurvalo/kurvalo.ini in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) or in the folder a test gave.
QString UserSettingsPath();
// For tests: the settings file goes into `folder` in place of the user's configuration folder.
void SetUserSettingsFolder(const QString &folder);
// What the settings are opened for, which the words of a refusal name.
enum class TSettingsUse { Read, Write };
// The user's settings when the file can be read at once: none yet, or a regular file of at
// most kMaxSettingsFileBytes. Else nullptr, and `problem` says why for the status bar; a pipe,
// a device or a folder in the file's place is never opened, so nothing waits on it.
std::unique_ptr<QSettings> CheckedUserSettings(TSettingsUse use, QString &problem);
// Writes the changes made to `settings` and says in words for the status bar why they could
// not be written; empty when they were.
QString WriteUserSettings(QSettings &settings);

// A setting that is on or off, such as a check box's, kept under `key`: nullopt where none was
// kept or what was kept reads as neither "true" nor "false" (the control then keeps its own),
// and where the file cannot be read, which `problem` then tells for the status bar.
std::optional<bool> KeptSwitch(const QString &key, QString &problem);
// Keeps `on` under `key`. Returns words for the status bar when it could not be kept, else an
// empty text.
QString KeepSwitch(const QString &key, bool on);

// Keeps the window's size, place and whether it is maximised. Returns words for the status bar
// when they could not be kept, else an empty text.
QString SaveWindowGeometry(const QWidget &window, const QString &key);
// Gives the window the size and place kept under `key`, within the screens' free area; nothing
// where none was kept or it no longer reads (the window keeps its own). Returns words for the
// status bar when the settings file cannot be read, else an empty text.
QString RestoreWindowGeometry(QWidget &window, const QString &key);
