// SPDX-License-Identifier: GPL-3.0-or-later
// Work spread over the processor's cores, for the per-point work of a step. Whatever is added
// up is added afterwards on one thread in a fixed order, so the results do not depend on the
// number of threads.
#pragma once

#include <functional>

// Threads for per-point work from a setting's text (the program and the batch tool read it
// from KURVALO_THREADS): the positive integer in `text` when it holds one (1: everything on
// the calling thread), otherwise, and for a null text, the number of processors the system
// reports; 256 at the most.
int ThreadCountSetting(const char *text);

// Runs work(block) for every block 0..blocks-1 on at most `threads` threads, the calling
// thread among them (block k on thread k % threads), and returns when all are done; with one
// thread or one block, on the calling thread alone. `work` must not throw: a block keeps its
// own failure for its caller.
void RunBlocks(int blocks, int threads, const std::function<void(int)> &work);

// Works on blocks 0..blocks-1 on `threads` threads, the calling thread among them, and hands
// every finished block to consume(block, slot) on the calling thread, in block order, while
// the other threads go on with the blocks after it. Block b is worked on with the storage of
// slot b % slots, which is free again once block b - slots has been consumed, so no more than
// `slots` blocks are ever waiting. work(block, slot) must not throw: a block keeps its own
// failure for consume, which may throw; the other threads then stop after their current
// block, and the error goes on once they have ended. With one thread, block after block on
// the calling thread: work, then consume.
void RunBlocksInOrder(int blocks, int threads, int slots, const std::function<void(int, int)> &work,
    const std::function<void(int, int)> &consume);
