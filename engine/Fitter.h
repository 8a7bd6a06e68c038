// SPDX-License-Identifier: GPL-3.0-or-later
// The fitter: everything one fit needs (data matrix, formula catalogue, parameter table,
// options, the last report and covariance) and the operations on it. Its Iterate makes the
// problem of the current state, takes one step (Step.h) and commits what the step found.
#pragma once

#include "DataMatrix.h"
#include "FitOptions.h"
#include "Formulas.h"
#include "ParameterTable.h"
#include "PointWork.h"
#include "Report.h"
#include "RowMarks.h"
#include "Step.h"
#include "StringList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr const char *kNoBandText = "No confidence band without a successful step";

// What the step that wrote a report started from, beside the fitter's data and formula: a step
// is deterministic, so on the same data and formula this makes the same report again, byte for
// byte, without keeping its lines.
struct TReportSource
{
    TParameterTable parameters; // the values and held marks the step started from
    TRowMarks activeRows; // empty: every row
    TFitOptions options;
    double relaxFactor = 0;
    TCovariance covariance {}; // of the step before, for the band of the point lines
    TStepMemory memory; // as the step found it
};

// What a step changes of the fitter: its parameter table with the held marks, its report and
// the figures of the last step. Taken before a step and restored after it, it gives the fitter
// back as it was. A state may go without the report's lines (null `report`): restoring it makes
// them again from `reportSource` on the same data and formula.
struct TFitState
{
    TParameterTable parameters; // with the held marks
    std::shared_ptr<const TStringList> report;
    std::shared_ptr<const TReportSource> reportSource; // null: no step wrote the report
    TCovariance covariance {};
    double rms = 0;
    double critT = 0;
    int iterations = 0;
    TStepMemory memory;
    std::optional<TStepResult> lastStep; // what the last successful step found; none before one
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
    const TParameterTable &Parameters() const { return FParameters; }
    const TStringList &Report() const { return *FReport; }
    // The lines of the last report, shared: a step puts a new report in their place and leaves
    // these as they are, so that a reader on another thread may keep them while the step runs.
    std::shared_ptr<const TStringList> SharedReport() const { return FReport; }
    // What the step that wrote the report started from; null while the report is empty. The
    // same object for as long as the fit stays, through a step back and forth, when the
    // report's lines are made again.
    std::shared_ptr<const TReportSource> SharedReportSource() const { return FReportSource; }

    // Steps in a row, as Converge makes them, while an object of this lives: each step builds
    // its report in the room of the report it replaced, where no reader holds that one, instead
    // of in new memory the system must clear first (on a million points that saves about a
    // tenth of a step). When the run ends, that room and the memory the steps freed go back to
    // the system, so that one report's memory is kept, not two. A step alone keeps no room.
    class TStepRun
    {
    public:
        explicit TStepRun(TNonlinearLeastSquaresCurveFitter &fitter);
        ~TStepRun();
        TStepRun(const TStepRun &) = delete;
        TStepRun &operator=(const TStepRun &) = delete;

    private:
        TNonlinearLeastSquaresCurveFitter &FFitter;
    };
    // The state a step changes, and its restoring. A state of another formula's parameter
    // count is refused with ERangeError, the fitter staying as it was. A state without its
    // report's lines has them made again (MakeReport), which costs a step; memory that runs out
    // there is EOutOfMemory, the fitter staying as it was.
    TFitState State() const;
    void Restore(const TFitState &state);
    // What the steps carry from one to the next: the weighted mean of the computed values and
    // the critical t of the last degrees of freedom.
    const TStepMemory &StepMemory() const { return FStepMemory; }
    // Takes the critical t that `known` holds for its degrees of freedom, so that a step of as
    // many does not work it out again; a figure of the degrees of freedom alone, it changes no
    // result.
    void TakeCriticalT(const TStepMemory &known)
    {
        FStepMemory.tDegrees = known.tDegrees;
        FStepMemory.tOfDegrees = known.tOfDegrees;
    }
    // The report a step from `source` writes on the current data and formula: the same lines as
    // when it was first written. Throws EOutOfMemory, or what the step throws.
    std::shared_ptr<const TStringList> MakeReport(const TReportSource &source) const;
    // Takes `table` in place of the data and gives the memory of the data it replaces back to
    // the system. The row marks follow the rows: rows added take part, the marks of rows gone
    // go with them.
    void ReplaceData(TArray table);
    int Iterations() const { return FIterations; }
    double RMSError() const { return FRMSError; }
    const TFitOptions &Options() const { return FOptions; }
    double RelaxFactor() const { return FRelaxFactor; }

