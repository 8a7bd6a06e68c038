// SPDX-License-Identifier: GPL-3.0-or-later
#include "WmfWriter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// Record functions and constants from the published WMF format.
enum : quint16 {
    MetaEof = 0x0000,
    MetaSetBkMode = 0x0102,
    MetaSetMapMode = 0x0103,
    MetaSetPolyFillMode = 0x0106,
    MetaSelectObject = 0x012D,
    MetaSetTextAlign = 0x012E,
    MetaDeleteObject = 0x01F0,
    MetaSetTextColor = 0x0209,
    MetaSetWindowOrg = 0x020B,
    MetaSetWindowExt = 0x020C,
    MetaCreatePenIndirect = 0x02FA,
    MetaCreateFontIndirect = 0x02FB,
    MetaCreateBrushIndirect = 0x02FC,
    MetaPolygon = 0x0324,
    MetaPolyline = 0x0325,
    MetaEllipse = 0x0418,
    MetaRectangle = 0x041B,
    MetaPolyPolygon = 0x0538,
    MetaExtTextOut = 0x0A32,
};
constexpr qint16 MmAnisotropic = 8;
constexpr qint16 Transparent = 1;
constexpr qint16 TaBaseline = 24;
constexpr qint16 Alternate = 1;
constexpr qint16 Winding = 2;
constexpr qint16 BsSolid = 0;
constexpr qint16 BsNull = 1;
constexpr quint8 AnsiCharset = 0;
constexpr quint32 PlaceableKey = 0x9AC6CDD7;
// The placeable header, then the metafile header.
constexpr qsizetype PlaceableBytes = 22;
constexpr qsizetype HeaderBytes = PlaceableBytes + 18;
// Point counts are signed 16-bit; lines are cut into pieces well below that.
constexpr qsizetype MaxPoints = 8192;

// Code page 1252 at 0x80..0x9F; 0 where it has no character.
constexpr char16_t HighControls[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };

char ToByte(char32_t code)
{
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return char(code);
    for (int i = 0; i < 32; ++i)
        if (HighControls[i] && HighControls[i] == code)
            return char(0x80 + i);
    return '?';
}

// `text` in code page 1252, one byte per character; characters it lacks become '?'.
QByteArray ToCodePage1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes.append('?');
            ++i;
            continue;
        }
        bytes.append(ToByte(text[i].unicode()));
    }
    return bytes;
}

} // namespace

// One record: size patched in when appended, function, then 16-bit parameters, little-endian.
class TWmfWriter::TRecord
{
public:
    explicit TRecord(quint16 function)
    {
        Put32(0);
        Put(function);
    }
    void Put(quint16 value) { PutRaw(qToLittleEndian(value)); }
    void Put(qint16 value) { PutRaw(qToLittleEndian(value)); }
    void Put32(quint32 value) { PutRaw(qToLittleEndian(value)); }
    // Bytes padded with zeros to `size`, then to a whole word.
    void PutBytes(const QByteArray &bytes, qsizetype size)
    {
        FData.append(bytes.left(size));
        FData.append(QByteArray(size - std::min(size, bytes.size()) + size % 2, '\0'));
    }
    void Reserve(qsizetype bytes) { FData.reserve(bytes); }
    const QByteArray &Data() const { return FData; }

private:
    template<typename T>
    void PutRaw(T value)
    {
        FData.append(reinterpret_cast<const char *>(&value), sizeof value);
    }

    QByteArray FData;
};

TWmfWriter::TWmfWriter(QSize size, double dpi)
    : TMetafileWriter(0)
    , FSize(size)
    , FBody(HeaderBytes, '\0')
{
    // Twips unless the larger side would pass the 16-bit range; then as fine as it allows.
    const int larger = std::max({ size.width(), size.height(), 1 });
    FUnitsPerInch = int(std::clamp(std::floor(32767 * dpi / larger), 1.0, 1440.0));
    FScale = FUnitsPerInch / dpi;
    Simple(MetaSetMapMode, { MmAnisotropic });
    Simple(MetaSetWindowOrg, { 0, 0 });
    Simple(MetaSetWindowExt, { Logical(size.height()), Logical(size.width()) });
    Simple(MetaSetBkMode, { Transparent });
    Simple(MetaSetTextAlign, { TaBaseline });
}

