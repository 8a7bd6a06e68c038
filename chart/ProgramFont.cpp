// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramFont.h"

#include <QFontDatabase>
#include <QFontInfo>

QFont ProgramFont()
{
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    // The hint makes Qt substitute a sans font when neither family is installed.
    font.setStyleHint(QFont::SansSerif);
    // Without an exact match, switch to Liberation Sans only if the font database lists it.
    if (!QFontInfo(font).exactMatch()
        && QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
        font.setFamily(QStringLiteral("Liberation Sans"));
    return font;
}
