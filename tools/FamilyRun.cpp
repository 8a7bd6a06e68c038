// SPDX-License-Identifier: GPL-3.0-or-later
#include "FamilyRun.h"

#include "DataSets.h"
#include "FamilyTable.h"
#include "GlobalFit.h"
#include "GoodnessOfFit.h"
#include "NumberText.h"
#include "OutputFiles.h"
#include "ParameterTable.h"
#include "Report.h"
#include "Parallel.h"
#include "SafeFile.h"

#ifdef KURVALO_WITH_GRAPHS
#include "ChartExport.h"
#include "FitCharts.h"
#include "PaintGuard.h"
#include "SystemCalls.h"

#include <QApplication>
#include <QByteArray>
#endif

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include <glob.h>

namespace {

// The names a --data value stands for: a quoted pattern ("data/*.txt") that names no file
// itself stands for its matches in the order of their names; anything else for itself.
std::vector<std::string> ExpandPattern(const std::string &name)
{
    std::error_code error;
    if (name.find_first_of("*?[") == std::string::npos || std::filesystem::exists(name, error))
        return { name };
    glob_t found {};
    std::vector<std::string> names;
    if (glob(name.c_str(), 0, nullptr, &found) == 0)
        for (std::size_t k = 0; k < found.gl_pathc; ++k)
            names.emplace_back(found.gl_pathv[k]);
    globfree(&found);
    if (names.empty())
        throw EFileOpenError(name);
    return names;
}

// The data sets of the options: the one file split by its group column, or the files.
std::vector<TDataSetSource> DataSetSources(const TFamilyOptions &options)
{
    if (!options.group.empty())
        return SplitByGroupColumn(options.dataNames.front(), options.group);
    std::vector<std::string> names;
    for (const std::string &name : options.dataNames)
        for (std::string &file : ExpandPattern(name))
            names.push_back(std::move(file));
    return DataSetsOfFiles(names);
}

// Refuses data sets whose names give one file name in the folders of reports and pictures:
// one would be written over the other. Checked over every set, so that every shard refuses
// alike.
void RefuseSameFileNames(const std::vector<std::string> &names)
{
    std::map<std::string, const std::string *> seen;
    for (const std::string &name : names) {
        const auto [place, added] = seen.try_emplace(SafeFileName(name), &name);
        if (!added)
            throw TFamilyUsageError { "the data sets '" + *place->second + "' and '" + name
                + "' give the same file name: " + place->first };
    }
}

std::vector<std::string> NamesOf(const std::vector<TDataSetSource> &sets)
{
    std::vector<std::string> names;
    for (const TDataSetSource &set : sets)
        names.push_back(set.name);
    return names;
}

// A file of the folder `dir` for the data set `name`, with `extension`.
std::string FileInFolder(const std::string &dir, const std::string &name, const char *extension)
{
    return (std::filesystem::path(dir) / (SafeFileName(name) + extension)).string();
}

void MakeFolder(const std::string &dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir, error))
        throw EFileCreateError(dir);
}

// The pictures of --graph-dir: the data chart of each fit as PNG, drawn without a display by
// one application for the whole run, on the calling thread.
class TFamilyGraphs
{
public:
    explicit TFamilyGraphs(const TFamilyPictures &pictures)
        : FPictures(pictures)
    { }
    void Write([[maybe_unused]] const std::string &fileName,
        [[maybe_unused]] const TNonlinearLeastSquaresCurveFitter &fitter)
    {
#ifdef KURVALO_WITH_GRAPHS
        if (!FApplication) {
            SystemCalls::SetEnvironmentVariable("QT_QPA_PLATFORM", "offscreen");
            qInstallMessageHandler(
                [](QtMsgType type, const QMessageLogContext &, const QString &text) {
                    if (type == QtCriticalMsg || type == QtFatalMsg)
                        std::fprintf(stderr, "%s\n", qPrintable(text));
                });
            RequireMemory(kQtStartRoom);
            FApplication = std::make_unique<QApplication>(FArgc, FArgv);
        }
        TFitCharts charts;
        DrawFitForPictures(charts, fitter, FPictures.predictionBand);
        const QSize size = FPictures.size ? QSize(FPictures.size->first, FPictures.size->second)
                                          : kDefaultPictureSize;
        TOutputFiles outputs;
        AddChartFile(outputs, fileName, ChartPngData(charts.Data().Plot(), 1, size, FPictures.dpi));
        outputs.CommitAll();
#endif
    }

private:
    TFamilyPictures FPictures;
#ifdef KURVALO_WITH_GRAPHS
    int FArgc = 1;
    char FName[14] = "kurvalo-batch";
    char *FArgv[2] = { FName, nullptr };
    std::unique_ptr<QApplication> FApplication;
#endif
};