void TWmfWriter::Append(const TRecord &record)
{
    const qsizetype start = FBody.size();
    FBody.append(record.Data());
    const quint32 words = quint32(record.Data().size() / 2);
    qToLittleEndian(words, FBody.data() + start);
    FLargestRecord = std::max(FLargestRecord, words);
}

void TWmfWriter::Simple(quint16 function, std::initializer_list<qint16> values)
{
    TRecord record(function);
    for (qint16 value : values)
        record.Put(value);
    Append(record);
}

qint16 TWmfWriter::Logical(double pixels) const
{
    return qint16(std::clamp(std::lround(pixels * FScale), -32768L, 32767L));
}

void TWmfWriter::UseFillRule(Qt::FillRule rule)
{
    if (rule == FFillRule)
        return;
    Simple(MetaSetPolyFillMode, { rule == Qt::WindingFill ? Winding : Alternate });
    FFillRule = rule;
}

void TWmfWriter::Polyline(const QPointF *points, qsizetype count, const TMetafilePen &pen)
{
    UsePen(pen);
    // Pieces share their end points, so the line stays continuous.
    for (qsizetype start = 0; start + 1 < count; start += MaxPoints - 1) {
        const qsizetype n = std::min(MaxPoints, count - start);
        TRecord record(MetaPolyline);
        record.Reserve(8 + 4 * n);
        record.Put(qint16(n));
        for (qsizetype i = start; i < start + n; ++i) {
            record.Put(Logical(points[i].x()));
            record.Put(Logical(points[i].y()));
        }
        Append(record);
    }
}

void TWmfWriter::Polygons(const QList<QPolygonF> &rings, Qt::FillRule rule, const TMetafilePen &pen,
    const TMetafileBrush &brush)
{
    UsePen(pen);
    UseBrush(brush);
    UseFillRule(rule);
    // A ring cannot be cut like a line; one too long for the format keeps every n-th point,
    // which at 16-bit resolution changes little.
    QList<qsizetype> steps;
    qsizetype total = 0;
    for (const QPolygonF &ring : rings) {
        const qsizetype step = (ring.size() + MaxPoints - 1) / MaxPoints;
        steps.append(step);
        total += (ring.size() + step - 1) / step;
    }
    const qsizetype ringCount = std::min(rings.size(), qsizetype(MaxPoints));
    TRecord record(ringCount == 1 ? MetaPolygon : MetaPolyPolygon);
    record.Reserve(8 + 2 * ringCount + 4 * total);
    if (ringCount > 1)
        record.Put(qint16(ringCount));
    for (qsizetype r = 0; r < ringCount; ++r)
        record.Put(qint16((rings[r].size() + steps[r] - 1) / steps[r]));
    for (qsizetype r = 0; r < ringCount; ++r)
        for (qsizetype i = 0; i < rings[r].size(); i += steps[r]) {
            record.Put(Logical(rings[r][i].x()));
            record.Put(Logical(rings[r][i].y()));
        }
    Append(record);
}

void TWmfWriter::Rectangle(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush)
{
    UsePen(pen);
    UseBrush(brush);
    Simple(MetaRectangle,
        { Logical(rect.bottom()), Logical(rect.right()), Logical(rect.top()),
            Logical(rect.left()) });
}

void TWmfWriter::Ellipse(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush)
{
    UsePen(pen);
    UseBrush(brush);
    Simple(MetaEllipse,
        { Logical(rect.bottom()), Logical(rect.right()), Logical(rect.top()),
            Logical(rect.left()) });
}

