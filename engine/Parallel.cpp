// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parallel.h"

#include "NumberText.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// More threads than any machine of our users has cores only cost their starts.
constexpr int kMaxThreads = 256;

} // namespace

int WorkerThreadCount()
{
    if (const char *text = std::getenv("KURVALO_THREADS"))
        if (const auto count = ParseIntegerText(text); count && *count > 0)
            return std::min(*count, kMaxThreads);
    return static_cast<int>(
        std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxThreads)));
}

void RunBlocks(int blocks, int threads, const std::function<void(int)> &work)
{
    if (threads <= 1 || blocks <= 1) {
        for (int block = 0; block < blocks; ++block)
            work(block);
        return;
    }
    TBackgroundBlocks(blocks, threads, work).Wait();
}

TBackgroundBlocks::TBackgroundBlocks(int blocks, int threads, std::function<void(int)> work)
    : FWork(std::move(work))
{
    threads = std::clamp(threads, 1, std::max(blocks, 1));
    const auto share = [this, blocks, threads](int thread) {
        for (int block = thread; block < blocks; block += threads)
            FWork(block);
    };
    FThreads.reserve(threads);
    int started = 0;
    try {
        for (; started < threads; ++started)
            FThreads.emplace_back(share, started);
    } catch (const std::system_error &) {
        // No thread to be had: the calling thread takes the shares left over now.
    }
    for (int thread = started; thread < threads; ++thread)
        share(thread);
}

void TBackgroundBlocks::Wait()
{
    for (std::jthread &thread : FThreads)
        if (thread.joinable())
            thread.join();
}
