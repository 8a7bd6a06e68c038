// SPDX-License-Identifier: GPL-3.0-or-later
#include "nlscf.h"

#include "FloatChecks.h"
#include "StudentT.h"
#include "NumberText.h"
#include "SafeFile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

ENlscfIllegalArgument::ENlscfIllegalArgument()
    : ENlscfException("Illegal argument of the function")
{ }

ENlscfBadFileFormat::ENlscfBadFileFormat(std::string_view fileName)
    : ENlscfException("Illegal format of the file " + std::string(fileName))
{ }

// ---------------------------------------------------------------------------------------------
// TMemoryStringGrid

TMemoryStringGrid::TMemoryStringGrid(int colCount, int rowCount, int fixedCols, int fixedRows)
    : FFixedCols(fixedCols)
    , FFixedRows(fixedRows)
{
    Resize(colCount, rowCount);
}

void TMemoryStringGrid::Resize(int colCount, int rowCount)
{
    if (colCount < 0 || rowCount < 0)
        throw ERangeError();
    std::vector<std::string> cells(static_cast<std::size_t>(colCount) * rowCount);
    for (int r = 0; r < std::min(rowCount, FRowCount); ++r)
        for (int c = 0; c < std::min(colCount, FColCount); ++c)
            cells[static_cast<std::size_t>(r) * colCount + c]
                = std::move(FCells[static_cast<std::size_t>(r) * FColCount + c]);
    FCells = std::move(cells);
    FColCount = colCount;
    FRowCount = rowCount;
}

void TMemoryStringGrid::SetColCount(int count)
{
    Resize(count, FRowCount);
}

void TMemoryStringGrid::SetRowCount(int count)
{
    Resize(FColCount, count);
}

std::string TMemoryStringGrid::Cell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
        throw ERangeError();
    return FCells[static_cast<std::size_t>(row) * FColCount + col];
}

void TMemoryStringGrid::SetCell(int col, int row, std::string_view text)
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
        throw ERangeError();
    FCells[static_cast<std::size_t>(row) * FColCount + col] = text;
}

// ---------------------------------------------------------------------------------------------
// TArray

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ';';
}

// Converts one value text of a line; "," has the meaning of ".".
double ConvertValue(std::string_view token)
{
    if (token.find(',') == std::string_view::npos) {
        if (auto value = ParseFloatText(token))
            return *value;
        throw EConversionError::Float(token);
    }
    std::string text(token);
    std::replace(text.begin(), text.end(), ',', '.');
    if (auto value = ParseFloatText(text))
        return *value;
    throw EConversionError::Float(text);
}

// The line of a row: its values in the 6-digit general format, separated by one space.
void AppendRowText(std::string &out, std::span<const double> row)
{
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (j > 0)
            out += ' ';
        AppendGeneralDigits(out, row[j], 6);
    }
}

} // namespace

void TArray::TTable::ParseNextRow()
{
    std::string_view line = lines[rowCount];
    std::size_t before = values.size();
    // Splitting in place avoids a temporary row; ParseLine has the same rules.
    std::size_t i = 0;
    int found = 0;
    while (true) {
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !IsSeparator(line[i]))
            ++i;
        // A line always yields one value at least: an empty one converts "" and fails.
        if (start == i && found > 0)
            break;
        values.push_back(ConvertValue(line.substr(start, i - start)));
        ++found;
        if (i >= line.size())
            break;
    }
    if (rowCount == 0)
        colCount = found;
    else if (found != colCount) {
        values.resize(before);
        throw ENlscfException(kWrongGridDataText);
    }
    ++rowCount;
}

void TArray::TTable::ParseAllRows()
{
    values.clear();
    rowCount = 0;
    colCount = 0;
    values.reserve(lines.Count() * std::size_t { 2 });
    while (rowCount < lines.Count())
        ParseNextRow();
}

TArray::TArray(std::uint8_t labelStyle)
    : FLabelStyle(labelStyle)
{ }

TArray::~TArray()
{
    Clear();
}

void TArray::Clear()
{
    FTable = TTable {};
}

void TArray::ClearValues()
{
    FTable.values.clear();
    FTable.values.shrink_to_fit();
    FTable.rowCount = 0;
    FTable.colCount = 0;
}

std::string_view TArray::Line(int index) const
{
    return FTable.lines[index];
}

int TArray::ParseLine(std::string_view line, std::vector<double> &row)
{
    TTable table;
    table.lines.Add(line);
    table.ParseNextRow();
    row.insert(row.end(), table.values.begin(), table.values.end());
    return table.colCount;
}

