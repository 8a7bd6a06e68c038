// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetafileDevice.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

TMetafileWriter::TMetafileWriter(int firstSlot)
    : FFirstSlot(firstSlot)
{ }

int TMetafileWriter::TakeSlot()
{
    // Both formats' players hand out the lowest free index, so the writer must do the same.
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (!FSlots[i]) {
            FSlots[i] = true;
            return FFirstSlot + int(i);
        }
    FSlots.push_back(true);
    return FFirstSlot + int(FSlots.size()) - 1;
}

template<typename TObject, typename TCreate>
void TMetafileWriter::Use(
    const TObject &object, std::optional<TObject> &current, int &slot, TCreate create)
{
    if (current == object)
        return;
    const int previous = slot;
    slot = TakeSlot();
    create(object, slot);
    WriteSelect(slot);
    // A selected object cannot be deleted, so the old one goes only once the new one is in.
    if (previous >= 0) {
        WriteDelete(previous);
        FSlots[size_t(previous - FFirstSlot)] = false;
    }
    current = object;
}

void TMetafileWriter::UsePen(const TMetafilePen &pen)
{
    Use(pen, FPen, FPenSlot, [this](const TMetafilePen &p, int s) { WritePen(p, s); });
}

void TMetafileWriter::UseBrush(const TMetafileBrush &brush)
{
    Use(brush, FBrush, FBrushSlot, [this](const TMetafileBrush &b, int s) { WriteBrush(b, s); });
}

void TMetafileWriter::UseFont(const TMetafileFont &font)
{
    Use(font, FFont, FFontSlot, [this](const TMetafileFont &f, int s) { WriteFont(f, s); });
}

namespace {

// Readers on other systems look fonts up by name; Qt substitutes these metric-compatible
// families for the usual Windows ones, so writing the Windows name keeps the text where Qt
// measured it.
QString FaceName(const QString &family)
{
    if (family == QLatin1String("Liberation Sans"))
        return QStringLiteral("Arial");
    if (family == QLatin1String("Liberation Serif"))
        return QStringLiteral("Times New Roman");
    if (family == QLatin1String("Liberation Mono"))
        return QStringLiteral("Courier New");
    return family;
}

// Metafile records have no transparency: colours are blended over the white chart background.
QRgb OverWhite(const QColor &color, double opacity)
{
    const double alpha = color.alphaF() * opacity;
    auto mix
        = [alpha](int channel) { return int(std::lround(channel * alpha + 255 * (1 - alpha))); };
    return qRgb(mix(color.red()), mix(color.green()), mix(color.blue()));
}

QColor BrushColor(const QBrush &brush)
{
    const QGradient *gradient = brush.gradient();
    if (gradient && !gradient->stops().isEmpty())
        return gradient->stops().constFirst().second;
    return brush.color();
}

// Trims the segment a-b to `clip` (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(QPointF &a, QPointF &b, const QRectF &clip)
{
    if (clip.isEmpty())
        return false;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0;
    double t1 = 1;
    auto edge = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        if (p < 0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    if (!edge(-dx, a.x() - clip.left()) || !edge(dx, clip.right() - a.x())
        || !edge(-dy, a.y() - clip.top()) || !edge(dy, clip.bottom() - a.y()))
        return false;
    // End points inside stay exactly as they were, so the caller can tell that a line goes on.
    const QPointF start = a;
    if (t0 > 0)
        a = start + QPointF(t0 * dx, t0 * dy);
    if (t1 < 1)
        b = start + QPointF(t1 * dx, t1 * dy);
    return true;
}

// The part of a closed ring inside `clip` (Sutherland-Hodgman, one edge at a time).
QPolygonF ClipRing(const QPolygonF &ring, const QRectF &clip)
{
    QPolygonF input = ring;
    QPolygonF output;
    auto pass = [&](auto inside, auto cross) {
        output.clear();
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QPointF &current = input[i];
            const QPointF &previous = input[(i + input.size() - 1) % input.size()];
            if (inside(current)) {
                if (!inside(previous))
                    output.append(cross(previous, current));
                output.append(current);
            } else if (inside(previous)) {
                output.append(cross(previous, current));
            }
        }
        std::swap(input, output);
    };
    auto atX = [](double x) {
        return [x](const QPointF &p, const QPointF &q) {
            return QPointF(x, p.y() + (q.y() - p.y()) * (x - p.x()) / (q.x() - p.x()));
        };
    };
    auto atY = [](double y) {
        return [y](const QPointF &p, const QPointF &q) {
            return QPointF(p.x() + (q.x() - p.x()) * (y - p.y()) / (q.y() - p.y()), y);
        };
    };
    pass([&](const QPointF &p) { return p.x() >= clip.left(); }, atX(clip.left()));
    pass([&](const QPointF &p) { return p.x() <= clip.right(); }, atX(clip.right()));
    pass([&](const QPointF &p) { return p.y() >= clip.top(); }, atY(clip.top()));
    pass([&](const QPointF &p) { return p.y() <= clip.bottom(); }, atY(clip.bottom()));
    return input;
}

bool Encloses(const QRectF &outer, const QRectF &inner)
{
    return inner.left() >= outer.left() && inner.right() <= outer.right()
        && inner.top() >= outer.top() && inner.bottom() <= outer.bottom();
}

// Whether `shape` touches the clip; an empty clip lets nothing through.
bool Meets(const QRectF &clip, const QRectF &shape)
{
    return !clip.isEmpty() && clip.left() <= shape.right() && shape.left() <= clip.right()
        && clip.top() <= shape.bottom() && shape.top() <= clip.bottom();
}

class TMetafileEngine : public QPaintEngine
{
public:
    TMetafileEngine(QSize size, TMetafileWriter &writer);

