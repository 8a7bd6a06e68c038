// SPDX-License-Identifier: GPL-3.0-or-later
// The save-results dialog: proposed names, which rows are offered, and what "Save" writes.
#include "FileDialogs.h"
#include "Errors.h"
#include "ChartExport.h"
#include "CurveFile.h"
#include "FitResults.h"
#include "MemoryStringGrid.h"
#include "SaveDialog.h"
#include "SystemCalls.h"
#include "nlscf.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <qcustomplot.h>

namespace {

// A small chart to save: three points of y = x^2 on 200 x 120 pixels.
void DrawParabola(QCustomPlot &chart)
{
    // The chart's on-screen size differs from the 519 x 259 that the dialog's picture size fields
    // start at.
    chart.resize(200, 120);
    chart.addGraph()->setData({ 1, 2, 3 }, { 1, 4, 9 });
    // Fits the axes to the data, x from 1 to 3 and y from 1 to 9, so the curve fills the plot.
    chart.rescaleAxes();
}

// A save of its own: a folder, a chart, a fitter with a formula, and the dialog proposing the
// default names of a data file in that folder.
struct TSaveSetup
{
    // Declared first, so its path exists when the constructor body proposes names inside it; the
    // folder and its files are removed when the setup goes out of scope.
    QTemporaryDir dir;
    QCustomPlot chart;
    TNonlinearLeastSquaresCurveFitter fitter;
    TfmSaveDialog dialog;

    // After construction, every default name lies in the temporary folder, for example
    // data1_Report.txt and data1_Graph.emf.
    TSaveSetup()
    {
        DrawParabola(chart);
        // Chooses formula 1 of the fitter, so the report and parameter files have a formula to
        // write.
        fitter.SelectFormula(1);
        dialog.SetDefaultNames(dir.filePath(QStringLiteral("data1.txt")));
    }
};

} // namespace

// Checks the save dialog alone. The save cases write real files into a temporary folder and read
// back their bytes, sizes and first bytes.
class SaveDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithEverythingDisabled();
    // QtTest runs the slot of the same name once for each row this adds.
    void defaultNames_data();
    void defaultNames();
    void emptyNamesDisableRows();
    void defaultNamesButton();
    void browseKeepsOrReplaces();
    void savesCheckedRowsInOrder();
    void aFileThatFailsSavesNone_data();
    void aFileThatFailsSavesNone();
    void savesResultsAndCurveOfAStep();

private:
    // Searches all descendants of the dialog by object name; the result is null when no child of
    // type T has that name.
    template<class T>
    T *Child(TfmSaveDialog &dialog, const char *name)
    {
        // The names are ASCII literals, so Latin-1 converts them exactly.
        return dialog.findChild<T *>(QString::fromLatin1(name));
    }
};

