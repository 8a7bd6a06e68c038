// SPDX-License-Identifier: GPL-3.0-or-later
#include "Chart.h"
#include "ChartExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

#include <sys/stat.h>

namespace {

using TSave = void (*)(QCustomPlot &, const QString &);

struct TFormat
{
    const char *name;
    const char *suffix;
    TSave save;
    QByteArray magic; // the file's first bytes
};

const TFormat kFormats[] = {
    { "bmp", "bmp", SaveChartBitmap, QByteArray("BM") },
    { "wmf", "wmf", SaveChartMetafile, QByteArray("\xD7\xCD\xC6\x9A", 4) },
    { "emf", "emf", SaveChartEnhancedMetafile, QByteArray("\x01\0\0\0", 4) },
    { "png", "png", [](QCustomPlot &c, const QString &f) { SaveChartPng(c, f); },
        QByteArray("\x89PNG") },
    { "svg", "svg", SaveChartSvg, QByteArray("<?xml") },
    { "pdf", "pdf", SaveChartPdf, QByteArray("%PDF") },
};
constexpr int kFormatCount = int(std::size(kFormats));

const QString kTitle = QStringLiteral("data and graph");
// Rotated, and with characters code page 1252 has (euro, micro) and lacks (arrow).
const QString kYLabel = QStringLiteral("y \u2192 \u20AC \u00B5");
// Inside the axis rectangle; the chart has one more point, two more bars and the curve's ends
// outside it, where the picture must not show them.
constexpr int kPointCount = 24;
constexpr int kBarCount = 24;

// Measured points as circles, the fitted curve, bars of the residuals and a title, in the
// size and fonts of the program's chart. x runs from 0 to 12.5.
std::unique_ptr<QCustomPlot> MakeChart()
{
    auto chart = std::make_unique<QCustomPlot>();
    chart->resize(519, 259);
    const QFont arial(QStringLiteral("Arial"), 8);
    for (QCPAxis *axis : { chart->xAxis, chart->yAxis }) {
        axis->setTickLabelFont(arial);
        axis->setLabelFont(arial);
    }
    chart->yAxis->setLabel(kYLabel);
    chart->plotLayout()->insertRow(0);
    chart->plotLayout()->addElement(
        0, 0, new QCPTextElement(chart.get(), kTitle, QFont(QStringLiteral("Arial"), 12)));

    QCPGraph *points = chart->addGraph();
    points->setLineStyle(QCPGraph::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 3));
    QCPGraph *curve = chart->addGraph();
    curve->setPen(QPen(Qt::red, 1));
    auto *bars = new QCPBars(chart->xAxis, chart->yAxis);
    bars->setWidth(0.25);
    for (int i = 0; i < kPointCount; ++i) {
        const double x = 0.5 + 0.5 * i;
        points->addData(x, 3 * std::exp(-0.25 * x) + 0.2 * std::sin(3 * x));
        bars->addData(x, 0.2 + 0.15 * std::sin(1.7 * x));
    }
    points->addData(13, 0.1);
    bars->addData(12.5, 0.3); // across the right edge
    bars->addData(13.5, 0.3);
    for (int i = 0; i < 50; ++i) {
        const double x = -0.5 + 0.28 * i;
        curve->addData(x, 3 * std::exp(-0.25 * x));
    }
    chart->xAxis->setRange(0, 12.5);
    chart->yAxis->setRange(-0.5, 3.5);
    chart->replot();
    return chart;
}

// What a metafile holds, as read back record by record, in chart pixels.
struct TPicture
{
    QString fault; // the first thing a reader would stumble over
    QSizeF size;
    QMap<QString, int> counts; // records by kind
    QList<QPointF> ellipseCentres;
    QPolygonF longestPolyline;
    QPolygonF polygonPoints; // of every polygon
    QStringList texts;
    QList<QPointF> textOrigins;
    QList<double> textWidths;
    QStringList faces;
    QList<int> escapements;
};

QPointF Centre(double left, double top, double right, double bottom, double scale)
{
    return QPointF((left + right) / 2 / scale, (top + bottom) / 2 / scale);
}

