// SPDX-License-Identifier: GPL-3.0-or-later
// SVG through Qt's SVG generator, fed with the shapes of the metafile device. The device has
// already clipped every shape to the plot, which the generator itself does not do: lines and
// areas become paths, markers circles, texts text.
#pragma once

#include "MetafileDevice.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QSize>
#include <QSvgGenerator>

// Writes one SVG picture of a chart.
class TSvgWriter : public TMetafileWriter
{
public:
    // A picture of `size` chart pixels at `dpi` pixels per inch, in the units of those pixels.
    TSvgWriter(QSize size, int dpi);
    ~TSvgWriter() override;

    // The shapes and texts of TMetafileWriter, as SVG elements.
    void Polyline(const QPointF *points, qsizetype count, const TMetafilePen &pen) override;
    void Polygons(const QList<QPolygonF> &rings, Qt::FillRule rule, const TMetafilePen &pen,
        const TMetafileBrush &brush) override;
    void Rectangle(
        const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush) override;
    void Ellipse(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush) override;
    void Text(const QPointF &origin, const QString &text, const QList<double> &advances,
        const TMetafileFont &font, QRgb color) override;
    // The shapes arrive clipped; the picture needs no clip of its own.
    void Clip(const std::optional<QRectF> &clip) override;
    // The document; empty when it could not be made.
    QByteArray Finish() override;

protected:
    // Each shape carries its own pen and brush: no object table to keep.
    void WritePen(const TMetafilePen &, int) override { }
    void WriteBrush(const TMetafileBrush &, int) override { }
    void WriteFont(const TMetafileFont &, int) override { }
    void WriteSelect(int) override { }
    void WriteDelete(int) override { }

private:
    void Use(const TMetafilePen &pen, const TMetafileBrush &brush);

    QByteArray FData;
    QBuffer FBuffer;
    QSvgGenerator FGenerator;
    QPainter FPainter;
    int FDpi;
};
