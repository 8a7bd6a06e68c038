// SPDX-License-Identifier: GPL-3.0-or-later
#include "SvgWriter.h"

#include "PaintGuard.h"

#include <QFont>
#include <QPainterPath>

TSvgWriter::TSvgWriter(QSize size, int dpi)
    : TMetafileWriter(0)
    , FBuffer(&FData)
    , FDpi(dpi)
{
    FGenerator.setOutputDevice(&FBuffer);
    FGenerator.setSize(size);
    FGenerator.setViewBox(QRect(QPoint(0, 0), size));
    FGenerator.setResolution(dpi);
    FGenerator.setTitle(QStringLiteral("Kurvalo chart"));
    FPainter.begin(&FGenerator);
}

TSvgWriter::~TSvgWriter()
{
    // A writer not finished is given up: its document is not wanted, and the generator would
    // write it out only to take memory where it may have run out.
    try {
        AbandonPainting(FPainter);
    } catch (...) {
        // Nothing more can be done; the painter's own end finds its engine done.
    }
}

void TSvgWriter::Use(const TMetafilePen &pen, const TMetafileBrush &brush)
{
    if (pen.Style == Qt::NoPen)
        FPainter.setPen(Qt::NoPen);
    else {
        QPen qpen(QColor::fromRgb(pen.Color), pen.Width, pen.Style);
        qpen.setCapStyle(Qt::FlatCap);
        qpen.setJoinStyle(Qt::MiterJoin);
        FPainter.setPen(qpen);
    }
    FPainter.setBrush(brush.Null ? QBrush() : QBrush(QColor::fromRgb(brush.Color)));
}

void TSvgWriter::Polyline(const QPointF *points, qsizetype count, const TMetafilePen &pen)
{
    if (count < 2)
        return;
    QPainterPath path(points[0]);
    for (qsizetype i = 1; i < count; ++i)
        path.lineTo(points[i]);
    Use(pen, TMetafileBrush());
    FPainter.drawPath(path);
}

void TSvgWriter::Polygons(const QList<QPolygonF> &rings, Qt::FillRule rule, const TMetafilePen &pen,
    const TMetafileBrush &brush)
{
    QPainterPath path;
    path.setFillRule(rule);
    for (const QPolygonF &ring : rings) {
        path.addPolygon(ring);
        path.closeSubpath();
    }
    Use(pen, brush);
    FPainter.drawPath(path);
}

void TSvgWriter::Rectangle(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush)
{
    Use(pen, brush);
    FPainter.drawRect(rect);
}

void TSvgWriter::Ellipse(const QRectF &rect, const TMetafilePen &pen, const TMetafileBrush &brush)
{
    Use(pen, brush);
    FPainter.drawEllipse(rect);
}

void TSvgWriter::Text(const QPointF &origin, const QString &text, const QList<double> &,
    const TMetafileFont &font, QRgb color)
{
    QFont qfont(font.Face);
    // The generator counts font sizes in points of its resolution.
    qfont.setPointSizeF(font.Height * 72.0 / FDpi);
    qfont.setWeight(QFont::Weight(font.Weight));
    qfont.setItalic(font.Italic);
    FPainter.save();
    FPainter.setFont(qfont);
    FPainter.setPen(QColor::fromRgb(color));
    FPainter.translate(origin);
    FPainter.rotate(-font.Angle / 10.0);
    FPainter.drawText(QPointF(0, 0), text);
    FPainter.restore();
}

void TSvgWriter::Clip(const std::optional<QRectF> &) { }

QByteArray TSvgWriter::Finish()
{
    if (!FPainter.isActive() || !EndPainting(FPainter))
        return {};
    return FData;
}
