#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace dova {

// What the main window is doing; busy means Working or Stopping.
enum class UiState : int { Idle = 0, ReadyToPack = 1, ReadyToUnpack = 2, Working = 3, Stopping = 4 };

bool isBusy(UiState state);

// Control ids of the main window's children (also their menu handles).
enum ControlId : int {
    IdDropZone = 100,
    IdOpenArchive = 101,
    IdPackFiles = 102,
    IdPackFolder = 103,
    IdStatus = 104,
    IdNormal = 105,
    IdBest = 106,
    IdStart = 107,
    IdStop = 108,
    IdProgress = 109,
    IdResult = 110,
    IdOpenFolder = 111,
    IdSeparator = 112,
    IdAssociationText = 113,
    IdLink = 114,
    IdRemove = 115,
};
inline constexpr int kFirstControl = IdDropZone;
inline constexpr int kControlCount = 16;

// What setUiState does to one control; an empty field leaves it unchanged.
struct ControlChange {
    std::optional<bool> shown;
    std::optional<bool> enabled;
    std::optional<std::wstring> text;
};

// The changes of one state, indexed by control id - kFirstControl, in the
// order they are applied (ascending ids of the table's rows).
using UiStateChanges = std::array<ControlChange, kControlCount>;
UiStateChanges uiStateChanges(UiState state);

} // namespace dova