// A dialog without a data file has no names, so every row and Save start disabled. The initial
// marks and sizes are still set.
void SaveDialogTest::startsWithEverythingDisabled()
{
    TfmSaveDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Save results"));
    // Its first size, with the row of the pictures' size below the files; it grows, the
    // names taking the room.
    QCOMPARE(dialog.size(), QSize(705, 532));
    // The minimum equals the first size, so the dialog can only grow.
    QCOMPARE(dialog.minimumSize(), QSize(705, 532));
    // Computes the layout without showing the dialog, so that the geometries compared below are
    // final.
    dialog.layout()->activate();
    // QVERIFY2 reports the row's name, so a failure shows which box was enabled.
    for (const char *name : { "cbReport", "cbParameters", "cbBitmap", "cbMetafile",
             "cbEnhancedMetafile", "cbPng", "cbSvg", "cbPdf", "cbResults", "cbCurve" })
        QVERIFY2(!Child<QCheckBox>(dialog, name)->isEnabled(), name);
    // The new rows below the five, which keep their places; "2x" beside the PNG's name.
    QCOMPARE(Child<QCheckBox>(dialog, "cbEnhancedMetafile")->geometry(), QRect(16, 176, 140, 21));
    // The name starts at 160, just right of the check box that ends at 16 + 140 = 156.
    QCOMPARE(Child<QLineEdit>(dialog, "edEnhancedMetafile")->geometry(), QRect(160, 176, 490, 21));
    QCOMPARE(
        Child<QCheckBox>(dialog, "cbPng")->text(), QStringLiteral("Portable Network Graphics"));
    QCOMPARE(Child<QCheckBox>(dialog, "cbSvg")->text(), QStringLiteral("Scalable Vector Graphics"));
    QCOMPARE(Child<QCheckBox>(dialog, "cbPdf")->text(), QStringLiteral("Portable Document Format"));
    QCOMPARE(Child<QCheckBox>(dialog, "cbPdf")->y(), 296);
    // The 2x box ends before the PNG browse button starts, so the two do not overlap.
    QVERIFY(Child<QCheckBox>(dialog, "chbPng2x")->geometry().right()
        < Child<QPushButton>(dialog, "sbtPng")->x());
    // Save lies below the bottom of the PDF row, 296 + 21 = 317.
    QVERIFY(Child<QPushButton>(dialog, "bbtSave")->y() > 296 + 21);
    QCOMPARE(Child<QCheckBox>(dialog, "cbResults")->text(), QStringLiteral("Results (JSON)"));
    QCOMPARE(Child<QCheckBox>(dialog, "cbCurve")->text(), QStringLiteral("Curve (CSV)"));
    QCOMPARE(Child<QCheckBox>(dialog, "cbCurve")->y(), 376);
    // The results and curve rows push Save below 376 + 21 = 397.
    QVERIFY(Child<QPushButton>(dialog, "bbtSave")->y() > 376 + 21);
    for (const char *name : { "cbPng", "cbSvg", "cbPdf", "chbPng2x", "cbResults", "cbCurve" })
        QVERIFY2(!Child<QCheckBox>(dialog, name)->isChecked(), name);
    QVERIFY(!Child<QPushButton>(dialog, "bbtSave")->isEnabled());
    // The report and enhanced metafile marks start set even though their boxes are disabled.
    QVERIFY(Child<QCheckBox>(dialog, "cbReport")->isChecked());
    QVERIFY(Child<QCheckBox>(dialog, "cbEnhancedMetafile")->isChecked());
    QVERIFY(!Child<QCheckBox>(dialog, "cbBitmap")->isChecked());
    QCOMPARE(Child<QSpinBox>(dialog, "seWidth")->value(), 519);
    QCOMPARE(Child<QSpinBox>(dialog, "seHeight")->value(), 259);
    // The resolution field shows words rather than a number before any resolution is chosen.
    QCOMPARE(Child<QSpinBox>(dialog, "seDpi")->text(), QStringLiteral("screen"));
    dialog.show();
    dialog.resize(1000, 500);
    // The 295 pixels gained in width, 1000 - 705, all go to the name fields. QTRY waits because
    // the resize of a shown window arrives through events.
    QTRY_COMPARE(Child<QLineEdit>(dialog, "edEnhancedMetafile")->width(), 490 + 295);
    // The check box column neither moves nor grows.
    QCOMPARE(Child<QCheckBox>(dialog, "cbEnhancedMetafile")->geometry(), QRect(16, 176, 140, 21));
}

void SaveDialogTest::defaultNames_data()
{
    QTest::addColumn<QString>("dataFile");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("emf");
    QTest::newRow("extension") << "/work/data1.txt"
                               << "/work/data1_Report.txt"
                               << "/work/data1_Graph.emf";
    // The dot in the folder name is not taken as the file's extension.
    QTest::newRow("dotted folder") << "/w/my.data/set1.txt"
                                   << "/w/my.data/set1_Report.txt"
                                   << "/w/my.data/set1_Graph.emf";
    // No extension: the whole name is the base, in its own folder.
    QTest::newRow("no extension") << "/w/my.data/set1"
                                  << "/w/my.data/set1_Report.txt"
                                  << "/w/my.data/set1_Graph.emf";
    // The leading dot of .cache does not count as an extension either.
    QTest::newRow("hidden folder") << "/home/u/.cache/run"
                                   << "/home/u/.cache/run_Report.txt"
                                   << "/home/u/.cache/run_Graph.emf";
    // Only the last suffix is dropped, so a.b.txt gives the base a.b.
    QTest::newRow("two dots") << "/w/a.b.txt"
                              << "/w/a.b_Report.txt"
                              << "/w/a.b_Graph.emf";
}

