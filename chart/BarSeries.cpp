// SPDX-License-Identifier: GPL-3.0-or-later
#include "BarSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// Half width in pixels of a bar that has no neighbour to measure against.
constexpr double kLoneHalfWidth = 4;

// The rectangle between two key pixels and two value pixels, whichever axis is horizontal.
QRectF BarRect(bool keyHorizontal, double key1, double key2, double value1, double value2)
{
    if (keyHorizontal)
        return QRectF(QPointF(key1, value1), QPointF(key2, value2)).normalized();
    return QRectF(QPointF(value1, key1), QPointF(value2, key2)).normalized();
}

} // namespace

TBarPlottable::TBarPlottable(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis)
{
    // Whole pixels keep the merged columns of dense bars crisp and the drawing fast.
    setAntialiased(false);
    setAntialiasedFill(false);
    setSelectable(QCP::stNone);
}

void TBarPlottable::Clear()
{
    // Empty vectors in place of the bars give their memory back.
    FKeys = std::vector<double>();
    FValues = std::vector<double>();
}

void TBarPlottable::Add(double x, double height)
{
    const auto at = std::upper_bound(FKeys.begin(), FKeys.end(), x);
    const auto offset = at - FKeys.begin();
    const auto key = FKeys.insert(at, x);
    // A height that finds no room takes its key out again: keys and heights stay pairs.
    try {
        FValues.insert(FValues.begin() + offset, height);
    } catch (...) {
        FKeys.erase(key);
        throw;
    }
}

void TBarPlottable::SetSorted(std::vector<double> xs, std::vector<double> heights)
{
    if (xs.size() != heights.size())
        throw std::invalid_argument("bar keys and heights differ in number");
    FKeys = std::move(xs);
    FValues = std::move(heights);
}

double TBarPlottable::selectTest(const QPointF &, bool, QVariant *) const
{
    return -1;
}

double TBarPlottable::HalfWidth(double key, double previous, double next)
{
    double spacing = kNone;
    if (!std::isnan(previous))
        spacing = key - previous;
    if (!std::isnan(next) && !(next - key >= spacing))
        spacing = next - key;
    return 0.4 * spacing;
}

QCPRange TBarPlottable::getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain) const
{
    foundRange = false;
    if (FKeys.empty())
        return QCPRange();
    if (inSignDomain == QCP::sdBoth) {
        const double first = FKeys.front();
        const double last = FKeys.back();
        const auto afterFirst = std::upper_bound(FKeys.begin(), FKeys.end(), first);
        const auto lastGroup = std::lower_bound(FKeys.begin(), FKeys.end(), last);
        const double firstHalf
            = HalfWidth(first, kNone, afterFirst == FKeys.end() ? kNone : *afterFirst);
        const double lastHalf
            = HalfWidth(last, lastGroup == FKeys.begin() ? kNone : *(lastGroup - 1), kNone);
        foundRange = true;
        return QCPRange(first - (std::isnan(firstHalf) ? 0 : firstHalf),
            last + (std::isnan(lastHalf) ? 0 : lastHalf));
    }
    // Logarithmic axes: the centres on the requested side of zero.
    QCPRange range;
    for (const double key : FKeys) {
        if ((inSignDomain == QCP::sdPositive && key <= 0)
            || (inSignDomain == QCP::sdNegative && key >= 0))
            continue;
        if (!foundRange) {
            range = QCPRange(key, key);
            foundRange = true;
        } else
            range.expand(key);
    }
    return range;
}