// The exit status of fits: 4 where one failed, else 3 where one stopped at its step limit.
int StatusOf(int failed, int atLimit)
{
    return failed > 0 ? 4 : atLimit > 0 ? 3 : 0;
}

// The parameters --shared names, each a name of the formula's parameters.
std::array<bool, kMaxParameters> SharedParameters(
    const TNonlinearLeastSquaresCurveFitter &prototype, const std::string &text)
{
    const std::vector<std::string> names = prototype.ParameterNames();
    std::array<bool, kMaxParameters> shared {};
    std::vector<std::string_view> words;
    std::size_t at = 0;
    bool any = false;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t' || text[at] == ',') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(text.find_first_of(" \t,", at), text.size());
        const std::string word = text.substr(at, end - at);
        const auto found = std::find(names.begin(), names.end(), word);
        if (found == names.end()) {
            std::string list;
            for (const std::string &name : names)
                list += (list.empty() ? "" : ", ") + name;
            throw TFamilyUsageError { "--shared: the formula has no parameter '" + word + "' ("
                + list + ")" };
        }
        shared[static_cast<std::size_t>(found - names.begin())] = true;
        any = true;
        at = end;
    }
    if (!any)
        throw TFamilyUsageError { "--shared: no parameter named" };
    return shared;
}

// The line of a figure of the global fit's summary: "  b = 0.5 +/- 0.001 (95 % 0.498 to 0.502)",
// or "  c = 0 +/- 0 (at lower limit)" for one the fit kept on its limit.
std::string SharedLine(const TParameterResult &p)
{
    std::string line
        = "  " + p.name + " = " + FormatShortest(p.value) + " +/- " + FormatShortest(p.error);
    if (std::isfinite(p.lower))
        line += " (95 % " + FormatShortest(p.lower) + " to " + FormatShortest(p.upper) + ")";
    if (p.limit != 0)
        line += std::string(" ") + (p.limit < 0 ? kAtLowerLimitText : kAtUpperLimitText);
    return line + '\n';
}

// Where the table goes: to its file (--table), put in place whole by Commit, or line by line
// to standard output.
class TTableOutput
{
public:
    TTableOutput(const std::string &fileName, std::function<void(std::string_view)> writeOut)
        : FWriteOut(std::move(writeOut))
    {
        if (!fileName.empty())
            FFile = std::make_unique<TSafeFileWriter>(fileName);
    }
    void operator()(std::string_view text)
    {
        if (FFile)
            FFile->Write(text);
        else
            FWriteOut(text);
    }
    void Commit()
    {
        if (FFile)
            FFile->Commit();
    }

private:
    std::unique_ptr<TSafeFileWriter> FFile;
    std::function<void(std::string_view)> FWriteOut;
};

