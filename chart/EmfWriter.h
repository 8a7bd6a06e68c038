// SPDX-License-Identifier: GPL-3.0-or-later
// Enhanced metafile (EMF) records. Coordinates are twips of the chart at its screen resolution,
// mapped onto the chart's pixels, so shapes keep their sub-pixel positions.
#pragma once

#include "MetafileDevice.h"

#include <QByteArray>
#include <QSize>

// Writes one enhanced metafile of a chart.
class TEmfWriter : public TMetafileWriter
{
public:
    // A picture of `size` chart pixels at `dpi` pixels per inch.
    TEmfWriter(QSize size, double dpi);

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
    // One record of a type with 32-bit values only.
    void Simple(quint32 type, std::initializer_list<qint32> values);
    // Chart pixels in the file's logical units.
    qint32 Logical(double pixels) const;
    void PutPoints(TRecord &record, const QPointF *points, qsizetype count) const;
    void UseFillRule(Qt::FillRule rule);

    QSize FSize;
    double FDpi;
    double FScale; // logical units per chart pixel
    QByteArray FBody; // room for the headers, then the records
    quint32 FRecords = 0;
    std::optional<QRgb> FTextColor;
    Qt::FillRule FFillRule = Qt::OddEvenFill;
};
