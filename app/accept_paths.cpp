/*
 * Decides what the window does when paths are handed to it, without touching the window: the
 * answer comes back as a decision for the caller to apply. A running job or an empty list leaves
 * the state as it was; otherwise kind picks unpack, pack or refusal.
 */
#include "app/accept_paths.h"

#include "app/window_texts.h"

namespace dova {

AcceptDecision decideAccept(UiState current, bool testMode, const std::vector<std::wstring>& paths, int kind,
                            const std::wstring& message,
                            const std::function<std::wstring(const std::wstring&)>& summarize)
{
    AcceptDecision d;
    d.next = current;
    if (isBusy(current)) {
        d.ignored = true;
        d.showBusyBox = !testMode;
        return d;
    }
    if (paths.empty()) {
        d.ignored = true;
        return d;
    }
    switch (kind) {
    case 0:
        d.next = UiState::ReadyToUnpack;
        d.status = L"Ready to unpack: " + fileNameOf(paths.front());
        // Without a summarize function this is an empty string, not an unset one, so the old
        // result text still goes away.
        d.result = summarize ? summarize(paths.front()) : std::wstring();
        d.clearOpenFolder = true;
        d.keepInputs = true;
        d.estimate = EstimateAction::Cancel;
        break;
    case 1: {
        d.next = UiState::ReadyToPack;
        std::wstring status = L"Ready to pack: " + fileNameOf(paths.front());
        // Three paths give the first name "and 2 more".
        if (paths.size() >= 2) {
            status += L" and " + std::to_wstring(paths.size() - 1) + L" more";
        }
        d.status = status;
        d.resetMode = true;
        d.keepInputs = true;
        d.clearOpenFolder = true;
        // The estimate puts its working text into the result text.
        d.result = kEstimateWorkingText;
        d.estimate = EstimateAction::Start;
        break;
    }
    default:
        d.next = UiState::Idle;
        d.result = message;
        d.clearOpenFolder = true;
        // An estimate of the set shown before must not run on unseen.
        d.estimate = EstimateAction::Cancel;
        break;
    }
    return d;
}

} // namespace dova
