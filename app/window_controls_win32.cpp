/*
 * Creates the main window's child controls and keeps their text, visibility, font and position in
 * step with the state in gui(). setUiState stores the new state, applies the table from
 * uiStateChanges and lays out last, because the layout depends on the state and on which
 * association buttons are visible. createControls has to come first; layoutControls does nothing
 * while the window or the drop zone is missing.
 */
#include "app/association.h"
#include "app/layout.h"
#include "app/window_win32.h"

#include <commctrl.h>

namespace dova {

namespace {

// One child window to create. WS_CHILD is added to style; a row without WS_VISIBLE starts hidden.
struct ControlSpec {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
};

// The order of the rows is also the tab order. WS_GROUP on IdNormal opens the radio group that
// IdBest, the next row, belongs to, so a click on one clears the other.
const ControlSpec kControls[] = {
    {IdDropZone, L"VARIDiriDrop",
     L"Drop a .rkarc here to unpack it,\nor drop tracks / trucks / folders to pack them.", WS_VISIBLE},
    {IdOpenArchive, L"BUTTON", L"Open .rkarc\u2026", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IdPackFiles, L"BUTTON", L"Dova files\u2026", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IdPackFolder, L"BUTTON", L"Dova folder\u2026", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IdStatus, L"STATIC", L"", SS_ENDELLIPSIS},
    {IdNormal, L"BUTTON", L"Normal (fast)", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {IdBest, L"BUTTON", L"Best (smallest, slower)", BS_AUTORADIOBUTTON},
    {IdStart, L"BUTTON", L"Start packing", BS_PUSHBUTTON | WS_TABSTOP},
    {IdStop, L"BUTTON", L"Stop", BS_PUSHBUTTON | WS_TABSTOP},
    {IdProgress, PROGRESS_CLASSW, L"", PBS_SMOOTH},
    {IdResult, L"STATIC", L"", WS_VISIBLE | SS_LEFT},
    {IdOpenFolder, L"BUTTON", L"Open folder", BS_PUSHBUTTON | WS_TABSTOP},
    {IdSeparator, L"STATIC", L"", WS_VISIBLE | SS_ETCHEDHORZ},
    {IdAssociationText, L"STATIC", L"", WS_VISIBLE | SS_ENDELLIPSIS},
    {IdLink, L"BUTTON", L"Open .rkarc files with RKFL Dova", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IdRemove, L"BUTTON", L"Remove", BS_PUSHBUTTON | WS_TABSTOP},
};

// The width a radio button needs: its text, a gap of 10 scaled units and the check mark at the
// window's DPI.
int radioWidth(int id)
{
    GuiState& g = gui();
    wchar_t text[129] = {};
    int length = GetWindowTextW(control(id), text, 129);
    SIZE extent{0, 0};
    HDC dc = GetDC(control(id));
    // A fresh device context has the system font selected, so the control's font must be selected
    // for the measurement to fit what is drawn.
    HGDIOBJ old = g.font ? SelectObject(dc, g.font) : nullptr;
    GetTextExtentPoint32W(dc, text, length, &extent);
    if (old) {
        SelectObject(dc, old);
    }
    ReleaseDC(control(id), dc);
    return extent.cx + scaled(10) + GetSystemMetricsForDpi(SM_CXMENUCHECK, g.dpi);
}

bool shown(int id)
{
    // Reads the control's own style bit. IsWindowVisible would report false for each child while
    // the main window itself is hidden.
    return (GetWindowLongW(control(id), GWL_STYLE) & WS_VISIBLE) != 0;
}

void show(int id, bool visible)
{
    // SW_SHOWNA shows the control without activating it.
    ShowWindow(control(id), visible ? SW_SHOWNA : SW_HIDE);
}

} // namespace

void createControls(HWND window)
{
    GuiState& g = gui();
    for (const ControlSpec& spec : kControls) {
        // The position and the 10 by 10 size are placeholders until layoutControls runs. For a
        // child window the menu argument carries the control id.
        g.controls[spec.id - kFirstControl] =
            CreateWindowExW(0, spec.className, spec.text, WS_CHILD | spec.style, 0, 0, 10, 10, window,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), g.instance, nullptr);
    }
    SendMessageW(control(IdProgress), PBM_SETRANGE32, 0, 1000);
    applyFont();
    for (const ControlSpec& spec : kControls) {
        // The drop zone has its own window procedure, which already passes drops to the parent.
        if (spec.id != IdDropZone) {
            subclassChild(control(spec.id));
        }
    }
}

void setText(int id, const std::wstring& text)
{
    SetWindowTextW(control(id), text.c_str());
}

std::wstring textOf(int id)
{
    int length = GetWindowTextLengthW(control(id));
    // One character more for the null that GetWindowTextW writes. The reported length can be
    // larger than the real text, so the string is cut to what was copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(control(id), text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got));
    return text;
}

// Clears the target together with the button, so that no old path stays behind a hidden button.
void hideOpenFolder()
{
    GuiState& g = gui();
    g.openFolderTarget.clear();
    g.selectFile = false;
    show(IdOpenFolder, false);
}

void setUiState(UiState state)
{
    gui().uiState = state;
    UiStateChanges changes = uiStateChanges(state);
    for (int i = 0; i < kControlCount; ++i) {
        const ControlChange& change = changes[i];
        int id = kFirstControl + i;
        // Text goes before visibility, so a control appears with its new label.
        if (change.text) {
            setText(id, *change.text);
        }
        if (change.enabled) {
            EnableWindow(control(id), *change.enabled);
        }
        if (change.shown) {
            show(id, *change.shown);
        }
    }
    // Has to follow the loop, since the layout input includes what is now shown.
    layoutControls();
}

void layoutControls()
{
    GuiState& g = gui();
    if (!g.window || !control(IdDropZone)) {
        return;
    }
    RECT client{};
    GetClientRect(g.window, &client);
    LayoutInput input;
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    input.clientWidth = client.right;
    input.clientHeight = client.bottom;
    input.dpi = g.dpi;
    input.state = g.uiState;
    input.radioNormalWidth = radioWidth(IdNormal);
    input.radioBestWidth = radioWidth(IdBest);
    input.linkButtonShown = shown(IdLink);
    input.removeShown = shown(IdRemove);
    // This overload only computes the rectangles. Its result is indexed by the control id itself,
    // not by id - kFirstControl.
    Layout layout = layoutControls(input);
    for (int id = kFirstControl; id < kFirstControl + kControlCount; ++id) {
        const ControlRect& r = layout[id];
        MoveWindow(control(id), r.x, r.y, r.width, r.height, TRUE);
    }
}

void applyFont()
{
    GuiState& g = gui();
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // On this or the next failure the controls keep the font they have.
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, g.dpi)) {
        return;
    }
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    if (!font) {
        return;
    }
    // IdProgress and IdSeparator are left out: they draw no text.
    for (int id : {IdDropZone, IdOpenArchive, IdPackFiles, IdPackFolder, IdStatus, IdNormal, IdBest, IdStart, IdStop,
                   IdResult, IdOpenFolder, IdAssociationText, IdLink, IdRemove}) {
        SendMessageW(control(id), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    // Controls use the font handle without owning it, so the old font may be deleted only after
    // each of them has been given the new one.
    if (g.font) {
        DeleteObject(g.font);
    }
    g.font = font;
}

// Sets the text and the two buttons from the association's status. linked is tested first, so
// halfFinished counts only without a link, and pointsHere only with one. Remove is offered
// whenever something of the link exists.
void showAssociationRow()
{
    GuiState& g = gui();
    AssociationStatus status = associationStatus(userRegistry(), g.programPath);
    const wchar_t* linkText = L"Open .rkarc files with RKFL Dova";
    if (status.linked && status.pointsHere) {
        setText(IdAssociationText, L"\u2713 .rkarc files open with RKFL Dova");
        show(IdLink, false);
        show(IdRemove, true);
    } else if (status.linked) {
        setText(IdAssociationText, L"The .rkarc link points to a copy of RKFL Dova that has moved.");
        setText(IdLink, L"Use this copy instead");
        show(IdLink, true);
        show(IdRemove, true);
    } else if (status.halfFinished) {
        setText(IdAssociationText, L"A half-finished link from RKFL Dova is left in this user's settings.");
        setText(IdLink, linkText);
        show(IdLink, true);
        show(IdRemove, true);
    } else {
        setText(IdAssociationText, L"");
        setText(IdLink, linkText);
        show(IdLink, true);
        show(IdRemove, false);
    }
    // Link and Remove may have appeared or gone, and both are inputs of the layout.
    layoutControls();
    InvalidateRect(g.window, nullptr, TRUE);
}

void backToIdle()
{
    GuiState& g = gui();
    // Comes first, so that a late estimate cannot write into the texts cleared below.
    cancelEstimate();
    g.pendingInputs.clear();
    setText(IdStatus, L"");
    setText(IdResult, L"");
    // The table for Idle leaves this button alone, so it is hidden explicitly.
    hideOpenFolder();
    setUiState(UiState::Idle);
}

} // namespace dova
