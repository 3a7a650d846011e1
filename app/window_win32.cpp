/*
 * Creates the main window, runs its message loop and passes each message on to the function that
 * acts on it. Creation first clears the shared GuiState, then registers the window classes, makes
 * the window and shows it at its stored or default place. From then on user input and the messages
 * posted by background work meet in mainWindowProc. GuiState has no lock here, so it belongs to
 * the window's thread, and other threads should post messages rather than touch it.
 */
#include "app/window.h"

#include "app/association.h"
#include "app/test_mode.h"
#include "app/window_win32.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include "util/paths.h"

namespace dova {

GuiState& gui()
{
    // One object for the whole process, made on first use. createMainWindow empties it in place,
    // so references to it stay valid.
    static GuiState state;
    return state;
}

HWND control(int id)
{
    // The index is not checked, so the id must be one of the window's controls. The result is null
    // until the controls have been created.
    return gui().controls[id - kFirstControl];
}

int scaled(int value)
{
    // Sizes are given for 96 dpi: 100 becomes 150 at 144 dpi. MulDiv rounds and does not overflow
    // in between.
    return MulDiv(value, static_cast<int>(gui().dpi), 96);
}

namespace {

SIZE windowSizeFor(int clientWidth, int clientHeight, UINT dpi, DWORD exStyle)
{
    // Scales the client area first and then adds the frame for the same dpi. At 144 dpi a client
    // width of 580 becomes 870 before the borders are added.
    RECT rect{0, 0, MulDiv(clientWidth, static_cast<int>(dpi), 96), MulDiv(clientHeight, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, exStyle, dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

bool registerMainClass(HINSTANCE instance)
{
    HICON large = LoadIconW(instance, MAKEINTRESOURCEW(1));
    HICON small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = mainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = large;
    wc.hIconSm = small ? small : large;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"VARIDiriWindow";
    // A class stays registered for the process, so a second createMainWindow finds it already
    // there, and that counts as success.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void resetGuiState()
{
    GuiState& g = gui();
    // The worker has to be finished before the window handle and the Job are cleared below.
    if (g.jobThread.joinable()) {
        g.jobThread.join();
    }
    // The font is a GDI object owned by this state and would leak if the handle were only
    // overwritten.
    if (g.font) {
        DeleteObject(g.font);
    }
    g.instance = nullptr;
    g.window = nullptr;
    for (HWND& h : g.controls) {
        h = nullptr;
    }
    g.font = nullptr;
    g.dpi = 96;
    g.uiState = UiState::Idle;
    g.pendingInputs.clear();
    g.job.reset();
    g.closeWhenJobEnds = false;
    g.openFolderTarget.clear();
    g.selectFile = false;
    g.programPath.clear();
    g.estimateCancel.reset();
    g.estimateGeneration = 0;
}

std::vector<std::wstring> droppedPaths(HDROP drop)
{
    std::vector<std::wstring> paths;
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The reported length leaves out the terminating null, so the buffer is one longer;
        // resize(got) then cuts the null off again.
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        UINT got = DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(got);
        paths.push_back(path);
    }
    // Frees the memory behind the handle, so drop must not be used after this.
    DragFinish(drop);
    return paths;
}

void onCommand(HWND window, int id)
{
    GuiState& g = gui();
    switch (id) {
    case IdOpenArchive:
    case IdPackFiles: {
        std::vector<std::wstring> paths = pickFiles(id == IdOpenArchive);
        if (!paths.empty()) {
            acceptPaths(paths);
        }
        break;
    }
    case IdPackFolder: {
        std::vector<std::wstring> paths = pickFolders();
        if (!paths.empty()) {
            acceptPaths(paths);
        }
        break;
    }
    case IdStart:
        if (g.uiState == UiState::ReadyToPack) {
            startPack();
        } else if (g.uiState == UiState::ReadyToUnpack) {
            startUnpack();
        }
        break;
    case IdStop:
        // One button serves two purposes: it backs out of a choice not yet started, or asks to
        // stop a running job.
        if (g.uiState == UiState::ReadyToPack || g.uiState == UiState::ReadyToUnpack) {
            backToIdle();
        } else {
            confirmStop();
        }
        break;
    case IdOpenFolder:
        openResultFolder();
        break;
    case IdLink:
        if (!linkAssociation(userRegistry(), g.programPath)) {
            MessageBoxW(window, L"Windows did not allow this change, so .rkarc files were not linked to RKFL Dova.",
                        kWindowCaption, MB_OK | MB_ICONWARNING);
        }
        showAssociationRow();
        break;
    case IdRemove:
        if (!unlinkAssociation(userRegistry())) {
            MessageBoxW(window, L"Windows did not allow this change.", kWindowCaption, MB_OK | MB_ICONWARNING);
        }
        showAssociationRow();
        break;
    default:
        break;
    }
}

void onClose(HWND window)
{
    GuiState& g = gui();
    if (!isBusy(g.uiState)) {
        DestroyWindow(window);
        return;
    }
    if (!confirmStop()) {
        return;
    }
    if (g.uiState != UiState::Idle) {
        // The worker still posts to this window, so it stays open until onJobFinished sees the
        // flag and destroys it.
        g.closeWhenJobEnds = true;
        return;
    }
    DestroyWindow(window);
}

} // namespace

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    GuiState& g = gui();
    switch (message) {
    case WM_CREATE:
        // This message arrives inside CreateWindowExW, before that call returns the handle, and
        // the setup below already relies on g.window.
        g.window = window;
        // A dpi of 0 means failure; the system value set earlier then stays.
        if (UINT dpi = GetDpiForWindow(window)) {
            g.dpi = dpi;
        }
        createControls(window);
        DragAcceptFiles(window, TRUE);
        g.programPath = exePath();
        showAssociationRow();
        setUiState(UiState::Idle);
        return 0;
    case WM_DESTROY:
        if (!isUiTestMode()) {
            // Done here because the window still exists and its placement can be read.
            saveWindowPlacement(window);
        }
        cancelEstimate();
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // A null drop zone means the controls are not made yet, so there is nothing to arrange.
        if (control(IdDropZone)) {
            layoutControls();
        }
        return 0;
    case WM_CLOSE:
        onClose(window);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // wParam is zero when the session does not end after all, and then the job goes on.
        if (wParam) {
            stopJobForEndSession();
        }
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // Windows sends this message even before WM_CREATE, so g.dpi must hold a usable value
        // before the window is created.
        SIZE size = windowSizeFor(540, 440, g.dpi, 0);
        info->ptMinTrackSize.x = size.cx;
        info->ptMinTrackSize.y = size.cy;
        return 0;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // Relies on the control ids forming one unbroken range from IdOpenArchive to IdRemove.
        // Other ids go to the default handling.
        if (id >= IdOpenArchive && id <= IdRemove) {
            onCommand(window, id);
            return 0;
        }
        break;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // A system brush, owned by Windows and not to be deleted.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_DROPFILES:
        acceptPaths(droppedPaths(reinterpret_cast<HDROP>(wParam)));
        return 0;
    case WM_DPICHANGED: {
        // Stored first, because SetWindowPos can send WM_SIZE at once and that lays out the
        // controls. They are laid out again at the end, once the new font is in place.
        g.dpi = HIWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        applyFont();
        layoutControls();
        return 0;
    }
    case WM_APP_PROGRESS:
        onProgress(static_cast<int>(wParam));
        return 0;
    case WM_APP_ANNOUNCE:
        // The temporary owner lives until the call returns, so the string is valid inside
        // onAnnounce and freed right after it.
        onAnnounce(*takeOwned<std::wstring>(lParam));
        return 0;
    case WM_APP_JOB_DONE:
        onJobFinished();
        return 0;
    case WM_APP_OPEN_PATHS: {
        std::unique_ptr<std::vector<std::wstring>> paths = takeOwned<std::vector<std::wstring>>(lParam);
        acceptPaths(*paths);
        return 0;
    }
    case WM_APP_ESTIMATE:
        onEstimate(static_cast<std::uint32_t>(wParam), *takeOwned<std::wstring>(lParam));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND createMainWindow(const std::vector<std::wstring>& startupPaths)
{
    // Must come before the reset, which drops estimateCancel.
    cancelEstimate();
    resetGuiState();
    GuiState& g = gui();
    g.instance = GetModuleHandleW(nullptr);
    g.dpi = GetDpiForSystem();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    if (!registerDropZoneClass(g.instance) || !registerMainClass(g.instance)) {
        return nullptr;
    }
    bool testMode = isUiTestMode();
    // In a test run these styles keep the window from taking the focus and off the taskbar, and
    // the position of -32000 puts it off the screen.
    DWORD exStyle = WS_EX_ACCEPTFILES | (testMode ? WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW : 0);
    SIZE size = windowSizeFor(580, 500, g.dpi, WS_EX_ACCEPTFILES);
    int position = testMode ? -32000 : CW_USEDEFAULT;
    HWND window = CreateWindowExW(exStyle, L"VARIDiriWindow", kWindowTitle, WS_OVERLAPPEDWINDOW, position, position,
                                  size.cx, size.cy, nullptr, nullptr, g.instance, nullptr);
    if (!window) {
        return nullptr;
    }
    UINT own = GetDpiForWindow(window);
    // The size above was made for the system dpi, but the window may have opened on a monitor with
    // another one. With 96 for the system and 144 for the window, the client width grows from 580
    // to 870.
    if (own != 0 && own != GetDpiForSystem()) {
        SIZE resized = windowSizeFor(580, 500, own, WS_EX_ACCEPTFILES);
        SetWindowPos(window, nullptr, 0, 0, resized.cx, resized.cy, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    WINDOWPLACEMENT placement{};
    if (loadWindowPlacement(placement)) {
        // Also shows the window, since the placement carries a show command; hence ShowWindow is
        // needed only in the other branch.
        SetWindowPlacement(window, &placement);
    } else {
        ShowWindow(window, testMode ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL);
    }
    UpdateWindow(window);
    if (!startupPaths.empty()) {
        // Posted rather than called, so the paths are handled once the message loop runs, through
        // the same acceptPaths as dropped files.
        postOwned(window, WM_APP_OPEN_PATHS, 0, std::make_unique<std::vector<std::wstring>>(startupPaths));
    }
    return window;
}

int runWindow(const std::vector<std::wstring>& arguments)
{
    HWND window = createMainWindow(arguments);
    if (!window) {
        return 1;
    }
    MSG message;
    int exitCode = 0;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Handles keys such as Tab that move between the controls. A message it has used must not
        // be dispatched a second time.
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    exitCode = static_cast<int>(message.wParam);
    // GuiState is static, and destroying a std::thread that is still joinable would end the
    // program abnormally at exit.
    if (gui().jobThread.joinable()) {
        gui().jobThread.join();
    }
    return exitCode;
}

} // namespace dova