// Reads an enhanced metafile: header, record framing, shapes, fonts and texts.
TPicture ReadEmf(const QByteArray &file)
{
    TPicture picture;
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(data + at); };
    auto i32 = [&](qsizetype at) { return qFromLittleEndian<qint32>(data + at); };
    if (file.size() < 108 || u32(0) != 1 || u32(40) != 0x464D4520) {
        picture.fault = "no EMF header";
        return picture;
    }
    if (u32(48) != quint32(file.size())) {
        picture.fault = "header size differs from file size";
        return picture;
    }
    picture.size = QSizeF(i32(16) - i32(8) + 1, i32(20) - i32(12) + 1);
    const quint32 handles = qFromLittleEndian<quint16>(data + 56);
    double scaleX = 1;
    double windowX = 0;
    quint32 records = 0;
    quint32 lastType = 0;
    for (qsizetype at = 0; at < file.size();) {
        const quint32 type = u32(at);
        const quint32 size = u32(at + 4);
        if (size < 8 || size % 4 || at + qint64(size) > file.size()) {
            picture.fault = QString("bad record size at %1").arg(at);
            return picture;
        }
        ++records;
        lastType = type;
        switch (type) {
        case 9: // window extent
            windowX = i32(at + 8);
            break;
        case 11: // viewport extent, in reference pixels
            scaleX = windowX / i32(at + 8);
            break;
        case 3:
            ++picture.counts["polygon"];
            for (quint32 i = 0; i < u32(at + 24); ++i)
                picture.polygonPoints.append(
                    QPointF(i32(at + 28 + 8 * i), i32(at + 32 + 8 * i)) / scaleX);
            break;
        case 8:
            ++picture.counts["polygon"];
            break;
        case 4:
            ++picture.counts["polyline"];
            if (u32(at + 24) > quint32(picture.longestPolyline.size())) {
                picture.longestPolyline.clear();
                for (quint32 i = 0; i < u32(at + 24); ++i)
                    picture.longestPolyline.append(
                        QPointF(i32(at + 28 + 8 * i), i32(at + 32 + 8 * i)) / scaleX);
            }
            break;
        case 42:
            ++picture.counts["ellipse"];
            picture.ellipseCentres.append(
                Centre(i32(at + 8), i32(at + 12), i32(at + 16), i32(at + 20), scaleX));
            break;
        case 43:
            ++picture.counts["rectangle"];
            break;
        case 37:
        case 40:
        case 38:
        case 39:
        case 82:
            if (u32(at + 8) >= handles && u32(at + 8) < 0x80000000)
                picture.fault = "object index beyond the handle table";
            if (type == 82) {
                picture.escapements.append(i32(at + 20));
                QString face
                    = QString::fromUtf16(reinterpret_cast<const char16_t *>(data + at + 40), 32);
                picture.faces.append(face.left(face.indexOf(QChar(0))));
            }
            break;
        case 84: {
            const quint32 chars = u32(at + 44);
            picture.texts.append(QString::fromUtf16(
                reinterpret_cast<const char16_t *>(data + at + u32(at + 48)), chars));
            picture.textOrigins.append(QPointF(i32(at + 36), i32(at + 40)) / scaleX);
            double width = 0;
            for (quint32 i = 0; i < chars; ++i)
                width += i32(at + u32(at + 72) + 4 * i);
            picture.textWidths.append(width / scaleX);
            break;
        }
        case 76:
        case 77:
        case 78:
        case 79:
        case 80:
        case 81:
        case 114:
        case 116:
            ++picture.counts["bitmap"];
            break;
        }
        at += size;
    }
    if (records != u32(52) || lastType != 14)
        picture.fault = "record count or end record wrong";
    return picture;
}

