// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmfWriter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Record types and constants from the published EMF format.
enum : quint32 {
    EmrHeader = 1,
    EmrPolygon = 3,
    EmrPolyline = 4,
    EmrPolyPolygon = 8,
    EmrSetWindowExtEx = 9,
    EmrSetWindowOrgEx = 10,
    EmrSetViewportExtEx = 11,
    EmrSetViewportOrgEx = 12,
    EmrEof = 14,
    EmrSetMapMode = 17,
    EmrSetBkMode = 18,
    EmrSetPolyFillMode = 19,
    EmrSetTextAlign = 22,
    EmrSetTextColor = 24,
    EmrIntersectClipRect = 30,
    EmrSelectObject = 37,
    EmrCreatePen = 38,
    EmrCreateBrushIndirect = 39,
    EmrDeleteObject = 40,
    EmrEllipse = 42,
    EmrRectangle = 43,
    EmrExtSelectClipRgn = 75,
    EmrExtCreateFontIndirectW = 82,
    EmrExtTextOutW = 84,
};
constexpr quint32 MmAnisotropic = 8;
constexpr quint32 Transparent = 1;
constexpr quint32 TaBaseline = 24;
constexpr quint32 RgnCopy = 5;
constexpr quint32 GmCompatible = 1;
constexpr quint32 BsSolid = 0;
constexpr quint32 BsNull = 1;
constexpr quint32 DefaultCharset = 1;
constexpr quint32 Alternate = 1;
constexpr quint32 Winding = 2;
// The header's fixed part with both extensions; the description follows it.
constexpr int HeaderSize = 108;

// The program and the picture, as the header's description names them.
const QString &Description()
{
    static const QString description = QStringLiteral("Kurvalo\0chart\0");
    return description;
}

// The whole header record: fixed part and description with its last terminator, padded.
qsizetype HeaderBytes()
{
    return HeaderSize + ((Description().size() + 1) * 2 + 3) / 4 * 4;
}

} // namespace

// One record: type, size patched in when appended, then the parameters, little-endian.
class TEmfWriter::TRecord
{
public:
    explicit TRecord(quint32 type)
    {
        Put(type);
        Put(quint32(0));
    }
    void Put(quint32 value) { PutRaw(qToLittleEndian(value)); }
    void Put(qint32 value) { PutRaw(qToLittleEndian(value)); }
    void Put16(quint16 value) { PutRaw(qToLittleEndian(value)); }
    void PutFloat(float value) { PutRaw(qToLittleEndian(value)); }
    void PutByte(quint8 value) { FData.append(char(value)); }
    void PutRect(qint32 left, qint32 top, qint32 right, qint32 bottom)
    {
        Put(left);
        Put(top);
        Put(right);
        Put(bottom);
    }
    // Text as UTF-16 in a field of `units` units, padded with zeros.
    void PutUtf16(const QString &text, qsizetype units)
    {
        for (qsizetype i = 0; i < units; ++i)
            Put16(i < text.size() ? text[i].unicode() : 0);
    }
    // Bounds on the reference device, whose pixels are chart pixels: inclusive, widened by half
    // the pen.
    void PutBounds(const QRectF &rect, double penWidth)
    {
        const double half = penWidth / 2;
        PutRect(qint32(std::floor(rect.left() - half)), qint32(std::floor(rect.top() - half)),
            qint32(std::ceil(rect.right() + half)), qint32(std::ceil(rect.bottom() + half)));
    }
    void Align()
    {
        while (FData.size() % 4)
            FData.append('\0');
    }
    void Reserve(qsizetype bytes) { FData.reserve(bytes); }
    qsizetype Size() const { return FData.size(); }
    const QByteArray &Data() const { return FData; }
    QByteArray &Data() { return FData; }

private:
    template<typename T>
    void PutRaw(T value)
    {
        FData.append(reinterpret_cast<const char *>(&value), sizeof value);
    }

    QByteArray FData;
};

TEmfWriter::TEmfWriter(QSize size, double dpi)
    : TMetafileWriter(1) // index 0 stands for the metafile itself
    , FSize(size)
    , FDpi(dpi)
    , FScale(1440 / dpi)
    , FBody(HeaderBytes(), '\0')
{
    // Twips in the file, chart pixels on the reference device.
    Simple(EmrSetMapMode, { qint32(MmAnisotropic) });
    Simple(EmrSetWindowOrgEx, { 0, 0 });
    Simple(EmrSetWindowExtEx, { Logical(size.width()), Logical(size.height()) });
    Simple(EmrSetViewportOrgEx, { 0, 0 });
    Simple(EmrSetViewportExtEx, { size.width(), size.height() });
    Simple(EmrSetBkMode, { qint32(Transparent) });
    Simple(EmrSetTextAlign, { qint32(TaBaseline) });
}

void TEmfWriter::Append(const TRecord &record)
{
    const qsizetype start = FBody.size();
    FBody.append(record.Data());
    qToLittleEndian(quint32(record.Size()), FBody.data() + start + 4);
    ++FRecords;
}

