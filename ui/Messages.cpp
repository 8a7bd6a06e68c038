// SPDX-License-Identifier: GPL-3.0-or-later
#include "Messages.h"

#include "Errors.h"
#include "ProgramFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

TMessageSink &Sink()
{
    static TMessageSink sink;
    return sink;
}

void Show(QWidget *parent, TMessageKind kind, const QString &text)
{
    if (Sink()) {
        Sink()(kind, text);
        return;
    }
    QMessageBox box(kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
        kApplicationTitle, text, QMessageBox::Ok, parent);
    box.setFont(ProgramFont());
    // A box sized for a short text would cut its title: the layout gets a row as wide as the
    // title needs. The box sizes itself from its layout when shown.
    if (auto *layout = qobject_cast<QGridLayout *>(box.layout()))
        layout->addItem(new QSpacerItem(MessageBoxTitleWidth(box.windowTitle()), 0),
            layout->rowCount(), 0, 1, layout->columnCount());
    box.exec();
}

} // namespace

int MessageBoxTitleWidth(const QString &title)
{
    // The title bar's font as the desktop reports it, bold as most title bars draw it; the icon
    // and the buttons beside the title take about a square as high as the bar (two lines)
    // each.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(title) + 3 * 2 * metrics.height();
}

void ShowMessage(QWidget *parent, const QString &text)
{
    Show(parent, TMessageKind::Message, text);
}

void ShowError(QWidget *parent, const std::exception &error)
{
    // File names and messages are byte strings of the engine, UTF-8 on this platform.
    Show(parent, TMessageKind::Error, QString::fromStdString(ErrorDisplayText(error)));
}

void SetMessageSink(TMessageSink sink)
{
    Sink() = std::move(sink);
}