void SaveDialogTest::defaultNames()
{
    QFETCH(QString, dataFile);
    QFETCH(QString, report);
    QFETCH(QString, emf);
    TfmSaveDialog dialog;
    dialog.SetDefaultNames(dataFile);
    QCOMPARE(Child<QLineEdit>(dialog, "edReport")->text(), report);
    QCOMPARE(Child<QLineEdit>(dialog, "edEnhancedMetafile")->text(), emf);
    // Dropping ".emf" leaves the base, for example /work/data1_Graph, which the PNG, SVG and PDF
    // names share.
    const QString base = emf.chopped(4);
    QCOMPARE(Child<QLineEdit>(dialog, "edPng")->text(), base + ".png");
    QCOMPARE(Child<QLineEdit>(dialog, "edSvg")->text(), base + ".svg");
    QCOMPARE(Child<QLineEdit>(dialog, "edPdf")->text(), base + ".pdf");
    QVERIFY(
        Child<QLineEdit>(dialog, "edParameters")->text().endsWith(QStringLiteral("_Params.txt")));
    // Dropping "Graph.emf" leaves /work/data1_, so the results name becomes
    // /work/data1_Results.json.
    QCOMPARE(Child<QLineEdit>(dialog, "edResults")->text(), emf.chopped(9) + "Results.json");
    QCOMPARE(Child<QLineEdit>(dialog, "edCurve")->text(), emf.chopped(9) + "Curve.csv");
    // Proposing names enables the rows and Save.
    QVERIFY(Child<QCheckBox>(dialog, "cbPdf")->isEnabled());
    QVERIFY(Child<QCheckBox>(dialog, "cbBitmap")->isEnabled());
    QVERIFY(Child<QPushButton>(dialog, "bbtSave")->isEnabled());
}

// A cleared name disables its row but keeps its mark. Save stays enabled while any name is
// non-empty, even when that row is unchecked, as PDF is here.
void SaveDialogTest::emptyNamesDisableRows()
{
    TfmSaveDialog dialog;
    dialog.SetDefaultNames(QStringLiteral("/w/data1.txt"));
    Child<QLineEdit>(dialog, "edReport")->clear();
    QVERIFY(!Child<QCheckBox>(dialog, "cbReport")->isEnabled());
    // The report's mark survives its row being disabled.
    QVERIFY(Child<QCheckBox>(dialog, "cbReport")->isChecked());
    QVERIFY(Child<QPushButton>(dialog, "bbtSave")->isEnabled());
    for (const char *name :
        { "edParameters", "edBitmap", "edMetafile", "edEnhancedMetafile", "edPng", "edSvg",
            "edResults", "edCurve" })
        Child<QLineEdit>(dialog, name)->clear();
    QVERIFY(Child<QPushButton>(dialog, "bbtSave")->isEnabled());
    Child<QLineEdit>(dialog, "edPdf")->clear();
    // With every name empty, nothing can be saved.
    QVERIFY(!Child<QPushButton>(dialog, "bbtSave")->isEnabled());
}

void SaveDialogTest::defaultNamesButton()
{
    TfmSaveDialog dialog;
    Child<QLineEdit>(dialog, "edReport")->setText(QStringLiteral("typed.txt"));
    // Before any data file is set, the button leaves typed names alone.
    dialog.btDefaultClick(); // no data file yet: nothing changes
    QCOMPARE(Child<QLineEdit>(dialog, "edReport")->text(), QStringLiteral("typed.txt"));
    dialog.SetDefaultNames(QStringLiteral("/w/data1.txt"));
    Child<QLineEdit>(dialog, "edReport")->setText(QStringLiteral("other.txt"));
    dialog.btDefaultClick();
    // Once a data file is known, the button overwrites the typed name with the default.
    QCOMPARE(Child<QLineEdit>(dialog, "edReport")->text(), QStringLiteral("/w/data1_Report.txt"));
}

