// SPDX-License-Identifier: GPL-3.0-or-later
// The main program: builds the application and its five windows, then runs the event loop.
#include "About.h"
#include "DataDimDialog.h"
#include "FitterControls.h"
#include "Helper.h"
#include "Messages.h"
#include "Parallel.h"
#include "ProgramFont.h"
#include "SaveDialog.h"
#include "StandardStreams.h"
#include "SystemCalls.h"
#include "VersionLine.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Whether the command line asks for the version.
bool AsksForVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--version")
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // A closed standard stream would be handed to the next file the program opens, a saved
    // report among them, and Qt's messages would go into it: each closed one gets /dev/null.
    if (!OpenStandardStreams()) {
        std::fprintf(stderr, "%s\n", kStreamsText);
        return 1;
    }
    // The version is printed before the application is made, so that it needs no display. An
    // output that refuses the line (a full disk behind a redirection) is an error.
    if (AsksForVersion(argc, argv)) {
        const std::string line = VersionLine("kurvalo") + '\n';
        if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
            std::perror("kurvalo: cannot write to standard output");
            return 1;
        }
        return 0;
    }
    QApplication application(argc, argv);
    // The application title goes to message boxes and, through the desktop entry, to the task
    // bar. No display name is set, since Qt would append it to every window caption.
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(
        QString::fromUtf8(kProgramVersion.data(), static_cast<qsizetype>(kProgramVersion.size())));
    QGuiApplication::setDesktopFileName(QStringLiteral("kurvalo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kurvalo.svg")));
    // Tool tips and the platform's own dialogs take the windows' font too.
    QApplication::setFont(ProgramFont());

    // The windows the main window opens come first, so that it holds them from its start;
    // the dialogs find their place over the main window when they open.
    TfmSaveDialog saveDialog;
    TfmDataDimDialog dataDimDialog;
    THelperForm helperForm;
    TAboutForm aboutForm;
    TfmFitterControls fitterControls({ saveDialog, dataDimDialog, helperForm, aboutForm });
    fitterControls.SetThreadCount(
        ThreadCountSetting(SystemCalls::EnvironmentVariable("KURVALO_THREADS")));

    fitterControls.show();
    // A data file named on the command line (as the desktop opens one with the program) is
    // loaded once the window is up, so that an error shows over it. The toolkit has taken its
    // own options out of the arguments by now.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (!arguments.isEmpty()) {
        const QString fileName = arguments.first();
        QTimer::singleShot(0, &fitterControls,
            [&fitterControls, fileName] { fitterControls.OpenDataFile(fileName); });
    }
    // Closing the main window ends the program, also while the documentation is open.
    QObject::connect(
        &application, &QApplication::lastWindowClosed, &application, &QApplication::quit);
    fitterControls.setAttribute(Qt::WA_QuitOnClose, true);
    helperForm.setAttribute(Qt::WA_QuitOnClose, false);
    aboutForm.setAttribute(Qt::WA_QuitOnClose, false);
    return application.exec();
}
