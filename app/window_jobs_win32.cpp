/*
 * Runs a pack or unpack job on a worker thread and keeps the window in step with it. The window's
 * thread asks for the paths, fills a shared Job and starts the thread; the worker puts its lines
 * and result into that Job and reports progress, status text and completion as posted messages, so
 * the controls are touched on the window's thread. Stopping works through a flag in the Job that
 * the log offers to the engine. When the last message arrives, the thread is joined before the
 * result is read and shown.
 */
#include "app/pack_steps.h"
#include "app/path_tools.h"
#include "app/test_mode.h"
#include "app/unpack_steps.h"
#include "app/window_texts.h"
#include "app/window_win32.h"
#include "util/paths.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cmath>

namespace dova {

namespace {

// The Log of a window job: lines into the job, progress as posted messages,
// the job's stop flag as the stop request.
struct GuiLog : Log {
    GuiLog(HWND w, Job* j) : window(w), job(j) {}
    void line(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> lock(job->linesMutex);
        job->lines.push_back(text);
    }
    void progress(double fraction) override
    {
        // Rounds to the nearest permille: 0.4567 gives 457.2, cut to 457. The clamp compares the
        // double before the cast, so a fraction far above 1 or below 0 is not converted to an int
        // it does not fit.
        double scaledFraction = fraction * 1000.0 + 0.5;
        int permille = scaledFraction >= 1000.0 ? 1000 : scaledFraction <= 0.0 ? 0 : static_cast<int>(scaledFraction);
        // Several engine threads may report at once.
        std::lock_guard<std::mutex> lock(progressMutex);
        // A repeated permille posts nothing, which keeps fine-grained reports from filling the
        // message queue. The start value of -1 lets a first report of 0 through.
        if (permille == lastPermille) {
            return;
        }
        lastPermille = permille;
        PostMessageW(window, WM_APP_PROGRESS, static_cast<WPARAM>(permille), 0);
        if (long pause = uiTestSlowMs(); pause > 0) {
            Sleep(static_cast<DWORD>(pause));
        }
    }
    bool cancelled() override { return job->stop.load(); }

    HWND window;
    Job* job;
    int lastPermille = -1;
    std::mutex progressMutex;
};

void postAnnounce(HWND window, const std::wstring& line)
{
    // The string travels as an owned pointer in the message; mainWindowProc takes it back with
    // takeOwned, which ends its life there.
    postOwned(window, WM_APP_ANNOUNCE, 0, std::make_unique<std::wstring>(line));
}

// The shared_ptr is taken by value, so the Job lives as long as this thread needs it, even after
// the window has let go of its own reference.
void jobThread(HWND window, std::shared_ptr<Job> job)
{
    {
        // The log keeps a raw pointer to the Job, so the inner block ends the log's life before
        // job.reset() below.
        GuiLog log(window, job.get());
        AnnounceCallback announce = [window](const std::wstring& line) { postAnnounce(window, line); };
        try {
            JobResult result;
            if (job->isUnpack) {
                unpackIntoFolder(result, job->inputs.front(), job->target, log, announce);
            } else {
                packToChosenPath(result, job->inputs, job->target, job->mode, log, announce);
            }
            // Nothing may escape this function, because an exception leaving a std::thread ends
            // the program. The catch below turns every C++ exception into an ordinary failed
            // result.
            job->result = std::move(result);
        } catch (...) {
            job->result = failureResult(L"Out of memory or an unexpected error. Nothing was written.");
        }
    }
    // Comes after the result is stored and before the message: stopJobForEndSession polls this
    // flag while no messages are being handled, so it cannot wait for WM_APP_JOB_DONE.
    job->done.exchange(true);
    PostMessageW(window, WM_APP_JOB_DONE, 0, 0);
    job.reset();
}

void startJob(bool isUnpack, PackMode mode, const std::wstring& target, std::vector<std::wstring> inputs)
{
    GuiState& g = gui();
    cancelEstimate();
    // Assigning to a std::thread that is still joinable ends the program, so an earlier job's
    // thread is joined before the new one takes its place.
    if (g.jobThread.joinable()) {
        g.jobThread.join();
    }
    auto job = std::make_shared<Job>();
    job->isUnpack = isUnpack ? 1 : 0;
    job->mode = mode;
    job->target = target;
    job->inputs = std::move(inputs);
    g.job = job;
    setText(IdResult, L"");
    hideOpenFolder();
    setText(IdStatus, isUnpack ? L"Opening the archive\u2026" : L"Looking at the files\u2026");
    SendMessageW(control(IdProgress), PBM_SETPOS, 0, 0);
    // Set before the thread starts, and the worker's messages wait until this call has returned to
    // the message loop, so they find the window already in the Working state.
    setUiState(UiState::Working);
    g.jobThread = std::thread(jobThread, g.window, job);
}

void refuse(const std::wstring& text)
{
    setText(IdResult, text);
    hideOpenFolder();
}

// TaskDialogIndirect comes from common controls 6 only; taken at run time so
// that the program (and its workers) load without it.
using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

TaskDialogIndirectFunction taskDialogIndirect()
{
    // Looks for the copy already loaded in the process first. A null result, from a missing
    // library or a missing export, makes askStop answer No.
    HMODULE module = GetModuleHandleW(L"comctl32.dll");
    if (!module) {
        module = LoadLibraryW(L"comctl32.dll");
    }
    if (!module) {
        return nullptr;
    }
    return reinterpret_cast<TaskDialogIndirectFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "TaskDialogIndirect")));
}

