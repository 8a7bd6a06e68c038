// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one number of report or data file text: formatting into a string with room, and reading.
#include "NumberText.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Values as a fit produces them: full-precision results over many magnitudes, plus short
// typed data such as 0.25 or 12.5 that end in a tie for one digit less.
const std::vector<double> &Values()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
        std::uniform_int_distribution<int> exponent(-12, 12);
        std::uniform_int_distribution<int> typed(0, 99999);
        std::vector<double> v;
        for (int i = 0; i < 4096; ++i) {
            v.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
            if (i % 8 == 0)
                v.push_back(typed(rng) / 1000.0);
        }
        return v;
    }();
    return values;
}

template<class Append>
void RunAppend(benchmark::State &state, Append append)
{
    const std::vector<double> &values = Values();
    std::string out;
    out.reserve(64);
    std::size_t i = 0;
    for (auto _ : state) {
        out.clear();
        append(out, values[i]);
        benchmark::DoNotOptimize(out.data());
        if (++i == values.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendGeneralDigits5(benchmark::State &state)
{
    RunAppend(state, [](std::string &out, double x) { AppendGeneralDigits(out, x, 5); });
}

// A number of a report's point line: five digits, right-aligned in 11 characters.
void BM_WriteGeneralDigitsRight5(benchmark::State &state)
{
    const std::vector<double> &values = Values();
    char text[kNumberTextSize + 16];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteGeneralDigitsRight(text, values[i], 5, 11));
        benchmark::ClobberMemory();
        if (++i == values.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendGeneralDigits15(benchmark::State &state)
{
    RunAppend(state, [](std::string &out, double x) { AppendGeneralDigits(out, x, 15); });
}

void BM_AppendFixed6(benchmark::State &state)
{
    RunAppend(state, [](std::string &out, double x) { AppendFixed6(out, x); });
}

void BM_ParseFloatText(benchmark::State &state)
{
    std::vector<std::string> texts;
    for (double x : Values()) {
        texts.push_back(FormatGeneralDigits(x, 6));
        texts.push_back(FormatGeneralDigits(x, 15));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseFloatText(texts[i]));
        if (++i == texts.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_AppendGeneralDigits5);
BENCHMARK(BM_WriteGeneralDigitsRight5);
BENCHMARK(BM_AppendGeneralDigits15);
BENCHMARK(BM_AppendFixed6);
BENCHMARK(BM_ParseFloatText);

BENCHMARK_MAIN();