void TEmfWriter::Simple(quint32 type, std::initializer_list<qint32> values)
{
    TRecord record(type);
    for (qint32 value : values)
        record.Put(value);
    Append(record);
}

qint32 TEmfWriter::Logical(double pixels) const
{
    return qint32(std::lround(pixels * FScale));
}

void TEmfWriter::PutPoints(TRecord &record, const QPointF *points, qsizetype count) const
{
    for (qsizetype i = 0; i < count; ++i) {
        record.Put(Logical(points[i].x()));
        record.Put(Logical(points[i].y()));
    }
}

void TEmfWriter::UseFillRule(Qt::FillRule rule)
{
    if (rule == FFillRule)
        return;
    Simple(EmrSetPolyFillMode, { qint32(rule == Qt::WindingFill ? Winding : Alternate) });
    FFillRule = rule;
}

static QRectF BoundsOf(const QPointF *points, qsizetype count)
{
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (qsizetype i = 1; i < count; ++i) {
        left = std::min(left, points[i].x());
        right = std::max(right, points[i].x());
        top = std::min(top, points[i].y());
        bottom = std::max(bottom, points[i].y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

static double OutlineWidth(const TMetafilePen &pen)
{
    return pen.Style == Qt::NoPen ? 0 : pen.Width;
}

void TEmfWriter::Polyline(const QPointF *points, qsizetype count, const TMetafilePen &pen)
{
    UsePen(pen);
    // Long lines go out in pieces that share their end points, to keep records of a size every
    // reader takes.
    constexpr qsizetype piece = 8192;
    for (qsizetype start = 0; start + 1 < count; start += piece - 1) {
        const qsizetype n = std::min(piece, count - start);
        TRecord record(EmrPolyline);
        record.Reserve(28 + 8 * n);
        record.PutBounds(BoundsOf(points + start, n), pen.Width);
        record.Put(quint32(n));
        PutPoints(record, points + start, n);
        Append(record);
    }
}

void TEmfWriter::Polygons(const QList<QPolygonF> &rings, Qt::FillRule rule, const TMetafilePen &pen,
    const TMetafileBrush &brush)
{
    UsePen(pen);
    UseBrush(brush);
    UseFillRule(rule);
    QRectF bounds;
    qsizetype total = 0;
    for (const QPolygonF &ring : rings) {
        bounds |= BoundsOf(ring.constData(), ring.size());
        total += ring.size();
    }
    TRecord record(rings.size() == 1 ? EmrPolygon : EmrPolyPolygon);
    record.Reserve(32 + 4 * rings.size() + 8 * total);
    record.PutBounds(bounds, OutlineWidth(pen));
    if (rings.size() == 1) {
        record.Put(quint32(total));
    } else {
        record.Put(quint32(rings.size()));
        record.Put(quint32(total));
        for (const QPolygonF &ring : rings)
            record.Put(quint32(ring.size()));
    }
    for (const QPolygonF &ring : rings)
        PutPoints(record, ring.constData(), ring.size());
    Append(record);
}

void TEmfWriter::Rectangle(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush)
{
    UsePen(pen);
    UseBrush(brush);
    TRecord record(EmrRectangle);
    record.PutRect(
        Logical(rect.left()), Logical(rect.top()), Logical(rect.right()), Logical(rect.bottom()));
    Append(record);
}

void TEmfWriter::Ellipse(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush)
{
    UsePen(pen);
    UseBrush(brush);
    TRecord record(EmrEllipse);
    record.PutRect(
        Logical(rect.left()), Logical(rect.top()), Logical(rect.right()), Logical(rect.bottom()));
    Append(record);
}

void TEmfWriter::Text(const QPointF &origin, const QString &text, const QList<double> &advances,
    const TMetafileFont &font, QRgb color)
{
    UseFont(font);
    if (FTextColor != color) {
        Simple(EmrSetTextColor, { qint32(GdiColorRef(color)) });
        FTextColor = color;
    }
    // The distances between character origins, rounded from the running total so that the
    // text keeps its width. Sized by resize(), which reports a shortage as std::bad_alloc; the
    // sizing constructor gives no sign of one.
    QList<qint32> dx;
    dx.resize(text.size());
    double along = 0;
    qint32 written = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        along += advances[i];
        const qint32 next = qint32(std::lround(along * FScale));
        dx[i] = next - written;
        written = next;
    }
    const double radians = font.Angle * std::numbers::pi / 1800;
    const QPointF end = origin + QPointF(std::cos(radians), -std::sin(radians)) * along;
    const QRectF bounds = QRectF(origin, end)
                              .normalized()
                              .adjusted(-font.Height, -font.Height, font.Height, font.Height);

    const qsizetype stringBytes = (text.size() * 2 + 3) / 4 * 4;
    TRecord record(EmrExtTextOutW);
    record.PutBounds(bounds, 0);
    record.Put(GmCompatible);
    // Hundredths of a millimetre per logical unit.
    const float perUnit = float(2540 / (FDpi * FScale));
    record.PutFloat(perUnit);
    record.PutFloat(perUnit);
    record.Put(Logical(origin.x()));
    record.Put(Logical(origin.y()));
    record.Put(quint32(text.size()));
    record.Put(quint32(76)); // the string follows the fixed part
    record.Put(quint32(0)); // no options: no clipping or opaque rectangle
    record.PutRect(0, 0, -1, -1);
    record.Put(quint32(76 + stringBytes));
    record.PutUtf16(text, text.size());
    record.Align();
    for (qint32 step : dx)
        record.Put(step);
    Append(record);
}

void TEmfWriter::Clip(const std::optional<QRectF> &clip)
{
    // Without region data, RGN_COPY returns to the whole picture.
    Simple(EmrExtSelectClipRgn, { 0, qint32(RgnCopy) });
    if (clip)
        Simple(EmrIntersectClipRect,
            { Logical(clip->left()), Logical(clip->top()), Logical(clip->right()),
                Logical(clip->bottom()) });
}

void TEmfWriter::WritePen(const TMetafilePen &pen, int slot)
{
    TRecord record(EmrCreatePen);
    record.Put(qint32(slot));
    record.Put(quint32(GdiPenStyle(pen.Style)));
    record.Put(std::max(qint32(1), Logical(pen.Width)));
    record.Put(qint32(0));
    record.Put(GdiColorRef(pen.Color));
    Append(record);
}

void TEmfWriter::WriteBrush(const TMetafileBrush &brush, int slot)
{
    Simple(EmrCreateBrushIndirect,
        { slot, qint32(brush.Null ? BsNull : BsSolid), qint32(GdiColorRef(brush.Color)), 0 });
}

void TEmfWriter::WriteFont(const TMetafileFont &font, int slot)
{
    TRecord record(EmrExtCreateFontIndirectW);
    record.Put(qint32(slot));
    // LOGFONTW: a negative height is the em height, as Qt's pixel size is.
    record.Put(-std::max(qint32(1), Logical(font.Height)));
    record.Put(qint32(0));
    record.Put(qint32(font.Angle));
    record.Put(qint32(font.Angle));
    record.Put(qint32(font.Weight));
    record.PutByte(font.Italic ? 1 : 0);
    record.PutByte(0); // underline and strike-out are drawn as lines
    record.PutByte(0);
    record.PutByte(quint8(DefaultCharset));
    record.PutByte(0); // default output, clip precision, quality, pitch and family
    record.PutByte(0);
    record.PutByte(0);
    record.PutByte(0);
    record.PutUtf16(font.Face.left(31), 32);
    // The rest of LOGFONTPANOSE (full name, style, version, style size, match, reserved,
    // vendor, culture, PANOSE and padding) is left zero, meaning "not given".
    record.Data().append(QByteArray(320 - 92, '\0'));
    Append(record);
}

void TEmfWriter::WriteSelect(int slot)
{
    Simple(EmrSelectObject, { slot });
}

void TEmfWriter::WriteDelete(int slot)
{
    Simple(EmrDeleteObject, { slot });
}

QByteArray TEmfWriter::Finish()
{
    Simple(EmrEof, { 0, 16, 20 });

    TRecord header(EmrHeader);
    const int w = FSize.width();
    const int h = FSize.height();
    header.PutRect(0, 0, w - 1, h - 1);
    const auto hundredthsMm
        = [this](int pixels) { return qint32(std::lround(pixels * 2540 / FDpi)) - 1; };
    header.PutRect(0, 0, hundredthsMm(w), hundredthsMm(h));
    header.Put(quint32(0x464D4520)); // " EMF"
    header.Put(quint32(0x00010000));
    header.Put(quint32(FBody.size()));
    header.Put(FRecords + 1);
    header.Put16(quint16(TableSize()));
    header.Put16(0);
    header.Put(quint32(Description().size() + 1));
    header.Put(quint32(HeaderSize));
    header.Put(quint32(0)); // no palette
    // The reference device has the chart's resolution: ten inches of its pixels.
    header.Put(qint32(std::lround(FDpi * 10)));
    header.Put(qint32(std::lround(FDpi * 10)));
    header.Put(qint32(254));
    header.Put(qint32(254));
    header.Put(quint32(0)); // no pixel format, not OpenGL
    header.Put(quint32(0));
    header.Put(quint32(0));
    header.Put(qint32(254000));
    header.Put(qint32(254000));
    header.PutUtf16(Description(), Description().size() + 1);
    header.Align();
    // The header's place was kept free at the start, so the records are not copied.
    Q_ASSERT(header.Size() == HeaderBytes());
    qToLittleEndian(quint32(header.Size()), header.Data().data() + 4);
    std::copy(header.Data().cbegin(), header.Data().cend(), FBody.begin());
    return std::move(FBody);
}
