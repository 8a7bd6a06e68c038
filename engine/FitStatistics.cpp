// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitStatistics.h"

#include "FloatChecks.h"
#include "StudentT.h"

#include <cmath>
#include <limits>
#include <span>
#include <string>

int DegreesOfFreedom(int activeRows, int freeCount)
{
    if (activeRows == 0)
        throw ENlscfException(kNoActiveRowsText);
    if (activeRows < freeCount)
        throw ENlscfException(std::string(kTooFewRowsText) + " (" + std::to_string(activeRows)
            + (activeRows == 1 ? " row, " : " rows, ") + std::to_string(freeCount)
            + " free parameters): take back rows left out or hold parameters");
    return activeRows - freeCount;
}

double CriticalT(int df)
{
    return df < 1 ? std::numeric_limits<double>::quiet_NaN() : StudentTQuantile(df, 0.05);
}

double NormalTwoTail(double z)
{
    return std::erfc(std::fabs(z) / std::sqrt(2.0));
}

double ErrorScale(double rms, bool errorsKnown)
{
    return errorsKnown ? 1.0 : rms;
}

TFitFigures FitFigures(const TPointSums &sums, int df)
{
    const double rms = fp::Sqrt(fp::Div(sums.chi2, MaxOfTwo(1, df)));
    // Every y the same (in the scale of the fit): there is no spread for the fit to explain,
    // and r^2 has no value; its total sum of squares, about the last step's mean of yc, is 0
    // or a rounding error of it. The fit itself is sound.
    if (!sums.yVaries || sums.sumWTot == 0)
        return { std::numeric_limits<double>::quiet_NaN(), rms };
    const double meanTot = fp::Div(sums.sumWTot, sums.sumW);
    const double genR2 = fp::Div(fp::Sub(meanTot, fp::Div(sums.chi2, sums.sumW)), meanTot);
    if (genR2 < 0)
        throw ENlscfException(kGenR2NegativeText);
    return { genR2, rms };
}

void MoveParameters(const TFreeParameters &free, const TNormalMatrix &Inv, double relax,
    double scale, int df, bool errorsKnown, TParVector &values, TParVector &se, TParVector &p)
{
    const int F = free.count;
    // With degrees of freedom the probabilities cannot fail, so they are summed together after
    // the moves, each to the same bits as alone; without, the first one fails where it comes.
    double statistics[kMaxParameters];
    int withSE[kMaxParameters];
    int count = 0;
    for (int k = 0; k < F; ++k) {
        const int i = free.index[k];
        values[i] = fp::Add(values[i], fp::Mul(Inv[k][F], relax));
        se[i] = fp::Mul(fp::Sqrt(Inv[k][k]), scale);
        if (se[i] == 0)
            continue;
        const double t = fp::Div(values[i], se[i]);
        // Known errors make value / se normal: no variance was estimated from the residuals.
        if (errorsKnown) {
            p[i] = NormalTwoTail(t);
            continue;
        }
        // Without degrees of freedom Student's t has no distribution: p has no value.
        if (df < 1)
            p[i] = std::numeric_limits<double>::quiet_NaN();
        else {
            statistics[count] = t;
            withSE[count++] = i;
        }
    }
    double probabilities[kMaxParameters];
    StudentTProbabilities(
        df, std::span<const double>(statistics, count), std::span<double>(probabilities, count));
    for (int k = 0; k < count; ++k)
        p[withSE[k]] = probabilities[k];
}

void CovarianceTerms(const TFreeParameters &free, const TNormalMatrix &Inv, double scale,
    TCovariance &covariance, TCovariance &correlation)
{
    for (int k = 0; k < free.count; ++k)
        for (int l = k; l < free.count; ++l) {
            const int i = free.index[k], j = free.index[l];
            covariance[i][j] = fp::Mul(fp::Mul(Inv[k][l], scale), scale);
            correlation[i][j] = fp::Div(Inv[k][l], fp::Sqrt(fp::Mul(Inv[k][k], Inv[l][l])));
        }
}

TCovariance CovarianceAt(
    const TPointSums &sums, const TFreeParameters &free, int df, bool errorsKnown)
{
    TPointSums solved = sums;
    SolveNormalEquations(solved.M, free.count);
    const double rms = fp::Sqrt(fp::Div(sums.chi2, MaxOfTwo(1, df)));
    TCovariance covariance {};
    TCovariance correlation {};
    CovarianceTerms(free, solved.M, ErrorScale(rms, errorsKnown), covariance, correlation);
    return covariance;
}
