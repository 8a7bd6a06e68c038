// SPDX-License-Identifier: GPL-3.0-or-later
// A paint device whose drawing becomes metafile records. Its engine maps every point through the
// painter's transform and clips to the clip rectangle itself, because common metafile readers
// ignore clip records, and hands plain shapes in chart pixels to a format writer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPaintDevice>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QtGui/qrgb.h>

#include <memory>
#include <optional>
#include <vector>

class QPaintEngine;

// An opaque pen; Qt::NoPen draws no outline.
struct TMetafilePen
{
    QRgb Color = 0;
    double Width = 1; // chart pixels, > 0
    Qt::PenStyle Style = Qt::NoPen; // SolidLine, DashLine, DotLine, DashDotLine, DashDotDotLine
    bool operator==(const TMetafilePen &) const = default;
};

// An opaque solid brush, or none.
struct TMetafileBrush
{
    QRgb Color = 0;
    bool Null = true;
    bool operator==(const TMetafileBrush &) const = default;
};

// A text font as a metafile reader looks it up by name.
struct TMetafileFont
{
    QString Face;
    double Height = 0; // em height in chart pixels
    int Weight = 400; // 100..900, 400 normal, 700 bold
    bool Italic = false;
    int Angle = 0; // baseline direction, tenths of a degree counter-clockwise from the x axis
    bool operator==(const TMetafileFont &) const = default;
};

// One metafile format: turns shapes in chart pixels (origin top left, y down) into records.
// The base class selects pens, brushes and fonts, writing an object only when it changes.
// A colour as both formats store it: red in the low byte, then green and blue.
inline quint32 GdiColorRef(QRgb color)
{
    return quint32(qRed(color)) | quint32(qGreen(color)) << 8 | quint32(qBlue(color)) << 16;
}

// A pen style as both formats number it: solid 0, dash 1, dot 2, dash-dot 3, dash-dot-dot 4,
// none 5.
inline quint16 GdiPenStyle(Qt::PenStyle style)
{
    switch (style) {
    case Qt::NoPen:
        return 5;
    case Qt::DashLine:
        return 1;
    case Qt::DotLine:
        return 2;
    case Qt::DashDotLine:
        return 3;
    case Qt::DashDotDotLine:
        return 4;
    default:
        return 0;
    }
}

class TMetafileWriter
{
public:
    virtual ~TMetafileWriter() = default;

    // An open line through `count` points.
    virtual void Polyline(const QPointF *points, qsizetype count, const TMetafilePen &pen) = 0;
    // One filled area made of closed rings, outlined with `pen`.
    virtual void Polygons(const QList<QPolygonF> &rings, Qt::FillRule rule, const TMetafilePen &pen,
        const TMetafileBrush &brush)
        = 0;
    // An axis-parallel rectangle.
    virtual void Rectangle(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush)
        = 0;
    // The ellipse inscribed in `rect`.
    virtual void Ellipse(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush)
        = 0;
    // `text` with its baseline starting at `origin`; `advances` holds the distance in chart pixels
    // from each UTF-16 unit's origin to the next one's.
    virtual void Text(const QPointF &origin, const QString &text, const QList<double> &advances,
        const TMetafileFont &font, QRgb color)
        = 0;
    // Limits the following records to `clip`, or to the whole picture when it is empty.
    virtual void Clip(const std::optional<QRectF> &clip) = 0;
    // The complete file, headers included; the writer is spent afterwards.
    virtual QByteArray Finish() = 0;

protected:
    // `firstSlot` is the object-table index the format gives its first object.
    explicit TMetafileWriter(int firstSlot);

    // Each makes the object current, writing it only when it differs from the current one.
    void UsePen(const TMetafilePen &pen);
    void UseBrush(const TMetafileBrush &brush);
    void UseFont(const TMetafileFont &font);

    // The largest object-table index in use at any time, plus one.
    int TableSize() const { return int(FSlots.size()) + FFirstSlot; }

    // The format's records that create an object in table index `slot`, select and delete it.
    virtual void WritePen(const TMetafilePen &pen, int slot) = 0;
    virtual void WriteBrush(const TMetafileBrush &brush, int slot) = 0;
    virtual void WriteFont(const TMetafileFont &font, int slot) = 0;
    virtual void WriteSelect(int slot) = 0;
    virtual void WriteDelete(int slot) = 0;

private:
    // Creates and selects an object, then deletes the one it replaces.
    template<typename TObject, typename TCreate>
    void Use(const TObject &object, std::optional<TObject> &current, int &slot, TCreate create);
    int TakeSlot();

    int FFirstSlot;
    std::vector<bool> FSlots; // in use, from FFirstSlot on
    std::optional<TMetafilePen> FPen;
    std::optional<TMetafileBrush> FBrush;
    std::optional<TMetafileFont> FFont;
    int FPenSlot = -1;
    int FBrushSlot = -1;
    int FFontSlot = -1;
};

// A paint device of a chart's size and resolution whose drawing goes to `writer`; paint it once.
class TMetafileDevice : public QPaintDevice
{
public:
    // `size` in chart pixels; `dpiX`, `dpiY` are the chart's logical resolution, so fonts get the
    // pixel sizes they have on screen.
    TMetafileDevice(QSize size, int dpiX, int dpiY, TMetafileWriter &writer);
    ~TMetafileDevice() override;

    // The engine that turns the painting into records.
    QPaintEngine *paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize FSize;
    int FDpiX;
    int FDpiY;
    std::unique_ptr<QPaintEngine> FEngine;
};
