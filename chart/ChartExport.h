// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of a chart at its on-screen size: a Windows bitmap, a placeable Windows metafile, an
// enhanced metafile, PNG (also at twice the size), SVG and PDF. The metafiles, SVG and PDF are
// vector pictures: every line, marker, bar, filled area and text of the chart is a shape or a
// text of its own.
#pragma once

#include "Errors.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

class QCustomPlot;
class TOutputFiles;

// The bytes of each picture, as the functions below write them; empty when the chart has no
// area or cannot be drawn. For a caller that puts several files in place together. Each
// throws std::bad_alloc when memory does not hold the drawing; it first makes sure of the
// room the drawing may take, since Qt's painting crashes where memory runs out inside it.
QByteArray ChartBitmapData(QCustomPlot &chart);
QByteArray ChartMetafileData(QCustomPlot &chart);
QByteArray ChartEnhancedMetafileData(QCustomPlot &chart);
// PNG of `scale` times the chart's size in pixels (1 or 2; 2 for dense screens and print).
QByteArray ChartPngData(QCustomPlot &chart, int scale = 1);
// SVG with the chart's size in pixels: markers as circles, lines as paths, texts as text.
QByteArray ChartSvgData(QCustomPlot &chart);
// PDF of one page the size of the chart, drawn in vectors.
QByteArray ChartPdfData(QCustomPlot &chart);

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