// Reads a placeable Windows metafile the same way; `dpi` turns its inches into chart pixels.
TPicture ReadWmf(const QByteArray &file, double dpi)
{
    TPicture picture;
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(data + at); };
    auto i16 = [&](qsizetype at) { return qFromLittleEndian<qint16>(data + at); };
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(data + at); };
    if (file.size() < 40 || u32(0) != 0x9AC6CDD7) {
        picture.fault = "no placeable header";
        return picture;
    }
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= u16(2 * i);
    if (checksum != u16(20) || u16(24) != 9 || u16(26) != 0x0300) {
        picture.fault = "bad checksum or header";
        return picture;
    }
    if (qint64(u32(28)) * 2 != file.size() - 22) {
        picture.fault = "header size differs from file size";
        return picture;
    }
    const double scale = u16(14) / dpi;
    picture.size = QSizeF(i16(10) - i16(6), i16(12) - i16(8)) / scale;
    const quint16 objects = u16(32);
    const quint32 maxRecord = u32(34);
    quint16 lastFunction = 0xFFFF;
    for (qsizetype at = 40; at < file.size();) {
        const quint32 words = u32(at);
        const quint16 function = u16(at + 4);
        if (words < 3 || words > maxRecord || at + 2 * qint64(words) > file.size()) {
            picture.fault = QString("bad record size at %1").arg(at);
            return picture;
        }
        lastFunction = function;
        switch (function) {
        case 0x0324:
            ++picture.counts["polygon"];
            for (int i = 0; i < i16(at + 6); ++i)
                picture.polygonPoints.append(
                    QPointF(i16(at + 8 + 4 * i), i16(at + 10 + 4 * i)) / scale);
            break;
        case 0x0538:
            ++picture.counts["polygon"];
            break;
        case 0x0325:
            ++picture.counts["polyline"];
            if (i16(at + 6) > picture.longestPolyline.size()) {
                picture.longestPolyline.clear();
                for (int i = 0; i < i16(at + 6); ++i)
                    picture.longestPolyline.append(
                        QPointF(i16(at + 8 + 4 * i), i16(at + 10 + 4 * i)) / scale);
            }
            break;
        case 0x0418: // bottom, right, top, left
            ++picture.counts["ellipse"];
            picture.ellipseCentres.append(
                Centre(i16(at + 12), i16(at + 10), i16(at + 8), i16(at + 6), scale));
            break;
        case 0x041B:
            ++picture.counts["rectangle"];
            break;
        case 0x012D:
        case 0x01F0:
            if (u16(at + 6) >= objects)
                picture.fault = "object index beyond the object table";
            break;
        case 0x02FB: {
            picture.escapements.append(i16(at + 10));
            const QByteArray face(reinterpret_cast<const char *>(data + at + 24));
            picture.faces.append(QString::fromLatin1(face));
            break;
        }
        case 0x0A32: {
            const qint16 length = i16(at + 10);
            // Kept as Latin-1 so the test sees each byte as it is.
            picture.texts.append(QString::fromLatin1(file.mid(at + 14, length)));
            picture.textOrigins.append(QPointF(i16(at + 8), i16(at + 6)) / scale);
            double width = 0;
            const qsizetype dx = at + 14 + (length + 1) / 2 * 2;
            if (dx + 2 * length <= at + 2 * qint64(words))
                for (int i = 0; i < length; ++i)
                    width += i16(dx + 2 * i);
            picture.textWidths.append(width / scale);
            break;
        }
        case 0x0922:
        case 0x0940:
        case 0x0B23:
        case 0x0B41:
        case 0x0F43:
        case 0x0D33:
        case 0x0142:
            ++picture.counts["bitmap"];
            break;
        }
        at += 2 * qint64(words);
    }
    if (lastFunction != 0)
        picture.fault = "no end record";
    return picture;
}

QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a converter; empty when it succeeded, else what it reported.
QString Convert(const QString &program, const QStringList &arguments, QString &output)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return program + " did not finish";
    output
        = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError())
              .trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString("%1 failed with %2: %3").arg(program).arg(process.exitCode()).arg(output);
    if (output.contains("error", Qt::CaseInsensitive))
        return program + " reported: " + output;
    return {};
}

// A chart of the program's kind with a band: points, the curve and the band around it, with a
// gap between x = 4.5 and 5.5 where the band is undefined.
const QColor kBandFill(214, 226, 255);
constexpr int kBandChartPoints = 6;

double BandCurve(double x)
{
    return 3 * std::exp(-0.25 * x) + 0.5;
}

