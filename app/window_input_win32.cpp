/*
 * Brings paths into the window, by drop or by dialog, and paints the drop zone. Drops on child
 * controls are passed up to the parent window. acceptPaths normalises and classifies the paths,
 * lets decideAccept choose, and carries out that decision step by step. The pick functions return
 * an empty list or string when the user cancels or the dialog cannot be opened; in UI test mode
 * the two that choose a destination return the suggested one without a dialog.
 */
#include "app/accept_paths.h"
#include "app/archive_summary.h"
#include "app/pack_steps.h"
#include "app/path_tools.h"
#include "app/test_mode.h"
#include "app/window_texts.h"
#include "app/window_win32.h"

#include <algorithm>

#include <commctrl.h>
#include <cderr.h>
#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace dova {

namespace {

// Scales from 96 DPI: 12 becomes 18 at 144 DPI. A DPI of 0, the failure value, counts as 96.
int dropScaled(HWND window, int value)
{
    UINT dpi = GetDpiForWindow(window);
    return MulDiv(value, static_cast<int>(dpi ? dpi : 96), 96);
}

void paintDropZone(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    // Fills the whole client area, because WM_ERASEBKGND is answered without erasing.
    HBRUSH fill = CreateSolidBrush(RGB(243, 246, 251));
    FillRect(dc, &client, fill);
    DeleteObject(fill);

    LOGBRUSH penBrush{BS_SOLID, RGB(110, 125, 150), 0};
    // A geometric pen, as a cosmetic one is always one pixel wide. The width is kept at 1 or more.
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_DASH, static_cast<DWORD>(std::max(1, dropScaled(window, 2))), &penBrush,
                            0, nullptr);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // With the null brush RoundRect draws only the outline and leaves the fill as it is.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    int inset = dropScaled(window, 6);
    int corner = dropScaled(window, 12);
    RoundRect(dc, client.left + inset, client.top + inset, client.right - inset, client.bottom - inset, corner, corner);
    // The old objects go back before the pen is deleted, since a pen must not be deleted while it
    // is selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    // The handle that WM_SETFONT stored; until one arrives the text uses the context's default
    // font.
    HFONT font = reinterpret_cast<HFONT>(GetWindowLongPtrW(window, GWLP_USERDATA));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    wchar_t text[256] = {};
    int length = GetWindowTextW(window, text, 256);
    RECT area = client;
    area.left += dropScaled(window, 20);
    area.right -= dropScaled(window, 20);
    // DT_CALCRECT only measures. Word-broken text cannot be centred vertically by DrawTextW, so
    // the offset is worked out here: text 40 high in a zone 200 high starts 80 down. Text taller
    // than the zone starts at its top.
    RECT measured = area;
    DrawTextW(dc, text, length, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    int textHeight = measured.bottom - measured.top;
    area.top += std::max(0, static_cast<int>((client.bottom - client.top - textHeight) / 2));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(45, 55, 75));
    DrawTextW(dc, text, length, &area, DT_WORDBREAK | DT_CENTER);
    if (oldFont) {
        SelectObject(dc, oldFont);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK dropZoneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paintDropZone(window);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, which avoids a flicker before paintDropZone fills it.
        return 1;
    case WM_SETFONT:
        // A window class of its own has to remember its font itself. Only the handle is kept;
        // applyFont owns the font and replaces it. The low word of lParam asks for a redraw.
        SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(wParam));
        if (LOWORD(lParam)) {
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_DROPFILES:
        // The drop handle travels on in wParam, and the parent is the one to deal with it.
        return SendMessageW(GetParent(window), message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Sends a drop on a standard control to the parent and leaves the other messages to the control's
// own procedure.
LRESULT CALLBACK childSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_DROPFILES) {
        return SendMessageW(GetParent(window), message, wParam, lParam);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// Holds one COM reference and releases it at the end of the scope. p is open so that calls can
// fill it through its address. Do not copy a filled one: both copies would release the same
// reference.
template <typename T>
struct ComRelease {
    T* p = nullptr;
    ~ComRelease()
    {
        if (p) {
            p->Release();
        }
    }
};

void setDialogFolder(IFileDialog* dialog, const std::wstring& path)
{
    if (path.empty()) {
        return;
    }
    ComRelease<IShellItem> item;
    // When the path cannot be turned into a shell item, the dialog opens in a folder of its own
    // choice.
    if (SUCCEEDED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&item.p)))) {
        dialog->SetFolder(item.p);
    }
}

