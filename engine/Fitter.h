// SPDX-License-Identifier: GPL-3.0-or-later
// The fitter: everything one fit needs (data matrix, formula catalogue, parameter table,
// options, the last report and covariance) and the operations on it. Its step, Iterate, is in
// Iteration.cpp.
#pragma once

#include "DataMatrix.h"
#include "Formulas.h"
#include "StringList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// The transformation with code 1 (ln), 2 (sqrt) or 3 (1/x). Throws ENlscfException
// "Illegal xTrans or yTrans" for another code, a floating-point error outside the domain.
double ApplyTransformation(std::uint8_t code, double x);

// The transformation with code 0 (none) or as ApplyTransformation. Most variables are not
// transformed, so code 0 is answered here, without the call, for every point of a step.
inline double TransformValue(std::uint8_t code, double x)
{
    return code == 0 ? x : ApplyTransformation(code, x);
}

// The standard error of one point's y for mode 0..4. Throws ENlscfException "Illegal SEy".
double SEyOf(std::uint8_t mode, double y, double seData, double seReplicates);

inline constexpr const char *kGenR2NegativeText = "The value GenR2 is negative";
inline constexpr const char *kNoBandText = "No confidence band without a successful step";

// A computed value with its standard error and 95 % band.
struct TBandValues
{
    double yc; // the computed value, back in the scale of the data
    double seEst; // its standard error, in the scale of the fit
    double ycLo; // yc - tCrit * SEest, back in the scale of the data
    double ycHi; // yc + tCrit * SEest, back in the scale of the data
};

// Takes the report of each step in pieces, in line order, in place of the fitter keeping it:
// for a caller that only writes the report out, so that the lines of a million points are
// never all held at once.
class TReportWriter
{
public:
    virtual ~TReportWriter() = default;
    // A step starts its report: whatever an earlier step wrote is void.
    virtual void Begin() = 0;
    // The next lines of the report. May throw: the step then fails with that error.
    virtual void Write(const TStringList &lines) = 0;
};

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
    const TStringList &Report() const { return *FReport; }
    // The lines of the last report, shared: a step puts a new report in their place and leaves
    // these as they are, so that a reader on another thread may keep them while the step runs.
    std::shared_ptr<const TStringList> SharedReport() const { return FReport; }
    // A step keeps the room of the report it replaced, when no reader holds that report, and
    // builds the next report in it: steps in a row then write into memory they already have
    // instead of new memory the system must clear first. This gives that room back; a caller
    // that will not step again soon calls it, so that one report's memory is kept, not two.
    void ReleaseSpareReport() { FSpareReport = TStringList(); }
    int Iterations() const { return FIterations; }
    double RMSError() const { return FRMSError; }
    const TFitOptions &Options() const { return FOptions; }
    double RelaxFactor() const { return FRelaxFactor; }

    // Rebuilds the parameter table from the grid. With a formula selected the grid must give
    // exactly ParameterCount rows of three values, else ENlscfException
    // "Wrong data in the string grid"; a parameter's empty value is ENlscfException
    // "The value of b is missing." (its letter); a failure leaves the table as it was.
    void ParametersFromGrid(const IStringGrid &grid);
    // Shows the parameter table in the grid.
    void ParametersToGrid(IStringGrid &grid) const;
    // The parameter table as a parameter file holds it: one line per parameter, its value,
    // standard error and p each as its shortest text that reads back exactly.
    TStringList ParameterLines() const;
    // Writes the parameter table, ParameterLines with CR LF after each. Throws
    // EFileCreateError.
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
    // Sends the reports of the steps that follow to `writer` (nullptr: the fitter keeps them,
    // as it does by default); the writer must outlive its use. A step that writes its report
    // there keeps an empty one in its place; a step that fails may have written the lines
    // before its failure.
    void SetReportWriter(TReportWriter *writer) { FReportWriter = writer; }
    int FormulaIndex() const { return FFormulas.FormulaIndex(); }
    // Selects a formula and resets the parameter table to zeros. Throws "Illegal FormulaIndex".
    void SelectFormula(int index);
    int ParameterCount() const { return FFormulas.nPars(); }
    int VariableCount() const { return FFormulas.nVars(); }
    // Copies value, standard error and p of every parameter into `table`.
    void CopyParameters(std::array<std::array<double, 3>, 9> &table) const;
    // The selected formula at x1 = x (x2..x8 = 0) with the current values, untransformed.
    double Evaluate(double x) const;
    // The fitted curve at x1 = x (x2..x8 = 0) on the scale of the data: the formula with the
    // current values at x transformed as the options say, its value back-transformed as the
    // report's yc. Without transformations this is Evaluate(x). Throws the faults of the
    // transformations, the formula and the arithmetic where the curve is not defined.
    double CurveValue(double x) const;
    // Whether the data matrix has the columns the formula and the standard-error mode need.
    bool IsSuitable() const;
    // Whether the curve has a 95 % band: a step has succeeded since the options were last set,
    // so that its report, covariance terms and critical t describe the current values.
    bool HasConfidenceBand() const { return FIterations > 0; }
    // The 95 % band of the curve at x1 = x (x2..x8 = 0) by the rule of the report's point lines:
    // the current values, the covariance terms and the critical t of the last successful step,
    // the x and y transformations of the options. Where x is a data point's x, it gives what
    // the next step's report prints for that point. Throws ENlscfException kNoBandText without
    // a band, and the faults of the transformations, the formula and the arithmetic where the
    // band is not defined.
    TBandValues ConfidenceBand(double x) const;

private:
    // The selected formula's values of the parameter table, a..i (the rest zero).
    TParVector StartingValues() const;

    double FMeanYc = 0; // weighted mean of the fitted values of the last step
    std::array<std::array<double, 9>, 9> FCovariance {}; // upper triangle used
    TArray FData;
    TFormulaList FFormulas;
    int FIterations = 0;
    TFitOptions FOptions;
    TParameters FParameters;
    double FRelaxFactor = 0; // share of the correction applied by a step
    // Lines of the last report; never changed while shared, only replaced. Made as a
    // changeable object so that, once nobody else holds it, its room may serve again.
    std::shared_ptr<const TStringList> FReport = std::make_shared<TStringList>();
    TStringList FSpareReport; // the room of a replaced report, empty, for the next step
    double FRMSError = 0;
    double FCritT = 0; // two-tailed 5 % critical t of the last successful step
    std::optional<int> FCritTDegrees; // degrees of freedom of FCritTOfDegrees, once known
    double FCritTOfDegrees = 0; // two-tailed 5 % critical t for FCritTDegrees
    TReportWriter *FReportWriter = nullptr; // where the steps' reports go, when not kept
};