HRESULT CALLBACK stopDialogTimerCallback(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR)
{
    // The dialog runs its own message loop, so the job can finish and onJobFinished can set Idle
    // while the question is still open. The timer then presses No, since there is nothing left to
    // stop.
    if (notification == TDN_TIMER && gui().uiState == UiState::Idle) {
        SendMessageW(dialog, TDM_CLICK_BUTTON, IDNO, 0);
    }
    return S_OK;
}

// Returns true only for a clear Yes. A missing function, a failed call or a closed dialog counts
// as No, and the job goes on.
bool askStop()
{
    TaskDialogIndirectFunction show = taskDialogIndirect();
    if (!show) {
        return false;
    }
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = gui().window;
    config.dwFlags = TDF_CALLBACK_TIMER | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
    config.nDefaultButton = IDNO;
    config.pszWindowTitle = L"Stop?";
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = L"RKFL Dova is still working.";
    config.pszContent = L"If you stop now, nothing is kept \u2014 no half-finished folder or archive.\n\nStop?";
    config.pfCallback = stopDialogTimerCallback;
    int button = 0;
    if (FAILED(show(&config, &button, nullptr, nullptr))) {
        return false;
    }
    return button == IDYES;
}

} // namespace

void startPack()
{
    GuiState& g = gui();
    PackMode mode = SendMessageW(control(IdBest), BM_GETCHECK, 0, 0) == BST_CHECKED ? PackMode::Best : PackMode::Normal;
    std::wstring proposed = defaultArchivePath(g.pendingInputs);
    if (proposed.empty()) {
        refuse(L"Could not find a free archive name. Nothing was written.");
        return;
    }
    std::wstring path;
    for (;;) {
        std::wstring chosen = pickArchivePath(folderOf(proposed), fileNameOf(proposed));
        if (chosen.empty()) {
            return;
        }
        // Choosing "D:\a" makes path "D:\a.rkarc". If that exists, the loop proposes it again;
        // choosing it then gives path == chosen, so the dialog has asked about that very name and
        // the loop ends.
        path = withArchiveExtension(chosen);
        // The dialog confirmed replacing what it was given; a name that only
        // now exists, with the ending added, is shown to it again.
        if (path == chosen || !pathExists(toLongPath(path))) {
            break;
        }
        proposed = path;
    }
    // Refused here as well, so the window stays ready for another name.
    if (std::wstring problem = chosenArchiveProblem(path); !problem.empty()) {
        refuse(problem);
        return;
    }
    // Taken only after the last check, so a cancelled dialog or a refused name leaves the pending
    // inputs for another try. The clear() gives the moved-from vector a known empty state.
    std::vector<std::wstring> inputs = std::move(g.pendingInputs);
    g.pendingInputs.clear();
    startJob(false, mode, path, std::move(inputs));
}

