// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserSettings.h"

#include <QWidget>

QSettings UserSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kurvalo"),
        QStringLiteral("kurvalo"));
}

void SaveWindowGeometry(const QWidget &window, const QString &key)
{
    QSettings settings = UserSettings();
    settings.setValue(key, window.saveGeometry());
    settings.sync();
}

void RestoreWindowGeometry(QWidget &window, const QString &key)
{
    const QByteArray geometry = UserSettings().value(key).toByteArray();
    if (!geometry.isEmpty())
        window.restoreGeometry(geometry);
}