void SaveDialogTest::browseKeepsOrReplaces()
{
    TfmSaveDialog dialog;
    dialog.SetDefaultNames(QStringLiteral("/w/data1.txt"));
    QString answer;
    QStringList filters;
    // The lambda captures by reference, so changing answer changes the next reply. An empty answer
    // stands for a cancelled dialog.
    SetFileDialogAnswer([&](const TFileRequest &request) {
        filters = request.filters;
        return answer;
    });
    auto *browse = Child<QPushButton>(dialog, "sbtMetafile");
    browse->click(); // cancelled
    // A cancelled browse keeps the default .wmf name.
    QCOMPARE(Child<QLineEdit>(dialog, "edMetafile")->text(), QStringLiteral("/w/data1_Graph.wmf"));
    // The first filter offered matches the row's file type.
    QCOMPARE(filters.first(), QStringLiteral("Metafiles (*.wmf)"));
    answer = QStringLiteral("/elsewhere/picture");
    browse->click();
    // A chosen name is taken as given, without an extension added.
    QCOMPARE(Child<QLineEdit>(dialog, "edMetafile")->text(), QStringLiteral("/elsewhere/picture"));
    // Removes the hook before answer and filters, which the lambda refers to, go out of scope.
    SetFileDialogAnswer({});
}

