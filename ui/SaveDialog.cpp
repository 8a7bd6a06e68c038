// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveDialog.h"

#include "ProgramFont.h"
#include "WindowPlacement.h"

#include "ChartExport.h"
#include "FileDialogs.h"
#include "Errors.h"
#include "OutputFiles.h"
#include "nlscf.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <new>

namespace {

// The name without its extension: the last "." of the file part and what follows it. A name
// whose file part has no "." (or only a leading one, as a hidden file) keeps its whole name,
// so that the proposals stay beside the data file under its own name.
QString BaseName(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > slash + 1 ? fileName.left(dot) : fileName;
}

} // namespace

TfmSaveDialog::TfmSaveDialog(QWidget *parent)
    : QDialog(parent)
{
    CreateControls();
    ConnectHandlers();
    FormCreate();
}

void TfmSaveDialog::CreateControls()
{
    setObjectName(QStringLiteral("fmSaveDialog"));
    setWindowTitle(QStringLiteral("Save results"));
    setFont(ProgramFont());
    // Three rows of 40 pixels below the first five, the buttons moved down with them.
    setFixedSize(705, 292 + 3 * 40);
    const struct
    {
        QCheckBox *&check;
        QLineEdit *&edit;
        QPushButton *&browse;
        const char *caption;
        const char *name; // the row's name after its kind prefix
        const char *filter;
        bool checked;
    } rows[8] = {
        { cbReport, edReport, sbtReport, "Report", "Report", "Report files (*.txt)", true },
        { cbParameters, edParameters, sbtParameters, "Parameters", "Parameters",
            "Parameter's files (*.txt)", false },
        { cbBitmap, edBitmap, sbtBitmap, "Bitmap", "Bitmap", "Bitmap files (*.bmp)", false },
        { cbMetafile, edMetafile, sbtMetafile, "Metafile", "Metafile", "Metafiles (*.wmf)", false },
        { cbEnhancedMetafile, edEnhancedMetafile, sbtEnhancedMetafile, "Enhanced Metafile",
            "EnhancedMetafile", "Enhanced metafiles (*.emf)", true },
        { cbPng, edPng, sbtPng, "Portable Network Graphics", "Png",
            "Portable Network Graphics (*.png)", false },
        { cbSvg, edSvg, sbtSvg, "Scalable Vector Graphics", "Svg",
            "Scalable Vector Graphics (*.svg)", false },
        { cbPdf, edPdf, sbtPdf, "Portable Document Format", "Pdf",
            "Portable Document Format (*.pdf)", false },
    };
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < 8; ++i) {
        const int top = 16 + 40 * i;
        const QString name = QString::fromLatin1(rows[i].name);
        rows[i].check = new QCheckBox(QString::fromLatin1(rows[i].caption), this);
        rows[i].check->setObjectName("cb" + name);
        // The long names of the three newer formats need a wider caption than the first five,
        // whose places stay as they were.
        const int captionWidth = i < 5 ? 140 : 196;
        rows[i].check->setGeometry(16, top, captionWidth, 21);
        rows[i].check->setChecked(rows[i].checked);
        rows[i].edit = new QLineEdit(this);
        rows[i].edit->setObjectName("ed" + name);
        rows[i].edit->setGeometry(20 + captionWidth, top, 630 - captionWidth, 21);
        rows[i].browse = new QPushButton(QStringLiteral("..."), this);
        rows[i].browse->setObjectName("sbt" + name);
        rows[i].browse->setGeometry(658, top, 25, 21);
        rows[i].browse->setFont(bold);
        rows[i].browse->setAutoDefault(false);
        FRows[i]
            = { rows[i].check, rows[i].edit, rows[i].browse, QString::fromLatin1(rows[i].filter) };
    }
    // The PNG row's name box makes room for its "2x".
    edPng->resize(edPng->width() - 50, edPng->height());
    chbPng2x = new QCheckBox(QStringLiteral("2x"), this);
    chbPng2x->setObjectName(QStringLiteral("chbPng2x"));
    chbPng2x->setGeometry(608, 16 + 40 * 5, 46, 21);
    chbPng2x->setToolTip(QStringLiteral("Twice the chart's size, for dense screens and print"));
    bbtSave = new QPushButton(QStringLiteral("Save"), this);
    bbtSave->setObjectName(QStringLiteral("bbtSave"));
    bbtSave->setGeometry(208, 232 + 3 * 40, 89, 33);
    bbtSave->setDefault(true);
    bbtCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bbtCancel->setObjectName(QStringLiteral("bbtCancel"));
    bbtCancel->setGeometry(312, 232 + 3 * 40, 89, 33);
    bbtCancel->setAutoDefault(false);
    btDefault = new QPushButton(QStringLiteral("Default names"), this);
    btDefault->setObjectName(QStringLiteral("btDefault"));
    btDefault->setGeometry(560, 232 + 3 * 40, 121, 33);
    btDefault->setAutoDefault(false);
    CentreOnScreen(*this);
}