// The global fit of every data set, with the independent fits beside it for the F test; the
// table of the sets and the summary on standard error.
int RunGlobalFit(const TNonlinearLeastSquaresCurveFitter &prototype,
    const std::vector<TDataSetSource> &sets, const TFamilyOptions &options, const TFamilyRun &run,
    int threads, const std::function<void(std::string_view)> &writeOut)
{
    if (options.startPrevious || options.shard || !options.reportDir.empty()
        || !options.graphDir.empty())
        throw TFamilyUsageError { "--shared fits every data set at once, on one machine: "
                                  "without --start, --shard, --report-dir and --graph-dir" };
    if (!run.converge)
        throw TFamilyUsageError { "--shared needs --converge" };
    if (prototype.Options().LeastAbs)
        throw TFamilyUsageError { "--shared: a least-absolute fit is not made globally" };
    const std::array<bool, kMaxParameters> shared = SharedParameters(prototype, *options.shared);

    // Every set's table in memory, each checked against the formula as a fit checks its data.
    std::vector<std::shared_ptr<const TArray>> tables;
    for (const TDataSetSource &set : sets) {
        std::shared_ptr<const TArray> table = set.table;
        if (!table) {
            auto loaded = std::make_shared<TArray>(0);
            loaded->LoadFromFile(set.fileName);
            table = std::move(loaded);
        }
        TNonlinearLeastSquaresCurveFitter check = prototype;
        check.Data() = *table;
        if (!check.IsSuitable())
            throw ENlscfException("The formula is not suitable for the data set " + set.name + ".");
        tables.push_back(std::move(table));
    }

    // The independent fits, for the F test of sharing.
    double independentSS = 0;
    int independentDf = 0;
    int independentFailed = 0;
    TFamilyRun independent = run;
    independent.reports = false;
    independent.fitters = false;
    FitFamily(prototype, sets, independent, threads,
        [&](int, const TFamilyFit &fit, const TNonlinearLeastSquaresCurveFitter &) {
            if (fit.Failed() || !fit.results) {
                ++independentFailed;
                return;
            }
            independentSS += fit.results->statistics.weightedSumOfSquares;
            independentDf += fit.results->statistics.degreesOfFreedom;
        });

    TGlobalProblem problem { .tables = {},
        .model = prototype.Model(),
        .values = prototype.Values(),
        .held = prototype.Held(),
        .shared = shared,
        .lower = LowerLimits(prototype.Parameters()),
        .upper = UpperLimits(prototype.Parameters()),
        .options = prototype.Options(),
        .threads = threads };
    for (const auto &table : tables)
        problem.tables.push_back(table.get());
    const TGlobalFitResult global = GlobalFit(problem, run.maxSteps);
    const bool failed = global.run.end == TConvergenceEnd::Failed;

    // The table: one line per set, the shared parameters repeated on every line and the
    // statistics those of the joint fit.
    const char separator = TableSeparator(options.tableFile);
    TTableOutput write(options.tableFile, writeOut);
    write(FamilyTableHeader(prototype.ParameterNames(), separator));
    for (std::size_t set = 0; set < sets.size(); ++set) {
        const TFamilyFit fit = GlobalFitOfSet(global, set);
        write(FamilyTableLine(sets[set].name, fit, prototype.ParameterCount(), separator));
    }
    write.Commit();

    // The summary: how the run ended, the shared parameters once, the joint figures and the
    // F test of sharing against the independent fits.
    std::string summary = global.notice.empty() ? std::string() : global.notice + '\n';
    summary += "Global fit of " + std::to_string(sets.size())
        + " data sets: " + ConvergenceEndText(global.run) + '\n';
    if (failed)
        summary += global.message + '\n';
    else {
        summary += "Shared parameters:\n";
        for (int i = 0; i < prototype.ParameterCount(); ++i)
            if (shared[static_cast<std::size_t>(i)])
                summary += SharedLine(global.parameters.front()[static_cast<std::size_t>(i)]);
        summary += "Points " + std::to_string(global.points) + ", free parameters "
            + std::to_string(global.freeParameters) + ", degrees of freedom "
            + std::to_string(global.degreesOfFreedom) + '\n';
        summary += "Sum of squares " + FormatShortest(global.sumOfSquares) + ", RMS error "
            + FormatShortest(global.rmsError) + '\n';
        if (independentFailed > 0)
            summary += "No F test of sharing: " + std::to_string(independentFailed)
                + " of the independent fits failed\n";
        else {
            summary += "Independent fits: sum of squares " + FormatShortest(independentSS)
                + ", degrees of freedom " + std::to_string(independentDf) + '\n';
            const TFTest test = NestedFTest(
                global.sumOfSquares, global.degreesOfFreedom, independentSS, independentDf);
            summary += "F test of sharing: F = " + FormatShortest(test.f) + " ("
                + std::to_string(test.dfNumerator) + ", " + std::to_string(test.dfDenominator)
                + " degrees of freedom), p = " + FormatShortest(test.probability) + '\n';
        }
    }
    std::cerr << summary;
    return failed ? 4 : global.run.end == TConvergenceEnd::StepLimit ? 3 : 0;
}

} // namespace

