/*
 * Remembers the main window's position and maximized state in the current user's registry between
 * runs. Loading reads the stored edges and flag, collects the monitors present now and lets
 * usablePlacement decide whether the position can still be used; false tells the caller to show
 * the window at its default place. Saving writes the same value names under the same key, so a
 * change to a name or type has to be made on both sides.
 */
#include "app/placement.h"
#include "app/test_mode.h"
#include "app/window_win32.h"

namespace dova {

namespace {

const wchar_t* const kPlacementKey = L"Software\\VARIDiri\\Window";

std::optional<std::int32_t> readEdge(HKEY key, const wchar_t* name)
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // A missing value, another type or another size gives nullopt, which keeps "not stored" apart
    // from a real edge of 0.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return std::nullopt;
    }
    // Edges can be negative on a monitor left of or above the primary one: -8 is stored as
    // 4294967288 and this cast turns it back into -8.
    return static_cast<std::int32_t>(value);
}

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        auto* list = reinterpret_cast<std::vector<MonitorArea>*>(data);
        list->push_back({{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom},
                         {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom}});
    }
    // TRUE keeps the enumeration going, so a monitor whose details cannot be read is skipped
    // without losing the others.
    return TRUE;
}

void writeDword(HKEY key, const wchar_t* name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

} // namespace

bool loadWindowPlacement(WINDOWPLACEMENT& placement)
{
    // A test run keeps the off-screen position that createMainWindow gave the window.
    if (isUiTestMode()) {
        return false;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kPlacementKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    StoredPlacement stored;
    stored.left = readEdge(key, L"Left");
    stored.top = readEdge(key, L"Top");
    stored.right = readEdge(key, L"Right");
    stored.bottom = readEdge(key, L"Bottom");
    DWORD maximized = 0;
    DWORD size = sizeof maximized;
    if (RegQueryValueExW(key, L"Maximized", nullptr, nullptr, reinterpret_cast<BYTE*>(&maximized), &size) !=
        ERROR_SUCCESS) {
        // A failed read counts as not maximized and does not reject the stored edges.
        maximized = 0;
    }
    stored.maximized = maximized;
    RegCloseKey(key);
    std::vector<MonitorArea> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&monitors));
    std::optional<WindowPlacementChoice> choice = usablePlacement(stored, monitors);
    if (!choice) {
        return false;
    }
    placement = WINDOWPLACEMENT{};
    placement.length = sizeof placement;
    placement.showCmd = choice->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement.rcNormalPosition = {choice->normal.left, choice->normal.top, choice->normal.right, choice->normal.bottom};
    return true;
}

void saveWindowPlacement(HWND window)
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) {
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kPlacementKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    // The normal position is the restored rectangle even while the window is maximized or
    // minimized, so the next run can restore to it.
    const RECT& r = placement.rcNormalPosition;
    writeDword(key, L"Left", static_cast<DWORD>(r.left));
    writeDword(key, L"Top", static_cast<DWORD>(r.top));
    writeDword(key, L"Right", static_cast<DWORD>(r.right));
    writeDword(key, L"Bottom", static_cast<DWORD>(r.bottom));
    // A window minimized from the maximized state counts as maximized. Being minimized is itself
    // not stored, so the next start does not come up hidden in the taskbar.
    bool maximized = placement.showCmd == SW_SHOWMAXIMIZED ||
                     (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED));
    writeDword(key, L"Maximized", maximized ? 1 : 0);
    RegCloseKey(key);
}

} // namespace dova