void TWmfWriter::Text(const QPointF &origin, const QString &text, const QList<double> &advances,
    const TMetafileFont &font, QRgb color)
{
    UseFont(font);
    if (FTextColor != color) {
        const quint32 value = GdiColorRef(color);
        Simple(MetaSetTextColor, { qint16(value & 0xFFFF), qint16(value >> 16) });
        FTextColor = color;
    }
    // One distance per byte: a surrogate pair became one '?' and takes both units' advances.
    QByteArray bytes;
    QList<qint16> dx;
    double along = 0;
    long written = 0;
    for (qsizetype i = 0; i < text.size() && bytes.size() < MaxPoints; ++i) {
        along += advances[i];
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            along += advances[i];
            bytes.append('?');
        } else {
            bytes.append(ToByte(text[i].unicode()));
        }
        const long next = std::lround(along * FScale);
        dx.append(qint16(std::clamp(next - written, -32768L, 32767L)));
        written = next;
    }
    TRecord record(MetaExtTextOut);
    record.Put(Logical(origin.y()));
    record.Put(Logical(origin.x()));
    record.Put(qint16(bytes.size()));
    record.Put(quint16(0)); // no options, so no rectangle follows
    record.PutBytes(bytes, bytes.size());
    for (qint16 step : dx)
        record.Put(step);
    Append(record);
}

void TWmfWriter::Clip(const std::optional<QRectF> &)
{
    // Resetting a clip in this format needs the device context saved and restored, which would
    // also undo the selected objects; the engine has clipped every shape already.
}

void TWmfWriter::WritePen(const TMetafilePen &pen, int)
{
    TRecord record(MetaCreatePenIndirect);
    record.Put(qint16(GdiPenStyle(pen.Style)));
    record.Put(std::max(qint16(1), Logical(pen.Width)));
    record.Put(qint16(0));
    record.Put32(GdiColorRef(pen.Color));
    Append(record);
}

void TWmfWriter::WriteBrush(const TMetafileBrush &brush, int)
{
    TRecord record(MetaCreateBrushIndirect);
    record.Put(brush.Null ? BsNull : BsSolid);
    record.Put32(GdiColorRef(brush.Color));
    record.Put(qint16(0));
    Append(record);
}

void TWmfWriter::WriteFont(const TMetafileFont &font, int)
{
    TRecord record(MetaCreateFontIndirect);
    // A negative height is the em height, as Qt's pixel size is.
    record.Put(qint16(-std::max(qint16(1), Logical(font.Height))));
    record.Put(qint16(0));
    record.Put(qint16(font.Angle));
    record.Put(qint16(font.Angle));
    record.Put(qint16(font.Weight));
    QByteArray flags(8, '\0');
    flags[0] = font.Italic ? 1 : 0; // then underline and strike-out, drawn as lines
    flags[3] = char(AnsiCharset); // then default precisions, quality, pitch and family
    record.PutBytes(flags, 8);
    record.PutBytes(ToCodePage1252(font.Face).left(31), 32);
    Append(record);
}

void TWmfWriter::WriteSelect(int slot)
{
    Simple(MetaSelectObject, { qint16(slot) });
}

void TWmfWriter::WriteDelete(int slot)
{
    Simple(MetaDeleteObject, { qint16(slot) });
}

QByteArray TWmfWriter::Finish()
{
    Simple(MetaEof, {});

    // The headers' place was kept free at the start, so the records are not copied.
    char *at = FBody.data();
    auto put16 = [&at](quint16 value) {
        qToLittleEndian(value, at);
        at += 2;
    };
    auto put32 = [&](quint32 value) {
        put16(quint16(value & 0xFFFF));
        put16(quint16(value >> 16));
    };
    put32(PlaceableKey);
    put16(0);
    put16(0);
    put16(0);
    put16(quint16(Logical(FSize.width())));
    put16(quint16(Logical(FSize.height())));
    put16(quint16(FUnitsPerInch));
    put32(0);
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= qFromLittleEndian<quint16>(FBody.constData() + 2 * i);
    put16(checksum);

    put16(1); // in memory
    put16(9); // header words
    put16(0x0300);
    put32(quint32((FBody.size() - PlaceableBytes) / 2));
    put16(quint16(TableSize()));
    put32(FLargestRecord);
    put16(0);
    return std::move(FBody);
}
