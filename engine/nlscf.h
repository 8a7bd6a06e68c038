// SPDX-License-Identifier: GPL-3.0-or-later
// The fitting engine: data matrix, formula catalogue and the nonlinear least-squares fitter.
#pragma once

#include "Errors.h"
#include "StringList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base of the engine's own errors; carries the message text.
class ENlscfException : public Exception
{
public:
    using Exception::Exception;
};

// A model function called with an argument outside its domain.
class ENlscfIllegalArgument : public ENlscfException
{
public:
    ENlscfIllegalArgument();
};

// A data or parameter file whose content does not read: "Illegal format of the file <name>".
class ENlscfBadFileFormat : public ENlscfException
{
public:
    explicit ENlscfBadFileFormat(std::string_view fileName);
};

inline constexpr const char *kWrongGridDataText = "Wrong data in the string grid";
inline constexpr const char *kWrongArrayStructureText = "Wrong array structure";
inline constexpr const char *kCalculationErrorText = "Calculation error";

// A grid of text cells addressed (column, row) with fixed header rows at the top and fixed
// header columns at the left. The windows adapt their grids to it, so the engine needs no
// window library.
class IStringGrid
{
public:
    virtual ~IStringGrid() = default;
    virtual int ColCount() const = 0;
    virtual int RowCount() const = 0;
    virtual int FixedCols() const = 0;
    virtual int FixedRows() const = 0;
    virtual void SetColCount(int count) = 0;
    virtual void SetRowCount(int count) = 0;
    virtual std::string Cell(int col, int row) const = 0;
    virtual void SetCell(int col, int row, std::string_view text) = 0;
};

// A string grid held in memory, for the batch tool and the tests.
class TMemoryStringGrid : public IStringGrid
{
public:
    TMemoryStringGrid(int colCount, int rowCount, int fixedCols = 1, int fixedRows = 1);
    int ColCount() const override { return FColCount; }
    int RowCount() const override { return FRowCount; }
    int FixedCols() const override { return FFixedCols; }
    int FixedRows() const override { return FFixedRows; }
    void SetColCount(int count) override;
    void SetRowCount(int count) override;
    std::string Cell(int col, int row) const override;
    void SetCell(int col, int row, std::string_view text) override;

private:
    void Resize(int colCount, int rowCount);

    int FColCount = 0;
    int FRowCount = 0;
    int FFixedCols = 0;
    int FFixedRows = 0;
    std::vector<std::string> FCells; // row-major
};

// The engine's rectangular table of Doubles, kept both as text lines (one per row) and as
// parsed rows of equal length. Every fill (file, grid, ResetRows) is all-or-nothing: one that
// fails leaves the lines and the values exactly as they were.
class TArray
{
public:
    // labelStyle: how SaveToGrid labels the rows: 0 numbered, 1 lettered "a=", other none.
    explicit TArray(std::uint8_t labelStyle);
    TArray(const TArray &) = default;
    TArray(TArray &&) = default;
    TArray &operator=(const TArray &) = default;
    TArray &operator=(TArray &&) = default;
    virtual ~TArray();