bool TFamilyOptions::Any() const
{
    if (dataNames.size() > 1 || !group.empty() || startPrevious || !tableFile.empty()
        || !reportDir.empty() || !graphDir.empty() || shard || shared)
        return true;
    if (dataNames.empty())
        return false;
    std::error_code error;
    const std::string &name = dataNames.front();
    return std::filesystem::is_directory(name, error)
        || (name.find_first_of("*?[") != std::string::npos
            && !std::filesystem::exists(name, error));
}

bool ParseFamilyOption(
    std::string_view option, const std::function<std::string()> &value, TFamilyOptions &options)
{
    const auto nonEmpty = [&]() {
        std::string text = value();
        if (text.empty())
            throw TFamilyUsageError { std::string(option) + ": empty value" };
        return text;
    };
    if (option == "--group")
        options.group = nonEmpty();
    else if (option == "--start") {
        const std::string start = value();
        if (start != "previous")
            throw TFamilyUsageError { "--start: previous expected: '" + start + "'" };
        options.startPrevious = true;
    } else if (option == "--table")
        options.tableFile = nonEmpty();
    else if (option == "--report-dir")
        options.reportDir = nonEmpty();
    else if (option == "--graph-dir")
        options.graphDir = nonEmpty();
    else if (option == "--shard") {
        const std::string text = value();
        const std::size_t slash = text.find('/');
        const std::optional<int> index = ParseIntegerText(std::string_view(text).substr(0, slash));
        const std::optional<int> count = slash == std::string::npos
            ? std::nullopt
            : ParseIntegerText(std::string_view(text).substr(slash + 1));
        if (!index || !count || *count < 1 || *index < 1 || *index > *count)
            throw TFamilyUsageError { "--shard: K/N expected, 1 <= K <= N: '" + text + "'" };
        options.shard = std::pair(*index, *count);
    } else if (option == "--shared")
        options.shared = value();
    else
        return false;
    return true;
}

