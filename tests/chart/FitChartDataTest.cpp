// SPDX-License-Identifier: GPL-3.0-or-later
// What the charts of a fit show, computed from the fitter without any widget: the points in
// the order of x, the rows left out apart and without a bar, the curve, the band with its gaps
// and the bars.
#include "FitChartData.h"

#include "MemoryStringGrid.h"
#include "NumberText.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace {

struct TPoint
{
    double x;
    double y;
};

// A fitter with two-column data and no formula.
std::unique_ptr<TNonlinearLeastSquaresCurveFitter> DataFitter(const std::vector<TPoint> &points)
{
    auto fitter = std::make_unique<TNonlinearLeastSquaresCurveFitter>();
    TMemoryStringGrid data(3, static_cast<int>(points.size()) + 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        data.SetCell(1, static_cast<int>(i) + 1, FormatShortest(points[i].x));
        data.SetCell(2, static_cast<int>(i) + 1, FormatShortest(points[i].y));
    }
    fitter->Data().LoadFromGrid(data);
    return fitter;
}

// The same with "a*x + b" at the values a and b.
std::unique_ptr<TNonlinearLeastSquaresCurveFitter> LineFitter(
    const std::vector<TPoint> &points, double a, double b)
{
    auto fitter = DataFitter(points);
    fitter->SelectFormula(1);
    fitter->SetValues(std::vector<double> { a, b });
    return fitter;
}

const std::vector<TPoint> kUnordered { { 3, 5 }, { 1, 1.5 }, { 4, 6.5 }, { 2, 3 }, { 5, 9.25 } };

} // namespace

// The rows in the order of x, the row left out among the hollow points and without a bar, the
// curve over the x range widened by 3 % on either side; no band before a step.
TEST(FitChartData, PointsInTheOrderOfXWithARowLeftOut)
{
    auto fitter = LineFitter(kUnordered, 2, -1);
    fitter->SetActiveRows({ 1, 1, 1, 0, 1 });
    TFitChartData data;
    FillFitChartData(data, *fitter);

    EXPECT_EQ(data.order, (std::vector<std::uint32_t> { 1, 3, 0, 2, 4 }));
    EXPECT_EQ(data.includedRows, (std::vector<std::uint32_t> { 1, 0, 2, 4 }));
    EXPECT_EQ(data.excludedRows, (std::vector<std::uint32_t> { 3 }));
    ASSERT_EQ(data.x.size(), kUnordered.size());
    ASSERT_EQ(data.bars.size(), kUnordered.size());
    for (std::size_t row = 0; row < kUnordered.size(); ++row) {
        EXPECT_EQ(data.x[row], kUnordered[row].x);
        EXPECT_EQ(data.y[row], kUnordered[row].y);
        if (row == 3)
            EXPECT_TRUE(std::isnan(data.bars[row]));
        else
            EXPECT_EQ(data.bars[row], kUnordered[row].y - (2 * kUnordered[row].x - 1));
    }
    EXPECT_TRUE(data.withFormula);
    ASSERT_EQ(data.curveX.size(), 213u);
    EXPECT_EQ(data.curveX.front(), 1 - 0.03 * 4);
    EXPECT_DOUBLE_EQ(data.curveX.back(), 5 + 0.03 * 4);
    for (std::size_t k = 0; k < data.curveX.size(); ++k)
        EXPECT_DOUBLE_EQ(data.curveY[k], 2 * data.curveX[k] - 1);
    EXPECT_TRUE(data.bandLower.empty() && data.bandUpper.empty());

    // Every row back in the fit: no row apart, a bar for each.
    fitter->SetActiveRows({ 1, 1, 1, 1, 1 });
    FillFitChartData(data, *fitter);
    EXPECT_TRUE(data.includedRows.empty() && data.excludedRows.empty());
    EXPECT_FALSE(std::isnan(data.bars[3]));
}

