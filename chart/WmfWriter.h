// SPDX-License-Identifier: GPL-3.0-or-later
// Placeable Windows metafile (WMF) records. Coordinates are 16-bit, so the chart is scaled to
// keep its larger side within 32767 units; text is 8-bit, in code page 1252.
#pragma once

#include "MetafileDevice.h"

#include <QByteArray>
#include <QSize>

// Writes one placeable Windows metafile of a chart.
class TWmfWriter : public TMetafileWriter
{
public:
    // A picture of `size` chart pixels at `dpi` pixels per inch.
    TWmfWriter(QSize size, double dpi);

    // The shapes and texts of TMetafileWriter, as this format's records.
    void Polyline(const QPointF *points, qsizetype count, const TMetafilePen &pen) override;
    void Polygons(const QList<QPolygonF> &rings, Qt::FillRule rule, const TMetafilePen &pen,
        const TMetafileBrush &brush) override;
    void Rectangle(
        const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush) override;
    void Ellipse(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush) override;
    void Text(const QPointF &origin, const QString &text, const QList<double> &advances,
        const TMetafileFont &font, QRgb color) override;
    void Clip(const std::optional<QRectF> &clip) override;
    QByteArray Finish() override;

protected:
    void WritePen(const TMetafilePen &pen, int slot) override;
    void WriteBrush(const TMetafileBrush &brush, int slot) override;
    void WriteFont(const TMetafileFont &font, int slot) override;
    void WriteSelect(int slot) override;
    void WriteDelete(int slot) override;

private:
    class TRecord;

    void Append(const TRecord &record);
    // One record of a function with 16-bit values only.
    void Simple(quint16 function, std::initializer_list<qint16> values);
    // Chart pixels in the file's logical units.
    qint16 Logical(double pixels) const;
    void UseFillRule(Qt::FillRule rule);

    QSize FSize;
    int FUnitsPerInch;
    double FScale; // logical units per chart pixel
    QByteArray FBody; // room for the headers, then the records
    quint32 FLargestRecord = 0; // 16-bit words
    std::optional<QRgb> FTextColor;
    Qt::FillRule FFillRule = Qt::OddEvenFill;
};
