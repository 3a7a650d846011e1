#pragma once

#include "app/ui_state.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dova {

enum class EstimateAction { None, Cancel, Start };

// What the window does with a set of inputs (already normalised).
struct AcceptDecision {
    bool ignored = false;    // nothing changes
    bool showBusyBox = false; // ignored because a job runs; tell why
    UiState next = UiState::Idle;
    std::optional<std::wstring> status; // empty: the status line stays
    std::optional<std::wstring> result; // empty: the result text stays
    bool clearOpenFolder = false;
    bool resetMode = false;  // the Normal radio is checked again
    bool keepInputs = false; // the inputs become the pending ones
    EstimateAction estimate = EstimateAction::None;
};

// kind and message are classifyInputs' answer; summarize gives the archive
// summary of an archive path.
AcceptDecision decideAccept(UiState current, bool testMode, const std::vector<std::wstring>& paths, int kind,
                            const std::wstring& message,
                            const std::function<std::wstring(const std::wstring&)>& summarize);

} // namespace dova