    bool begin(QPaintDevice *device) override;
    bool end() override;
    void updateState(const QPaintEngineState &state) override;
    void drawRects(const QRectF *rects, int rectCount) override;
    void drawLines(const QLineF *lines, int lineCount) override;
    void drawEllipse(const QRectF &rect) override;
    void drawPath(const QPainterPath &path) override;
    void drawPoints(const QPointF *points, int pointCount) override;
    void drawPolygon(const QPointF *points, int pointCount, PolygonDrawMode mode) override;
    void drawPixmap(const QRectF &rect, const QPixmap &pixmap, const QRectF &source) override;
    void drawTextItem(const QPointF &p, const QTextItem &textItem) override;
    Type type() const override { return QPaintEngine::User; }

private:
    TMetafilePen Pen() const;
    TMetafileBrush Brush() const;
    // The rectangle drawing is limited to, in chart pixels: the clip within the picture.
    QRectF ClipRect() const;
    void SyncClip(const QRectF &clip);
    // Draws a line through mapped points, split into the runs that lie inside the clip.
    void DrawClippedPolyline(const QPolygonF &line, const TMetafilePen &pen);
    // Draws closed rings in chart pixels: whole when inside the clip, otherwise their clipped
    // area without outline plus their outline as clipped lines.
    void DrawRings(QList<QPolygonF> rings, Qt::FillRule rule);
    bool NoOutline(const TMetafilePen &pen) const { return pen.Style == Qt::NoPen; }
    // Whether the transform keeps rectangles axis-parallel, so they stay rectangle records.
    bool KeepsRectangles() const { return FMatrix.type() <= QTransform::TxScale; }