void SaveDialogTest::savesCheckedRowsInOrder()
{
    // The structured binding names references into setup's four public members.
    TSaveSetup setup;
    auto &[dir, chart, fitter, dialog] = setup;
    // The initial marks: the report and the enhanced metafile only.
    dialog.SaveResults(fitter, chart);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("data1_Report.txt"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("data1_Graph.emf"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("data1_Graph.bmp"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("data1_Params.txt"))));

    // The new pictures after the enhanced metafile and before the parameters; "2x" doubles the
    // PNG. The pictures have the pictures' size, not the chart's on the screen.
    for (const char *name : { "cbParameters", "cbPng", "chbPng2x", "cbSvg", "cbPdf" })
        Child<QCheckBox>(dialog, name)->setChecked(true);
    // Now the parameters, PNG at 2x, SVG and PDF are checked as well, besides the two initial
    // rows.
    dialog.SaveResults(fitter, chart);
    QCOMPARE(
        QImage(dir.filePath(QStringLiteral("data1_Graph.png"))).size(), kDefaultPictureSize * 2);
    Child<QCheckBox>(dialog, "chbPng2x")->setChecked(false);
    dialog.SaveResults(fitter, chart);
    QCOMPARE(QImage(dir.filePath(QStringLiteral("data1_Graph.png"))).size(), kDefaultPictureSize);
    // The size and resolution asked for: the PNG's pixels and the resolution it records.
    Child<QSpinBox>(dialog, "seWidth")->setValue(800);
    Child<QSpinBox>(dialog, "seHeight")->setValue(400);
    Child<QSpinBox>(dialog, "seDpi")->setValue(300);
    // Asks for 800 x 400 pixels at 300 dpi.
    dialog.SaveResults(fitter, chart);
    const QImage sized(dir.filePath(QStringLiteral("data1_Graph.png")));
    QCOMPARE(sized.size(), QSize(800, 400));
    // PNG stores the resolution per metre: 300 / 0.0254 = 11811.02, kept as 11811.
    QCOMPARE(sized.dotsPerMeterX(), 11811);
    // A resolution below the least is refused, and no file changes.
    Child<QSpinBox>(dialog, "seDpi")->setValue(5);
    // Reads the current PNG before the refused save, so its bytes can be compared afterwards.
    const QByteArray kept = [&] {
        QFile file(dir.filePath(QStringLiteral("data1_Graph.png")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    try {
        // 5 dpi is below 24, so the save is expected to throw before it writes anything.
        dialog.SaveResults(fitter, chart);
        QFAIL("no error");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()),
            QStringLiteral("A resolution of 5 dpi is below the least, 24"));
    }
    QFile file(dir.filePath(QStringLiteral("data1_Graph.png")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kept);
    // Restores the starting resolution and the 519 x 259 size.
    Child<QSpinBox>(dialog, "seDpi")->setValue(0);
    Child<QSpinBox>(dialog, "seWidth")->setValue(519);
    Child<QSpinBox>(dialog, "seHeight")->setValue(259);
    const QString goodSvg = Child<QLineEdit>(dialog, "edSvg")->text();
    // Reads the first five bytes, enough to tell an XML file from a PDF.
    const auto starts = [](const QString &fileName) {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.read(5) : QByteArray();
    };
    QCOMPARE(starts(goodSvg), QByteArray("<?xml"));
    QCOMPARE(starts(dir.filePath(QStringLiteral("data1_Graph.pdf"))), QByteArray("%PDF-"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("data1_Params.txt"))));
}

void SaveDialogTest::aFileThatFailsSavesNone_data()
{
    QTest::addColumn<QString>("row"); // the row whose file fails
    QTest::addColumn<QString>("fault");
    QTest::newRow("first, its folder missing") << "Report"
                                               << "missing folder";
    QTest::newRow("in the middle, its folder a file") << "Svg"
                                                      << "folder is a file";
    QTest::newRow("last, all others written") << "Parameters"
                                              << "missing folder";
    QTest::newRow("third, its disk failing at the sync") << "Metafile"
                                                         << "sync fails";
}

// Every row checked and one file that cannot be written: the save is refused naming that
// file, every file that was there keeps its bytes, none appears that was not there, and no
// temporary file stays behind.
void SaveDialogTest::aFileThatFailsSavesNone()
{
    // The row is the suffix of both the ed and cb object names.
    QFETCH(QString, row);
    QFETCH(QString, fault);
    TSaveSetup setup;
    auto &[dir, chart, fitter, dialog] = setup;
    // Every picture and text row is checked. Results and curve are left out because they need a
    // fitting step.
    for (const char *name : { "cbReport", "cbParameters", "cbBitmap", "cbMetafile",
             "cbEnhancedMetafile", "cbPng", "cbSvg", "cbPdf" })
        Child<QCheckBox>(dialog, name)->setChecked(true);
    // Half of the targets exist with known bytes, the others do not.
    const QString edited[] = { "Report", "Bitmap", "EnhancedMetafile", "Pdf" };
    // Keyed by bare file name, so that it can be compared with the folder listing.
    QMap<QString, QByteArray> before;
    for (const QString &name : edited) {
        // The QByteArray converts to the const char * that Child takes.
        const QString fileName = Child<QLineEdit>(dialog, ("ed" + name).toLatin1())->text();
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes differ per row, for example "old Report\r\n", so a file swapped with another
        // would be caught.
        before[QFileInfo(fileName).fileName()] = "old " + name.toLatin1() + "\r\n";
        file.write(before[QFileInfo(fileName).fileName()]);
    }
    auto *edit = Child<QLineEdit>(dialog, ("ed" + row).toLatin1());
    QString bad = edit->text();
    // Clears faults left from any earlier row; the guard clears them again on every exit,
    // including a failed check.
    SystemCalls::ResetCalls();
    const auto noMoreFaults = qScopeGuard([] { SystemCalls::ResetCalls(); });
    // Points the row at dir/no/such/<name>, a folder that does not exist.
    if (fault == "missing folder")
        bad = dir.filePath("no/such/" + QFileInfo(bad).fileName());
    else if (fault == "folder is a file")
        bad = dir.filePath("data1_Report.txt/" + QFileInfo(bad).fileName());
    else // the Nth sync is that of the Nth row in the order of saving
        SystemCalls::FailCall(SystemCalls::TCall::Sync, 3, EIO);
    // In the sync case, the name stays the row's default.
    edit->setText(bad);

    try {
        dialog.SaveResults(fitter, chart);
        QFAIL("no error");
    } catch (const EFileCreateError &e) {
        // The message names exactly the path that failed.
        QCOMPARE(QString::fromStdString(e.what()), "Cannot create file " + bad);
    }
    // Hidden and system entries are listed too, so a leftover temporary file would show here.
    const QStringList after
        = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Both lists are in name order, and they must hold exactly the four files written before.
    QCOMPARE(after, QStringList(before.keys()));
    for (const QString &name : after) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before[name]);
    }
}

