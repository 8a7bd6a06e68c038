// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogs.h"

#include "ProgramFont.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// Holds the test's replacement for the dialogs. It is a function-local static, so it exists before
// its first use. It stays empty until SetFileDialogAnswer fills it, and while it is empty the real
// dialogs show.
std::function<QString(const TFileRequest &)> &Answer()
{
    static std::function<QString(const TFileRequest &)> answer;
    return answer;
}

// Every kind of file a table of numbers is commonly kept in, whatever its name.
const QString kDataFiles = QStringLiteral("Data files (*.txt *.csv *.tsv *.dat)");
// Matches by name prefix as well as extension, so only .txt files whose names begin with "param"
// pass.
const QString kParameterFiles = QStringLiteral("Parameters files (param*.txt)");
const QString kAllFiles = QStringLiteral("All files (*)");

} // namespace

QStringList DataFileFilters()
{
    // Data files come first, so the default filterIndex of 1 shows them.
    return { kDataFiles, kParameterFiles, kAllFiles };
}

QStringList ParameterFileFilters()
{
    return { kParameterFiles, kAllFiles };
}

QStringList OutputFileFilters(const QString &filter)
{
    return { filter, kAllFiles };
}

QString AskFileName(QWidget *parent, const TFileRequest &request)
{
    // With a test answer, no dialog is built and the current directory is left as it is.
    if (Answer())
        return Answer()(request);
    QFileDialog dialog(parent);
    dialog.setFont(ProgramFont());
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // An open dialog also returns a typed name of a file that does not exist, and a save
    // dialog replaces an existing file without asking; the loaders report a missing file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDirectory(QDir::current());
    dialog.setNameFilters(request.filters);
    // filterIndex counts from 1: with DataFileFilters, 2 shows "Parameters files". A value outside
    // 1..size keeps the dialog's own first filter.
    if (request.filterIndex >= 1 && request.filterIndex <= request.filters.size())
        dialog.selectNameFilter(request.filters[request.filterIndex - 1]);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString fileName = dialog.selectedFiles().first();
    // The next dialog opens here, because each one starts in QDir::current().
    QDir::setCurrent(QFileInfo(fileName).absolutePath());
    return fileName;
}

QStringList AskFileNames(QWidget *parent, const TFileRequest &request)
{
    if (Answer())
        return Answer()(request).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QFileDialog dialog(parent);
    dialog.setFont(ProgramFont());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDirectory(QDir::current());
    dialog.setNameFilters(request.filters);
    if (request.filterIndex >= 1 && request.filterIndex <= request.filters.size())
        dialog.selectNameFilter(request.filters[request.filterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QStringList fileNames = dialog.selectedFiles();
    // Only the first selected file's folder becomes the current directory.
    QDir::setCurrent(QFileInfo(fileNames.first()).absolutePath());
    return fileNames;
}

void SetFileDialogAnswer(std::function<QString(const TFileRequest &)> answer)
{
    // Moving in an empty function brings the real dialogs back.
    Answer() = std::move(answer);
}