    // Removes every line and every value.
    void Clear();
    // Replaces the table by the file's rows. Throws EFileOpenError for a missing, unreadable or
    // not regular file, ENlscfBadFileFormat for content that does not read, EOutOfMemory.
    void LoadFromFile(const std::string &fileName);
    // Writes the rows in the 6-digit general format, CR LF after each. Throws EFileCreateError.
    void SaveToFile(const std::string &fileName);
    // Replaces the table by the grid's non-fixed cells; rows with all cells empty are skipped.
    // Throws EConversionError for a cell that is no number, ENlscfException
    // "Wrong data in the string grid" for rows of differing length.
    void LoadFromGrid(const IStringGrid &grid);
    // Resizes the grid to the table and writes labels and values; an empty table leaves the
    // grid as it is.
    void SaveToGrid(IStringGrid &grid) const;
    // Empties the parsed values; the lines stay.
    void ClearValues();
    bool HasData() const { return Count() > 0; }
    // Rebuilds every line from its values.
    void ValuesToLines();
    // Splits one line into values appended to `row`; returns their number. Throws
    // EConversionError naming the first text that is not a number.
    static int ParseLine(std::string_view line, std::vector<double> &row);
    // Parses every line into the values. Throws as ParseLine, or ENlscfException
    // "Wrong data in the string grid" when a line has another number of values than line 0.
    void LinesToValues();
    // The value at (row, col): 0.0 for a row at or beyond the last; throws ENlscfException
    // "Wrong array structure" for a column beyond the row, ERangeError for a negative index.
    double GetValue(int row, int col) const;
    // Row `index` itself. Throws ERangeError outside the rows.
    std::span<const double> GetRow(int index) const;
    // Length of row 0; 0 when there are no rows.
    int ColumnCount() const { return FTable.rowCount > 0 ? FTable.colCount : 0; }
    // Number of lines, which is the number of rows.
    int Count() const { return FTable.lines.Count(); }
    // Text of line `index`. Throws ERangeError outside the lines.
    std::string_view Line(int index) const;
    // `count` rows of three zeros ("0 0 0"); 0 or a negative count empties the table.
    void ResetRows(int count);
    // Sets column `col` of every row to `value`; the lines keep their text until next written.
    void SetColumn(int col, double value);
    // Sets one value; the line keeps its text until next written.
    void SetValue(int row, int col, double value);

private:
    // The lines and their values; a fill builds a new one aside and swaps it in when complete.
    struct TTable
    {
        TStringList lines;
        std::vector<double> values; // row-major, rowCount x colCount
        int rowCount = 0; // rows of parsed values
        int colCount = 0;
        // Parses the next unparsed line into values; throws as LinesToValues.
        void ParseNextRow();
        void ParseAllRows();
    };

    std::uint8_t FLabelStyle;
    TTable FTable;
};

// The parameter table: one row per parameter a, b, c, ...; columns value, standard error, p.
class TParameters : public TArray
{
public:
    using TArray::TArray;
};

using TXVector = std::array<double, 8>; // x1..x8
using TParVector = std::array<double, 9>; // a..i
using TModelFunction = double (*)(const TXVector &x, const TParVector &p);

// The catalogue of model formulas and the selected one.
class TFormulaList
{
public:
    // Registers the 15 built-in formulas; none selected.
    TFormulaList();
    // Removes every formula; none selected.
    void Clear();
    // Appends a formula.
    void AddFormula(
        std::string_view text, std::uint8_t parCount, std::uint8_t varCount, TModelFunction func);
    int Count() const { return static_cast<int>(FLines.size()); }
    // Text of formula `index`. Throws ERangeError outside the catalogue.
    const std::string &Line(int index) const;
    const std::vector<std::string> &Lines() const { return FLines; }
    int FormulaIndex() const { return FIndex; }
    // Selects formula `index`; ignored for an empty catalogue. Throws ENlscfException
    // "Illegal FormulaIndex" outside the catalogue, keeping the selection.
    void SetFormulaIndex(int index);
    // Variables of the selected formula. Throws ENlscfException "nVars: illegal FIndex".
    int nVars() const;
    // Parameters of the selected formula. Throws ENlscfException "nPars: illegal FIndex".
    int nPars() const;
    bool FormulaSelected() const { return FIndex >= 0; }
    // Value of the selected formula. Throws ENlscfException "Calculation error" for any failure.
    double Calculate(const TXVector &x, const TParVector &p) const;

private:
    int FIndex = -1; // -1: none selected
    std::vector<std::string> FLines;
    std::vector<int> FVarCounts;
    std::vector<int> FParCounts;
    std::vector<TModelFunction> FFunctions;
};