// The results file and the curve file are those of the last successful step, the same bytes the
// engine writes for the batch tool; without a step they are refused in words, and no file of
// the save is written.
void SaveDialogTest::savesResultsAndCurveOfAStep()
{
    TSaveSetup setup;
    auto &[dir, chart, fitter, dialog] = setup;
    // The values go into columns 1 and 2, rows 1 to 4; row 0 and column 0 stay empty.
    TMemoryStringGrid grid(3, 5);
    const char *const cells[4][2] = { { "1", "1.1" }, { "2", "2.9" }, { "3", "5.2" }, { "4", "6.8" } };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            grid.SetCell(c + 1, r + 1, cells[r][c]);
    fitter.Data().LoadFromGrid(grid);
    // SetDataFile also proposes the names, as the two comparisons below show.
    dialog.SetDataFile(dir.filePath(QStringLiteral("data1.txt")));
    const QString results = dir.filePath(QStringLiteral("data1_Results.json"));
    const QString curve = dir.filePath(QStringLiteral("data1_Curve.csv"));
    const QString report = dir.filePath(QStringLiteral("data1_Report.txt"));
    QCOMPARE(Child<QLineEdit>(dialog, "edResults")->text(), results);
    QCOMPARE(Child<QLineEdit>(dialog, "edCurve")->text(), curve);
    // Leaves the report as the only other checked row, to show that it too is held back by a
    // refusal.
    Child<QCheckBox>(dialog, "cbEnhancedMetafile")->setChecked(false);
    // Each of the two rows is tried alone, each with its own message.
    for (const auto &[row, message] : { std::pair { "cbResults", kNoResultsText },
             std::pair { "cbCurve", kNoCurveText } }) {
        for (const char *name : { "cbResults", "cbCurve" })
            Child<QCheckBox>(dialog, name)->setChecked(std::strcmp(name, row) == 0);
        try {
            dialog.SaveResults(fitter, chart);
            QFAIL("no error");
        } catch (const ENlscfException &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString::fromLatin1(message));
        }
        // The refusal comes before any writing, so even the report is absent.
        QVERIFY(!QFile::exists(report));
        QVERIFY(!QFile::exists(results));
        QVERIFY(!QFile::exists(curve));
    }

    // One step gives the fitter results and a curve to save.
    fitter.Iterate();
    // The curve stays checked from the last pass of the loop, so both files are written.
    Child<QCheckBox>(dialog, "cbResults")->setChecked(true);
    dialog.SaveResults(fitter, chart);
    const auto contents = [](const QString &fileName) {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The expected JSON is built from the same data file path that the dialog was given.
    TResultsRun run;
    run.dataFile = dir.filePath(QStringLiteral("data1.txt")).toStdString();
    QCOMPARE(contents(results),
        QByteArray::fromStdString(ResultsJson(FitResults(fitter), run)));
    std::string expected;
    // Collects the pieces the writer emits, at the default number of points, into one string.
    WriteCurveFile(fitter, kDefaultCurvePoints,
        [&expected](std::string_view piece) { expected.append(piece); });
    QCOMPARE(contents(curve), QByteArray::fromStdString(expected));
    // The header comes first, then the first row starting at x = 1, the smallest x in the data.
    QVERIFY(contents(curve).startsWith("x,y,lower,upper,predictionLower,predictionUpper\n1,"));
    QVERIFY(QFile::exists(report));
}

// Creates the application and runs each private slot in turn, with every row of its _data slot.
QTEST_MAIN(SaveDialogTest)
#include "SaveDialogTest.moc"