std::unique_ptr<TChart> MakeBandChart()
{
    auto chart = std::make_unique<TChart>();
    chart->resize(519, 259);
    chart->SetTitle(kTitle);
    TChartSeries &points = chart->AddSeries(TSeriesKind::Points, QStringLiteral("points"));
    points.SetMarker(7, QColor(255, 128, 128));
    TChartSeries &curve = chart->AddSeries(TSeriesKind::Line, QStringLiteral("curve"));
    curve.SetColor(Qt::blue);
    TChartSeries &band = chart->AddSeries(TSeriesKind::Band, QStringLiteral("band"));
    band.SetBandColors(kBandFill, QColor(150, 176, 240));
    std::vector<double> xs, ys, lower, upper;
    for (int i = 1; i <= kBandChartPoints; ++i) {
        xs.push_back(i);
        ys.push_back(BandCurve(i) + 0.1 * std::sin(3.0 * i));
    }
    points.SetPoints(xs, ys);
    xs.clear();
    ys.clear();
    for (int k = 0; k <= 70; ++k) {
        const double x = 0.1 * k;
        const bool gap = x > 4.5 && x < 5.5;
        xs.push_back(x);
        ys.push_back(BandCurve(x));
        lower.push_back(gap ? std::numeric_limits<double>::quiet_NaN() : BandCurve(x) - 0.4);
        upper.push_back(gap ? std::numeric_limits<double>::quiet_NaN() : BandCurve(x) + 0.4);
    }
    curve.SetPoints(xs, ys);
    band.SetBand(xs, lower, upper);
    chart->Plot().replot(QCustomPlot::rpImmediateRefresh);
    return chart;
}

// Whether a pixel near `at` (within 2 pixels) has `colour`, each channel within `tolerance`.
bool ShowsColour(const QImage &image, QPointF at, const QColor &colour, int tolerance)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint p(int(std::lround(at.x())) + dx, int(std::lround(at.y())) + dy);
            if (!image.valid(p))
                continue;
            const QColor c = image.pixelColor(p);
            if (std::abs(c.red() - colour.red()) <= tolerance
                && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

// Mean difference per channel of two pictures shrunk to an eighth of their size.
double CoarseDifference(const QImage &a, const QImage &b)
{
    const QSize size(a.width() / 8, a.height() / 8);
    const QImage x = a.convertToFormat(QImage::Format_RGB32)
                         .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_RGB32)
                         .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int j = 0; j < size.height(); ++j)
        for (int i = 0; i < size.width(); ++i) {
            const QRgb p = x.pixel(i, j);
            const QRgb q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * size.width() * size.height());
}

} // namespace

class TExportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bitmapIsTheScreenPicture();
    void metafileRecords_data();
    void metafileRecords();
    void readersOpenMetafiles_data();
    void readersOpenMetafiles();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void pictureBeyondMemory_data();
    void pictureBeyondMemory();
    void replacesExistingFile_data();
    void replacesExistingFile();
    void bandInEveryPicture();

private:
    QString Path(const QString &name) const { return FDir.filePath(name); }

    QTemporaryDir FDir;
    std::unique_ptr<QCustomPlot> FChart;
};

void TExportTest::initTestCase()
{
    QVERIFY(FDir.isValid());
    FChart = MakeChart();
}

void TExportTest::bitmapIsTheScreenPicture()
{
    const QString fileName = Path("chart.bmp");
    SaveChartBitmap(*FChart, fileName);
    const QByteArray file = ReadAll(fileName);
    QVERIFY(file.size() > 54);
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    QCOMPARE(file.left(2), QByteArray("BM"));
    QCOMPARE(qFromLittleEndian<quint32>(data + 2), quint32(file.size()));
    QCOMPARE(qFromLittleEndian<qint32>(data + 18), 519);
    QCOMPARE(qFromLittleEndian<qint32>(data + 22), 259);
    QCOMPARE(qFromLittleEndian<quint16>(data + 28), quint16(24));
    QCOMPARE(qFromLittleEndian<quint32>(data + 30), quint32(0)); // uncompressed

    const QImage expected = FChart->toPixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(QImage(fileName).convertToFormat(QImage::Format_RGB32), expected);
}

void TExportTest::metafileRecords_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("yLabel"); // as the format can carry it
    const QString wmfLabel = QStringLiteral("y ? \x80 \xB5");
    QTest::newRow("wmf") << 1 << QSize(519, 259) << wmfLabel;
    QTest::newRow("wmf beyond 16-bit twips") << 1 << QSize(5000, 400) << wmfLabel;
    QTest::newRow("emf") << 2 << QSize(519, 259) << kYLabel;
}