QCPRange TBarPlottable::getValueRange(
    bool &foundRange, QCP::SignDomain inSignDomain, const QCPRange &inKeyRange) const
{
    auto first = FKeys.begin();
    auto last = FKeys.end();
    if (!(inKeyRange == QCPRange())) {
        first = std::lower_bound(FKeys.begin(), FKeys.end(), inKeyRange.lower);
        last = std::upper_bound(first, FKeys.end(), inKeyRange.upper);
    }
    foundRange = false;
    double low = 0;
    double high = 0;
    for (auto key = first; key != last; ++key) {
        const double value = FValues[static_cast<std::size_t>(key - FKeys.begin())];
        if ((inSignDomain == QCP::sdPositive && value <= 0)
            || (inSignDomain == QCP::sdNegative && value >= 0))
            continue;
        if (!foundRange) {
            low = high = value;
            foundRange = true;
        } else {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    // The bars stand on the zero line, which therefore belongs to the range.
    if (foundRange && inSignDomain == QCP::sdBoth) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    return QCPRange(low, high);
}

void TBarPlottable::draw(QCPPainter *painter)
{
    QCPAxis *keyAxis = mKeyAxis.data();
    QCPAxis *valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis || FKeys.empty() || keyAxis->range().size() <= 0)
        return;
    const bool horizontal = keyAxis->orientation() == Qt::Horizontal;
    const QRect area = keyAxis->axisRect()->rect();
    const double pixelsPerKey
        = (horizontal ? area.width() : area.height()) / keyAxis->range().size();
    // Pixels far outside the plot would overflow the painter's integer coordinates; a little
    // beyond the edge is all a bar needs.
    const auto clampKey = [&](double pixel) {
        return horizontal ? std::clamp(pixel, area.left() - 2.0, area.right() + 2.0)
                          : std::clamp(pixel, area.top() - 2.0, area.bottom() + 2.0);
    };
    const auto clampValue = [&](double pixel) {
        return horizontal ? std::clamp(pixel, area.top() - 2.0, area.bottom() + 2.0)
                          : std::clamp(pixel, area.left() - 2.0, area.right() + 2.0);
    };

    // Only the nearest bar outside the view on either side can reach into it, since no bar is
    // wider than 0.8 times the gap to its neighbour.
    const QCPRange keyRange = keyAxis->range();
    auto firstKey = std::lower_bound(FKeys.begin(), FKeys.end(), keyRange.lower);
    if (firstKey != FKeys.begin())
        firstKey = std::lower_bound(FKeys.begin(), firstKey, *(firstKey - 1));
    auto lastKey = std::upper_bound(firstKey, FKeys.end(), keyRange.upper);
    if (lastKey != FKeys.end())
        lastKey = std::upper_bound(lastKey, FKeys.end(), *lastKey);

    QVector<QRectF> bars;
    QVector<QRectF> columns;
    bool columnOpen = false;
    double column = 0; // left (or top) pixel of the open column
    double columnLow = 0; // its value pixels
    double columnHigh = 0;
    const auto closeColumn = [&] {
        if (!columnOpen)
            return;
        columns.append(BarRect(horizontal, column, column + 1, columnLow, columnHigh));
        columnOpen = false;
    };

    const std::size_t count = FKeys.size();
    std::size_t i = static_cast<std::size_t>(firstKey - FKeys.begin());
    const std::size_t end = static_cast<std::size_t>(lastKey - FKeys.begin());
    double previous = i > 0 ? FKeys[i - 1] : kNone;
    while (i < end) {
        const double key = FKeys[i];
        // Bars of one x coincide: together they reach from the lowest to the highest.
        double low = FValues[i];
        double high = low;
        std::size_t j = i + 1;
        for (; j < count && FKeys[j] == key; ++j) {
            low = std::min(low, FValues[j]);
            high = std::max(high, FValues[j]);
        }
        const double next = j < count ? FKeys[j] : kNone;
        const double halfWidth = HalfWidth(key, previous, next) * pixelsPerKey;
        const double keyPixel = keyAxis->coordToPixel(key);
        const double value1 = clampValue(valueAxis->coordToPixel(std::max(high, 0.0)));
        const double value2 = clampValue(valueAxis->coordToPixel(std::min(low, 0.0)));
        if (std::isnan(halfWidth) || halfWidth >= 1) {
            closeColumn();
            const double half = std::isnan(halfWidth) ? kLoneHalfWidth : halfWidth;
            bars.append(BarRect(
                horizontal, clampKey(keyPixel - half), clampKey(keyPixel + half), value1, value2));
        } else {
            const double pixelColumn = std::floor(keyPixel);
            const double top = std::min(value1, value2);
            const double bottom = std::max(value1, value2);
            if (columnOpen && pixelColumn == column) {
                columnLow = std::min(columnLow, top);
                columnHigh = std::max(columnHigh, bottom);
            } else {
                closeColumn();
                columnOpen = true;
                column = pixelColumn;
                columnLow = top;
                columnHigh = bottom;
            }
        }
        previous = key;
        i = j;
    }
    closeColumn();

    applyDefaultAntialiasingHint(painter);
    painter->setBrush(mBrush);
    if (!columns.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->drawRects(columns);
    }
    if (!bars.isEmpty()) {
        painter->setPen(mPen);
        painter->drawRects(bars);
    }
}

void TBarPlottable::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(mBrush);
    painter->drawRect(rect.adjusted(rect.width() * 0.25, 0, -rect.width() * 0.25, 0));
}
