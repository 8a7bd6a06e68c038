// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of a chart at its on-screen size: a Windows bitmap, a placeable Windows metafile, an
// enhanced metafile, PNG (also at twice the size), SVG and PDF. The metafiles, SVG and PDF are
// vector pictures: every line, marker, bar, filled area and text of the chart is a shape or a
// text of its own.
#pragma once

#include "Errors.h"
#include "Limits.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <string>
#include <string_view>

class QCustomPlot;
class TOutputFiles;

// The size of the pictures the window and the batch tool save unless asked for another: the
// size the data chart always had on screen.
inline constexpr QSize kDefaultPictureSize(519, 259);

// The bytes of each picture, as the functions below write them, at `size` in pixels (the
// chart's own size when not given; the chart is drawn anew for another size, as it would be on
// a screen of that size); empty when the picture has no area or the chart cannot be drawn. For a
// caller that puts several files in place together. Each throws std::bad_alloc when memory does not
// hold the drawing; it first makes sure of the room the drawing may take, since Qt's painting
// crashes where memory runs out inside it.
QByteArray ChartBitmapData(QCustomPlot &chart, QSize size = {});
QByteArray ChartMetafileData(QCustomPlot &chart, QSize size = {});
QByteArray ChartEnhancedMetafileData(QCustomPlot &chart, QSize size = {});
// PNG of `scale` times the size in pixels (1 or 2; 2 for dense screens and print). At `dpi`
// dots per inch (0: the screen's) the texts, lines and markers are larger by dpi / the
// screen's, the chart laid out as on a screen of the picture's size at that resolution, so that
// the picture printed at its resolution looks like the screen's, only sharper; the file records
// the resolution.
QByteArray ChartPngData(QCustomPlot &chart, int scale = 1, QSize size = {}, int dpi = 0);
// SVG with the size in pixels: markers as circles, lines as paths, texts as text.
QByteArray ChartSvgData(QCustomPlot &chart, QSize size = {});
// PDF of one page of the size, drawn in vectors; the page measures the size at `dpi` (0: the
// screen's resolution), the chart drawn larger by as much as the PNG.
QByteArray ChartPdfData(QCustomPlot &chart, QSize size = {}, int dpi = 0);

// A chart that gives no picture (it has no area, or no painter can draw on it):
// "Cannot draw the chart for the file %s".
class EChartNotDrawn : public Exception
{
public:
    explicit EChartNotDrawn(std::string_view fileName);
};

// Adds the picture `data` (one of the above) as the file `fileName` to files saved together.
// Throws EChartNotDrawn for an empty picture, EFileCreateError for a file that cannot be
// written.
void AddChartFile(TOutputFiles &files, const std::string &fileName, const QByteArray &data);

// Each writes `fileName`, replacing an existing file only once the new one is complete.
// Throws EChartNotDrawn, EFileCreateError for a file that cannot be written, EOutOfMemory.
void SaveChartBitmap(QCustomPlot &chart, const QString &fileName);
void SaveChartMetafile(QCustomPlot &chart, const QString &fileName);
void SaveChartEnhancedMetafile(QCustomPlot &chart, const QString &fileName);
void SaveChartPng(QCustomPlot &chart, const QString &fileName, int scale = 1);
void SaveChartSvg(QCustomPlot &chart, const QString &fileName);
void SaveChartPdf(QCustomPlot &chart, const QString &fileName);