std::wstring itemPath(IShellItem* item)
{
    PWSTR name = nullptr;
    // Items that are not in the file system have no such path and give an empty string. The name
    // is allocated by the shell and has to be freed with CoTaskMemFree.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) {
        return {};
    }
    std::wstring path = name;
    CoTaskMemFree(name);
    return path;
}

std::wstring shellItemPath(IFileDialog* dialog)
{
    ComRelease<IShellItem> item;
    if (FAILED(dialog->GetResult(&item.p))) {
        return {};
    }
    return itemPath(item.p);
}

// A common item dialog with its options extended and its title set.
template <typename Dialog>
bool makeDialog(REFCLSID kind, ComRelease<Dialog>& dialog, FILEOPENDIALOGOPTIONS extra, const wchar_t* title)
{
    if (FAILED(CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p)))) {
        return false;
    }
    // The dialog's default options are read first, so that extra adds to them and does not replace
    // them.
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    dialog.p->SetOptions(options | extra);
    dialog.p->SetTitle(title);
    return true;
}

} // namespace

bool registerDropZoneClass(HINSTANCE instance)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A change of size repaints the whole zone, because the outline and the centred text depend on
    // it.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = dropZoneProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"VARIDiriDrop";
    // A class that is already registered counts as success.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void subclassChild(HWND child)
{
    // The procedure and the id 1 together identify the subclass, so a second call for the same
    // child does not stack another one.
    SetWindowSubclass(child, childSubclassProc, 1, 0);
}

// Applies new input paths, whether dropped or picked. The order of the steps matters where they
// write to the same controls.
void acceptPaths(const std::vector<std::wstring>& paths)
{
    GuiState& g = gui();
    bool testMode = isUiTestMode();
    std::vector<std::wstring> normalised;
    // While a job is busy the paths are not looked at: the list stays empty, classifyInputs is
    // skipped and decideAccept gets kind 1.
    if (!isBusy(g.uiState)) {
        for (const std::wstring& path : paths) {
            normalised.push_back(normalizeInputPath(path));
        }
    }
    std::wstring message;
    int kind = normalised.empty() ? 1 : classifyInputs(normalised, message);
    AcceptDecision d = decideAccept(g.uiState, testMode, normalised, kind, message, archiveSummary);
    if (d.showBusyBox) {
        MessageBoxW(g.window, kBusyText, kWindowCaption, MB_OK | MB_ICONINFORMATION);
    }
    if (d.ignored) {
        return;
    }
    if (d.estimate == EstimateAction::Cancel) {
        cancelEstimate();
    }
    if (d.keepInputs) {
        g.pendingInputs = normalised;
    }
    if (d.status) {
        setText(IdStatus, *d.status);
    }
    if (d.resetMode) {
        // BM_SETCHECK changes only the button it is sent to, unlike a click, so both are set.
        SendMessageW(control(IdNormal), BM_SETCHECK, BST_CHECKED, 0);
        SendMessageW(control(IdBest), BM_SETCHECK, BST_UNCHECKED, 0);
    }
    if (d.next == UiState::Idle) {
        setUiState(UiState::Idle);
    }
    // startEstimate writes its own text into IdResult, so a result text is skipped when an
    // estimate follows.
    if (d.result && d.estimate != EstimateAction::Start) {
        setText(IdResult, *d.result);
    }
    if (d.clearOpenFolder) {
        hideOpenFolder();
    }
    if (d.next != UiState::Idle) {
        setUiState(d.next);
    }
    // Comes after the state change, since onEstimate accepts a text only in ReadyToPack.
    // startEstimate cancels an earlier estimate itself.
    if (d.estimate == EstimateAction::Start) {
        startEstimate(normalised);
    }
}