void TArray::LinesToValues()
{
    TTable table = FTable;
    table.ParseAllRows();
    FTable = std::move(table);
}

void TArray::ValuesToLines()
{
    if (FTable.rowCount != Count())
        throw ERangeError();
    TStringList lines;
    lines.Reserve(Count(), FTable.lines.TextSize());
    std::string text;
    for (int i = 0; i < FTable.rowCount; ++i) {
        text.clear();
        AppendRowText(text, GetRow(i));
        lines.Add(text);
    }
    FTable.lines = std::move(lines);
}

double TArray::GetValue(int row, int col) const
{
    if (row < 0 || col < 0)
        throw ERangeError();
    if (row >= FTable.rowCount)
        return 0.0;
    if (col >= FTable.colCount)
        throw ENlscfException(kWrongArrayStructureText);
    return FTable.values[static_cast<std::size_t>(row) * FTable.colCount + col];
}

std::span<const double> TArray::GetRow(int index) const
{
    if (index < 0 || index >= FTable.rowCount)
        throw ERangeError();
    return std::span<const double>(FTable.values)
        .subspan(static_cast<std::size_t>(index) * FTable.colCount, FTable.colCount);
}

void TArray::SetValue(int row, int col, double value)
{
    if (row < 0 || col < 0 || row >= FTable.rowCount || col >= FTable.colCount)
        throw ERangeError();
    FTable.values[static_cast<std::size_t>(row) * FTable.colCount + col] = value;
}

void TArray::SetColumn(int col, double value)
{
    for (int row = 0; row < FTable.rowCount; ++row)
        SetValue(row, col, value);
}

void TArray::ResetRows(int count)
{
    TTable table;
    for (int i = 0; i < count; ++i)
        table.lines.Add("0 0 0");
    table.ParseAllRows();
    FTable = std::move(table);
}

void TArray::LoadFromGrid(const IStringGrid &grid)
{
    TTable table;
    std::string line;
    for (int row = grid.FixedRows(); row < grid.RowCount(); ++row) {
        line.clear();
        for (int col = grid.FixedCols(); col < grid.ColCount(); ++col) {
            if (!line.empty())
                line += ' ';
            line += grid.Cell(col, row);
        }
        if (!line.empty())
            table.lines.Add(line);
    }
    table.ParseAllRows();
    FTable = std::move(table);
}

void TArray::SaveToGrid(IStringGrid &grid) const
{
    if (Count() == 0)
        return;
    const int fixedRows = grid.FixedRows();
    const int fixedCols = grid.FixedCols();
    grid.SetRowCount(Count() + fixedRows);
    grid.SetColCount(ColumnCount() + fixedCols);
    std::string text;
    for (int i = 0; i < Count(); ++i) {
        if (FLabelStyle == 0)
            grid.SetCell(0, i + fixedRows, std::to_string(i + 1));
        else if (FLabelStyle == 1)
            grid.SetCell(0, i + fixedRows, std::string { static_cast<char>(97 + i), '=' });
        for (int j = 0; j < ColumnCount(); ++j) {
            text.clear();
            AppendGeneralDigits(text, GetValue(i, j), 6);
            grid.SetCell(j + fixedCols, i + fixedRows, text);
        }
    }
}

namespace {

// Physical memory still to be had, from the kernel's account; 0 when it cannot be read.
std::uintmax_t AvailableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uintmax_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    return 0;
}

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

} // namespace

