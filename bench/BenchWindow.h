// SPDX-License-Identifier: GPL-3.0-or-later
// What the window benchmarks share: a data file of 1,000,000 points of an exponential decay
// with scatter (x in file order), and the program's windows that load it.
#pragma once

#include "About.h"
#include "DecayData.h"
#include "DataDimDialog.h"
#include "FileDialogs.h"
#include "FitterControls.h"
#include "Helper.h"
#include "Messages.h"
#include "SaveDialog.h"
#include "StringGrid.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>

// The file, written once per process under the temporary folder as `name`.
inline std::string DecayFile(const char *name)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    if (!std::filesystem::exists(path))
        WriteDecayFile(path, 3);
    return path;
}

// The five windows as the main program creates them, the main one shown; any message box
// ends the benchmark, and every file dialog answers `dataFile`.
struct TBenchWindows
{
    TfmSaveDialog saveDialog;
    TfmDataDimDialog dataDimDialog;
    THelperForm helperForm;
    TAboutForm aboutForm;
    TfmFitterControls window { { saveDialog, dataDimDialog, helperForm, aboutForm } };

    explicit TBenchWindows(const std::string &dataFile)
    {
        SetMessageSink([](TMessageKind, const QString &text) {
            qFatal("unexpected message: %s", qPrintable(text));
        });
        SetFileDialogAnswer(
            [dataFile](const TFileRequest &) { return QString::fromStdString(dataFile); });
        window.show();
        QApplication::processEvents();
    }
};

// Formula 0 chosen, with first guesses near the data's curve.
inline void ChooseDecayFormula(TfmFitterControls &window)
{
    auto *formula = window.findChild<QComboBox *>(QStringLiteral("cbFormula"));
    formula->setCurrentIndex(0);
    emit formula->activated(0);
    auto *guesses = window.findChild<TStringGrid *>(QStringLiteral("sgParametersShort"));
    guesses->SetCell(1, 1, QStringLiteral("4"));
    guesses->SetCell(1, 2, QStringLiteral("0.4"));
    guesses->SetCell(1, 3, QStringLiteral("1.2"));
    window.sgParametersShortExit();
}

// The main program of a window benchmark: the offscreen platform unless another is set.
inline int RunWindowBenchmarks(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
