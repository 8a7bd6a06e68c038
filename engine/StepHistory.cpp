// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepHistory.h"

#include <utility>

namespace {

std::size_t ReportBytes(const TFitState &state)
{
    return state.report ? state.report->TextSize() : 0;
}

} // namespace

void TStepHistory::Stepped(TFitState before)
{
    FBack.push_back(std::move(before));
    FForth.clear();
    Trim(FBack);
}

TFitState TStepHistory::Undo(TFitState current)
{
    return Move(FBack, FForth, std::move(current));
}

TFitState TStepHistory::Redo(TFitState current)
{
    return Move(FForth, FBack, std::move(current));
}

TFitState TStepHistory::Move(
    std::deque<TFitState> &from, std::deque<TFitState> &to, TFitState current)
{
    TFitState state = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(current));
    Trim(to);
    return state;
}

void TStepHistory::Clear()
{
    FBack.clear();
    FForth.clear();
}

void TStepHistory::Trim(std::deque<TFitState> &states)
{
    std::size_t bytes = 0;
    for (const TFitState &state : states)
        bytes += ReportBytes(state);
    while (states.size() > 1 && (states.size() > kMaxUndoSteps || bytes > kUndoReportBytes)) {
        bytes -= ReportBytes(states.front());
        states.pop_front();
    }
}
