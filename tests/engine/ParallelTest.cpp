// SPDX-License-Identifier: GPL-3.0-or-later
// Blocks of work on several threads: every block once, and in order where the caller adds up.
#include "Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Every block is worked on exactly once, whatever the counts of blocks and threads.
TEST(ParallelTest, RunBlocksWorksOnEveryBlockOnce)
{
    for (int threads : { 1, 2, 7 })
        for (int blocks : { 0, 1, 5, 100 }) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(blocks) + " blocks");
            const auto runs = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(blocks) + 1);
            RunBlocks(blocks, threads, [&](int block) { runs[block].fetch_add(1); });
            for (int block = 0; block < blocks; ++block)
                EXPECT_EQ(runs[block].load(), 1) << block;
        }
}

// Blocks are consumed in order on the calling thread; an error while consuming stops the work
// and reaches the caller once every thread has ended.
TEST(ParallelTest, RunBlocksInOrderConsumesInOrderAndStopsAtAnError)
{
    for (int threads : { 1, 2, 7 }) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<int> slotBlock(4, -1);
        std::vector<int> consumed;
        RunBlocksInOrder(
            50, threads, 4, [&](int block, int slot) { slotBlock[slot] = block; },
            [&](int block, int slot) {
                EXPECT_EQ(slotBlock[slot], block);
                consumed.push_back(block);
            });
        ASSERT_EQ(consumed.size(), 50u);
        for (int block = 0; block < 50; ++block)
            EXPECT_EQ(consumed[block], block);

        std::atomic<int> worked { 0 };
        EXPECT_THROW(RunBlocksInOrder(
                         1000, threads, 4, [&](int, int) { worked.fetch_add(1); },
                         [](int block, int) {
                             if (block == 10)
                                 throw std::runtime_error("stop");
                         }),
            std::runtime_error);
        EXPECT_LT(worked.load(), 1000); // the threads stopped soon after block 10
    }
}
