// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of a chart at its on-screen size: a Windows bitmap, a placeable Windows metafile, an
// enhanced metafile, PNG (also at twice the size), SVG and PDF. The metafiles, SVG and PDF are
// vector pictures: every line, marker, bar, filled area and text of the chart is a shape or a
// text of its own.
#pragma once

#include <QByteArray>
#include <QString>

class QCustomPlot;

// The bytes of each picture, as the functions below write them; empty when the chart has no
// area or cannot be drawn. For a caller that puts several files in place together.
QByteArray ChartBitmapData(QCustomPlot &chart);
QByteArray ChartMetafileData(QCustomPlot &chart);
QByteArray ChartEnhancedMetafileData(QCustomPlot &chart);
// PNG of `scale` times the chart's size in pixels (1 or 2; 2 for dense screens and print).
QByteArray ChartPngData(QCustomPlot &chart, int scale = 1);
// SVG with the chart's size in pixels: markers as circles, lines as paths, texts as text.
QByteArray ChartSvgData(QCustomPlot &chart);
// PDF of one page the size of the chart, drawn in vectors.
QByteArray ChartPdfData(QCustomPlot &chart);

// Each writes `fileName`, replacing an existing file only once the new one is complete, and
// returns false when the file cannot be written.
bool SaveChartBitmap(QCustomPlot &chart, const QString &fileName);
bool SaveChartMetafile(QCustomPlot &chart, const QString &fileName);
bool SaveChartEnhancedMetafile(QCustomPlot &chart, const QString &fileName);
bool SaveChartPng(QCustomPlot &chart, const QString &fileName, int scale = 1);
bool SaveChartSvg(QCustomPlot &chart, const QString &fileName);
bool SaveChartPdf(QCustomPlot &chart, const QString &fileName);