void TArray::LoadFromFile(const std::string &fileName)
{
    // Only a regular file is read: a folder fails, and a device or a pipe could block or
    // never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error))
        throw EFileOpenError(fileName);
    std::uintmax_t size = std::filesystem::file_size(fileName, error);
    if (error)
        throw EFileOpenError(fileName);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        throw EFileOpenError(fileName);
    // The text alone takes the file's size; refuse at once what cannot fit rather than let
    // the system run out of memory halfway.
    std::uintmax_t available = AvailableMemory();
    if (available > 0 && size > available)
        throw EOutOfMemory(fileName);

    TTable table;
    try {
        table.lines.Reserve(size / 8 + 1, size);
        // The file is read in blocks; each complete line is parsed as soon as it is there, so
        // a malformed file stops early. Lines end at CR LF, LF or CR; reading ends at a NUL.
        constexpr std::size_t kBlock = 1 << 20;
        std::unique_ptr<char[]> block(new char[kBlock]);
        std::string line;
        bool afterCR = false;
        bool atNul = false;
        try {
            while (!atNul) {
                std::size_t got = std::fread(block.get(), 1, kBlock, file.get());
                if (got == 0) {
                    if (std::ferror(file.get()))
                        throw EFileOpenError(fileName);
                    break;
                }
                std::string_view chunk(block.get(), got);
                std::size_t nul = chunk.find('\0');
                if (nul != std::string_view::npos) {
                    chunk = chunk.substr(0, nul);
                    atNul = true;
                }
                std::size_t pos = 0;
                if (afterCR && !chunk.empty() && chunk[0] == '\n')
                    pos = 1;
                afterCR = false;
                while (pos < chunk.size()) {
                    std::size_t end = chunk.find_first_of("\r\n", pos);
                    if (end == std::string_view::npos) {
                        line.append(chunk.substr(pos));
                        break;
                    }
                    if (line.empty())
                        table.lines.Add(chunk.substr(pos, end - pos));
                    else {
                        line.append(chunk.substr(pos, end - pos));
                        table.lines.Add(line);
                        line.clear();
                    }
                    table.ParseNextRow();
                    pos = end + 1;
                    if (chunk[end] == '\r') {
                        if (pos < chunk.size()) {
                            if (chunk[pos] == '\n')
                                ++pos;
                        } else
                            afterCR = true;
                    }
                }
            }
            // A line break at the very end starts no further line.
            if (!line.empty()) {
                table.lines.Add(line);
                table.ParseNextRow();
            }
        } catch (const EConversionError &) {
            throw ENlscfBadFileFormat(fileName);
        } catch (const ENlscfException &) {
            throw ENlscfBadFileFormat(fileName);
        }
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(fileName);
    } catch (const std::length_error &) {
        throw EOutOfMemory(fileName);
    }
    FTable = std::move(table);
}

void TArray::SaveToFile(const std::string &fileName)
{
    ValuesToLines();
    SaveLinesToFile(FTable.lines, fileName);
}

// ---------------------------------------------------------------------------------------------
// TFormulaList and the model functions

namespace {

using Ext = long double; // intermediate results of the model functions

[[noreturn]] void IllegalArgument()
{
    throw ENlscfIllegalArgument();
}

// The exponential and logarithm of the model functions, remembering their last arguments.
// One step evaluates a formula P + 1 times per point with one parameter moved at a time, so
// most evaluations repeat the argument of an earlier one: the base value's exp(-b x) comes back
// for every parameter but b, and ln x never changes within a point. Extended-precision exp
// costs as much as the rest of a point together; the result is the same either way.
template<Ext (*Function)(Ext)>
class TRecentValues
{
public:
    Ext operator()(Ext x)
    {
        if (FFilled[0] && x == FArgument[0])
            return FValue[0];
        if (FFilled[1] && x == FArgument[1])
            return FValue[1];
        const int slot = FNext;
        FNext ^= 1;
        FValue[slot] = Function(x); // may throw: the slot is filled only with a value
        FArgument[slot] = x;
        FFilled[slot] = true;
        return FValue[slot];
    }

private:
    Ext FArgument[2] {};
    Ext FValue[2] {};
    bool FFilled[2] {};
    int FNext = 0;
};

Ext ExpOf(Ext x)
{
    return fp::Exp(x);
}
Ext LnOf(Ext x)
{
    return fp::Ln(x);
}

// -0 and +0 compare equal and have the same exponential; a NaN never reaches these.
Ext Exp(Ext x)
{
    thread_local TRecentValues<ExpOf> recent;
    return recent(x);
}

Ext Ln(Ext x)
{
    thread_local TRecentValues<LnOf> recent;
    return recent(x);
}

// base^exponent by the program's power rule: 1 for exponent 0, 0 for base 0 and a positive
// exponent, repeated squaring for an integral exponent up to 2^31 - 1 in magnitude (a
// negative base allowed, the reciprocal for a negative exponent), else exp(exponent * ln base).
Ext Power(Ext base, Ext exponent)
{
    if (exponent == 0)
        return 1;
    if (base == 0 && exponent > 0)
        return 0;
    if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0L) {
        auto n = static_cast<std::uint32_t>(std::fabs(exponent));
        Ext result = 1;
        Ext factor = base;
        while (n != 0) {
            if (n & 1u)
                result = fp::Checked(result * factor);
            n >>= 1;
            if (n != 0)
                factor = fp::Checked(factor * factor);
        }
        return exponent < 0 ? fp::Div<Ext>(1, result) : result;
    }
    return Exp(fp::Mul(exponent, Ln(base)));
}