int RunFamily(const TNonlinearLeastSquaresCurveFitter &prototype, const TFamilyOptions &options,
    const TFamilyRun &run, const TFamilyPictures &pictures, const char *threadSetting,
    const std::function<void(std::string_view)> &writeOut)
{
    if (!options.group.empty() && options.dataNames.size() != 1)
        throw TFamilyUsageError { "--group splits one data file: --data given "
            + std::to_string(options.dataNames.size()) + " times" };
    if (options.startPrevious && options.shard)
        throw TFamilyUsageError { "--start previous and --shard exclude each other: a shard "
                                  "does not start from the fit before it" };
    const int threads = ThreadCountSetting(threadSetting);
    if (options.startPrevious && threadSetting && threads > 1)
        throw TFamilyUsageError { "--start previous fits one data set after another: "
                                  "KURVALO_THREADS asks for "
            + std::to_string(threads) + " threads" };
    const bool perSetFiles = !options.reportDir.empty() || !options.graphDir.empty();
    // The groups of a long table are read as their fits start, so that the run holds the rows
    // of the fits under way rather than the whole table; the global fit takes every set at once.
    const bool streamed = !options.group.empty() && !options.shared;
    std::vector<TDataSetSource> sets;
    std::unique_ptr<TGroupStream> stream;
    try {
        if (streamed)
            stream = std::make_unique<TGroupStream>(
                options.dataNames.front(), options.group, perSetFiles);
        else
            sets = DataSetSources(options);
    } catch (const ENlscfException &e) {
        if (std::string_view(e.what()).starts_with(kNoGroupColumnText))
            throw TFamilyUsageError { std::string("--group: ") + e.what() };
        throw;
    }
    if (perSetFiles)
        RefuseSameFileNames(stream ? stream->Names() : NamesOf(sets));
    if (options.shared)
        return RunGlobalFit(prototype, sets, options, run, threads, writeOut);
    const int setCount = stream ? stream->Count() : static_cast<int>(sets.size());
    TShardRange range { 0, setCount };
    if (options.shard)
        range = ShardRange(setCount, options.shard->first, options.shard->second);
    if (stream) {
        TDataSetSource passed;
        for (int k = 0; k < range.first; ++k)
            stream->Next(passed, false);
    }
    if (!options.reportDir.empty())
        MakeFolder(options.reportDir);
    if (!options.graphDir.empty())
        MakeFolder(options.graphDir);

    // The table goes to its file, put in place once every fit has ended, or line by line to
    // standard output. The header is the first shard's alone, so that the shards' tables one
    // after another are the table of one run.
    const char separator = TableSeparator(options.tableFile);
    TTableOutput write(options.tableFile, writeOut);
    if (!options.shard || options.shard->first == 1)
        write(FamilyTableHeader(prototype.ParameterNames(), separator));
    TFamilyGraphs graphs(pictures);
    int failed = 0;
    int atLimit = 0;
    // The reports' lines are made only for --report-dir, and the fitters kept only for it and
    // --graph-dir.
    TFamilyRun fitRun = run;
    fitRun.reports = !options.reportDir.empty();
    fitRun.fitters = fitRun.reports || !options.graphDir.empty();
    const std::span<const TDataSetSource> part = stream
        ? std::span<const TDataSetSource>()
        : std::span<const TDataSetSource>(sets).subspan(
            static_cast<std::size_t>(range.first), static_cast<std::size_t>(range.count));
    std::unique_ptr<TDataSetSupply> supply;
    if (stream)
        supply = std::make_unique<TGroupSupply>(*stream, range.count);
    const TFamilyConsumer consume
        = [&](int, const TFamilyFit &fit, const TNonlinearLeastSquaresCurveFitter &fitter) {
            const std::string &name = fit.name;
            write(FamilyTableLine(name, fit, prototype.ParameterCount(), separator));
            failed += fit.Failed() ? 1 : 0;
            atLimit += fit.end == "step limit" ? 1 : 0;
            if (!options.reportDir.empty() && fitter.Iterations() > 0) {
                TSafeFileWriter report(FileInFolder(options.reportDir, name, ".txt"));
                fitter.Report().WriteInPieces(
                    "\r\n", [&report](std::string_view piece) { report.Write(piece); });
                report.Commit();
            }
            if (!options.graphDir.empty() && fitter.Data().HasData())
                graphs.Write(FileInFolder(options.graphDir, name, ".png"), fitter);
        };
    if (supply)
        FitFamily(prototype, *supply, fitRun, threads, consume);
    else
        FitFamily(prototype, part, fitRun, threads, consume);
    write.Commit();
    const auto fitted = static_cast<std::size_t>(range.count);
    std::cerr << fitted << (fitted == 1 ? " data set: " : " data sets: ")
              << fitted - static_cast<std::size_t>(failed) << " fitted, " << failed
              << " failed" << '\n';
    return StatusOf(failed, atLimit);
}