void TExportTest::metafileRecords()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(QString, yLabel);
    const TFormat &f = kFormats[format];
    const QString fileName = Path(QString("records.") + f.suffix);
    auto restore = qScopeGuard([this] {
        FChart->resize(519, 259);
        FChart->replot();
    });
    FChart->resize(size);
    FChart->replot();
    f.save(*FChart, fileName);
    const QByteArray file = ReadAll(fileName);
    const TPicture picture = format == 1 ? ReadWmf(file, FChart->logicalDpiX()) : ReadEmf(file);
    QVERIFY2(picture.fault.isEmpty(), qPrintable(picture.fault));

    QVERIFY(std::abs(picture.size.width() - size.width()) < 1);
    QVERIFY(std::abs(picture.size.height() - size.height()) < 1);
    QCOMPARE(picture.counts.value("bitmap"), 0);

    // One circle per measured point, where the chart puts it on screen.
    QCOMPARE(picture.counts.value("ellipse"), kPointCount);
    QCPGraph *points = FChart->graph(0);
    for (int i = 0; i < kPointCount; ++i) {
        const auto &point = points->data()->at(i);
        const QPointF expected = points->coordsToPixels(point->key, point->value);
        const bool found = std::any_of(picture.ellipseCentres.begin(), picture.ellipseCentres.end(),
            [&](const QPointF &centre) { return QLineF(centre, expected).length() < 0.5; });
        QVERIFY2(found, qPrintable(QString("no circle at point %1").arg(i)));
    }
    // Plottables are cut at the axis rectangle (drawn one pixel up, as on screen). The curve
    // stays one line; the white page, each bar inside and the part of the one across the edge
    // are areas.
    const QRectF axisRect = QRectF(FChart->axisRect()->rect()).adjusted(-0.5, -1.5, 0.5, 0.5);
    const QCPRange xRange = FChart->xAxis->range();
    const auto curve = FChart->graph(1)->data();
    const auto shown = std::count_if(curve->constBegin(), curve->constEnd(),
        [&xRange](const QCPGraphData &point) { return xRange.contains(point.key); });
    QCOMPARE(picture.longestPolyline.size(), shown + 2); // plus the two ends cut at the edges
    for (const QPolygonF &shape : { picture.longestPolyline, picture.polygonPoints })
        for (const QPointF &point : shape)
            QVERIFY2(axisRect.contains(point),
                qPrintable(QString("%1, %2").arg(point.x()).arg(point.y())));
    QCOMPARE(
        picture.counts.value("polygon") + picture.counts.value("rectangle"), 1 + kBarCount + 1);

    // Texts: title, tick labels, and the rotated axis label.
    QVERIFY(picture.faces.contains("Arial"));
    QVERIFY(picture.escapements.contains(900));
    QVERIFY2(picture.texts.contains(yLabel), qPrintable(picture.texts.join('|')));
    // Tick labels are drawn under a translation; each must be centred on its tick.
    const QList<double> ticks = FChart->xAxis->tickVector();
    const QList<QString> labels = FChart->xAxis->tickVectorLabels();
    auto centredOn = [&picture](const QString &text, double x) {
        for (qsizetype i = 0; i < picture.texts.size(); ++i)
            if (picture.texts[i] == text
                && std::abs(picture.textOrigins[i].x() + picture.textWidths[i] / 2 - x) < 1.5)
                return true;
        return false;
    };
    for (qsizetype i = 0; i < ticks.size(); ++i)
        QVERIFY2(
            centredOn(labels[i], FChart->xAxis->coordToPixel(ticks[i])), qPrintable(labels[i]));
    // The title is centred as on screen, with the width Qt measured.
    QVERIFY(centredOn(kTitle, size.width() / 2.0));
}

void TExportTest::readersOpenMetafiles_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("program");
    QTest::newRow("wmf by libwmf") << 1 << QStringLiteral("wmf2svg");
    QTest::newRow("emf by emf2svg") << 2 << QStringLiteral("emf2svg-conv");
}

void TExportTest::readersOpenMetafiles()
{
    QFETCH(int, format);
    QFETCH(QString, program);
    const QString converter = QStandardPaths::findExecutable(program);
    if (converter.isEmpty())
        QSKIP(qPrintable(program + " is not installed"));
    const TFormat &f = kFormats[format];
    const QString fileName = Path(QString("reader.") + f.suffix);
    const QString svg = fileName + ".svg";
    f.save(*FChart, fileName);

    const QStringList arguments = format == 1 ? QStringList { fileName, "-o", svg }
                                              : QStringList { "-i", fileName, "-o", svg };
    QString output;
    const QString failure = Convert(converter, arguments, output);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (!output.isEmpty())
        qInfo().noquote() << program << "printed:" << output;
    // What the reader understood: every marker, and text (libwmf writes it letter by letter).
    const QByteArray drawing = ReadAll(svg);
    QCOMPARE(drawing.count("<ellipse"), kPointCount);
    QVERIFY(drawing.contains("<text"));
}

