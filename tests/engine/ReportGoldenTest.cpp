// SPDX-License-Identifier: GPL-3.0-or-later
// Whole iterations compared byte for byte with reports and parameter files computed by an
// independent implementation (tests/reference/report_reference.py, which also writes the
// cases). Each case loads a data file, puts the start values in through a grid, sets the
// options, iterates one or more times and checks the saved report text and parameter file.
#include "GoldenCases.h"
#include "TestFiles.h"

#include "nlscf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace golden;

class ReportGoldenTest : public TempDirTest, public ::testing::WithParamInterface<GoldenCase>
{
};

// Each case on 1, 2 and 7 threads: the points are spread over the threads in blocks, and the
// sums are added in point order, so every count of threads gives the reference bytes.
TEST_P(ReportGoldenTest, IterationsGiveReferenceReportAndParameters)
{
    const GoldenCase &c = GetParam();
    ASSERT_TRUE(c.error.empty()) << c.error;

    for (int threads : { 1, 2, 7 }) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TNonlinearLeastSquaresCurveFitter fitter;
        fitter.SetThreadCount(threads);
        fitter.Data().LoadFromFile(kReportDir + c.name + ".data");
        fitter.SelectFormula(c.formula);
        golden::StepCase(fitter, c);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(fitter.Iterations(), c.iterations);

        std::string report;
        for (int i = 0; i < fitter.Report().Count(); ++i)
            report.append(fitter.Report()[i]).append("\r\n");
        ExpectSameText(ReadFile(kReportDir + c.name + ".report"), report, "report");

        const std::string saved = Dir() + "/params.txt";
        fitter.SaveParameters(saved);
        ExpectSameText(
            ReadFile(kReportDir + c.name + ".params"), ReadFile(saved), "parameter file");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportGoldenTest, ::testing::ValuesIn(LoadCases()),
    [](const ::testing::TestParamInfo<GoldenCase> &info) { return info.param.name; });

} // namespace
