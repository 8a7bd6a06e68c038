// SPDX-License-Identifier: GPL-3.0-or-later
// The save-results dialog: report, parameters, pictures of the data chart, the results file and
// the curve file under names of one's choice.
#pragma once

#include "FitResults.h"
#include "StringList.h"

#include <QByteArray>
#include <QString>
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QSpinBox;
class QCustomPlot;
class QLineEdit;
class QPushButton;
class TNonlinearLeastSquaresCurveFitter;

// The files of a save, made ready on the window's thread: the pictures drawn, the report and
// the parameter lines taken. Writing them reads no widget and no fitter, so that it may run on
// the worker.
class TResultFiles
{
public:
    // Writes every file in full beside its target, then puts them all in place: all or none.
    // Throws EFileCreateError naming the first file that cannot be written, EChartNotDrawn,
    // the refusal of the resolution, EOutOfMemory; every file then stays as it was.
    void Write() const;

private:
    friend class TfmSaveDialog;
    struct TFile
    {
        std::string name;
        std::shared_ptr<const TStringList> lines; // a text file's lines
        std::shared_ptr<const std::string> text; // else a text file's bytes
        QByteArray data; // else a picture's data
    };
    std::vector<TFile> FFiles; // in the order they are written
    std::string FRefusal; // why the pictures were not drawn, raised after the files before them
};

// Why the curve file is not written before a fit has a successful step.
inline constexpr const char *kNoCurveText = "No curve without a successful step";

class TfmSaveDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TfmSaveDialog(QWidget *parent = nullptr);

    // Remembers the data file just loaded and proposes output names beside it:
    // <base>_Report.txt, _Graph.bmp, _Graph.wmf, _Graph.emf, _Graph.png, _Graph.svg,
    // _Graph.pdf, _Params.txt, _Results.json, _Curve.csv.
    void SetDefaultNames(const QString &dataFileName);
    // The file the fit's data come from, which the results file names; empty for data that come
    // from no file (a pasted table).
    void SetDataFile(const QString &dataFileName) { FDataFile = dataFileName; }
    // How the fit's last run ended (its data file not read), and the fit's profile intervals
    // (null: none), which the results file holds: the profile only where it is at 95 %, the
    // level of the file's symmetric intervals, against which its shift is measured.
    void SetFitRecord(const TResultsRun &run, std::shared_ptr<const TProfileIntervals> profile)
    {
        FRun = run;
        FProfile = std::move(profile);
    }
    // Writes the checked rows in the order report, bitmap, metafile, enhanced metafile, PNG
    // (at twice the chart's size with "2x"), SVG, PDF, parameters, results (JSON), curve
    // (CSV): all of them or none. Throws EFileCreateError naming the first file that cannot be
    // written, EChartNotDrawn, EOutOfMemory where memory runs out, and for the results and the
    // curve without a successful step ENlscfException kNoResultsText and kNoCurveText, for the
    // curve of a formula of more variables kCurveOneVariableText; every file then stays as it
    // was.
    void SaveResults(const TNonlinearLeastSquaresCurveFitter &fitter, QCustomPlot &chart);
    // SaveResults in two parts: the files drawn and taken on the window's thread, then written
    // wherever the caller likes. Throws EOutOfMemory.
    std::shared_ptr<const TResultFiles> PrepareResults(
        const TNonlinearLeastSquaresCurveFitter &fitter, QCustomPlot &chart);

    // Handlers, public for the tests.
    void sbtReportClick(QPushButton *sender);
    void edReportChange(QLineEdit *sender);
    void btDefaultClick();

private:
    struct TRow
    {
        QCheckBox *check;
        QLineEdit *edit;
        QPushButton *browse;
        QString filter;
    };
    void CreateControls();
    void ConnectHandlers();
    void FormCreate();
    // PrepareResults' work; memory that runs out throws std::bad_alloc.
    void PrepareChosen(
        const TNonlinearLeastSquaresCurveFitter &fitter, QCustomPlot &chart, TResultFiles &files);

    QString FDataFileName; // the last data file handed to SetDefaultNames
    QString FDataFile; // the fit's data file, for the results file
    TResultsRun FRun; // the fit's last run, for the results file
    std::shared_ptr<const TProfileIntervals> FProfile; // the fit's profile intervals, if any

    QCheckBox *cbReport = nullptr;
    QCheckBox *cbParameters = nullptr;
    QCheckBox *cbBitmap = nullptr;
    QCheckBox *cbMetafile = nullptr;
    QCheckBox *cbEnhancedMetafile = nullptr;
    QCheckBox *cbPng = nullptr;
    QCheckBox *cbSvg = nullptr;
    QCheckBox *cbPdf = nullptr;
    QCheckBox *cbResults = nullptr; // the results file, JSON
    QCheckBox *cbCurve = nullptr; // the curve file, CSV
    QCheckBox *chbPng2x = nullptr; // the PNG at twice the pictures' size
    QSpinBox *seWidth = nullptr; // the pictures' size in pixels
    QSpinBox *seHeight = nullptr;
    QSpinBox *seDpi = nullptr; // the PNG and PDF resolution; 0: the screen's
    QLineEdit *edReport = nullptr;
    QLineEdit *edParameters = nullptr;
    QLineEdit *edBitmap = nullptr;
    QLineEdit *edMetafile = nullptr;
    QLineEdit *edEnhancedMetafile = nullptr;
    QLineEdit *edPng = nullptr;
    QLineEdit *edSvg = nullptr;
    QLineEdit *edPdf = nullptr;
    QLineEdit *edResults = nullptr;
    QLineEdit *edCurve = nullptr;
    QPushButton *sbtReport = nullptr;
    QPushButton *sbtParameters = nullptr;
    QPushButton *sbtBitmap = nullptr;
    QPushButton *sbtMetafile = nullptr;
    QPushButton *sbtEnhancedMetafile = nullptr;
    QPushButton *sbtPng = nullptr;
    QPushButton *sbtSvg = nullptr;
    QPushButton *sbtPdf = nullptr;
    QPushButton *sbtResults = nullptr;
    QPushButton *sbtCurve = nullptr;
    QPushButton *bbtSave = nullptr;
    QPushButton *bbtCancel = nullptr;
    QPushButton *btDefault = nullptr;
    static constexpr int kRowCount = 10;
    TRow FRows[kRowCount] {}; // in the order of the window: report, parameters, bitmap, ...
};
