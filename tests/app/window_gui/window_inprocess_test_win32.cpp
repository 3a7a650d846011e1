// The window created inside the test process in its test mode: drops built
// by hand, input while busy, and estimate results that arrive too late.

#include "app/association.h"
#include "app/estimate_seam.h"
#include "app/window_texts.h"
#include "app/window_win32.h"
#include "support/temp_dir.h"
#include "support/wide_path.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace dova {
namespace {

using namespace std::chrono_literals;

// Dispatches the thread's messages until the condition holds.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

void pumpFor(std::chrono::milliseconds time)
{
    auto end = std::chrono::steady_clock::now() + time;
    pumpUntil([&] { return std::chrono::steady_clock::now() > end; }, time + 1s);
}

// A drop handle as the shell builds it: DROPFILES, then the wide paths, each
// ended by a null, and one more null.
HDROP makeDrop(const std::vector<std::wstring>& paths)
{
    std::size_t characters = 1;
    for (const std::wstring& p : paths) {
        characters += p.size() + 1;
    }
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
    for (const std::wstring& p : paths) {
        std::copy(p.begin(), p.end(), text);
        text += p.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

void dropOn(int id, const std::vector<std::wstring>& paths)
{
    SendMessageW(control(id), WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(paths)), 0);
}

// The estimate's stand-in: answers ok after a while, unless stopped first.
struct SlowEstimate {
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    EstimateResult operator()(const std::vector<std::wstring>&, const std::function<bool()>& stop)
    {
        ++started;
        for (int i = 0; i < 40; ++i) {
            if (stop()) {
                ++stopped;
                return {};
            }
            std::this_thread::sleep_for(10ms);
        }
        EstimateResult ok;
        ok.ok = true;
        return ok;
    }
};

class WindowInProcess : public testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableW(L"VARIDIRI_UI_TEST", L"1");
        estimate_ = std::make_shared<SlowEstimate>();
        auto slow = estimate_;
        previous_ = setEstimateFunction(
            [slow](const std::vector<std::wstring>& inputs, const std::function<bool()>& stop) {
                return (*slow)(inputs, stop);
            });
        folder_ = testsupport::widePath(dir_ / "maps");
        CreateDirectoryW(folder_.c_str(), nullptr);
        archive_ = testsupport::widePath(dir_ / "maps.rkarc");
        std::ofstream(dir_ / "maps.rkarc") << "not an archive";
        window_ = createMainWindow({});
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(window_)) {
            DestroyWindow(window_);
        }
        pumpFor(50ms);
        setEstimateFunction(previous_);
        SetEnvironmentVariableW(L"VARIDIRI_UI_TEST", nullptr);
    }

    testsupport::TempDir dir_;
    std::wstring folder_;
    std::wstring archive_;
    HWND window_ = nullptr;
    std::shared_ptr<SlowEstimate> estimate_;
    EstimateFunction previous_;
};

TEST_F(WindowInProcess, DropsOnAnyControlArriveAsOnTheDropZone)
{
    dropOn(IdStart, {folder_});
    EXPECT_EQ(gui().uiState, UiState::ReadyToPack);
    EXPECT_EQ(textOf(IdStatus), L"Ready to pack: maps");
    dropOn(IdResult, {archive_});
    EXPECT_EQ(gui().uiState, UiState::ReadyToUnpack);
    EXPECT_EQ(textOf(IdStatus), L"Ready to unpack: maps.rkarc");
    EXPECT_EQ(textOf(IdResult), L""); // not a real header: no summary
    dropOn(IdDropZone, {folder_, archive_});
    EXPECT_EQ(gui().uiState, UiState::Idle);
    EXPECT_EQ(textOf(IdResult), L"Drop one .rkarc to unpack, or files/folders to pack \u2014 not both.");
    dropOn(IdLink, {folder_, folder_, folder_});
    EXPECT_EQ(textOf(IdStatus), L"Ready to pack: maps and 2 more");
}

TEST_F(WindowInProcess, InputWhileBusyIsIgnored)
{
    dropOn(IdDropZone, {folder_});
    ASSERT_EQ(gui().uiState, UiState::ReadyToPack);
    std::vector<std::wstring> pending = gui().pendingInputs;
    ASSERT_EQ(pending.size(), 1u);
    for (UiState busy : {UiState::Working, UiState::Stopping}) {
        setUiState(busy);
        setText(IdStatus, L"busy");
        dropOn(IdDropZone, {archive_});
        EXPECT_EQ(gui().uiState, busy);
        EXPECT_EQ(textOf(IdStatus), L"busy");
        EXPECT_EQ(gui().pendingInputs, pending);
    }
    setUiState(UiState::ReadyToPack);
}

