// SPDX-License-Identifier: GPL-3.0-or-later
// The box of the confidence level of the parameters' intervals, in per cent: its number texts
// those of the rest of the program, whatever the user's regional settings, and its value kept
// in the user's settings from one session to the next.
#pragma once

#include <QDoubleSpinBox>
#include <QString>

class TConfidenceLevelBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    // A box from kMinConfidenceLevel to kMaxConfidenceLevel per cent in tenths, at
    // kDefaultConfidenceLevel.
    explicit TConfidenceLevelBox(QWidget *parent = nullptr);

    // Takes the level kept in the user's settings; a level that does not read or lies outside
    // the box's range is left for the default. Returns words for the status bar when the
    // settings cannot be read, else an empty text.
    QString RestoreLevel();
    // Keeps the box's level in the user's settings; words for the status bar when it cannot be
    // kept, else an empty text.
    QString KeepLevel() const;

    QString textFromValue(double value) const override;
    double valueFromText(const QString &text) const override;
    QValidator::State validate(QString &text, int &pos) const override;

    // Where the user's settings keep the level.
    static constexpr const char *kSettingsKey = "results/confidenceLevel";

private:
    // The number a text holds without the box's suffix and the blanks around it.
    QString NumberPart(const QString &text) const;
};
