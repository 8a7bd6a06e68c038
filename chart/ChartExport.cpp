// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartExport.h"

#include "EmfWriter.h"
#include "MetafileDevice.h"
#include "WmfWriter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSaveFile>
#include <qcustomplot.h>

namespace {

// Writes `data` to `fileName` through a temporary file in the same folder, so the old file
// stays whole until the new one is complete. Where the folder does not allow a temporary
// file, an existing writable file is overwritten in place. Links are followed, and the
// replaced file's permissions are kept.
bool WriteFile(const QString &fileName, const QByteArray &data)
{
    const QFileInfo target(fileName);
    // Folders, devices and pipes are not pictures to replace; a temporary file renamed over
    // them would destroy them.
    if (target.exists() && !target.isFile())
        return false;
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly))
        return file.write(data) == data.size() && file.commit();
    if (!target.exists() || !target.isWritable())
        return false;
    QFile inPlace(target.canonicalFilePath());
    if (!inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (inPlace.write(data) == data.size() && inPlace.flush())
        return true;
    // Nothing of the old file is left to keep; an empty file is better than a broken picture.
    inPlace.resize(0);
    return false;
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

} // namespace

bool SaveChartBitmap(QCustomPlot &chart, const QString &fileName)
{
    if (!HasArea(chart))
        return false;
    // Without alpha, Qt writes 24 bits per pixel.
    const QImage image = chart.toPixmap(chart.width(), chart.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "BMP") && WriteFile(fileName, data);
}

bool SaveChartMetafile(QCustomPlot &chart, const QString &fileName)
{
    if (!HasArea(chart))
        return false;
    TWmfWriter writer(chart.size(), chart.logicalDpiX());
    const QByteArray data = RenderMetafile(chart, writer);
    return !data.isEmpty() && WriteFile(fileName, data);
}

bool SaveChartEnhancedMetafile(QCustomPlot &chart, const QString &fileName)
{
    if (!HasArea(chart))
        return false;
    TEmfWriter writer(chart.size(), chart.logicalDpiX());
    const QByteArray data = RenderMetafile(chart, writer);
    return !data.isEmpty() && WriteFile(fileName, data);
}
