// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserSettings.h"

#include "WindowPlacement.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

namespace {

// The folder a test gave for the settings; empty: the user's configuration folder.
QString &SettingsFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QSettings UserSettings()
{
    // By its path, not by the program's name: a QSettings made by name also reads the shared
    // files beside and above it, and it would open the file to tell its path.
    return QSettings(UserSettingsPath(), QSettings::IniFormat);
}

QString UserSettingsPath()
{
    const QString folder = SettingsFolder().isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        : SettingsFolder();
    return folder + QStringLiteral("/kurvalo/kurvalo.ini");
}

void SetUserSettingsFolder(const QString &folder)
{
    SettingsFolder() = folder;
}

std::unique_ptr<QSettings> CheckedUserSettings(TSettingsUse use, QString &problem)
{
    const QString refused = use == TSettingsUse::Read ? QStringLiteral("Settings not read: ")
                                                      : QStringLiteral("Settings not saved: ");
    // QSettings opens the file to read it whenever it is constructed or synced, and an open
    // of a pipe waits for a writer: the file's kind and size are looked at first, without
    // opening it.
    const QString path = UserSettingsPath();
    const QFileInfo file(path);
    if (file.exists() || file.isSymLink()) {
        if (!file.exists() || !file.isFile() || file.isDir()) {
            problem = refused + QStringLiteral("%1 is not a regular file").arg(path);
            return nullptr;
        }
        if (file.size() > kMaxSettingsFileBytes) {
            problem = refused
                + QStringLiteral("%1 is larger than %2 KB")
                      .arg(path)
                      .arg(kMaxSettingsFileBytes / 1024);
            return nullptr;
        }
    }
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError) {
        problem = refused + QStringLiteral("%1 is not a settings file").arg(path);
        return nullptr;
    }
    return settings;
}

QString WriteUserSettings(QSettings &settings)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return QString();
    return QStringLiteral("Settings not saved: %1 cannot be written").arg(settings.fileName());
}

std::optional<bool> KeptSwitch(const QString &key, QString &problem)
{
    const std::unique_ptr<QSettings> settings = CheckedUserSettings(TSettingsUse::Read, problem);
    if (!settings)
        return std::nullopt;
    const QString text = settings->value(key).toString();
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    return std::nullopt;
}

QString KeepSwitch(const QString &key, bool on)
{
    QString problem;
    const std::unique_ptr<QSettings> settings = CheckedUserSettings(TSettingsUse::Write, problem);
    if (!settings)
        return problem;
    settings->setValue(key, on ? QStringLiteral("true") : QStringLiteral("false"));
    return WriteUserSettings(*settings);
}

QString SaveWindowGeometry(const QWidget &window, const QString &key)
{
    QString problem;
    const std::unique_ptr<QSettings> settings = CheckedUserSettings(TSettingsUse::Write, problem);
    if (!settings)
        return problem;
    settings->setValue(key, window.saveGeometry());
    return WriteUserSettings(*settings);
}

QString RestoreWindowGeometry(QWidget &window, const QString &key)
{
    QString problem;
    const std::unique_ptr<QSettings> settings = CheckedUserSettings(TSettingsUse::Read, problem);
    if (!settings)
        return problem;
    const QByteArray geometry = settings->value(key).toByteArray();
    if (!geometry.isEmpty() && window.restoreGeometry(geometry))
        KeepOnScreen(window);
    return QString();
}