double F0(const TXVector &x, const TParVector &p)
{
    Ext a = p[0], b = p[1], c = p[2];
    return fp::ToDouble(Exp(-b * x[0]) * (a - c) + c);
}

double F1(const TXVector &x, const TParVector &p)
{
    return fp::ToDouble(Ext(p[0]) * x[0] + p[1]);
}

double F2(const TXVector &x, const TParVector &p)
{
    if (!(x[0] > 0))
        IllegalArgument();
    Ext v = x[0];
    return fp::ToDouble(Ext(p[0]) + p[1] * v + p[2] * v * Ln(v) + p[3] * Power(v, 2)
        + p[4] * Power(v, -1) + p[5] * Power(v, 3) + p[6] * Power(v, 4) + p[7] * Power(v, 7)
        + p[8] * Power(v, -9));
}

double F3(const TXVector &x, const TParVector &p)
{
    if (!(x[0] >= 0))
        IllegalArgument();
    Ext v = x[0];
    return fp::ToDouble(Ext(p[0]) + p[1] * v + p[2] * std::sqrt(v));
}

double F4(const TXVector &x, const TParVector &p)
{
    if (!(x[0] > 0))
        IllegalArgument();
    Ext v = x[0];
    return fp::ToDouble(Ext(p[0]) + p[1] * Ln(v) + p[2] * v);
}

double F5(const TXVector &x, const TParVector &p)
{
    return fp::ToDouble(Exp(-Ext(p[1]) * x[0]) + p[0] + p[2]);
}

double F6(const TXVector &x, const TParVector &p)
{
    Ext v = x[0];
    return fp::ToDouble(Ext(p[0]) + p[1] * v + v * v);
}

double F7(const TXVector &x, const TParVector &p)
{
    return fp::ToDouble(Ext(p[0]) * 1000 - (Ext(x[0]) - 15) * p[1]);
}

double F8(const TXVector &x, const TParVector &p)
{
    if (x[0] == 0)
        IllegalArgument();
    const Ext r = 1.0L; // the gas constant of the formula's text, taken as 1
    return fp::ToDouble(Ext(p[0]) * Exp(fp::Div<Ext>(p[1], r * x[0])));
}

double F9(const TXVector &x, const TParVector &p)
{
    if (!(x[0] > 0))
        IllegalArgument();
    Ext v = x[0];
    return fp::ToDouble(Ext(p[0]) + p[1] * Ln(v) + p[2] / v);
}

double F10(const TXVector &x, const TParVector &p)
{
    if (!(x[0] > 0))
        IllegalArgument();
    Ext v = x[0];
    return fp::ToDouble(Ext(p[0]) + p[1] * v + p[2] * v * Ln(v));
}

double F11(const TXVector &x, const TParVector &p)
{
    Ext sum = p[0];
    for (int k = 0; k < 8; ++k)
        sum += Ext(p[k + 1]) * x[k];
    return fp::ToDouble(sum);
}

double F12(const TXVector &x, const TParVector &p)
{
    if (!(x[1] > 0))
        IllegalArgument();
    return fp::ToDouble(Ext(p[0]) + Ext(p[1]) * x[0] + Ext(p[2]) * x[2] * x[2] * Ln(Ext(x[1]))
        + 4 * Ext(p[3]) * x[3]);
}

double F13(const TXVector &x, const TParVector &p)
{
    return fp::ToDouble(Ext(p[0]) + Ext(p[1]) * x[0] + Ext(p[2]) * x[1]);
}

double F14(const TXVector &x, const TParVector &p)
{
    if (!(x[0] > 0))
        IllegalArgument();
    return fp::ToDouble(Ext(p[0]) + Power(p[1], x[0]));
}

} // namespace