void startUnpack()
{
    GuiState& g = gui();
    // The first input is the archive, both for the proposed folder here and for inputs.front() in
    // jobThread, so an empty list must not get past this point.
    if (g.pendingInputs.empty()) {
        return;
    }
    std::wstring archive = g.pendingInputs.front();
    std::wstring chosen = pickUnpackFolder(displayPath(folderOf(archive)));
    if (chosen.empty()) {
        return;
    }
    std::vector<std::wstring> inputs = std::move(g.pendingInputs);
    g.pendingInputs.clear();
    startJob(true, PackMode::Normal, chosen, std::move(inputs));
}

// True means the job is stopping, now or from an earlier request. False means the user declined or
// the job ended while the question was open; onClose then leaves the window open.
bool confirmStop()
{
    GuiState& g = gui();
    if (g.uiState == UiState::Stopping) {
        return true;
    }
    if (isUiTestMode()) {
        SetWindowTextW(g.window, L"RKFL Dova [test: Stop? asked]");
    } else if (!askStop()) {
        return false;
    }
    // Messages are handled while the dialog is open, so the state is read again: onJobFinished may
    // have set Idle and moved g.job away.
    if (g.uiState != UiState::Working || !g.job) {
        return false;
    }
    g.job->stop.exchange(true);
    setText(IdStatus, L"Stopping\u2026 (finishing the step in progress)");
    setUiState(UiState::Stopping);
    return true;
}

void onProgress(int permille)
{
    GuiState& g = gui();
    if (!isBusy(g.uiState)) {
        return;
    }
    SendMessageW(control(IdProgress), PBM_SETPOS, static_cast<WPARAM>(permille), 0);
    // While stopping, the bar still moves but the "Stopping" text stays.
    if (g.uiState == UiState::Working && g.job) {
        std::wstring text = progressStatusText(g.job->isUnpack != 0, permille);
        // For example, 450 to 459 all read 45%, so the control is written only when its text would
        // differ.
        if (text != textOf(IdStatus)) {
            setText(IdStatus, text);
        }
    }
}

void onAnnounce(const std::wstring& line)
{
    if (gui().uiState == UiState::Working) {
        setText(IdStatus, line);
    }
}

void onJobFinished()
{
    GuiState& g = gui();
    // After the join the worker can no longer write, so the result and the lines are read below
    // without linesMutex.
    if (g.jobThread.joinable()) {
        g.jobThread.join();
    }
    // Moving the pointer out leaves g.job null, so a second call returns early.
    std::shared_ptr<Job> job = std::move(g.job);
    if (!job) {
        return;
    }
    const JobResult& result = job->result;
    if (result.ok) {
        SendMessageW(control(IdProgress), PBM_SETPOS, 1000, 0);
        setUiState(UiState::Idle);
        setText(IdResult, successText(result, job->isUnpack != 0, job->lines));
        // An unpack opens the folder itself; a pack keeps the archive's path and selectFile makes
        // openResultFolder point to it in its folder.
        g.openFolderTarget = job->isUnpack ? result.folder : result.archive;
        g.selectFile = !job->isUnpack;
        ShowWindow(control(IdOpenFolder), g.openFolderTarget.empty() ? SW_HIDE : SW_SHOWNA);
    } else {
        setUiState(UiState::Idle);
        setText(IdResult, failureText(result.error));
        hideOpenFolder();
    }
    // Set by onClose when the user closed the window during a job; the window had to stay until
    // the worker was done with it.
    if (g.closeWhenJobEnds) {
        DestroyWindow(g.window);
    }
}

void openResultFolder()
{
    GuiState& g = gui();
    if (g.openFolderTarget.empty()) {
        return;
    }
    if (g.selectFile) {
        // The quotes keep a path with spaces or commas in one piece for Explorer.
        std::wstring parameters = L"/select,\"" + g.openFolderTarget + L"\"";
        ShellExecuteW(g.window, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
    } else {
        ShellExecuteW(g.window, L"open", g.openFolderTarget.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

void stopJobForEndSession()
{
    GuiState& g = gui();
    if (!g.job || !isBusy(g.uiState)) {
        return;
    }
    g.job->stop.exchange(true);
    // Waits at most 200 times 25 ms, about 5 seconds, for the worker to notice the flag. It blocks
    // the window's thread, so done is polled rather than awaiting a message.
    for (int i = 0; i < 200 && !g.job->done.load(); ++i) {
        Sleep(25);
    }
}

} // namespace dova