// Marks that do not match the rows are refused and leave none out; what cannot be drawn is left
// empty.
TEST(FitChartData, WhatTheFitterAllows)
{
    TFitChartData data;
    auto fitter = LineFitter(kUnordered, 2, -1);
    EXPECT_THROW(fitter->SetActiveRows({ 1, 0 }), ENlscfException);
    FillFitChartData(data, *fitter);
    EXPECT_TRUE(data.excludedRows.empty());
    EXPECT_EQ(data.bars.size(), kUnordered.size());

    // ln x fails at the data's x = 0 and below: no curve, no bars, the points still there.
    fitter = LineFitter({ { -1, 1 }, { 0, 2 }, { 2, 3 } }, 1, 1);
    fitter->SelectFormula(4);
    FillFitChartData(data, *fitter);
    EXPECT_EQ(data.x.size(), 3u);
    EXPECT_TRUE(data.withFormula);
    EXPECT_TRUE(data.curveX.empty() && data.curveY.empty() && data.bars.empty());

    // Without a formula only the points, and nothing of a curve drawn before.
    FillFitChartData(data, *LineFitter(kUnordered, 2, -1));
    FillFitChartData(data, *DataFitter(kUnordered));
    EXPECT_EQ(data.x.size(), kUnordered.size());
    EXPECT_FALSE(data.withFormula);
    EXPECT_TRUE(data.curveX.empty() && data.bars.empty());
}

// The band at the curve's x values once a step has given one, with a gap where its limits
// overflow: with ln y, the curve's upper end lies near the largest double and the upper limit
// beyond it, while the curve itself is still defined there.
TEST(FitChartData, BandWithGapsWhereItCannotBeComputed)
{
    const double noise[] = { 0.1, -0.1, 0.05, -0.08, 0.12, -0.1, 0.07, -0.05 };
    std::vector<TPoint> points;
    for (int i = 0; i < 8; ++i) {
        const double x = 0.5 * (i + 1);
        points.push_back({ x, std::exp(701.5 + 2 * x + noise[i]) });
    }
    auto fitter = LineFitter(points, 1.989286, 701.525357);
    TFitOptions options;
    options.YTrans = TTransformation::Ln;
    options.SEy = TStandardError::Relative;
    fitter->SetOptions(options, 1.0);
    fitter->Iterate();
    ASSERT_TRUE(fitter->HasConfidenceBand());

    TFitChartData data;
    FillFitChartData(data, *fitter);
    ASSERT_FALSE(data.curveX.empty());
    ASSERT_EQ(data.bandLower.size(), data.curveX.size());
    ASSERT_EQ(data.bandUpper.size(), data.curveX.size());
    int gaps = 0;
    for (std::size_t k = 0; k < data.curveX.size(); ++k) {
        EXPECT_TRUE(std::isfinite(data.curveY[k]));
        bool defined = true;
        TBandValues band {};
        try {
            band = ConfidenceBand(*fitter, data.curveX[k]);
        } catch (const std::exception &) {
            defined = false;
        }
        if (defined) {
            EXPECT_EQ(data.bandLower[k], band.ycLo);
            EXPECT_EQ(data.bandUpper[k], band.ycHi);
        } else {
            EXPECT_TRUE(std::isnan(data.bandLower[k]) && std::isnan(data.bandUpper[k]));
            ++gaps;
        }
    }
    EXPECT_GT(gaps, 0);
    EXPECT_FALSE(std::isnan(data.bandUpper.front()));
}

// The order of x held is kept while the x values stay, sparing the sort, and found again when
// they change.
TEST(FitChartData, OrderFollowsTheXValues)
{
    TFitChartData data;
    FillFitChartData(data, *LineFitter(kUnordered, 2, -1));
    EXPECT_EQ(data.order, (std::vector<std::uint32_t> { 1, 3, 0, 2, 4 }));
    // An order that is not the data's shows that it is not sorted again.
    const std::vector<std::uint32_t> kept { 4, 3, 2, 1, 0 };
    data.order = kept;
    std::vector<TPoint> moved = kUnordered;
    for (TPoint &point : moved)
        point.y += 1;
    FillFitChartData(data, *LineFitter(moved, 2, -1));
    EXPECT_EQ(data.order, kept);
    EXPECT_EQ(data.y[0], 6);

    moved[0].x = 0;
    FillFitChartData(data, *LineFitter(moved, 2, -1));
    EXPECT_EQ(data.order, (std::vector<std::uint32_t> { 0, 1, 3, 2, 4 }));
    // Already ascending: no order at all.
    FillFitChartData(data, *LineFitter({ { 1, 1 }, { 2, 2 } }, 2, -1));
    EXPECT_TRUE(data.order.empty());
}

