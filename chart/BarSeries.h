// SPDX-License-Identifier: GPL-3.0-or-later
// Bars standing on the zero line, one per point, drawn quickly however many there are.
#pragma once

#include <qcustomplot.h>

#include <vector>

// Holds bars (x, height) in ascending order of x and draws each centred at its x. A bar is
// 0.8 times as wide as the distance to its nearest neighbour of another x, so bars never
// overlap and stay wide where the points are sparse. Where bars are less than two pixels wide
// they are merged per pixel column into one rectangle spanning all of that column's bars and
// the zero line: a million bars then cost a few hundred rectangles.
class TBarPlottable : public QCPAbstractPlottable
{
public:
    TBarPlottable(QCPAxis *keyAxis, QCPAxis *valueAxis);

    // Removes every bar and gives their memory back.
    void Clear();
    // Inserts a bar after those of smaller or equal x; without room for it, throws
    // std::bad_alloc and leaves the bars as they were.
    void Add(double x, double height);
    // Replaces the bars; `xs` must be in ascending order. Throws std::invalid_argument when
    // the sizes differ.
    void SetSorted(std::vector<double> xs, std::vector<double> heights);
    int Count() const { return static_cast<int>(FKeys.size()); }
    double X(int index) const { return FKeys.at(static_cast<std::size_t>(index)); }
    double Y(int index) const { return FValues.at(static_cast<std::size_t>(index)); }

    // Bars are not selectable.
    double selectTest(
        const QPointF &pos, bool onlySelectable, QVariant *details = nullptr) const override;
    // From the left edge of the first bar to the right edge of the last.
    QCPRange getKeyRange(
        bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    // The heights within `inKeyRange` (all when it is empty) together with the zero line.
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
        const QCPRange &inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    // Half the width of the bar at `key`, from its neighbours of other x (NaN for none).
    static double HalfWidth(double key, double previous, double next);

    std::vector<double> FKeys; // ascending; equal keys keep the order they were added in
    std::vector<double> FValues; // heights, FValues[i] belongs to FKeys[i]
};