// The fitting options, copied whole into the fitter.
struct TFitOptions
{
    int Percentile = 0; // per cent of the points to lie below the curve in least-abs fitting
    bool LeastAbs = false;
    bool TabDelimited = false;
    std::uint8_t YTrans = 0; // 0 none, 1 ln, 2 sqrt, 3 reciprocal
    std::array<std::uint8_t, 8> XTrans {}; // codes of x1..x8
    std::uint8_t SEy = 0; // 0 Equal, 1 Relative, 2 Counts, 3 Data, 4 Replicates
};

// The transformation with code 0 (none), 1 (ln), 2 (sqrt) or 3 (1/x). Throws ENlscfException
// "Illegal xTrans or yTrans" for another code, a floating-point error outside the domain.
double TransformValue(std::uint8_t code, double x);

// The standard error of one point's y for mode 0..4. Throws ENlscfException "Illegal SEy".
double SEyOf(std::uint8_t mode, double y, double seData, double seReplicates);

// Report number formats: general with 15 significant digits; general with 5 digits padded
// in front to 11 characters; fixed with 6 decimals padded in front to 14 characters.
std::string FormatGeneral(double x);
std::string FormatShort(double x);
std::string FormatLong(double x);

inline constexpr const char *kGenR2NegativeText = "The value GenR2 is negative";

// Holds everything one fit needs and performs its iterations.
class TNonlinearLeastSquaresCurveFitter
{
public:
    TNonlinearLeastSquaresCurveFitter();
    ~TNonlinearLeastSquaresCurveFitter();

    const TArray &Data() const { return FData; }
    TArray &Data() { return FData; }
    const TFormulaList &Formulas() const { return FFormulas; }
    const TParameters &Parameters() const { return FParameters; }
    const TStringList &Report() const { return FReport; }
    int Iterations() const { return FIterations; }
    double RMSError() const { return FRMSError; }
    const TFitOptions &Options() const { return FOptions; }
    double RelaxFactor() const { return FRelaxFactor; }

    // Rebuilds the parameter table from the grid. With a formula selected the grid must give
    // exactly ParameterCount rows of three values, else ENlscfException
    // "Wrong data in the string grid"; a failure leaves the table as it was.
    void ParametersFromGrid(const IStringGrid &grid);
    // Shows the parameter table in the grid.
    void ParametersToGrid(IStringGrid &grid) const;
    // Writes the parameter table. Throws EFileCreateError.
    void SaveParameters(const std::string &fileName);
    // Reads a parameter file of ParameterCount rows of three values and clears the standard
    // errors and p-values. Throws ENlscfBadFileFormat (the table stays as it was).
    void LoadParameters(const std::string &fileName);
    // Takes the options and the fractional adjustment factor and starts a new series.
    void SetOptions(const TFitOptions &options, double relaxFactor);
    // One Gauss-Newton step from the values in the parameter table, and its report. A step
    // that fails leaves the table, the report, the RMS error, the covariance and the count of
    // iterations as they were.
    void Iterate();
    int FormulaIndex() const { return FFormulas.FormulaIndex(); }
    // Selects a formula and resets the parameter table to zeros. Throws "Illegal FormulaIndex".
    void SelectFormula(int index);
    int ParameterCount() const { return FFormulas.nPars(); }
    int VariableCount() const { return FFormulas.nVars(); }
    // Copies value, standard error and p of every parameter into `table`.
    void CopyParameters(std::array<std::array<double, 3>, 9> &table) const;
    // The selected formula at x1 = x (x2..x8 = 0) with the current values, untransformed.
    double Evaluate(double x) const;
    // Whether the data matrix has the columns the formula and the standard-error mode need.
    bool IsSuitable() const;

private:
    double FMeanYc = 0; // weighted mean of the fitted values of the last step
    std::array<std::array<double, 9>, 9> FCovariance {}; // upper triangle used
    TArray FData;
    TFormulaList FFormulas;
    int FIterations = 0;
    TFitOptions FOptions;
    TParameters FParameters;
    double FRelaxFactor = 0; // share of the correction applied by a step
    TStringList FReport; // lines of the last report
    double FRMSError = 0;
};