void TfmSaveDialog::ConnectHandlers()
{
    for (const TRow &row : FRows) {
        QPushButton *browse = row.browse;
        QLineEdit *edit = row.edit;
        connect(browse, &QPushButton::clicked, this, [this, browse] { sbtReportClick(browse); });
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { edReportChange(edit); });
    }
    connect(bbtSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btDefault, &QPushButton::clicked, this, &TfmSaveDialog::btDefaultClick);
}

void TfmSaveDialog::FormCreate()
{
    FDataFileName.clear();
    for (const TRow &row : FRows)
        edReportChange(row.edit);
}

void TfmSaveDialog::SetDefaultNames(const QString &dataFileName)
{
    FDataFileName = dataFileName;
    if (dataFileName.isEmpty())
        return;
    const QString base = BaseName(dataFileName);
    edReport->setText(base + QStringLiteral("_Report.txt"));
    edBitmap->setText(base + QStringLiteral("_Graph.bmp"));
    edMetafile->setText(base + QStringLiteral("_Graph.wmf"));
    edEnhancedMetafile->setText(base + QStringLiteral("_Graph.emf"));
    edPng->setText(base + QStringLiteral("_Graph.png"));
    edSvg->setText(base + QStringLiteral("_Graph.svg"));
    edPdf->setText(base + QStringLiteral("_Graph.pdf"));
    edParameters->setText(base + QStringLiteral("_Params.txt"));
}

void TfmSaveDialog::sbtReportClick(QPushButton *sender)
{
    for (const TRow &row : FRows) {
        if (row.browse != sender)
            continue;
        TFileRequest request;
        request.save = true;
        request.filters = OutputFileFilters(row.filter);
        request.fileName = row.edit->text();
        const QString fileName = AskFileName(this, request);
        if (!fileName.isEmpty())
            row.edit->setText(fileName);
    }
}

void TfmSaveDialog::edReportChange(QLineEdit *sender)
{
    bool anyEnabled = false;
    for (const TRow &row : FRows) {
        if (row.edit == sender)
            row.check->setEnabled(!row.edit->text().isEmpty());
        anyEnabled = anyEnabled || row.check->isEnabled();
    }
    bbtSave->setEnabled(anyEnabled);
}

void TfmSaveDialog::btDefaultClick()
{
    SetDefaultNames(FDataFileName);
}

void TfmSaveDialog::SaveResults(TNonlinearLeastSquaresCurveFitter &fitter, QCustomPlot &chart)
{
    // Memory that runs out anywhere on the way, in a picture or in a file's name, is the
    // program's message, not the library's.
    try {
        SaveChosen(fitter, chart);
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    }
}

void TfmSaveDialog::SaveChosen(TNonlinearLeastSquaresCurveFitter &fitter, QCustomPlot &chart)
{
    auto chosen = [](const QCheckBox *check) { return check->isEnabled() && check->isChecked(); };
    auto pictureName
        = [](const QLineEdit *edit) { return QFile::encodeName(edit->text()).toStdString(); };
    // Every chosen file is written in full beside its target before any takes its name: one
    // that cannot be written leaves all the others as they were, not some of them saved anew.
    TOutputFiles files;
    if (chosen(cbReport))
        WriteLines(files.Add(edReport->text().toStdString()), fitter.Report());
    // The pictures have their size whatever the chart's on the screen, as the batch tool's.
    const QSize size = kDefaultPictureSize;
    if (chosen(cbBitmap))
        AddChartFile(files, pictureName(edBitmap), ChartBitmapData(chart, size));
    if (chosen(cbMetafile))
        AddChartFile(files, pictureName(edMetafile), ChartMetafileData(chart, size));
    if (chosen(cbEnhancedMetafile))
        AddChartFile(
            files, pictureName(edEnhancedMetafile), ChartEnhancedMetafileData(chart, size));
    if (chosen(cbPng))
        AddChartFile(
            files, pictureName(edPng), ChartPngData(chart, chbPng2x->isChecked() ? 2 : 1, size));
    if (chosen(cbSvg))
        AddChartFile(files, pictureName(edSvg), ChartSvgData(chart, size));
    if (chosen(cbPdf))
        AddChartFile(files, pictureName(edPdf), ChartPdfData(chart, size));
    if (chosen(cbParameters))
        WriteLines(files.Add(edParameters->text().toStdString()), fitter.ParameterLines());
    files.CommitAll();
}