// The quantiles of the normal distribution, about the middle, near the seams of the
// approximation's pieces and far in both tails; none outside (0, 1).
TEST(FitChartData, NormalQuantiles)
{
    const struct
    {
        double p;
        double x;
    } cases[] = { { 0.5, 0 }, { 0.3, -0.5244005127080407 }, { 0.9, 1.2815515655446008 },
        { 0.975, 1.9599639845400536 }, { 0.02425, -1.9729610513118845 },
        { 0.97575, 1.9729610513118847 }, { 0.999, 3.090232306167813 },
        { 1e-10, -6.361340902404056 }, { 1 - 1e-12, 7.0344869100478356 } };
    for (const auto &c : cases)
        EXPECT_NEAR(NormalQuantile(c.p), c.x, 4e-15 * std::max(1.0, std::fabs(c.x))) << c.p;
    for (const double p : { 0.0, 1.0, -0.5, 2.0, std::nan("") })
        EXPECT_TRUE(std::isnan(NormalQuantile(p))) << p;
}

// Against the fitted value: the rows in the fit, each at its y less its difference, in the
// order of the fitted values, and the zero line across them; the row left out is not there.
// Against x the view is empty.
TEST(FitChartData, DifferencesAgainstTheFittedValue)
{
    auto fitter = LineFitter(kUnordered, 2, -1);
    fitter->SetActiveRows({ 1, 1, 1, 0, 1 });
    TFitChartData data;
    FillFitChartData(data, *fitter);
    FillDifferencesView(data, *fitter, TDifferencesView::AgainstX);
    EXPECT_TRUE(data.viewX.empty() && data.viewY.empty() && data.referenceX.empty());

    FillDifferencesView(data, *fitter, TDifferencesView::AgainstFitted);
    EXPECT_EQ(data.viewX, (std::vector<double> { 1, 5, 7, 9 }));
    EXPECT_EQ(data.viewY, (std::vector<double> { 0.5, 0, -0.5, 0.25 }));
    EXPECT_EQ(data.referenceX, (std::vector<double> { 1, 9 }));
    EXPECT_EQ(data.referenceY, (std::vector<double> { 0, 0 }));

    // Without bars (no formula) there is nothing to show.
    auto plain = DataFitter(kUnordered);
    FillFitChartData(data, *plain);
    FillDifferencesView(data, *plain, TDifferencesView::AgainstFitted);
    EXPECT_TRUE(data.viewX.empty() && data.referenceX.empty());
}

// The normal probability plot: the differences of the rows in the fit divided by their y's
// standard error, scaled to a root mean square of 1 and ordered, against the normal quantiles
// at (i - 3/8) / (n + 1/4); the reference line of slope 1 through the origin across the
// quantiles. Relative weights divide each difference by its y.
TEST(FitChartData, NormalProbabilityPlot)
{
    for (const TStandardError weighting : { TStandardError::Equal, TStandardError::Relative }) {
        auto fitter = LineFitter(kUnordered, 2, -1);
        TFitOptions options;
        options.SEy = weighting;
        fitter->SetOptions(options, 1);
        fitter->SetValues(std::vector<double> { 2, -1 });
        fitter->SetActiveRows({ 1, 1, 1, 0, 1 });
        TFitChartData data;
        FillFitChartData(data, *fitter);
        FillDifferencesView(data, *fitter, TDifferencesView::NormalProbability);

        std::vector<double> expected;
        for (const std::size_t row : { 0, 1, 2, 4 }) {
            const double difference = kUnordered[row].y - (2 * kUnordered[row].x - 1);
            expected.push_back(weighting == TStandardError::Relative
                    ? difference / kUnordered[row].y
                    : difference);
        }
        double squares = 0;
        for (const double u : expected)
            squares += u * u;
        for (double &u : expected)
            u /= std::sqrt(squares / 4);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(data.viewY.size(), 4u);
        ASSERT_EQ(data.viewX.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(data.viewY[i], expected[i], 1e-15);
            EXPECT_EQ(data.viewX[i], NormalQuantile((static_cast<double>(i) + 1 - 0.375) / 4.25));
        }
        EXPECT_NEAR(data.viewX[0], -data.viewX[3], 1e-15);
        EXPECT_EQ(data.referenceX, (std::vector<double> { data.viewX[0], data.viewX[3] }));
        EXPECT_EQ(data.referenceY, data.referenceX);
    }
}
