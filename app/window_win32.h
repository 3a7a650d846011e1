#pragma once

// Shared by the window's Windows files: the state block, the private
// messages and the entry points each file gives the others.

#include "app/job_result.h"
#include "app/ui_state.h"
#include "format/pack_mode.h"
#include "util/log.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dova {

inline constexpr UINT WM_APP_PROGRESS = WM_APP + 1;
inline constexpr UINT WM_APP_ANNOUNCE = WM_APP + 2;
inline constexpr UINT WM_APP_JOB_DONE = WM_APP + 3;
inline constexpr UINT WM_APP_OPEN_PATHS = WM_APP + 4;
inline constexpr UINT WM_APP_ESTIMATE = WM_APP + 5;

inline constexpr const wchar_t* kWindowCaption = L"RKFL Dova";
inline constexpr const wchar_t* kWindowTitle = L"RKFL Dova v1.0.0";

// One pack or unpack started from the window, shared by the window and the
// job thread.
struct Job {
    std::uint8_t isUnpack = 0;
    PackMode mode = PackMode::Normal;
    std::vector<std::wstring> inputs;
    std::wstring target;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::mutex linesMutex;
    std::vector<std::wstring> lines;
    JobResult result;
};

struct GuiState {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    HWND controls[kControlCount] = {};
    HFONT font = nullptr;
    UINT dpi = 96;
    UiState uiState = UiState::Idle;
    std::vector<std::wstring> pendingInputs;
    std::shared_ptr<Job> job;
    std::thread jobThread;
    bool closeWhenJobEnds = false;
    std::wstring openFolderTarget;
    bool selectFile = false;
    std::wstring programPath;
    std::shared_ptr<std::atomic<bool>> estimateCancel;
    std::uint32_t estimateGeneration = 0;
    std::thread estimateThread;
};

// The one state block of the process's window.
GuiState& gui();
HWND control(int id);

// Posts a message that carries a heap object; the receiver frees it. When
// posting fails the object is freed here, so it never leaks.
template <typename T>
bool postOwned(HWND window, UINT message, WPARAM wParam, std::unique_ptr<T> object)
{
    if (!PostMessageW(window, message, wParam, reinterpret_cast<LPARAM>(object.get()))) {
        return false;
    }
    object.release();
    return true;
}
// Takes back what postOwned sent.
template <typename T>
std::unique_ptr<T> takeOwned(LPARAM lParam)
{
    return std::unique_ptr<T>(reinterpret_cast<T*>(lParam));
}

// window_win32.cpp
HWND createMainWindow(const std::vector<std::wstring>& startupPaths);
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int scaled(int value);

// window_controls_win32.cpp
void createControls(HWND window);
void setUiState(UiState state);
void layoutControls();
void applyFont();
void showAssociationRow();
void setText(int id, const std::wstring& text);
std::wstring textOf(int id);
void hideOpenFolder();
void backToIdle();

// window_input_win32.cpp
bool registerDropZoneClass(HINSTANCE instance);
void subclassChild(HWND child);
void acceptPaths(const std::vector<std::wstring>& paths);
std::vector<std::wstring> pickFiles(bool archive);
std::vector<std::wstring> pickFolders();
std::wstring pickArchivePath(const std::wstring& folder, const std::wstring& fileName);
std::wstring pickUnpackFolder(const std::wstring& folder);

// window_jobs_win32.cpp
void startPack();
void startUnpack();
bool confirmStop();
void onProgress(int permille);
void onAnnounce(const std::wstring& line);
void onJobFinished();
void openResultFolder();
void stopJobForEndSession();

// window_estimate_win32.cpp
void startEstimate(const std::vector<std::wstring>& inputs);
void cancelEstimate();
void onEstimate(std::uint32_t generation, const std::wstring& text);

// window_placement_win32.cpp
bool loadWindowPlacement(WINDOWPLACEMENT& placement);
void saveWindowPlacement(HWND window);

} // namespace dova
