// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveDialog.h"

#include "ProgramFont.h"
#include "WindowPlacement.h"

#include "ChartExport.h"
#include "CurveFile.h"
#include "FileDialogs.h"
#include "FitResults.h"
#include "Errors.h"
#include "OutputFiles.h"
#include "nlscf.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <new>
#include <string>
#include <string_view>
#include <utility>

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
    const struct
    {
        QCheckBox *&check;
        QLineEdit *&edit;
        QPushButton *&browse;
        const char *caption;
        const char *name; // the row's name after its kind prefix
        const char *filter;
        bool checked;
    } rows[kRowCount] = {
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
        { cbResults, edResults, sbtResults, "Results (JSON)", "Results", "JSON files (*.json)",
            false },
        { cbCurve, edCurve, sbtCurve, "Curve (CSV)", "Curve", "CSV files (*.csv)", false },
    };
    QFont bold = font();
    bold.setBold(true);
    // One row a file, 40 pixels apart: its mark, its name, which takes the room the dialog
    // grows by, and its "..."; then the pictures' size and resolution, then the buttons.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 22, 27);
    layout->setSpacing(19);
    for (int i = 0; i < kRowCount; ++i) {
        const QString name = QString::fromLatin1(rows[i].name);
        rows[i].check = new QCheckBox(QString::fromLatin1(rows[i].caption), this);
        rows[i].check->setObjectName("cb" + name);
        // The long names of the three newer formats need a wider caption than the first five,
        // whose places stay as they were.
        rows[i].check->setFixedSize(i < 5 ? 140 : 196, 21);
        rows[i].check->setChecked(rows[i].checked);
        rows[i].edit = new QLineEdit(this);
        rows[i].edit->setObjectName("ed" + name);
        rows[i].edit->setFixedHeight(21);
        rows[i].browse = new QPushButton(QStringLiteral("..."), this);
        rows[i].browse->setObjectName("sbt" + name);
        rows[i].browse->setFixedSize(25, 21);
        rows[i].browse->setFont(bold);
        rows[i].browse->setAutoDefault(false);
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(rows[i].check);
        row->addSpacing(4);
        row->addWidget(rows[i].edit, 1);
        if (i == 5) {
            // The PNG row's name box makes room for its "2x".
            chbPng2x = new QCheckBox(QStringLiteral("2x"), this);
            chbPng2x->setObjectName(QStringLiteral("chbPng2x"));
            chbPng2x->setFixedSize(46, 21);
            chbPng2x->setToolTip(QStringLiteral("Twice the pictures' size, for dense screens"));
            row->addSpacing(8);
            row->addWidget(chbPng2x);
            row->addSpacing(4);
        } else
            row->addSpacing(8);
        row->addWidget(rows[i].browse);
        layout->addLayout(row);
        FRows[i]
            = { rows[i].check, rows[i].edit, rows[i].browse, QString::fromLatin1(rows[i].filter) };
    }

    // The pictures' size in pixels and the resolution of the PNG and PDF.
    auto *picture = new QHBoxLayout;
    picture->setSpacing(6);
    const auto label = [this](const QString &text) {
        auto *made = new QLabel(text, this);
        made->setFixedHeight(21);
        return made;
    };
    const auto spin = [this](const char *name, int low, int high, int value) {
        auto *box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(low, high);
        box->setValue(value);
        box->setFixedHeight(21);
        return box;
    };
    seWidth = spin("seWidth", kMinPictureSide, kMaxPictureSide, kDefaultPictureSize.width());
    seHeight = spin("seHeight", kMinPictureSide, kMaxPictureSide, kDefaultPictureSize.height());
    seDpi = spin("seDpi", 0, kMaxPictureDpi, 0);
    // 0 is the screen's resolution, the pictures' as the window shows the chart.
    seDpi->setSpecialValueText(QStringLiteral("screen"));
    seDpi->setToolTip(QStringLiteral("The resolution of the PNG and PDF pictures: their texts, "
                                     "lines and points are drawn larger by as much as it "
                                     "exceeds the screen's"));
    picture->addWidget(label(QStringLiteral("Pictures:")));
    picture->addWidget(seWidth);
    picture->addWidget(label(QStringLiteral("x")));
    picture->addWidget(seHeight);
    picture->addWidget(label(QStringLiteral("pixels; PNG and PDF at")));
    picture->addWidget(seDpi);
    picture->addWidget(label(QStringLiteral("dpi")));
    picture->addStretch(1);
    layout->addLayout(picture);
    layout->addStretch(1);

    bbtSave = new QPushButton(QStringLiteral("Save"), this);
    bbtSave->setObjectName(QStringLiteral("bbtSave"));
    bbtSave->setFixedSize(89, 33);
    bbtSave->setDefault(true);
    bbtCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bbtCancel->setObjectName(QStringLiteral("bbtCancel"));
    bbtCancel->setFixedSize(89, 33);
    bbtCancel->setAutoDefault(false);
    btDefault = new QPushButton(QStringLiteral("Default names"), this);
    btDefault->setObjectName(QStringLiteral("btDefault"));
    btDefault->setFixedSize(121, 33);
    btDefault->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addSpacing(192);
    buttons->addWidget(bbtSave);
    buttons->addSpacing(15);
    buttons->addWidget(bbtCancel);
    buttons->addStretch(1);
    buttons->addWidget(btDefault);
    layout->addLayout(buttons);
    // The size it always had, with the row of the pictures' size; it may grow.
    resize(705, 292 + 6 * 40);
    setMinimumSize(705, 292 + 6 * 40);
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
    edResults->setText(base + QStringLiteral("_Results.json"));
    edCurve->setText(base + QStringLiteral("_Curve.csv"));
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

