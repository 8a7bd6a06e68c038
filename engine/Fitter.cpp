// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fitter.h"

#include "FloatChecks.h"
#include "PointWork.h"
#include "SafeFile.h"

#include <new>

double ApplyTransformation(std::uint8_t code, double x)
{
    switch (code) {
    case 1:
        return fp::Ln(x);
    case 2:
        return fp::Sqrt(x);
    case 3:
        return fp::Div(1.0, x);
    default:
        throw ENlscfException("Illegal xTrans or yTrans");
    }
}

double SEyOf(std::uint8_t mode, double y, double seData, double seReplicates)
{
    switch (mode) {
    case 0:
        return 1;
    case 1:
        return y;
    case 2:
        return fp::Sqrt(y);
    case 3:
        return seData;
    case 4:
        return seReplicates;
    default:
        throw ENlscfException("Illegal SEy");
    }
}

TNonlinearLeastSquaresCurveFitter::TNonlinearLeastSquaresCurveFitter()
    : FData(0)
    , FParameters(1)
{ }

TNonlinearLeastSquaresCurveFitter::~TNonlinearLeastSquaresCurveFitter() = default;

void TNonlinearLeastSquaresCurveFitter::ParametersFromGrid(const IStringGrid &grid)
try {
    // A first guess left empty is named by the letter the grid shows beside it ("b=").
    if (FormulaIndex() >= 0 && grid.FixedCols() < grid.ColCount())
        for (int i = 0; i < ParameterCount() && grid.FixedRows() + i < grid.RowCount(); ++i)
            if (TArray::IsBlankLine(grid.Cell(grid.FixedCols(), grid.FixedRows() + i)))
                throw ENlscfException(
                    "The value of " + std::string(1, static_cast<char>('a' + i)) + " is missing.");
    TParameters table(1);
    table.LoadFromGrid(grid);
    // A blanked row or cleared "+/-" and "p=" cells would otherwise shift or narrow the table
    // and break every later step.
    if (FormulaIndex() >= 0 && (table.Count() != ParameterCount() || table.ColumnCount() != 3))
        throw ENlscfException(kWrongGridDataText);
    FParameters = std::move(table);
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

void TNonlinearLeastSquaresCurveFitter::ParametersToGrid(IStringGrid &grid) const
{
    FParameters.SaveToGrid(grid);
}

TStringList TNonlinearLeastSquaresCurveFitter::ParameterLines() const
try {
    TParameters parameters = FParameters;
    parameters.ValuesToLines();
    TStringList lines;
    for (int i = 0; i < parameters.Count(); ++i)
        lines.Add(parameters.Line(i));
    return lines;
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

void TNonlinearLeastSquaresCurveFitter::SaveParameters(const std::string &fileName)
{
    SaveLinesToFile(ParameterLines(), fileName);
}

void TNonlinearLeastSquaresCurveFitter::LoadParameters(const std::string &fileName)
{
    TParameters table(1);
    table.LoadFromFile(fileName);
    if (table.Count() != ParameterCount() || table.ColumnCount() != 3)
        throw ENlscfBadFileFormat(fileName);
    table.SetColumn(1, 0);
    table.SetColumn(2, 0);
    FParameters = std::move(table);
}

void TNonlinearLeastSquaresCurveFitter::SetOptions(const TFitOptions &options, double relaxFactor)
{
    FRelaxFactor = relaxFactor;
    FOptions = options;
    FReport = std::make_shared<TStringList>();
    ReleaseSpareReport();
    FMeanYc = 0;
    FCovariance = {};
    FCritT = 0;
    FIterations = 0;
}

void TNonlinearLeastSquaresCurveFitter::SelectFormula(int index)
try {
    FFormulas.SetFormulaIndex(index);
    FParameters.ResetRows(ParameterCount());
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

void TNonlinearLeastSquaresCurveFitter::CopyParameters(
    std::array<std::array<double, 3>, 9> &table) const
{
    if (FParameters.Count() > 9)
        throw ERangeError();
    for (int r = 0; r < FParameters.Count(); ++r)
        for (int c = 0; c < 3; ++c)
            table[r][c] = FParameters.GetValue(r, c);
}

TParVector TNonlinearLeastSquaresCurveFitter::StartingValues() const
{
    std::array<std::array<double, 3>, 9> table {};
    CopyParameters(table);
    TParVector values {};
    for (int i = 0; i < FParameters.Count(); ++i)
        values[i] = table[i][0];
    return values;
}

double TNonlinearLeastSquaresCurveFitter::Evaluate(double x) const
{
    TXVector variables {};
    variables[0] = x;
    std::array<std::array<double, 3>, 9> table {};
    CopyParameters(table);
    TParVector parameters {};
    for (int i = 0; i < ParameterCount(); ++i)
        parameters[i] = table[i][0];
    return FFormulas.Calculate(variables, parameters);
}

double TNonlinearLeastSquaresCurveFitter::CurveValue(double x) const
{
    TXVector raw {};
    raw[0] = x;
    const TPointVariables variables = ReadVariables(raw, VariableCount(), FOptions.XTrans);
    return BackTransform(FOptions.YTrans, FFormulas.Calculate(variables.transformed, StartingValues()));
}

TBandValues TNonlinearLeastSquaresCurveFitter::ConfidenceBand(double x) const
{
    if (!HasConfidenceBand())
        throw ENlscfException(kNoBandText);
    const int P = ParameterCount();
    if (P > 9)
        throw ERangeError();
    // The variables as a data row of this x would give them to a step.
    TXVector raw {};
    raw[0] = x;
    const TPointVariables variables = ReadVariables(raw, 8, FOptions.XTrans);
    TParVector a = StartingValues();
    const double yc = FFormulas.Calculate(variables.transformed, a);
    // A point's se divides the derivatives and multiplies SEest again, so it cancels: the band
    // takes the plain derivatives, as of a point with se 1.
    const TWeightedY plain { yc, yc, 1.0 };
    const TGradient g = Derivatives(FFormulas, variables.transformed, a, P, yc, plain);
    return BandValues(FCovariance, g, P, 1.0, yc, FCritT, FOptions.YTrans);
}

bool TNonlinearLeastSquaresCurveFitter::IsSuitable() const
{
    const int m = FFormulas.nVars();
    const int c = FData.ColumnCount();
    switch (FOptions.SEy) {
    case 3:
        return c == m + 2;
    case 4:
        return c >= m + 1;
    default:
        return c == m + 1;
    }
}