    // Takes `table` as the parameter table, held marks and limits included. A table of another
    // count than the formula's parameters (none without a formula), or one whose limits are
    // not sound (LimitsFault, naming the parameter by ParameterNames), is refused with
    // ENlscfException, the table staying as it was.
    void SetParameters(TParameterTable table);
    // Moves each value outside its limits (held ones aside) onto the nearest limit, as a run
    // starts, and returns the sentence that says so (MoveIntoLimits); empty where none was.
    std::string MoveStartIntoLimits();
    // What the last successful Iterate says of the limits: a start moved onto a limit, a
    // parameter the step stopped on one ("The step stopped b at its lower limit 0."); empty
    // where it said nothing.
    const std::string &LimitNotice() const { return FLimitNotice; }
    // Takes `values` as the parameters' values, their standard errors and p set to 0 and the
    // held marks and limits kept, as a parameter file is read. Refused as SetParameters for another
    // count.
    void SetValues(std::span<const double> values);
    // The parameter table as a parameter file holds it (ParameterFileLines), headed by the
    // names' line where the formula is a typed one whose names are not a, b, c... in order.
    TStringList ParameterLines() const;
    // Writes the parameter table, ParameterLines with CR LF after each. Throws
    // EFileCreateError.
    void SaveParameters(const std::string &fileName);
    // Reads a parameter file of ParameterCount rows of three values and clears the standard
    // errors and p-values; the held marks stay, and the limits where the file gives none.
    // Throws ENlscfBadFileFormat, or ENlscfException for limits that are not sound (LimitsFault);
    // the table stays as it was.
    void LoadParameters(const std::string &fileName);
    // The problem of the next step: the current data, model, values, marks and options. It
    // refers to the fitter's own data and model, valid while they do not change.
    TFitProblem Problem() const;
    // Puts the values a run of steps without reports reached into the parameter table (their
    // standard errors and p stay until the next step), adds the run's steps to the count of
    // iterations, and takes `meanYc`, the weighted mean of the computed values there, as the
    // mean the next step's total sum of squares is taken about, and `covariance`, the terms a
    // step from there works out, for the band of the next step's point lines.
    void TakeRunValues(
        const TParVector &values, int steps, double meanYc, const TCovariance &covariance = {});
    // Takes the options and the fractional adjustment factor and starts a new series.
    void SetOptions(const TFitOptions &options, double relaxFactor);
    // One Gauss-Newton step from the values in the parameter table, and its report. A value
    // outside its limits starts on the nearest one; a correction that would carry a parameter
    // past a limit stops on it; both are told in LimitNotice. A step that fails leaves the
    // table, the report, the RMS error, the covariance and the count of iterations as they
    // were.
    void Iterate();
    // Sends the reports of the steps that follow to `writer` (nullptr: the fitter keeps them,
    // as it does by default); the writer must outlive its use. A step that writes its report
    // there keeps an empty one in its place; a step that fails may have written the lines
    // before its failure.
    void SetReportWriter(TReportWriter *writer) { FReportWriter = writer; }
    int FormulaIndex() const { return FFormulas.FormulaIndex(); }
    // Selects a formula and resets the parameter table to zeros and every parameter to free.
    // Throws "Illegal FormulaIndex".
    void SelectFormula(int index);
    // Appends a model to the catalogue (a formula the user typed) and returns its index, which
    // SelectFormula takes as any other.
    int AddFormula(std::shared_ptr<const TModel> model);
    // The selected model. Throws ENlscfException "nPars: illegal FIndex" without one.
    const TModel &Model() const { return FFormulas.Model(); }
    // The names of the selected model's parameters, a.. for the catalogue; none without one.
    std::vector<std::string> ParameterNames() const;
    int ParameterCount() const { return FFormulas.ParameterCount(); }
    int VariableCount() const { return FFormulas.VariableCount(); }
    // The values of the parameter table, a.. (the rest zero).
    TParVector Values() const;
    // Which parameters the steps hold at their values, a.. (the rest not held); none unless
    // set. Kept until the formula changes.
    std::array<bool, kMaxParameters> Held() const { return HeldMarks(FParameters); }
    // Marks the parameters `held` holds. A mark beyond the formula's parameters is refused with
    // ENlscfException, the marks staying as they were.
    void SetHeld(const std::array<bool, kMaxParameters> &held);
    // The rows that take part in the steps; empty (the default): every row.
    const TRowMarks &ActiveRows() const { return FActiveRows; }
    // Takes `marks`, empty or one per data row; marks of another count are refused with
    // ENlscfException, the marks staying as they were. When the data are replaced, the marks
    // follow the rows (TRowMarks::ForRows).
    void SetActiveRows(TRowMarks marks);
    // The threads a step works on, the calling one among them; at least 1. By default the
    // number of processors the system reports.
    int ThreadCount() const { return FThreads; }
    void SetThreadCount(int threads);
    // The selected formula at x1 = x (x2..x8 = 0) with the current values, untransformed.
    double Evaluate(double x) const;
    // Whether the data matrix has the columns the formula and the standard-error mode need.
    bool IsSuitable() const;
    // The data columns the formula and the standard-error mode need: the variables and y, the
    // standard error after y for Data; at least that many for Replicates (`orMore`).
    struct TColumnsNeeded
    {
        int columns = 0;
        bool orMore = false;
    };
    TColumnsNeeded ColumnsNeeded() const;
    // Whether the curve has a 95 % band: a step has succeeded since the options were last set,
    // so that its report, covariance terms and critical t describe the current values.
    bool HasConfidenceBand() const { return FIterations > 0; }
    // The covariance terms and the critical t of the last successful step.
    const TCovariance &Covariance() const { return FCovariance; }
    double CriticalT() const { return FCritT; }
    // What the last successful step found, as its report shows it: its statistics at the
    // values it started from, its parameters after it. None before a step since the options
    // were last set. A run of steps without reports (TakeRunValues) leaves it as it was.
    const std::optional<TStepResult> &LastStep() const { return FLastStep; }

private:
    // The parameters the table holds: the formula's, none without one.
    int TableSize() const;
    // An empty report with room for the lines of a step on the current data; the room of the
    // report the last step replaced where no reader holds it.
    TStringList NewReport();
    // Gives `report` room for the lines of a step on the current data (one block of points
    // when they go to a writer).
    void ReserveReport(TStringList &report, bool toWriter) const;
    // The problem of a step from `source` on the current data and formula.
    TFitProblem ProblemOf(const TReportSource &source) const;
    // What a successful step found, its report and what it started from take the place of the
    // previous ones.
    void Commit(
        const TStepResult &result, TStringList report, std::shared_ptr<const TReportSource> source);
    // Drops the room kept for the next report and gives freed memory back to the system.
    void ReleaseRoom();

    TCovariance FCovariance {}; // upper triangle used
    TArray FData;
    TFormulaList FFormulas;
    int FIterations = 0;
    TFitOptions FOptions;
    TParameterTable FParameters;
    TRowMarks FActiveRows;
    int FThreads = 1;
    double FRelaxFactor = 0; // share of the correction applied by a step
    // Lines of the last report; never changed while shared, only replaced. Made as a
    // changeable object so that, once nobody else holds it, its room may serve again.
    std::shared_ptr<const TStringList> FReport = std::make_shared<TStringList>();
    std::shared_ptr<const TReportSource> FReportSource; // null while the report is empty
    TStringList FSpareReport; // the room of a replaced report, empty, for the next step
    int FStepRuns = 0; // TStepRun objects alive
    double FRMSError = 0;
    double FCritT = 0; // two-tailed 5 % critical t of the last successful step
    TStepMemory FStepMemory; // the weighted mean of the fitted values and the critical t
    std::optional<TStepResult> FLastStep; // what the last successful step found
    TReportWriter *FReportWriter = nullptr; // where the steps' reports go, when not kept
    std::string FLimitNotice; // what the last Iterate said of the limits
};
