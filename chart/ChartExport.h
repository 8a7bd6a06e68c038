// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of a chart at its on-screen size: a Windows bitmap, a placeable Windows metafile and
// an enhanced metafile. The metafiles are vector pictures: every line, marker, bar and text of
// the chart is a record of its own.
#pragma once

#include <QByteArray>
#include <QString>

class QCustomPlot;

// The bytes of each picture, as the functions below write them; empty when the chart has no
// area or cannot be drawn. For a caller that puts several files in place together.
QByteArray ChartBitmapData(QCustomPlot &chart);
QByteArray ChartMetafileData(QCustomPlot &chart);
QByteArray ChartEnhancedMetafileData(QCustomPlot &chart);

// Each writes `fileName`, replacing an existing file only once the new one is complete, and
// returns false when the file cannot be written.
bool SaveChartBitmap(QCustomPlot &chart, const QString &fileName);
bool SaveChartMetafile(QCustomPlot &chart, const QString &fileName);
bool SaveChartEnhancedMetafile(QCustomPlot &chart, const QString &fileName);