std::vector<std::wstring> pickFiles(bool archive)
{
    std::vector<wchar_t> buffer(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = gui().window;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (archive) {
        // Pairs of label and pattern, each ended by a null. The literal's own terminator supplies
        // the second null that ends the list.
        ofn.lpstrFilter = L"RKFL Dova archives (*.rkarc)\0*.rkarc\0All files\0*.*\0";
        ofn.lpstrTitle = L"Open a .rkarc to unpack";
    } else {
        ofn.Flags |= OFN_ALLOWMULTISELECT;
        ofn.lpstrFilter = L"All files\0*.*\0POD files\0*.pod\0";
        ofn.lpstrTitle = L"Choose files to pack";
    }
    ofn.nFilterIndex = 1;
    std::vector<std::wstring> paths;
    if (!GetOpenFileNameW(&ofn)) {
        // Cancelling also makes the call return false, but with no error code, so it stays silent.
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
            MessageBoxW(gui().window,
                        L"That is too many files to pick at once. Drop them on the window instead, or pick their "
                        L"folder with \"Dova folder\u2026\".",
                        kWindowCaption, MB_OK | MB_ICONINFORMATION);
        }
        return paths;
    }
    const wchar_t* first = buffer.data();
    std::wstring head = first;
    // A single file comes back as one full path followed by an empty string. Several come back as
    // the folder and then the bare names: "C:\a", "x.txt", "y.txt", empty. With the head "C:\a"
    // the next string starts at index 5.
    const wchar_t* next = first + head.size() + 1;
    if (*next == L'\0') {
        paths.push_back(head);
        return paths;
    }
    while (*next != L'\0') {
        std::wstring name = next;
        // A drive root comes with its separator ("C:\\"): not doubled.
        paths.push_back(childPath(head, name));
        // Steps over the name and its null: 6 characters for "x.txt".
        next += name.size() + 1;
    }
    return paths;
}

std::vector<std::wstring> pickFolders()
{
    std::vector<std::wstring> paths;
    ComRelease<IFileOpenDialog> dialog;
    // Show returns a failure code for a cancel too, so a cancel and an error both end in an empty
    // list.
    if (!makeDialog(CLSID_FileOpenDialog, dialog,
                    FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_ALLOWMULTISELECT | FOS_PATHMUSTEXIST,
                    L"Choose folders to pack") ||
        FAILED(dialog.p->Show(gui().window))) {
        return paths;
    }
    ComRelease<IShellItemArray> items;
    if (FAILED(dialog.p->GetResults(&items.p))) {
        return paths;
    }
    // Stays 0 if GetCount fails, and the list is then empty.
    DWORD count = 0;
    items.p->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        ComRelease<IShellItem> item;
        if (SUCCEEDED(items.p->GetItemAt(i, &item.p))) {
            std::wstring path = itemPath(item.p);
            if (!path.empty()) {
                paths.push_back(path);
            }
        }
    }
    return paths;
}

std::wstring pickArchivePath(const std::wstring& folder, const std::wstring& fileName)
{
    // In test mode there is no prompt before an existing file is chosen.
    if (isUiTestMode()) {
        return childPath(folder, fileName);
    }
    ComRelease<IFileSaveDialog> dialog;
    if (!makeDialog(CLSID_FileSaveDialog, dialog, FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST,
                    L"Save the archive as")) {
        return {};
    }
    COMDLG_FILTERSPEC types[] = {{L"RKFL Dova archives (*.rkarc)", L"*.rkarc"}};
    dialog.p->SetFileTypes(1, types);
    // File types are counted from 1.
    dialog.p->SetFileTypeIndex(1);
    // Given without a dot; it is added to a name typed without an extension.
    dialog.p->SetDefaultExtension(L"rkarc");
    setDialogFolder(dialog.p, folder);
    dialog.p->SetFileName(fileName.c_str());
    if (FAILED(dialog.p->Show(gui().window))) {
        return {};
    }
    return shellItemPath(dialog.p);
}

// An empty result means that no folder was chosen. It must not be passed on as a parent folder,
// because unpackIntoFolder takes an empty one to mean next to the archive.
std::wstring pickUnpackFolder(const std::wstring& folder)
{
    if (isUiTestMode()) {
        return folder;
    }
    ComRelease<IFileOpenDialog> dialog;
    if (!makeDialog(CLSID_FileOpenDialog, dialog, FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST,
                    L"Choose where to unpack")) {
        return {};
    }
    setDialogFolder(dialog.p, folder);
    if (FAILED(dialog.p->Show(gui().window))) {
        return {};
    }
    return shellItemPath(dialog.p);
}

} // namespace dova
