// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartExport.h"

#include "EmfWriter.h"
#include "MetafileDevice.h"
#include "SvgWriter.h"
#include "WmfWriter.h"

#include "Errors.h"
#include "SafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <qcustomplot.h>

#include <string_view>

namespace {

// Writes the picture as every file of the program is written: whole or not at all.
bool WriteFile(const QString &fileName, const QByteArray &data)
{
    try {
        TSafeFileWriter file(QFile::encodeName(fileName).toStdString());
        file.Write(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        file.Commit();
        return true;
    } catch (const EFileCreateError &) {
        return false;
    }
}

// The chart drawn onto a metafile device as QCustomPlot draws for vector files: no cached
// label pictures and no pixel-grid adjustments.
QByteArray RenderMetafile(QCustomPlot &chart, TMetafileWriter &writer)
{
    TMetafileDevice device(chart.size(), chart.logicalDpiX(), chart.logicalDpiY(), writer);
    QCPPainter painter;
    if (!painter.begin(&device))
        return {};
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    chart.toPainter(&painter, chart.width(), chart.height());
    painter.end();
    return writer.Finish();
}

bool HasArea(const QCustomPlot &chart)
{
    return chart.width() > 0 && chart.height() > 0;
}

// Draws the chart onto a vector device whose units are the chart's pixels.
bool DrawVectors(QCustomPlot &chart, QPaintDevice &device)
{
    QCPPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    chart.toPainter(&painter, chart.width(), chart.height());
    return painter.end();
}

} // namespace

QByteArray ChartBitmapData(QCustomPlot &chart)
{
    if (!HasArea(chart))
        return {};
    // Without alpha, Qt writes 24 bits per pixel.
    const QImage image = chart.toPixmap(chart.width(), chart.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        return {};
    return data;
}

QByteArray ChartMetafileData(QCustomPlot &chart)
{
    if (!HasArea(chart))
        return {};
    TWmfWriter writer(chart.size(), chart.logicalDpiX());
    return RenderMetafile(chart, writer);
}

QByteArray ChartEnhancedMetafileData(QCustomPlot &chart)
{
    if (!HasArea(chart))
        return {};
    TEmfWriter writer(chart.size(), chart.logicalDpiX());
    return RenderMetafile(chart, writer);
}

QByteArray ChartPngData(QCustomPlot &chart, int scale)
{
    if (!HasArea(chart) || scale < 1)
        return {};
    const QImage image = chart.toPixmap(chart.width(), chart.height(), scale).toImage();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return data;
}

QByteArray ChartSvgData(QCustomPlot &chart)
{
    if (!HasArea(chart))
        return {};
    TSvgWriter writer(chart.size(), chart.logicalDpiX());
    return RenderMetafile(chart, writer);
}

QByteArray ChartPdfData(QCustomPlot &chart)
{
    if (!HasArea(chart))
        return {};
    // One device pixel per chart pixel: the page measures the chart at its screen resolution.
    const int dpi = chart.logicalDpiX();
    const QSizeF points(chart.width() * 72.0 / dpi, chart.height() * 72.0 / dpi);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Kurvalo"));
        writer.setResolution(dpi);
        writer.setPageLayout(
            QPageLayout(QPageSize(points, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
        if (!DrawVectors(chart, writer))
            return {};
    }
    return data;
}

bool SaveChartBitmap(QCustomPlot &chart, const QString &fileName)
{
    const QByteArray data = ChartBitmapData(chart);
    return !data.isEmpty() && WriteFile(fileName, data);
}

bool SaveChartMetafile(QCustomPlot &chart, const QString &fileName)
{
    const QByteArray data = ChartMetafileData(chart);
    return !data.isEmpty() && WriteFile(fileName, data);
}

bool SaveChartEnhancedMetafile(QCustomPlot &chart, const QString &fileName)
{
    const QByteArray data = ChartEnhancedMetafileData(chart);
    return !data.isEmpty() && WriteFile(fileName, data);
}

bool SaveChartPng(QCustomPlot &chart, const QString &fileName, int scale)
{
    const QByteArray data = ChartPngData(chart, scale);
    return !data.isEmpty() && WriteFile(fileName, data);
}

bool SaveChartSvg(QCustomPlot &chart, const QString &fileName)
{
    const QByteArray data = ChartSvgData(chart);
    return !data.isEmpty() && WriteFile(fileName, data);
}

bool SaveChartPdf(QCustomPlot &chart, const QString &fileName)
{
    const QByteArray data = ChartPdfData(chart);
    return !data.isEmpty() && WriteFile(fileName, data);
}