TFormulaList::TFormulaList()
{
    Clear();
    AddFormula("( a - c ) * exp( - b * x ) + c", 3, 1, F0);
    AddFormula("a*x + b", 2, 1, F1);
    AddFormula("a+b*x+c*x*ln(x)+d*x^2+e*x^-1+f*x^3+g*x^4+h*x^7+i*x^-9", 9, 1, F2);
    AddFormula("a + b*x + c*sqrt(x)", 3, 1, F3);
    AddFormula("a + b*ln(x) + c*x", 3, 1, F4);
    AddFormula("a + exp((-b)*x) + c", 3, 1, F5);
    AddFormula("a + b*x + x^2", 2, 1, F6);
    AddFormula("a*10^3 - (b*(x - 15))", 2, 1, F7);
    AddFormula("a*exp(b/Rx)", 2, 1, F8);
    AddFormula("a + b*ln(x) + c/x", 3, 1, F9);
    AddFormula("a+b*x+c*x*ln(x)", 3, 1, F10);
    AddFormula("a+b*x1+c*x2+d*x3+e*x4+f*x5+g*x6+h*x7+i*x8", 9, 8, F11);
    AddFormula("a+b*x1+c*x3^2*ln(x2)+4*d*x4", 4, 4, F12);
    AddFormula("a + b * x1 + c * x2", 3, 2, F13);
    AddFormula("a + b^x", 2, 1, F14);
    FIndex = -1;
}

void TFormulaList::Clear()
{
    FLines.clear();
    FVarCounts.clear();
    FParCounts.clear();
    FFunctions.clear();
    FIndex = -1;
}

void TFormulaList::AddFormula(
    std::string_view text, std::uint8_t parCount, std::uint8_t varCount, TModelFunction func)
{
    FLines.emplace_back(text);
    FVarCounts.push_back(varCount);
    FParCounts.push_back(parCount);
    FFunctions.push_back(func);
}

const std::string &TFormulaList::Line(int index) const
{
    if (index < 0 || index >= Count())
        throw ERangeError();
    return FLines[index];
}

void TFormulaList::SetFormulaIndex(int index)
{
    if (Count() == 0)
        return;
    if (index < 0 || index >= Count())
        throw ENlscfException("Illegal FormulaIndex");
    FIndex = index;
}

int TFormulaList::nVars() const
{
    if (FIndex < 0 || FIndex >= Count())
        throw ENlscfException("nVars: illegal FIndex");
    return FVarCounts[FIndex];
}

int TFormulaList::nPars() const
{
    if (FIndex < 0 || FIndex >= Count())
        throw ENlscfException("nPars: illegal FIndex");
    return FParCounts[FIndex];
}

double TFormulaList::Calculate(const TXVector &x, const TParVector &p) const
{
    try {
        if (FIndex < 0 || FIndex >= Count())
            throw ERangeError();
        return FFunctions[FIndex](x, p);
    } catch (const std::exception &) {
        throw ENlscfException(kCalculationErrorText);
    }
}

// ---------------------------------------------------------------------------------------------
// Fitter