void TExportTest::failedWriteLeavesNothing_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("target"); // in the test folder
    QTest::addColumn<QSize>("chartSize");
    QTest::addColumn<QString>("message"); // before the file's path
    const QString create = QStringLiteral("Cannot create file ");
    const QString draw = QStringLiteral("Cannot draw the chart for the file ");
    for (int format = 0; format < kFormatCount; ++format) {
        const char *name = kFormats[format].name;
        QTest::addRow("%s, missing folder", name)
            << format << "missing/chart" << QSize(519, 259) << create;
        QTest::addRow("%s, target is a folder", name)
            << format << "folder" << QSize(519, 259) << create;
        QTest::addRow("%s, target is a pipe", name)
            << format << "pipe" << QSize(519, 259) << create;
        QTest::addRow("%s, chart without area", name) << format << "empty" << QSize(519, 0) << draw;
    }
}

void TExportTest::failedWriteLeavesNothing()
{
    QFETCH(int, format);
    QFETCH(QString, target);
    QFETCH(QSize, chartSize);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    FChart->resize(chartSize);
    QFETCH(QString, message);
    QString error;
    try {
        kFormats[format].save(*FChart, dir.filePath(target));
    } catch (const Exception &e) {
        error = QString::fromStdString(e.what());
    }
    FChart->resize(519, 259);
    QCOMPARE(error, message + dir.filePath(target));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(QDir(dir.filePath("folder")).isEmpty());
    QVERIFY(!QFileInfo(dir.filePath("pipe")).isFile());
}

void TExportTest::pictureBeyondMemory_data()
{
    QTest::addColumn<int>("format");
    for (int format = 0; format < kFormatCount; ++format)
        QTest::newRow(kFormats[format].name) << format;
}

// A chart as large as a widget may be: no memory holds its picture. The export ends with the
// program's message before any drawing starts, since Qt's painting would crash where its
// allocations fail, and the file there before stays as it was, with nothing beside it.
void TExportTest::pictureBeyondMemory()
{
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString target = dir.filePath("chart");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an older picture");
    }
    FChart->resize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QString error;
    try {
        kFormats[format].save(*FChart, target);
    } catch (const Exception &e) {
        error = QString::fromStdString(e.what());
    }
    FChart->resize(519, 259);
    QCOMPARE(error, QString::fromLatin1(kOutOfMemoryText));
    QCOMPARE(ReadAll(target), QByteArray("an older picture"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { "chart" });
    // The same chart at its size is drawn as before.
    kFormats[format].save(*FChart, target);
    QVERIFY(ReadAll(target).startsWith(kFormats[format].magic));
}

void TExportTest::replacesExistingFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("throughLink");
    for (int format = 0; format < kFormatCount; ++format) {
        QTest::addRow("%s, file", kFormats[format].name) << format << false;
        QTest::addRow("%s, link to file", kFormats[format].name) << format << true;
    }
}

void TExportTest::replacesExistingFile()
{
    QFETCH(int, format);
    QFETCH(bool, throughLink);
    QTemporaryDir dir;
    const QString old = dir.filePath("old.pic");
    {
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an older picture");
    }
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(old, permissions));
    const QString target = throughLink ? dir.filePath("link.pic") : old;
    if (throughLink)
        QVERIFY(QFile::link(old, target));

    kFormats[format].save(*FChart, target);

    QVERIFY(ReadAll(old).startsWith(kFormats[format].magic));
    // Owner, group and others; the "current user" bits depend on who runs the test.
    const QFile::Permissions stored = QFileInfo(old).permissions() & QFile::Permissions(0x7077);
    QCOMPARE(stored, permissions);
    QCOMPARE(QFileInfo(target).isSymLink(), throughLink);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
        throughLink ? 2 : 1);
}

