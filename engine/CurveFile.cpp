// SPDX-License-Identifier: GPL-3.0-or-later
#include "CurveFile.h"

#include "FittedCurve.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>

namespace {

// Text gathered before it goes to the writer: a few pages at a time.
constexpr std::size_t kCurvePiece = 1 << 16;

// A field of the file: the number, or nothing where it has no value.
void AppendField(std::string &text, double x)
{
    if (std::isfinite(x))
        AppendShortest(text, x);
}

// The value `compute` gives; a quiet NaN where it fails for this x. Memory that runs out is
// not a property of the curve and ends the file.
template<class Compute>
auto ValueAt(Compute compute) -> decltype(compute())
{
    try {
        return compute();
    } catch (const EOutOfMemory &) {
        throw;
    } catch (const Exception &) {
        return {};
    }
}

} // namespace

double CurvePointX(double low, double high, int index, int points)
{
    if (index >= points - 1)
        return high;
    return low + (high - low) * (static_cast<double>(index) / (points - 1));
}

void WriteCurveFile(const TNonlinearLeastSquaresCurveFitter &fitter, int points,
    const std::function<void(std::string_view)> &write, const std::optional<TCurveRange> &range)
try {
    if (points < kMinCurvePoints || points > kMaxCurvePoints)
        throw ERangeError();
    if (range && !(std::isfinite(range->low) && std::isfinite(range->high)
            && range->low < range->high))
        throw ERangeError();
    if (fitter.VariableCount() != 1)
        throw ENlscfException(kCurveOneVariableText);
    const TArray &data = fitter.Data();
    if (!data.HasData())
        throw ENlscfException(kCurveNoDataText);
    double low = data.GetValue(0, 0), high = low;
    for (int row = 1; row < data.Count(); ++row) {
        low = std::min(low, data.GetValue(row, 0));
        high = std::max(high, data.GetValue(row, 0));
    }
    if (range) {
        low = range->low;
        high = range->high;
    }
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const bool banded = fitter.HasConfidenceBand();
    std::string text = kCurveHeader;
    text += '\n';
    for (int i = 0; i < points; ++i) {
        const double x = CurvePointX(low, high, i, points);
        const std::optional<double> y
            = ValueAt([&] { return std::optional<double>(CurveValue(fitter, x)); });
        const std::optional<TBandValues> band = banded
            ? ValueAt([&] { return std::optional<TBandValues>(ConfidenceBand(fitter, x)); })
            : std::nullopt;
        const std::optional<TBandValues> prediction = banded
            ? ValueAt([&] { return std::optional<TBandValues>(PredictionBand(fitter, x)); })
            : std::nullopt;
        AppendShortest(text, x);
        text += ',';
        AppendField(text, y.value_or(kNaN));
        text += ',';
        AppendField(text, band ? band->ycLo : kNaN);
        text += ',';
        AppendField(text, band ? band->ycHi : kNaN);
        text += ',';
        AppendField(text, prediction ? prediction->ycLo : kNaN);
        text += ',';
        AppendField(text, prediction ? prediction->ycHi : kNaN);
        text += '\n';
        if (text.size() >= kCurvePiece) {
            write(text);
            text.clear();
        }
    }
    write(text);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}
