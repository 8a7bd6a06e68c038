// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a data file of 1,000,000 rows of two columns: time, and the peak memory of a process
// that loads it once into an empty table and once more over a full one.
#include "nlscf.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// The data file is this process's own, so that runs at the same time do not share it.
std::string DataFileName()
{
    return (std::filesystem::temp_directory_path()
        / ("kurvalo-bench-1M-" + std::to_string(getpid()) + ".txt"))
        .string();
}

const std::string &DataFile()
{
    static const std::string path = [] {
        std::string name = DataFileName();
        std::ofstream out(name, std::ios::binary);
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        char line[64];
        for (int i = 0; i < 1000000; ++i) {
            double x = i * 0.001;
            int n = std::snprintf(line, sizeof line, "%.6f\t%.6f\r\n", x,
                3.0 * std::exp(-0.5 * x) + 1.0 + noise(random));
            out.write(line, n);
        }
        return name;
    }();
    return path;
}

void BM_LoadFromFile(benchmark::State &state)
{
    const std::string &path = DataFile();
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    for (auto _ : state) {
        TArray table(0);
        table.LoadFromFile(path);
        benchmark::DoNotOptimize(table.Count());
    }
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);

// The reference: the whole file read at once and every number in it converted by
// std::from_chars, nothing kept but the values. A floor for a reader that also keeps the lines.
void BM_FromCharsReference(benchmark::State &state)
{
    const std::string &path = DataFile();
    for (auto _ : state) {
        std::string text(std::filesystem::file_size(path), '\0');
        std::FILE *file = std::fopen(path.c_str(), "rb");
        text.resize(std::fread(text.data(), 1, text.size(), file));
        std::fclose(file);
        std::vector<double> values;
        values.reserve(text.size() / 8);
        const char *p = text.data();
        const char *end = p + text.size();
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
                ++p;
            double v = 0;
            const auto result = std::from_chars(p, end, v);
            if (result.ptr == p)
                break;
            values.push_back(v);
            p = result.ptr;
        }
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_FromCharsReference)->Unit(benchmark::kMillisecond);

// Peak resident memory of a fresh process that loads the file `loads` times into one table.
double PeakMegabytes(int loads)
{
    const std::string &path = DataFile();
    pid_t child = fork();
    if (child == 0) {
        std::string count = std::to_string(loads);
        execl("/proc/self/exe", "LoadBench", "--peak-load", path.c_str(), count.c_str(),
            static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_PeakMemoryFirstLoad(benchmark::State &state)
{
    for (auto _ : state)
        state.counters["peak_MB"] = PeakMegabytes(1);
}
BENCHMARK(BM_PeakMemoryFirstLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryReload(benchmark::State &state)
{
    for (auto _ : state)
        state.counters["peak_MB"] = PeakMegabytes(2);
}
BENCHMARK(BM_PeakMemoryReload)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak-load") == 0) {
        TArray table(0);
        for (int i = 0; i < std::atoi(argv[3]); ++i)
            table.LoadFromFile(argv[2]);
        return table.Count() == 1000000 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove(DataFileName(), error);
    return 0;
}
