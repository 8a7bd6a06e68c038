// SPDX-License-Identifier: GPL-3.0-or-later
// The standard open and save dialogs, behind one seam so that tests can answer them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// What a file dialog is asked: open or save, its filters, the filter shown first (1-based) and
// the name proposed.
struct TFileRequest
{
    bool save = false;
    QStringList filters; // "Data files (*.txt *.csv *.tsv *.dat)", ...
    int filterIndex = 1;
    QString fileName;
};

// The filter lists of the program's file dialogs: data and parameter files, with "All files"
// last; the filter of one kind of output followed by "All files".
QStringList DataFileFilters();
QStringList ParameterFileFilters();
QStringList OutputFileFilters(const QString &filter);

// Asks for a file; an empty result means the user cancelled. The dialog opens in the current
// directory, and choosing a file makes its folder the current directory.
QString AskFileName(QWidget *parent, const TFileRequest &request);

// Asks for one or more existing files to open at once; none when the user cancelled. A test's
// answer names them on lines of their own.
QStringList AskFileNames(QWidget *parent, const TFileRequest &request);

// Replaces the dialogs by `answer` (tests); an empty function restores them.
void SetFileDialogAnswer(std::function<QString(const TFileRequest &)> answer);
