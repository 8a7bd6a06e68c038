// SPDX-License-Identifier: GPL-3.0-or-later
// Fits against certified results: NIST's Statistical Reference Datasets, linear regression,
// data set Norris (36 points, y = B0 + B1 x, certified to 15 significant digits).
#include "TestFiles.h"
#include "nlscf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// (x, y) of the Norris data, in the order of the data set.
constexpr double kNorris[][2] = { { 0.2, 0.1 }, { 337.4, 338.8 }, { 118.2, 118.1 },
    { 884.6, 888.0 }, { 10.1, 9.2 }, { 226.5, 228.1 }, { 666.3, 668.5 }, { 996.3, 998.5 },
    { 448.6, 449.1 }, { 777.0, 778.9 }, { 558.2, 559.2 }, { 0.4, 0.3 }, { 0.6, 0.1 },
    { 775.5, 778.1 }, { 666.9, 668.8 }, { 338.0, 339.3 }, { 447.5, 448.9 }, { 11.6, 10.8 },
    { 556.0, 557.7 }, { 228.1, 228.3 }, { 995.8, 998.0 }, { 887.6, 888.8 }, { 120.2, 119.6 },
    { 0.3, 0.3 }, { 0.3, 0.6 }, { 556.8, 557.6 }, { 339.1, 339.3 }, { 887.2, 888.0 },
    { 999.0, 998.5 }, { 779.0, 778.9 }, { 11.1, 10.2 }, { 118.3, 117.6 }, { 229.2, 228.9 },
    { 669.1, 668.4 }, { 448.9, 449.2 }, { 0.5, 0.2 } };

class CertifiedDataTest : public TempDirTest
{
};

// "a*x + b" from a = 1, b = 0: three steps reach the certified estimates, their standard
// errors and the residual standard deviation (the RMS error with equal weights).
TEST_F(CertifiedDataTest, NorrisLineMatchesCertifiedValues)
{
    std::string text;
    for (const auto &point : kNorris)
        text += FormatGeneral(point[0]) + " " + FormatGeneral(point[1]) + "\r\n";
    TNonlinearLeastSquaresCurveFitter fitter;
    fitter.Data().LoadFromFile(WriteFile("norris.txt", text));
    fitter.SelectFormula(1);
    const std::string parameters = WriteFile("start.txt", "1 0 0\r\n0 0 0\r\n");
    fitter.LoadParameters(parameters);
    TFitOptions options;
    options.Percentile = 50;
    fitter.SetOptions(options, 1.0);
    for (int step = 0; step < 3; ++step)
        fitter.Iterate();

    struct Certified
    {
        const char *name;
        double actual;
        double expected;
    };
    const TParameterTable &table = fitter.Parameters();
    const Certified rows[] = {
        { "B1 (a)", table[0].value, 1.00211681802045 },
        { "B0 (b)", table[1].value, -0.262323073774029 },
        { "se of B1", table[0].error, 0.429796848199937E-03 },
        { "se of B0", table[1].error, 0.232818234301152 },
        { "residual standard deviation", fitter.RMSError(), 0.884796396144373 },
    };
    for (const Certified &row : rows) {
        SCOPED_TRACE(row.name);
        // 9 significant digits at least.
        EXPECT_NEAR(row.actual, row.expected, std::fabs(row.expected) * 1e-9);
    }
}

} // namespace
