// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserFormulas.h"

#include "UserSettings.h"

#include <QComboBox>
#include <QFont>
#include <QSettings>

namespace {

const char *const kSettingsKey = "formulas/typed";
// Marks a user's formula among the box's items.
constexpr int kTypedByUserRole = Qt::UserRole + 1;

} // namespace

QStringList LoadUserFormulas()
{
    QStringList texts = UserSettings().value(QString::fromLatin1(kSettingsKey)).toStringList();
    texts.removeAll(QString());
    texts.removeDuplicates();
    if (texts.size() > kMaxUserFormulas)
        texts.resize(kMaxUserFormulas);
    return texts;
}

void SaveUserFormulas(const QStringList &texts)
{
    QSettings settings = UserSettings();
    settings.setValue(QString::fromLatin1(kSettingsKey), texts);
    settings.sync();
}

QStringList WithNewestFormula(QStringList texts, const QString &text)
{
    texts.removeAll(text);
    texts.prepend(text);
    if (texts.size() > kMaxUserFormulas)
        texts.resize(kMaxUserFormulas);
    return texts;
}

void InsertFormulaItem(
    QComboBox &box, int position, const QString &text, int formulaIndex, bool typedByUser)
{
    box.insertItem(position, text, formulaIndex);
    if (!typedByUser)
        return;
    box.setItemData(position, true, kTypedByUserRole);
    QFont font = box.font();
    font.setItalic(true);
    box.setItemData(position, font, Qt::FontRole);
    box.setItemData(
        position, QStringLiteral("Your formula: Delete removes it from the list"), Qt::ToolTipRole);
}

bool IsUserFormulaItem(const QComboBox &box, int position)
{
    return box.itemData(position, kTypedByUserRole).toBool();
}

QStringList UserFormulaTexts(const QComboBox &box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        if (IsUserFormulaItem(box, i))
            texts.append(box.itemText(i));
    return texts;
}