    QRectF FPage;
    TMetafileWriter &FWriter;
    QTransform FMatrix;
    QPen FPen;
    QBrush FBrush;
    double FOpacity = 1;
    QRectF FClip; // chart pixels; kept while clipping is switched off
    bool FClipEnabled = false;
    std::optional<QRectF> FWrittenClip; // the clip the writer has, empty for none
    bool FClipWritten = false;
};

TMetafileEngine::TMetafileEngine(QSize size, TMetafileWriter &writer)
    // Every feature is claimed so that QPainter hands all drawing over as it is instead of
    // rendering parts of it into bitmaps; what records cannot show is approximated here.
    : QPaintEngine(QPaintEngine::AllFeatures)
    , FPage(QPointF(0, 0), QSizeF(size))
    , FWriter(writer)
{ }

bool TMetafileEngine::begin(QPaintDevice *)
{
    setActive(true);
    return true;
}

bool TMetafileEngine::end()
{
    setActive(false);
    return true;
}

void TMetafileEngine::updateState(const QPaintEngineState &state)
{
    const DirtyFlags flags = state.state();
    // The transform first: a clip arrives in the coordinates of the transform it was set under.
    if (flags & DirtyTransform)
        FMatrix = state.transform();
    if (flags & DirtyPen)
        FPen = state.pen();
    if (flags & DirtyBrush)
        FBrush = state.brush();
    if (flags & DirtyOpacity)
        FOpacity = state.opacity();
    // The chart clips to rectangles only; other clips are taken as their bounding rectangle.
    if (flags & (DirtyClipPath | DirtyClipRegion)) {
        const QRectF area = (flags & DirtyClipPath)
            ? FMatrix.map(state.clipPath()).boundingRect()
            : FMatrix.mapRect(QRectF(state.clipRegion().boundingRect()));
        switch (state.clipOperation()) {
        case Qt::NoClip:
            FClipEnabled = false;
            FClip = QRectF();
            break;
        case Qt::ReplaceClip:
            FClip = area;
            FClipEnabled = true;
            break;
        case Qt::IntersectClip:
            FClip = FClipEnabled ? FClip.intersected(area) : area;
            FClipEnabled = true;
            break;
        }
    }
    if (flags & DirtyClipEnabled)
        FClipEnabled = state.isClipEnabled();
}

TMetafilePen TMetafileEngine::Pen() const
{
    TMetafilePen pen;
    if (FPen.style() == Qt::NoPen || FPen.brush().style() == Qt::NoBrush)
        return pen;
    pen.Color = OverWhite(BrushColor(FPen.brush()), FOpacity);
    pen.Style = FPen.style() == Qt::CustomDashLine ? Qt::DashLine : FPen.style();
    // A cosmetic pen keeps its width in pixels whatever the transform; width 0 is one pixel.
    const double scale = FPen.isCosmetic() ? 1 : std::sqrt(std::abs(FMatrix.determinant()));
    pen.Width = FPen.widthF() > 0 ? FPen.widthF() * scale : 1;
    return pen;
}

TMetafileBrush TMetafileEngine::Brush() const
{
    TMetafileBrush brush;
    if (FBrush.style() == Qt::NoBrush)
        return brush;
    brush.Null = false;
    brush.Color = OverWhite(BrushColor(FBrush), FOpacity);
    return brush;
}

QRectF TMetafileEngine::ClipRect() const
{
    return FClipEnabled ? FClip.intersected(FPage) : FPage;
}

void TMetafileEngine::SyncClip(const QRectF &clip)
{
    const std::optional<QRectF> wanted = clip == FPage ? std::nullopt : std::optional<QRectF>(clip);
    if (FClipWritten && wanted == FWrittenClip)
        return;
    FWriter.Clip(wanted);
    FWrittenClip = wanted;
    FClipWritten = true;
}

void TMetafileEngine::DrawClippedPolyline(const QPolygonF &line, const TMetafilePen &pen)
{
    if (line.size() < 2)
        return;
    const QRectF clip = ClipRect();
    const QRectF bounds = line.boundingRect();
    if (!Meets(clip, bounds))
        return;
    SyncClip(clip);
    if (Encloses(clip, bounds)) {
        FWriter.Polyline(line.constData(), line.size(), pen);
        return;
    }
    QPolygonF run;
    auto flush = [&] {
        if (run.size() >= 2)
            FWriter.Polyline(run.constData(), run.size(), pen);
        run.clear();
    };
    for (qsizetype i = 1; i < line.size(); ++i) {
        QPointF a = line[i - 1];
        QPointF b = line[i];
        if (!ClipSegment(a, b, clip)) {
            flush();
            continue;
        }
        if (run.isEmpty() || run.constLast() != a) {
            flush();
            run.append(a);
        }
        run.append(b);
        if (b != line[i])
            flush();
    }
    flush();
}

void TMetafileEngine::DrawRings(QList<QPolygonF> rings, Qt::FillRule rule)
{
    const TMetafilePen pen = Pen();
    const TMetafileBrush brush = Brush();
    rings.removeIf([](const QPolygonF &ring) { return ring.size() < 2; });
    if ((NoOutline(pen) && brush.Null) || rings.isEmpty())
        return;
    QRectF bounds;
    for (const QPolygonF &ring : rings)
        bounds |= ring.boundingRect();
    const QRectF clip = ClipRect();
    if (!Meets(clip, bounds))
        return;
    SyncClip(clip);
    if (Encloses(clip, bounds)) {
        FWriter.Polygons(rings, rule, pen, brush);
        return;
    }
    if (!brush.Null) {
        QList<QPolygonF> inside;
        for (const QPolygonF &ring : rings) {
            QPolygonF part = ClipRing(ring, clip);
            if (part.size() >= 3)
                inside.append(std::move(part));
        }
        if (!inside.isEmpty())
            FWriter.Polygons(inside, rule, TMetafilePen(), brush);
    }
    if (!NoOutline(pen))
        for (QPolygonF ring : rings) {
            if (!ring.isEmpty() && ring.constFirst() != ring.constLast())
                ring.append(ring.constFirst());
            DrawClippedPolyline(ring, pen);
        }
}

void TMetafileEngine::drawRects(const QRectF *rects, int rectCount)
{
    if (!KeepsRectangles()) {
        for (int i = 0; i < rectCount; ++i)
            DrawRings({ FMatrix.map(QPolygonF(rects[i])) }, Qt::OddEvenFill);
        return;
    }
    const TMetafilePen pen = Pen();
    const TMetafileBrush brush = Brush();
    if (NoOutline(pen) && brush.Null)
        return;
    const QRectF clip = ClipRect();
    for (int i = 0; i < rectCount; ++i) {
        const QRectF rect = FMatrix.mapRect(rects[i].normalized());
        if (!Meets(clip, rect))
            continue;
        SyncClip(clip);
        if (Encloses(clip, rect)) {
            FWriter.Rectangle(rect, pen, brush);
            continue;
        }
        if (!brush.Null)
            FWriter.Rectangle(rect.intersected(clip), TMetafilePen(), brush);
        if (!NoOutline(pen)) {
            QPolygonF outline(rect);
            DrawClippedPolyline(outline, pen);
        }
    }
}

void TMetafileEngine::drawLines(const QLineF *lines, int lineCount)
{
    const TMetafilePen pen = Pen();
    if (NoOutline(pen))
        return;
    const QRectF clip = ClipRect();
    for (int i = 0; i < lineCount; ++i) {
        QPointF points[2] = { FMatrix.map(lines[i].p1()), FMatrix.map(lines[i].p2()) };
        if (!ClipSegment(points[0], points[1], clip))
            continue;
        SyncClip(clip);
        FWriter.Polyline(points, 2, pen);
    }
}

void TMetafileEngine::drawEllipse(const QRectF &rect)
{
    if (!KeepsRectangles()) {
        QPainterPath path;
        path.addEllipse(rect);
        drawPath(path);
        return;
    }
    const TMetafilePen pen = Pen();
    const TMetafileBrush brush = Brush();
    if (NoOutline(pen) && brush.Null)
        return;
    const QRectF mapped = FMatrix.mapRect(rect.normalized());
    // Markers are drawn whole or not at all: a marker centred outside the axis rectangle
    // belongs to a point that is not shown.
    const QRectF clip = ClipRect();
    if (!clip.contains(mapped.center()))
        return;
    SyncClip(clip);
    FWriter.Ellipse(mapped, pen, brush);
}

void TMetafileEngine::drawPath(const QPainterPath &path)
{
    const QList<QPolygonF> subpaths = FMatrix.map(path).toSubpathPolygons();
    if (Brush().Null) {
        const TMetafilePen pen = Pen();
        if (!NoOutline(pen))
            for (const QPolygonF &subpath : subpaths)
                DrawClippedPolyline(subpath, pen);
        return;
    }
    DrawRings(subpaths, path.fillRule());
}

void TMetafileEngine::drawPoints(const QPointF *points, int pointCount)
{
    const TMetafilePen pen = Pen();
    if (NoOutline(pen))
        return;
    // A point is a dot of the pen's width and colour.
    const TMetafileBrush dot { pen.Color, false };
    const QRectF clip = ClipRect();
    for (int i = 0; i < pointCount; ++i) {
        const QPointF centre = FMatrix.map(points[i]);
        if (!clip.contains(centre))
            continue;
        SyncClip(clip);
        const QRectF square(
            centre.x() - pen.Width / 2, centre.y() - pen.Width / 2, pen.Width, pen.Width);
        if (FPen.capStyle() == Qt::RoundCap)
            FWriter.Ellipse(square, TMetafilePen(), dot);
        else
            FWriter.Rectangle(square, TMetafilePen(), dot);
    }
}

void TMetafileEngine::drawPolygon(const QPointF *points, int pointCount, PolygonDrawMode mode)
{
    // resize(), unlike the sizing constructor, reports a shortage as std::bad_alloc.
    QPolygonF mapped;
    mapped.resize(pointCount);
    for (int i = 0; i < pointCount; ++i)
        mapped[i] = FMatrix.map(points[i]);
    if (mode == PolylineMode) {
        const TMetafilePen pen = Pen();
        if (!NoOutline(pen))
            DrawClippedPolyline(mapped, pen);
        return;
    }
    DrawRings({ mapped }, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
}

void TMetafileEngine::drawPixmap(const QRectF &, const QPixmap &, const QRectF &)
{
    // The chart draws no pictures; a vector file carries none.
}

void TMetafileEngine::drawTextItem(const QPointF &p, const QTextItem &textItem)
{
    const QString text = textItem.text();
    if (text.isEmpty() || FPen.style() == Qt::NoPen)
        return;
    const QFont font = textItem.font();
    const QPaintDevice *device = paintDevice();

    // Where the text lies, to leave out text outside the clip as Qt would.
    const QRectF box(
        p.x(), p.y() - textItem.ascent(), textItem.width(), textItem.ascent() + textItem.descent());
    const QRectF clip = ClipRect();
    if (!Meets(clip, FMatrix.mapRect(box)))
        return;

    // Scales along and across the baseline, and the baseline's direction on the page.
    const double along = std::hypot(FMatrix.m11(), FMatrix.m12());
    const double across = std::hypot(FMatrix.m21(), FMatrix.m22());
    const double degrees = std::atan2(-FMatrix.m12(), FMatrix.m11()) * 180 / std::numbers::pi;

    TMetafileFont metafileFont;
    metafileFont.Face = FaceName(font.family());
    const double pixels = font.pixelSize() > 0 ? font.pixelSize()
                                               : font.pointSizeF() * device->logicalDpiY() / 72.0;
    metafileFont.Height = pixels * across;
    metafileFont.Weight = font.weight();
    metafileFont.Italic = font.style() != QFont::StyleNormal;
    metafileFont.Angle = int(std::lround(degrees * 10 + 3600)) % 3600;

    // Glyph origins as Qt laid them out, so readers with other font metrics keep the width.
    const QFontMetricsF metrics(font, device);
    // Sized by resize(), which reports a shortage as std::bad_alloc; the sizing constructor
    // gives no sign of one.
    QList<double> advances;
    advances.resize(text.size(), 0.0);
    double previous = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            continue;
        const double next = metrics.horizontalAdvance(text, int(i + 1)) * along;
        advances[i] = next - previous;
        previous = next;
    }

    SyncClip(clip);
    FWriter.Text(FMatrix.map(p), text, advances, metafileFont, OverWhite(FPen.color(), FOpacity));
}

} // namespace

TMetafileDevice::TMetafileDevice(QSize size, int dpiX, int dpiY, TMetafileWriter &writer)
    : FSize(size)
    , FDpiX(dpiX)
    , FDpiY(dpiY)
    , FEngine(std::make_unique<TMetafileEngine>(size, writer))
{ }

TMetafileDevice::~TMetafileDevice() = default;

QPaintEngine *TMetafileDevice::paintEngine() const
{
    return FEngine.get();
}

int TMetafileDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return FSize.width();
    case PdmHeight:
        return FSize.height();
    case PdmWidthMM:
        return int(std::lround(FSize.width() * 25.4 / FDpiX));
    case PdmHeightMM:
        return int(std::lround(FSize.height() * 25.4 / FDpiY));
    case PdmNumColors:
        return 1 << 24;
    case PdmDepth:
        return 24;
    case PdmDpiX:
    case PdmPhysicalDpiX:
        return FDpiX;
    case PdmDpiY:
    case PdmPhysicalDpiY:
        return FDpiY;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return QPaintDevice::metric(metric);
}
