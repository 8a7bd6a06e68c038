// SPDX-License-Identifier: GPL-3.0-or-later
// Every message box of the program goes through these two functions, so that tests can
// capture the text instead of being blocked by a modal box.
#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

// The application title, caption of every message box and shown on the task bar.
inline const QString kApplicationTitle = QStringLiteral("Kurvalo (Tessmar)");

// The width a message box needs so that the title bar shows `title` whole: the title in the
// desktop's title font, bold, and room for the window's icon and buttons.
int MessageBoxTitleWidth(const QString &title);

// A plain message with an OK button, captioned with the application title; the box is at
// least MessageBoxTitleWidth wide.
void ShowMessage(QWidget *parent, const QString &text);

// The application-wide error display: an error icon and an OK button; the text is the error's
// message with a full stop appended when its last character sorts after ".".
void ShowError(QWidget *parent, const std::exception &error);

// What a message box would have shown: its kind and its text.
enum class TMessageKind { Message, Error };
using TMessageSink = std::function<void(TMessageKind kind, const QString &text)>;

// Replaces the message boxes by `sink` (tests); an empty sink restores the boxes.
void SetMessageSink(TMessageSink sink);
