// SPDX-License-Identifier: GPL-3.0-or-later
#include "Messages.h"

#include "Errors.h"
#include "ProgramFont.h"

#include <QMessageBox>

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
    box.exec();
}

} // namespace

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
