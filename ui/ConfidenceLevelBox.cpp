// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfidenceLevelBox.h"

#include "NumberText.h"
#include "ResultsTable.h"
#include "UserSettings.h"

#include <memory>
#include <optional>

TConfidenceLevelBox::TConfidenceLevelBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    // One decimal makes the box step and show tenths of a per cent.
    setDecimals(1);
    setRange(kMinConfidenceLevel, kMaxConfidenceLevel);
    setSingleStep(1);
    setSuffix(QStringLiteral(" %"));
    setValue(kDefaultConfidenceLevel);
    // Without keyboard tracking the value changes only on Enter or loss of focus, not at each key
    // typed.
    setKeyboardTracking(false);
    setToolTip(QStringLiteral("Confidence level of the parameters' intervals, value -/+ t "
                              "times the standard error"));
}

// Four significant digits from the program's formatter, independent of the user's locale.
QString TConfidenceLevelBox::textFromValue(double value) const
{
    return QString::fromStdString(FormatGeneralDigits(value, 4));
}

// For example " 99.5 %" loses the trimmed suffix "%" and then the blank before it, leaving "99.5".
QString TConfidenceLevelBox::NumberPart(const QString &text) const
{
    QString number = text.trimmed();
    if (number.endsWith(suffix().trimmed()))
        number.chop(suffix().trimmed().size());
    return number.trimmed();
}

double TConfidenceLevelBox::valueFromText(const QString &text) const
{
    // A text that does not parse leaves the box's current value.
    return ParseFloatText(NumberPart(text).toStdString()).value_or(value());
}

QValidator::State TConfidenceLevelBox::validate(QString &text, int &) const
{
    const QString number = NumberPart(text);
    // Digits and at most one point only; a level still being typed ("", "9", "99.") waits.
    int points = 0;
    for (const QChar c : number) {
        if (c == u'.')
            ++points;
        else if (!c.isDigit())
            return QValidator::Invalid;
    }
    if (points > 1)
        return QValidator::Invalid;
    const std::optional<double> level = ParseFloatText(number.toStdString());
    // A text ending in a point, such as "99.", or a number outside the range may still become
    // valid as more is typed, so it is Intermediate rather than Invalid.
    if (!level || number.endsWith(u'.') || *level < minimum() || *level > maximum())
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

QString TConfidenceLevelBox::RestoreLevel()
{
    QString problem;
    const std::unique_ptr<QSettings> settings
        = CheckedUserSettings(TSettingsUse::Read, problem);
    if (!settings)
        return problem;
    // The level is stored as text and parsed with the same reader as typed input.
    const std::optional<double> level = ParseFloatText(
        settings->value(QString::fromLatin1(kSettingsKey)).toString().toStdString());
    if (level && *level >= minimum() && *level <= maximum())
        setValue(*level);
    return QString();
}

QString TConfidenceLevelBox::KeepLevel() const
{
    QString problem;
    const std::unique_ptr<QSettings> settings
        = CheckedUserSettings(TSettingsUse::Write, problem);
    if (!settings)
        return problem;
    settings->setValue(QString::fromLatin1(kSettingsKey),
        QString::fromStdString(FormatShortest(value())));
    return WriteUserSettings(*settings);
}
