// SPDX-License-Identifier: GPL-3.0-or-later
// The data of the step and window benchmarks: 1,000,000 points of an exponential decay with
// scatter, x in file order.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

// Writes the points y = 3 exp(-x / 2) + 1 + noise of at most 0.05, x = 0, 1e-5, 2e-5, ...,
// one "x y" line each; `seed` chooses the noise.
inline void WriteDecayFile(const std::string &path, std::uint64_t seed)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    for (int i = 0; i < 1000000; ++i) {
        const double x = i * 1e-5;
        out << x << ' ' << 3.0 * std::exp(-0.5 * x) + 1.0 + noise(random) << '\n';
    }
}
