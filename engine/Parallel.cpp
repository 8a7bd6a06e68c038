// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parallel.h"

#include "NumberText.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// More threads than any machine of our users has cores only cost their starts.
constexpr int kMaxThreads = 256;

} // namespace

int ThreadCountSetting(const char *text)
{
    if (text)
        if (const auto count = ParseIntegerText(text); count && *count > 0)
            return std::min(*count, kMaxThreads);
    return static_cast<int>(
        std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxThreads)));
}

void RunBlocks(int blocks, int threads, const std::function<void(int)> &work)
{
    threads = std::clamp(threads, 1, std::max(blocks, 1));
    const auto share = [&work, blocks, threads](int thread) {
        for (int block = thread; block < blocks; block += threads)
            work(block);
    };
    std::vector<std::jthread> helpers;
    int started = 1;
    try {
        helpers.reserve(static_cast<std::size_t>(threads - 1));
        for (; started < threads; ++started)
            helpers.emplace_back(share, started);
    } catch (const std::system_error &) {
        // No further thread to be had: the calling thread takes the shares left over.
    }
    share(0);
    for (int thread = started; thread < threads; ++thread)
        share(thread);
    // The helpers are joined as they go out of scope.
}

namespace {

// What the threads of RunBlocksInOrder share.
struct TOrderedBlocks
{
    TOrderedBlocks(int blockCount, int slotCount)
        : blocks(blockCount)
        , slots(slotCount)
        , finished(new std::atomic<int>[slotCount])
    {
        for (int slot = 0; slot < slots; ++slot)
            finished[slot].store(0);
    }

    // Works on block b in its slot and says so to the calling thread.
    void Work(const std::function<void(int, int)> &work, int b)
    {
        work(b, b % slots);
        finished[b % slots].store(b + 1, std::memory_order_release);
        finished[b % slots].notify_all();
    }

    // A thread of its own: takes the next block not yet taken, waits until its slot is free,
    // works on it; until no block is left or the work stops.
    void Helper(const std::function<void(int, int)> &work)
    {
        for (;;) {
            const int b = next.fetch_add(1);
            if (b >= blocks)
                return;
            for (int done = consumed.load(std::memory_order_acquire); done <= b - slots;
                 done = consumed.load(std::memory_order_acquire))
                consumed.wait(done);
            if (stop.load())
                return;
            Work(work, b);
        }
    }

    // The calling thread, while block b is not finished: works on the next block itself when
    // its slot is free, else waits.
    void WaitFor(const std::function<void(int, int)> &work, int b)
    {
        const int slot = b % slots;
        for (int f = finished[slot].load(std::memory_order_acquire); f != b + 1;
             f = finished[slot].load(std::memory_order_acquire)) {
            int taken = next.load();
            if (taken < blocks && taken < b + slots) {
                if (next.compare_exchange_weak(taken, taken + 1))
                    Work(work, taken);
                continue;
            }
            finished[slot].wait(f);
        }
    }

    // Block b consumed: its slot is free for block b + slots.
    void Consumed(int b)
    {
        consumed.store(b + 1, std::memory_order_release);
        consumed.notify_all();
    }

    // Ends the work: the waiting threads wake and find it stopped.
    void Stop()
    {
        stop.store(true);
        consumed.store(INT_MAX, std::memory_order_release);
        consumed.notify_all();
    }

    const int blocks;
    const int slots;
    std::unique_ptr<std::atomic<int>[]> finished; // per slot: 1 + the last block finished there
    std::atomic<int> next { 0 }; // the first block not yet taken
    std::atomic<int> consumed { 0 }; // blocks consumed, in order
    std::atomic<bool> stop { false };
};

} // namespace

// Why this is correct, in three facts the code above keeps:
// - a block is taken once: `next` hands out each number to one thread;
// - block b writes its slot only after block b - slots has been consumed (`consumed` > b -
//   slots), so no block overwrites a slot whose block still waits to be added up;
// - the consumer reads block b only after finished[b % slots] holds b + 1, stored with release
//   after the work and loaded with acquire, so it sees the whole of the block's work.
// The consumer works on blocks itself while it waits, so the run ends even where no helper
// thread could be started. Rounds of RunBlocks with the adding up between them give the same
// bytes but leave the cores idle while a round is added up: on a million points a step took
// about 14 % longer that way (bench/IterateBench BM_Iterate1M, runs taken in turn).
void RunBlocksInOrder(int blocks, int threads, int slots, const std::function<void(int, int)> &work,
    const std::function<void(int, int)> &consume)
{
    slots = std::max(slots, 1);
    threads = std::clamp(threads, 1, std::max(blocks, 1));
    if (threads == 1) {
        for (int b = 0; b < blocks; ++b) {
            work(b, b % slots);
            consume(b, b % slots);
        }
        return;
    }
    TOrderedBlocks shared(blocks, slots);
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back([&shared, &work] { shared.Helper(work); });
    } catch (const std::system_error &) {
        // No further thread to be had: the calling thread does what is left.
    }
    try {
        for (int b = 0; b < blocks; ++b) {
            shared.WaitFor(work, b);
            consume(b, b % slots);
            shared.Consumed(b);
        }
    } catch (...) {
        shared.Stop();
        throw; // the helpers are joined as the error leaves
    }
}