TEST_F(WindowInProcess, StaleEstimatesAreDropped)
{
    dropOn(IdDropZone, {folder_});
    EXPECT_EQ(textOf(IdResult), kEstimateWorkingText);
    // A result of an older generation is dropped.
    postOwned(window_, WM_APP_ESTIMATE, gui().estimateGeneration - 1, std::make_unique<std::wstring>(L"old"));
    pumpFor(20ms);
    EXPECT_EQ(textOf(IdResult), kEstimateWorkingText);

    // A second set stops the first estimate; only the second one's text shows.
    dropOn(IdDropZone, {folder_, folder_});
    EXPECT_EQ(estimate_->stopped.load(), 1);
    EstimateResult ok;
    ok.ok = true;
    ASSERT_TRUE(pumpUntil([&] { return textOf(IdResult) == estimateText(ok); }));
    EXPECT_EQ(estimate_->started.load(), 2);

    // A result of the current generation arriving while Working is dropped.
    setUiState(UiState::Working);
    setText(IdResult, L"");
    postOwned(window_, WM_APP_ESTIMATE, gui().estimateGeneration, std::make_unique<std::wstring>(L"late"));
    pumpFor(20ms);
    EXPECT_EQ(textOf(IdResult), L"");
    setUiState(UiState::Idle);

    // Cancel stops a running estimate, and its late text never comes.
    dropOn(IdDropZone, {folder_});
    SendMessageW(control(IdStop), BM_CLICK, 0, 0);
    EXPECT_EQ(gui().uiState, UiState::Idle);
    EXPECT_EQ(estimate_->stopped.load(), 2);
    pumpFor(500ms);
    EXPECT_EQ(textOf(IdResult), L"");
    EXPECT_EQ(textOf(IdStatus), L"");
}

TEST_F(WindowInProcess, MixedInputStopsTheEstimate)
{
    dropOn(IdDropZone, {folder_});
    dropOn(IdDropZone, {folder_, archive_});
    EXPECT_EQ(estimate_->stopped.load(), 1);
    EXPECT_EQ(gui().uiState, UiState::Idle);
    pumpFor(500ms);
    EXPECT_EQ(textOf(IdResult), L"Drop one .rkarc to unpack, or files/folders to pack \u2014 not both.");
}

// Outside the test mode Stop asks with a task dialog (taken from the common
// controls at run time); when the job ends while it is open, it closes by
// itself with No and the result is shown.
TEST_F(WindowInProcess, StopQuestionClosesItselfWhenTheJobEnds)
{
    SetEnvironmentVariableW(L"VARIDIRI_UI_TEST", nullptr);
    gui().job = std::make_shared<Job>();
    gui().job->result = failureResult(L"Stopped.");
    setUiState(UiState::Working);
    std::atomic<bool> seen{false};
    HWND window = window_;
    std::thread watcher([&seen, window] {
        HWND dialog = nullptr;
        for (int i = 0; i < 1000 && !dialog; ++i) {
            dialog = FindWindowW(nullptr, L"Stop?");
            Sleep(10);
        }
        seen = dialog != nullptr;
        PostMessageW(window, WM_APP_JOB_DONE, 0, 0);
    });
    bool stopping = confirmStop();
    watcher.join();
    SetEnvironmentVariableW(L"VARIDIRI_UI_TEST", L"1"); // nothing is saved on close
    pumpFor(50ms);
    EXPECT_TRUE(seen.load());
    EXPECT_FALSE(stopping);
    EXPECT_EQ(gui().uiState, UiState::Idle);
    EXPECT_EQ(textOf(IdResult), L"Stopped. Nothing was written.");
    EXPECT_FALSE(gui().job);
}

// The association against the real registry: another program's default is
// remembered, put back on Remove, and the row follows.
TEST_F(WindowInProcess, AssociationInTheRegistry)
{
    Registry& registry = userRegistry();
    const std::wstring ext = L"Software\\Classes\\.rkarc";
    const std::wstring progId = L"Software\\Classes\\VARIDiri.Archive";
    registry.deleteTree(progId);
    registry.deleteTree(ext);
    ASSERT_TRUE(registry.writeString(ext, L"", L"OtherApp.File"));
    SendMessageW(control(IdLink), BM_CLICK, 0, 0);
    EXPECT_EQ(registry.readString(ext, L""), L"VARIDiri.Archive");
    EXPECT_EQ(registry.readString(progId, L"PreviousDefault"), L"OtherApp.File");
    EXPECT_EQ(textOf(IdAssociationText), L"\u2713 .rkarc files open with RKFL Dova");
    // Another copy of the program took the link: offered to take it back.
    ASSERT_TRUE(linkAssociation(registry, L"C:\\elsewhere\\varidiri.exe"));
    showAssociationRow();
    EXPECT_EQ(textOf(IdAssociationText), L"The .rkarc link points to a copy of RKFL Dova that has moved.");
    EXPECT_EQ(textOf(IdLink), L"Use this copy instead");
    SendMessageW(control(IdRemove), BM_CLICK, 0, 0);
    EXPECT_EQ(registry.readString(ext, L""), L"OtherApp.File");
    EXPECT_FALSE(registry.keyExists(progId));
    EXPECT_EQ(textOf(IdAssociationText), L"");
    // No former default: Remove deletes the value and the then empty key.
    registry.deleteTree(ext);
    SendMessageW(control(IdLink), BM_CLICK, 0, 0);
    EXPECT_FALSE(registry.readString(progId, L"PreviousDefault"));
    SendMessageW(control(IdRemove), BM_CLICK, 0, 0);
    EXPECT_FALSE(registry.keyExists(ext));
    EXPECT_FALSE(registry.keyExists(progId));
}

} // namespace
} // namespace dova