void TfmSaveDialog::SaveResults(
    const TNonlinearLeastSquaresCurveFitter &fitter, QCustomPlot &chart)
{
    PrepareResults(fitter, chart)->Write();
}

std::shared_ptr<const TResultFiles> TfmSaveDialog::PrepareResults(
    const TNonlinearLeastSquaresCurveFitter &fitter, QCustomPlot &chart)
{
    // Memory that runs out anywhere on the way, in a picture or in a file's name, is the
    // program's message, not the library's.
    try {
        auto files = std::make_shared<TResultFiles>();
        PrepareChosen(fitter, chart, *files);
        return files;
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    }
}

void TfmSaveDialog::PrepareChosen(
    const TNonlinearLeastSquaresCurveFitter &fitter, QCustomPlot &chart, TResultFiles &files)
{
    auto chosen = [](const QCheckBox *check) { return check->isEnabled() && check->isChecked(); };
    auto picture = [&files](const QLineEdit *edit, QByteArray data) {
        files.FFiles.push_back(
            { QFile::encodeName(edit->text()).toStdString(), nullptr, nullptr, std::move(data) });
    };
    // The report is shared, not copied: a step puts a new one in its place and leaves it as it
    // is.
    if (chosen(cbReport))
        files.FFiles.push_back({ edReport->text().toStdString(), fitter.SharedReport(), {}, {} });
    // The pictures have the size asked for whatever the chart's on the screen, as the batch
    // tool's; a resolution below the least is refused before any file is written.
    const QSize size(seWidth->value(), seHeight->value());
    const int dpi = seDpi->value();
    if (dpi > 0 && dpi < kMinPictureDpi) {
        files.FRefusal = "A resolution of " + std::to_string(dpi) + " dpi is below the least, "
            + std::to_string(kMinPictureDpi);
        return;
    }
    if (chosen(cbBitmap))
        picture(edBitmap, ChartBitmapData(chart, size));
    if (chosen(cbMetafile))
        picture(edMetafile, ChartMetafileData(chart, size));
    if (chosen(cbEnhancedMetafile))
        picture(edEnhancedMetafile, ChartEnhancedMetafileData(chart, size));
    if (chosen(cbPng))
        picture(edPng, ChartPngData(chart, chbPng2x->isChecked() ? 2 : 1, size, dpi));
    if (chosen(cbSvg))
        picture(edSvg, ChartSvgData(chart, size));
    if (chosen(cbPdf))
        picture(edPdf, ChartPdfData(chart, size, dpi));
    if (chosen(cbParameters))
        files.FFiles.push_back({ edParameters->text().toStdString(),
            std::make_shared<const TStringList>(fitter.ParameterLines()), {}, {} });
    // The results and the curve are those of the last successful step; without one, nothing
    // is saved.
    if (chosen(cbResults)) {
        // "run" is null where the window recorded no run since the data or the formula changed.
        TResultsRun run = FRun;
        run.dataFile = QFile::encodeName(FDataFile).toStdString();
        TFitResults results = FitResults(fitter);
        if (FProfile && FProfile->level == 95)
            AddProfileIntervals(results, *FProfile);
        files.FFiles.push_back({ QFile::encodeName(edResults->text()).toStdString(), nullptr,
            std::make_shared<const std::string>(ResultsJson(results, run)), {} });
    }
    if (chosen(cbCurve)) {
        if (!fitter.LastStep() || !fitter.SharedReportSource())
            throw ENlscfException(kNoCurveText);
        auto text = std::make_shared<std::string>();
        WriteCurveFile(fitter, kDefaultCurvePoints,
            [&text](std::string_view piece) { text->append(piece); });
        files.FFiles.push_back(
            { QFile::encodeName(edCurve->text()).toStdString(), nullptr, std::move(text), {} });
    }
}

void TResultFiles::Write() const
try {
    // Every chosen file is written in full beside its target before any takes its name: one
    // that cannot be written leaves all the others as they were, not some of them saved anew.
    TOutputFiles files;
    for (const TFile &file : FFiles)
        if (file.lines)
            WriteLines(files.Add(file.name), *file.lines);
        else if (file.text)
            files.Add(file.name).Write(*file.text);
        else
            AddChartFile(files, file.name, file.data);
    if (!FRefusal.empty())
        throw Exception(FRefusal);
    files.CommitAll();
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}
