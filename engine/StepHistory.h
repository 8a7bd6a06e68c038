// SPDX-License-Identifier: GPL-3.0-or-later
// The fitter's states before the last steps, for a step back and a step forth again: the undo
// of "Iterate" and "Converge".
#pragma once

#include "Fitter.h"

#include <cstddef>
#include <deque>

// Steps kept for a step back at the most, and the bytes of report text they may hold between
// them: a report of a million points takes about 78 MB, so on large data fewer steps are kept.
// The newest state is kept whatever its size.
inline constexpr std::size_t kMaxUndoSteps = 50;
inline constexpr std::size_t kUndoReportBytes = std::size_t(256) << 20;

class TStepHistory
{
public:
    // A step or a run was made from `before`: a step back gives it again; the steps forth that
    // were waiting are gone.
    void Stepped(TFitState before);
    bool CanUndo() const { return !FBack.empty(); }
    bool CanRedo() const { return !FForth.empty(); }
    // The state a step back restores, taken from the history; `current` waits for a step
    // forth. Only when CanUndo().
    TFitState Undo(TFitState current);
    // The state a step forth restores; `current` waits for a step back. Only when CanRedo().
    TFitState Redo(TFitState current);
    // Forgets every state: the data or the formula changed.
    void Clear();

private:
    // Takes the newest state of `from`, puts `current` on `to`.
    TFitState Move(std::deque<TFitState> &from, std::deque<TFitState> &to, TFitState current);
    // Drops the oldest states beyond the limits.
    void Trim(std::deque<TFitState> &states);

    std::deque<TFitState> FBack; // the newest last
    std::deque<TFitState> FForth; // the next step forth last
};