// The band is in every picture: a filled area in the band's colour where it is defined and none
// in its gap; in the metafiles a filled polygon on either side of the gap. The vector pictures
// are read by other programs than the one that wrote them, where those are installed.
void TExportTest::bandInEveryPicture()
{
    const std::unique_ptr<TChart> chart = MakeBandChart();
    QCustomPlot &plot = *chart;
    const auto pixel = [&plot](double x, double y, double scale = 1) {
        return QPointF(plot.xAxis->coordToPixel(x), plot.yAxis->coordToPixel(y)) * scale;
    };
    // Between the curve and the upper limit, at a defined x and in the gap, as laid out for
    // the pictures.
    QImage png;
    QVERIFY(png.loadFromData(ChartPngData(plot), "PNG"));
    const QPointF inside = pixel(2.5, BandCurve(2.5) + 0.25);
    const QPointF inGap = pixel(5, BandCurve(5) + 0.25);

    for (const int format : { 1, 2 }) {
        TChartSeries &band = chart->Series(2);
        int polygons[2];
        for (const bool visible : { false, true }) {
            band.SetVisible(visible);
            plot.replot(QCustomPlot::rpImmediateRefresh);
            const QByteArray file
                = format == 1 ? ChartMetafileData(plot) : ChartEnhancedMetafileData(plot);
            const TPicture picture
                = format == 1 ? ReadWmf(file, plot.logicalDpiX()) : ReadEmf(file);
            QVERIFY2(picture.fault.isEmpty(), qPrintable(picture.fault));
            polygons[visible] = picture.counts.value("polygon");
        }
        QCOMPARE(polygons[1] - polygons[0], 2);
    }

    for (const int scale : { 1, 2 }) {
        QImage image;
        QVERIFY(image.loadFromData(ChartPngData(plot, scale), "PNG"));
        QCOMPARE(image.size(), plot.size() * scale);
        QVERIFY(ShowsColour(image, inside * scale, kBandFill, 0));
        QVERIFY(!ShowsColour(image, inGap * scale, kBandFill, 8));
    }

    const QByteArray svg = ChartSvgData(plot);
    QCOMPARE(svg.count("<circle"), kBandChartPoints);
    QVERIFY(svg.contains(">" + kTitle.toUtf8() + "<"));
    QVERIFY(svg.contains("fill=\"#d6e2ff\""));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QImage drawn(plot.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        renderer.render(&painter);
    }
    QVERIFY(ShowsColour(drawn, inside, kBandFill, 2));
    QVERIFY(!ShowsColour(drawn, inGap, kBandFill, 8));
    QVERIFY2(CoarseDifference(drawn, png) < 6,
        qPrintable(QString::number(CoarseDifference(drawn, png))));

    const QByteArray pdf = ChartPdfData(plot);
    QVERIFY(pdf.startsWith("%PDF"));
    QVERIFY(pdf.trimmed().endsWith("%%EOF"));

    // Other readers: librsvg for the SVG, poppler for the PDF, rastered at the chart's size.
    const struct
    {
        const char *program;
        const char *file;
        const QByteArray &data;
    } readers[] = { { "rsvg-convert", "band.svg", svg }, { "pdftoppm", "band.pdf", pdf } };
    for (const auto &reader : readers) {
        const QString converter = QStandardPaths::findExecutable(reader.program);
        if (converter.isEmpty()) {
            qInfo() << reader.program << "is not installed: not read by it";
            continue;
        }
        const QString source = Path(reader.file);
        const QString raster = Path(QString(reader.file) + ".png");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reader.data);
        file.close();
        const QStringList arguments = QString(reader.program) == "pdftoppm"
            ? QStringList { "-png", "-singlefile", "-r", QString::number(plot.logicalDpiX()),
                  source, raster.chopped(4) }
            : QStringList { source, "-o", raster };
        QString output;
        const QString failure = Convert(converter, arguments, output);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QImage read(raster);
        QVERIFY2(!read.isNull(), reader.program);
        QVERIFY(std::abs(read.width() - plot.width()) <= 1);
        QVERIFY(std::abs(read.height() - plot.height()) <= 1);
        const QImage same = read.scaled(plot.size());
        QVERIFY2(ShowsColour(same, inside, kBandFill, 3), reader.program);
        QVERIFY2(!ShowsColour(same, inGap, kBandFill, 8), reader.program);
        const double difference = CoarseDifference(same, png);
        QVERIFY2(difference < 6, qPrintable(QString("%1: %2").arg(reader.program).arg(difference)));
    }
}

QTEST_MAIN(TExportTest)
#include "ExportTest.moc"
