// SPDX-License-Identifier: GPL-3.0-or-later
// The formulas the user typed: kept across restarts in the user's settings, the newest first,
// and shown in the formula box after the catalogue's, marked as the user's.
#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

// Formulas kept at the most; the oldest goes when a new one would make more.
inline constexpr int kMaxUserFormulas = 20;

// The texts kept in the user's settings, the newest first; none when there are none or the
// settings cannot be read.
QStringList LoadUserFormulas();
// Keeps `texts` (the newest first) in the user's settings in place of those kept before.
void SaveUserFormulas(const QStringList &texts);
// `texts` with `text` first, once, and no more than kMaxUserFormulas.
QStringList WithNewestFormula(QStringList texts, const QString &text);

// The formula box's item of a formula: its text, and the fitter's index of the formula as the
// item's data. A user's formula is marked: in italics, with a hint that says how to remove it.
void InsertFormulaItem(
    QComboBox &box, int position, const QString &text, int formulaIndex, bool typedByUser);
// Whether the box's item at `position` is a formula the user typed.
bool IsUserFormulaItem(const QComboBox &box, int position);
// The texts of the user's formulas in the box, in the box's order.
QStringList UserFormulaTexts(const QComboBox &box);