double TransformValue(std::uint8_t code, double x)
{
    switch (code) {
    case 0:
        return x;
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
{
    TParameters table(1);
    table.LoadFromGrid(grid);
    // A blanked row or cleared "+/-" and "p=" cells would otherwise shift or narrow the table
    // and break every later step.
    if (FormulaIndex() >= 0 && (table.Count() != ParameterCount() || table.ColumnCount() != 3))
        throw ENlscfException(kWrongGridDataText);
    FParameters = std::move(table);
}

void TNonlinearLeastSquaresCurveFitter::ParametersToGrid(IStringGrid &grid) const
{
    FParameters.SaveToGrid(grid);
}

void TNonlinearLeastSquaresCurveFitter::SaveParameters(const std::string &fileName)
{
    FParameters.SaveToFile(fileName);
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
    FReport.Clear();
    FMeanYc = 0;
    FCovariance = {};
    FIterations = 0;
}

void TNonlinearLeastSquaresCurveFitter::SelectFormula(int index)
{
    FFormulas.SetFormulaIndex(index);
    FParameters.ResetRows(ParameterCount());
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

// ---------------------------------------------------------------------------------------------
// The report's number formats

namespace {

// One report line, assembled in place: no allocation per line, whatever the number of points.
class TLineBuffer
{
public:
    void Clear() { FEnd = FText; }
    std::string_view View() const { return std::string_view(FText, FEnd - FText); }

    void Text(std::string_view text)
    {
        std::memcpy(FEnd, text.data(), text.size());
        FEnd += text.size();
    }
    void Char(char c) { *FEnd++ = c; }
    void Int(int value) { FEnd = std::to_chars(FEnd, FEnd + 16, value).ptr; }
    // FormatGeneral: 15 significant digits.
    void G(double x) { FEnd = WriteGeneralDigits(FEnd, x, 15); }
    // FormatShort: 5 significant digits, right-aligned in 11 characters.
    void S(double x)
    {
        char number[kNumberTextSize];
        Padded(number, WriteGeneralDigits(number, x, 5), 11);
    }
    // FormatLong: fixed with 6 decimals, right-aligned in 14 characters.
    void L(double x)
    {
        char number[kNumberTextSize];
        Padded(number, WriteFixed6(number, x), 14);
    }

private:
    void Padded(const char *number, const char *end, std::ptrdiff_t width)
    {
        const std::ptrdiff_t length = end - number;
        if (length < width) {
            std::memset(FEnd, ' ', width - length);
            FEnd += width - length;
        }
        // A fixed-size copy compiles to a few moves; the buffer has room past the text.
        std::memcpy(FEnd, number, kNumberTextSize / 2);
        if (length > kNumberTextSize / 2)
            std::memcpy(FEnd, number, length);
        FEnd += length;
    }

    // The longest line: 8 variables and 6 columns of up to 26 characters and a tab each, with
    // room for the slack of the number writers.
    char FText[1024];
    char *FEnd = FText;
};

} // namespace

std::string FormatGeneral(double x)
{
    TLineBuffer line;
    line.G(x);
    return std::string(line.View());
}

std::string FormatShort(double x)
{
    TLineBuffer line;
    line.S(x);
    return std::string(line.View());
}

std::string FormatLong(double x)
{
    TLineBuffer line;
    line.L(x);
    return std::string(line.View());
}

// ---------------------------------------------------------------------------------------------
// One iteration

namespace {

// The value back in the scale of the data: the inverse of the y transformation.
double BackTransform(std::uint8_t code, double v)
{
    switch (code) {
    case 1:
        return fp::Exp(v);
    case 2:
        return fp::Mul(v, v);
    case 3:
        return fp::Div(1.0, v);
    default:
        return v;
    }
}

double At(std::span<const double> row, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= row.size())
        throw ERangeError();
    return row[index];
}

} // namespace

// One Gauss-Newton step of the weighted least-squares fit, with its report.
//
// For every point the model and its forward-difference derivatives g[i] (divided by the
// point's standard error se) are accumulated into the normal equations M = sum g g^T with the
// right-hand side sum g (y - yc)/se; Gauss-Jordan elimination without pivot search turns M
// into its inverse and the right-hand side into the correction delta. The parameters move by
// FRelaxFactor * delta; their standard errors are sqrt(Inv[i][i]) * RMS, the covariance terms
// Inv[i][j] * RMS^2, where RMS = sqrt(Chi2 / max(1, df)) comes from the residuals at the
// starting values. The report lines are written as the quantities become known.
//
// The report, the RMS error and the covariance of this step are built aside and take the
// place of the previous ones only when the step succeeds; only the weighted mean of the
// fitted values is stored as soon as it is known, since a second press relies on it.
void TNonlinearLeastSquaresCurveFitter::Iterate()
{
    const int P = ParameterCount();
    const int m = VariableCount();
    if (P > 9 || m > 8)
        throw ERangeError();
    const int N = FData.Count();
    const int c = FData.ColumnCount();

    // A. Set-up.
    const int df = N - P;
    const double tCrit = StudentTQuantile(df, 0.05);
    const double q = FOptions.Percentile / 100.0;
    std::array<std::array<double, 3>, 9> table {};
    CopyParameters(table);
    TParVector a {};
    for (int i = 0; i < FParameters.Count(); ++i)
        a[i] = table[i][0];

    const bool tabs = FOptions.TabDelimited;
    TStringList report;
    report.Reserve(
        static_cast<std::size_t>(N) + 16, (static_cast<std::size_t>(N) + 16) * (11 * (m + 6)));
    TLineBuffer line;
    line.Text("y = ");
    line.Text(FFormulas.Line(FormulaIndex()));
    report.Add(line.View());
    line.Clear();
    for (int i = 1; i <= m; ++i) {
        if (tabs) {
            line.Char('x');
            line.Int(i);
            line.Char('\t');
        } else {
            line.Text("       x");
            line.Int(i);
            line.Text("   ");
        }
    }
    line.Text(tabs ? "y\tyc\ty-yc\tSEest\tYcLo\tYcHi"
                   : "      y          yc        y-yc       SEest       YcLo       YcHi");
    report.Add(line.View());

    double chi2 = 0;
    double M[9][10] = {};
    double sumW = 0, sumWYc = 0, sumWTot = 0;
    const std::uint8_t sey = FOptions.SEy;
    const std::uint8_t yTrans = FOptions.YTrans;

    // B. The points.
    for (int n = 0; n < N; ++n) {
        const std::span<const double> row = FData.GetRow(n);
        TXVector xraw {};
        for (int k = 0; k < m; ++k)
            xraw[k] = At(row, k);
        TXVector xt;
        for (int k = 0; k < 8; ++k)
            xt[k] = TransformValue(FOptions.XTrans[k], xraw[k]);
        const double yc = FFormulas.Calculate(xt, a);
        double y = At(row, m);
        double seData = 0, seRepl = 0;
        if (sey == 3)
            seData = At(row, m + 1);
        if (sey == 4) {
            double count = 1, sum = y, sumSquares = fp::Mul(y, y);
            for (int k = m + 1; k < c; ++k) {
                const double v = At(row, k);
                count += 1;
                sum = fp::Add(sum, v);
                sumSquares = fp::Add(sumSquares, fp::Mul(v, v));
            }
            y = sum / count;
            seRepl = fp::Sqrt(std::fabs(sumSquares / count - fp::Mul(y, y)) / count);
        }
        const double yRaw = y;
        double se = SEyOf(sey, y, seData, seRepl);
        if (se == 0)
            se = 0.001;
        const double yt = TransformValue(yTrans, y);
        switch (yTrans) {
        case 1:
            se = fp::Div(se, y);
            break;
        case 2:
            se = fp::Div(se, yt);
            break;
        case 3:
            se = fp::Div(se, fp::Mul(y, y));
            break;
        }
        y = yt;
        if (FOptions.LeastAbs) {
            // The point's weight shrinks with its distance from the curve: least absolute
            // values at 50 %, and the share q of the points ends up below the curve.
            const double d = std::fabs(fp::Sub(y, yc));
            const double w = y < yc ? fp::Sqrt(fp::Mul(d, q)) : fp::Sqrt(fp::Mul(d, 1 - q));
            se = fp::Mul(MaxOfTwo(w, 0.001 * y), se);
        }
        const double variance = fp::Mul(se, se);
        sumW = fp::Add(sumW, fp::Div(1.0, variance));
        sumWYc = fp::Add(sumWYc, fp::Div(yc, variance));
        const double dev = fp::Sub(y, FMeanYc);
        sumWTot = fp::Add(sumWTot, fp::Div(fp::Mul(dev, dev), variance));

        double g[10];
        for (int i = 0; i < P; ++i) {
            const double s = a[i];
            const double h = s == 0 ? 0.0001 : s / 1000;
            a[i] = fp::Add(s, h);
            const double shifted = FFormulas.Calculate(xt, a);
            a[i] = s;
            g[i] = fp::Div(fp::Sub(shifted, yc), fp::Mul(h, se));
        }
        g[P] = fp::Div(fp::Sub(y, yc), se);
        chi2 = fp::Add(chi2, fp::Mul(g[P], g[P]));
        for (int i = 0; i < P; ++i)
            for (int j = 0; j <= P; ++j)
                M[i][j] = fp::Add(M[i][j], fp::Mul(g[i], g[j]));

        // The point's line: the standard error of yc from the previous step's covariance,
        // and the 95 % band, both back in the scale of the data.
        double ycVariance = 0; // of yc, in units of se^2
        for (int i = 0; i < P; ++i) {
            ycVariance = fp::Add(ycVariance, fp::Mul(FCovariance[i][i], fp::Mul(g[i], g[i])));
            for (int j = i + 1; j < P; ++j)
                ycVariance = fp::Add(
                    ycVariance, fp::Mul(fp::Mul(fp::Mul(2.0, FCovariance[i][j]), g[i]), g[j]));
        }
        const double seEst = fp::Mul(se, fp::Sqrt(ycVariance));
        const double band = fp::Mul(tCrit, seEst);
        const double ycBack = BackTransform(yTrans, yc);
        const double ycLo = BackTransform(yTrans, fp::Sub(yc, band));
        const double ycHi = BackTransform(yTrans, fp::Add(yc, band));
        const double residual = fp::Sub(yRaw, ycBack);
        line.Clear();
        if (tabs) {
            for (int k = 0; k < m; ++k) {
                line.G(xraw[k]);
                line.Char('\t');
            }
            for (double v : { yRaw, ycBack, residual, seEst, ycLo }) {
                line.G(v);
                line.Char('\t');
            }
            line.G(ycHi);
        } else {
            for (int k = 0; k < m; ++k)
                line.S(xraw[k]);
            for (double v : { yRaw, ycBack, residual, seEst, ycLo, ycHi })
                line.S(v);
        }
        report.Add(line.View());
    }

    // C. The fit as a whole.
    FMeanYc = fp::Div(sumWYc, sumW);
    const double meanTot = fp::Div(sumWTot, sumW);
    const double genR2 = fp::Div(fp::Sub(meanTot, fp::Div(chi2, sumW)), meanTot);
    if (genR2 < 0)
        throw ENlscfException(kGenR2NegativeText);
    const double rms = fp::Sqrt(fp::Div(chi2, MaxOfTwo(1, df)));

    report.Add("");
    line.Clear();
    if (tabs) {
        line.Text("Corr. Coeff. =\t");
        line.G(fp::Sqrt(genR2));
        line.Text("\tr*r  = \t");
        line.G(genR2);
    } else {
        line.Text("Corr. Coeff. = ");
        line.L(fp::Sqrt(genR2));
        line.Text(";  r*r = ");
        line.L(genR2);
    }
    report.Add(line.View());
    line.Clear();
    if (tabs) {
        line.Text("RMS Error =\t");
        line.G(rms);
        line.Text("\td.f =\t");
    } else {
        line.Text("RMS Error = ");
        line.L(rms);
        line.Text(";  d.f = ");
    }
    line.Int(df);
    report.Add(line.View());

    // Gauss-Jordan elimination in place, without pivot search: a zero pivot is a fault.
    for (int k = 0; k < P; ++k) {
        const double pivot = M[k][k];
        M[k][k] = 1;
        for (int j = 0; j <= P; ++j)
            M[k][j] = fp::Div(M[k][j], pivot);
        for (int i = 0; i < P; ++i) {
            if (i == k)
                continue;
            const double f = M[i][k];
            M[i][k] = 0;
            for (int j = 0; j <= P; ++j)
                M[i][j] = fp::Sub(M[i][j], fp::Mul(f, M[k][j]));
        }
    }

    report.Add("");
    report.Add("Parameter Estimates...");
    double SE[9] = {};
    double pValue[9] = {};
    for (int i = 0; i < P; ++i) {
        a[i] = fp::Add(a[i], fp::Mul(M[i][P], FRelaxFactor));
        SE[i] = fp::Mul(fp::Sqrt(M[i][i]), rms);
        pValue[i] = SE[i] != 0 ? StudentTProbability(df, fp::Div(a[i], SE[i])) : 0;
        line.Clear();
        line.Char('p');
        line.Int(i + 1);
        line.Char('=');
        if (tabs) {
            line.Char('\t');
            line.G(a[i]);
            line.Text("\t+/-\t");
            line.G(SE[i]);
            line.Text("\tp=\t");
            line.G(pValue[i]);
        } else {
            line.L(a[i]);
            line.Text(" +/- ");
            line.L(SE[i]);
            line.Text("; p=");
            line.S(pValue[i]);
        }
        report.Add(line.View());
    }

    report.Add("");
    report.Add("Covariance Matrix Terms and Error-Correlations...");
    std::array<std::array<double, 9>, 9> covariance = FCovariance;
    for (int i = 0; i < P; ++i)
        for (int j = i; j < P; ++j) {
            covariance[i][j] = fp::Mul(fp::Mul(M[i][j], rms), rms);
            const double r = fp::Div(M[i][j], fp::Sqrt(fp::Mul(M[i][i], M[j][j])));
            line.Clear();
            line.Text("B(");
            line.Int(i + 1);
            line.Char(',');
            line.Int(j + 1);
            line.Text(")=");
            if (i == j)
                line.Text("       ");
            else {
                line.Text("B(");
                line.Int(j + 1);
                line.Char(',');
                line.Int(i + 1);
                line.Text(")=");
            }
            if (tabs) {
                line.Char('\t');
                line.G(covariance[i][j]);
                line.Text("\tr=\t");
                line.G(r);
            } else {
                line.Text("   ");
                line.G(covariance[i][j]);
                line.Text("; r=");
                line.S(r);
            }
            report.Add(line.View());
        }
    report.Add("");

    // The step succeeded: its results take the place of the previous ones.
    TParameters parameters = FParameters;
    for (int i = 0; i < parameters.Count(); ++i) {
        parameters.SetValue(i, 0, a[i]);
        parameters.SetValue(i, 1, SE[i]);
        parameters.SetValue(i, 2, pValue[i]);
    }
    parameters.ValuesToLines();
    FParameters = std::move(parameters);
    FCovariance = covariance;
    FRMSError = rms;
    FReport = std::move(report);
    ++FIterations;
}
