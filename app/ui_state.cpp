/*
 * Turns a window state into a table of control changes without touching a control; setUiState
 * applies it. A field left empty keeps whatever an earlier state set.
 */
#include "app/ui_state.h"

namespace dova {

bool isBusy(UiState state)
{
    return state == UiState::Working || state == UiState::Stopping;
}

UiStateChanges uiStateChanges(UiState state)
{
    UiStateChanges changes;
    // Maps a control id to its slot: IdStatus, 104, is slot 4.
    auto at = [&changes](int id) -> ControlChange& { return changes[id - kFirstControl]; };
    bool busy = isBusy(state);
    bool ready = state == UiState::ReadyToPack || state == UiState::ReadyToUnpack;
    for (int id : {IdOpenArchive, IdPackFiles, IdPackFolder}) {
        at(id).enabled = !busy;
    }
    at(IdNormal).shown = state == UiState::ReadyToPack;
    at(IdBest).shown = state == UiState::ReadyToPack;
    at(IdStart).shown = ready;
    if (state == UiState::ReadyToPack) {
        at(IdStart).text = L"Start packing";
    } else if (state == UiState::ReadyToUnpack) {
        at(IdStart).text = L"Unpack\u2026";
    }
    at(IdStop).shown = state != UiState::Idle;
    if (ready) {
        at(IdStop).text = L"Cancel";
        // Left disabled by an earlier Stopping, Cancel would be dead.
        at(IdStop).enabled = true;
    } else if (busy) {
        at(IdStop).text = L"Stop";
        // Stopping greys the button out, so Stop cannot be pressed twice for one job.
        at(IdStop).enabled = state == UiState::Working;
    }
    at(IdProgress).shown = busy;
    at(IdStatus).shown = state != UiState::Idle;
    // The button is never shown from here: the other states hide it, and Idle leaves it as it is.
    if (state != UiState::Idle) {
        at(IdOpenFolder).shown = false;
    }
    return changes;
}

} // namespace dova
