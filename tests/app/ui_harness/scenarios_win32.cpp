// The window scenarios: each starts the program, drives it and checks what a
// person would see and what ends up on disk and in the registry.

#include "app/ui_state.h"
#include "harness_win32.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

namespace dova::uiharness {

namespace {

using namespace std::chrono_literals;

// Tail of the result line after a pack or unpack whose output was verified. packFromStartup and
// unpack look for it, so a job that ends without reporting that outcome fails its scenario.
const std::wstring kVerified = L" \u2014 Verified: identical.";
// Settings handed to Program by the scenarios that need test mode but no delay. startSlowPack
// passes the same two names with a number for the second, and placement passes both with empty
// values.
const std::vector<std::wstring> kTestMode = {L"VARIDIRI_UI_TEST=1", L"VARIDIRI_UI_TEST_SLOWMS="};

// rfind with position 0 can match only at index 0, so the rest of the text is not searched. An
// empty head matches any text.
bool startsWith(const std::wstring& text, const std::wstring& head)
{
    return text.rfind(head, 0) == 0;
}

bool contains(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

// Does nothing unless a folder was given with --shots, so scenarios can call it at any step
// without asking. The name becomes the file name: two shots with the same name would overwrite
// each other, which is why packFromStartup adds a suffix per mode.
void shot(const Options& o, Program& p, const std::string& name)
{
    if (!o.shots.empty()) {
        takeShot(p.window(), o.shots / (name + ".png"));
    }
}

// Waits until the control's text passes the test or the timeout runs out, then fails the scenario
// through check. The message reads the control again, so it shows the text at that moment, which
// may be newer than the last one tested. The long default suits waiting for a whole job to end.
void expectText(Program& p, int id, const std::function<bool(const std::wstring&)>& test, const std::string& what,
                std::chrono::milliseconds timeout = 120s)
{
    bool ok = waitFor([&] { return test(p.text(id)); }, timeout);
    check(ok, what + " (control " + std::to_string(id) + " shows \"" + narrow(p.text(id)) + "\")");
}

// The close is posted, not sent, so the harness does not wait inside the program's window
// procedure. When this returns the process has ended with code 0; placement depends on that,
// because it reads the saved values from the registry right afterwards.
void closeAndExpectExit(Program& p)
{
    PostMessageW(p.window(), WM_CLOSE, 0, 0);
    int code = p.waitForExit(30s);
    check(code == 0, "exit code " + std::to_string(code) + " after closing");
}

// Waits for ReadyToPack with its estimate settled, then packs in the mode.
double packFromStartup(const Options& o, const std::filesystem::path& input, bool best, const std::string& shotName)
{
    // The input goes on the command line, so the window starts with it already chosen and no file
    // dialog has to be driven.
    Program p(o.program, {input.wstring()}, kTestMode);
    check(p.window() != nullptr, "no window");
    expectText(p, IdStatus, [&](const std::wstring& t) { return t == L"Ready to pack: " + input.filename().wstring(); },
               "ready to pack");
    check(p.visible(IdStart) && p.visible(IdNormal) && p.visible(IdBest), "Start and the mode choice are shown");
    // The same button reads "Cancel" before the job and "Stop" while it runs; the stop scenario
    // checks the second text.
    check(p.text(IdStart) == L"Start packing" && p.text(IdStop) == L"Cancel", "ready texts");
    // The estimate is not available yet: its working text gives way to none.
    expectText(p, IdResult, [](const std::wstring& t) { return t.empty(); }, "estimate text settles");
    shot(o, p, "ready-to-pack" + shotName);
    if (!best) {
        // As narrow as the window goes: Start and Stop move below the radios.
        RECT before{};
        GetWindowRect(p.window(), &before);
        // Asks for a width of 10, far less than the window accepts, so it ends up at its own
        // minimum width. The height is kept so that only the width affects the layout.
        SetWindowPos(p.window(), nullptr, 0, 0, 10, before.bottom - before.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT start{};
        RECT normal{};
        // The outcome of this wait is deliberately not checked. If the narrowest window still has
        // room beside the radios, the buttons stay there and the wait runs its 5 seconds; the line
        // printed below tells which layout was found.
        waitFor([&] {
            GetWindowRect(p.item(IdStart), &start);
            GetWindowRect(p.item(IdNormal), &normal);
            return start.top > normal.top;
        }, 5s);
        RECT client{};
        GetClientRect(p.window(), &client);
        std::printf("narrowest client width %ld: Start and Stop %s\n", client.right,
                    start.top > normal.top ? "moved below the radios" : "stay beside the radios");
        shot(o, p, "ready-to-pack-narrow");
        // Back to the first size, so that the following checks and the success shot see the usual
        // layout. The position arguments are ignored because of SWP_NOMOVE.
        SetWindowPos(p.window(), nullptr, 0, 0, before.right - before.left, before.bottom - before.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Without this click the pack runs in the mode that is selected at startup.
    if (best) {
        p.click(IdBest);
    }
    // The clock starts just before the click and stops once the result is seen, so the time leaves
    // out starting the program and waiting for the estimate, but includes the harness's own
    // polling.
    auto start = std::chrono::steady_clock::now();
    p.click(IdStart);
    // Any text ends the wait, an error message included. A failed pack is then reported at once by
    // the check below, with its message, instead of running into the timeout. This needs the
    // result control to be empty before the click, which the wait for the estimate made sure of.
    expectText(p, IdResult, [](const std::wstring& t) { return startsWith(t, L"Packed ") || !t.empty(); },
               "a result");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::wstring result = p.text(IdResult);
    check(startsWith(result, L"Packed ") && contains(result, kVerified), "packed: " + narrow(result));
    check(p.visible(IdOpenFolder), "Open folder shown");
    check(!p.visible(IdStart) && !p.visible(IdProgress) && !p.visible(IdStatus), "back in Idle");
    // The position is read from a bar that the check above requires to be hidden: it must have
    // reached its end value before it was taken away.
    check(p.progress() == 1000, "progress full");
    shot(o, p, "success" + shotName);
    closeAndExpectExit(p);
    return seconds;
}

// Packs 12 files of 200000 bytes, 2.4 MB together, through the window and then again through the
// command line, and prints both times. The times are for reading only; no limit is checked.
void packNormal(const Options& o)
{
    std::filesystem::path dir = o.work / "pack-normal";
    writeInputs(dir / "maps", 12, 200000);
    double windowSeconds = packFromStartup(o, dir / "maps", false, "");
    check(std::filesystem::exists(dir / "maps.rkarc"), "archive beside the input");
    check(leftovers(dir).empty(), "no temporary names left");

    // The command line's time for the same pack, for comparison.
    std::filesystem::path cli = o.work / "pack-cli";
    // A fresh copy of the inputs in a folder of its own, so the archive from the window's pack is
    // not in the way and both runs start from the same state.
    writeInputs(cli / "maps", 12, 200000);
    auto start = std::chrono::steady_clock::now();
    // With a mode switch the program packs and exits by itself, so no window is closed here. The
    // clock started before the process did, so this time includes the start, unlike the window's
    // time.
    Program c(o.program, {L"--normal", (cli / "maps").wstring()}, {});
    int code = c.waitForExit(120s);
    double cliSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check(code == 0, "command line pack");
    std::printf("TIME pack of 12 files (2.4 MB): window Start to result %.2f s; command line (process start to end) "
                "%.2f s\n",
                windowSeconds, cliSeconds);
}

// The other mode, with much less data: 3 files of 50000 bytes. The suffix gives shots such as
// ready-to-pack-best.png, so those of packNormal are kept.
void packBest(const Options& o)
{
    std::filesystem::path dir = o.work / "pack-best";
    writeInputs(dir / "cars", 3, 50000);
    packFromStartup(o, dir / "cars", true, "-best");
    check(std::filesystem::exists(dir / "cars.rkarc"), "archive beside the input");
    check(leftovers(dir).empty(), "no temporary names left");
}

// Makes an archive with the command line, unpacks it through the window and checks that the
// archive's single top folder ends up directly beside it.
void unpack(const Options& o)
{
    std::filesystem::path dir = o.work / "unpack";
    // The inputs lie two levels deep, so the archive is first written as tracks\tracks.rkarc,
    // inside the outer folder.
    writeInputs(dir / "tracks" / "tracks", 4, 10000);
    {
        Program c(o.program, {L"--normal", (dir / "tracks" / "tracks").wstring()}, {});
        check(c.waitForExit(120s) == 0, "command line pack");
    }
    std::filesystem::path archive = dir / "tracks" / "tracks.rkarc";
    // The order matters: the archive is moved out before the outer folder is deleted, or it would
    // be deleted too. The outer folder has to go because its name must be free beside the archive;
    // otherwise the unpacked folder could not be called "tracks".
    std::filesystem::rename(archive, dir / "tracks.rkarc");
    std::filesystem::remove_all(dir / "tracks");
    archive = dir / "tracks.rkarc";

    Program p(o.program, {archive.wstring()}, kTestMode);
    check(p.window() != nullptr, "no window");
    expectText(p, IdStatus, [](const std::wstring& t) { return t == L"Ready to unpack: tracks.rkarc"; },
               "ready to unpack");
    // Before the job starts the result control already holds a summary of the archive, here naming
    // the mode it was packed with.
    check(startsWith(p.text(IdResult), L"Packed with Normal."), "summary: " + narrow(p.text(IdResult)));
    check(p.text(IdStart) == L"Unpack\u2026" && !p.visible(IdNormal), "unpack controls");
    shot(o, p, "ready-to-unpack");
    p.click(IdStart);
    expectText(p, IdResult, [](const std::wstring& t) { return !t.empty(); }, "a result");
    std::wstring result = p.text(IdResult);
    // The archive holds one folder "tracks", which is moved up.
    std::wstring folder = (dir / "tracks").wstring();
    check(result.rfind(L"Unpacked 4 files to ", 0) == 0 && contains(result, kVerified), "unpacked: " + narrow(result));
    check(contains(result, L"\\tracks \u2014"), "the hoisted folder is named: " + narrow(result));
    // The file must lie directly in "tracks". Without the move it would be one level deeper, in
    // tracks\tracks.
    check(std::filesystem::exists(dir / "tracks" / "file0.txt"), "files in the hoisted folder");
    check(p.visible(IdOpenFolder), "Open folder shown");
    check(leftovers(dir).empty(), "no temporary names left");
    closeAndExpectExit(p);
}

// Starts the program with an archive and a folder together, which it must refuse with a message
// while staying idle. The idle window then serves to check the sizes for the DPI.
void mixed(const Options& o)
{
    std::filesystem::path dir = o.work / "mixed";
    writeInputs(dir / "maps", 1, 100);
    // Plain text under the archive extension is enough, as the expected message is about the
    // mixture and not about the content.
    std::ofstream(dir / "x.rkarc") << "not really";
    Program p(o.program, {(dir / "x.rkarc").wstring(), (dir / "maps").wstring()}, kTestMode);
    check(p.window() != nullptr, "no window");
    expectText(p, IdResult,
               [](const std::wstring& t) {
                   return t == L"Drop one .rkarc to unpack, or files/folders to pack \u2014 not both.";
               },
               "the mixed message");
    check(!p.visible(IdStart) && !p.visible(IdStatus) && !p.visible(IdStop), "Idle");
    // Everything is laid out for the window's DPI.
    RECT client{};
    GetClientRect(p.window(), &client);
    RECT zone{};
    GetWindowRect(p.item(IdDropZone), &zone);
    // Here the DPI is an expected value, so it must be the one the program really runs at. The
    // sizes are for 96 DPI and scale with it: at 144, the client width 580 becomes 870 and the
    // drop zone of 548 x 104 becomes 822 x 156.
    int dpi = o.dpi;
    // The width only: the test mode's tool-window caption is lower than the
    // one the window size was worked out for.
    check(client.right == MulDiv(580, dpi, 96),
          "client width " + std::to_string(client.right) + " at DPI " + std::to_string(dpi));
    // GetWindowRect gives screen coordinates, but only differences are used, so it does not matter
    // where the window stands.
    check(zone.bottom - zone.top == MulDiv(104, dpi, 96) && zone.right - zone.left == MulDiv(548, dpi, 96),
          "drop zone " + std::to_string(zone.right - zone.left) + " x " + std::to_string(zone.bottom - zone.top));
    shot(o, p, "mixed");
    closeAndExpectExit(p);
}

// Starts a pack of the folder, slowed down, and waits until it shows a phase.
std::unique_ptr<Program> startSlowPack(const Options& o, const std::filesystem::path& folder, const wchar_t* slowMs)
{
    // The slowMs text is appended to the name, so L"400" gives VARIDIRI_UI_TEST_SLOWMS=400. The
    // caller owns the returned Program and has to keep it for as long as it drives the window.
    auto p = std::make_unique<Program>(o.program, std::vector<std::wstring>{folder.wstring()},
                                       std::vector<std::wstring>{L"VARIDIRI_UI_TEST=1",
                                                                 std::wstring(L"VARIDIRI_UI_TEST_SLOWMS=") + slowMs});
    check(p->window() != nullptr, "no window");
    expectText(*p, IdStatus, [](const std::wstring& t) { return startsWith(t, L"Ready to pack"); }, "ready");
    p->click(IdStart);
    // A percent sign in the status shows that the job is under way, so the caller can interrupt it
    // straight after this returns.
    expectText(*p, IdStatus, [](const std::wstring& t) { return contains(t, L"%"); }, "a phase text");
    return p;
}

// Stops a slowed pack through the button and checks each stage: working, stopping, and stopped
// with nothing left on disk.
void stop(const Options& o)
{
    std::filesystem::path dir = o.work / "stop";
    // Many small files together with the delay keep the job running long enough for the checks and
    // the shot before the click.
    writeInputs(dir / "maps", 30, 20000);
    std::unique_ptr<Program> started = startSlowPack(o, dir / "maps", L"400");
    // The reference is valid as long as started holds the Program, which is until the end of the
    // scenario.
    Program& p = *started;
    check(p.visible(IdProgress) && p.enabled(IdStop) && p.text(IdStop) == L"Stop", "Working");
    check(!p.enabled(IdOpenArchive), "pick buttons disabled");
    shot(o, p, "working");
    p.click(IdStop);
    // In test mode the title carries a mark that the stop question was asked, and the scenario has
    // no dialog to answer. It is read without waiting, so the program must have handled the click
    // by the time click returns.
    check(p.title() == L"RKFL Dova [test: Stop? asked]", "the test title: " + narrow(p.title()));
    // While the current step finishes, the button is disabled, so a second stop cannot be
    // requested.
    check(p.text(IdStatus) == L"Stopping\u2026 (finishing the step in progress)" && !p.enabled(IdStop),
          "Stopping: " + narrow(p.text(IdStatus)));
    shot(o, p, "stopping");
    expectText(p, IdResult, [](const std::wstring& t) { return !t.empty(); }, "a result");
    check(p.text(IdResult) == L"Stopped. Nothing was written.", "stopped: " + narrow(p.text(IdResult)));
    check(!std::filesystem::exists(dir / "maps.rkarc"), "no archive");
    check(leftovers(dir).empty(), "no temporary names left");
    closeAndExpectExit(p);
}

// Closing the window during a job has to go the same way as Stop: ask, finish the step, clean up,
// and then exit without a second close message.
void closeDuringJob(const Options& o)
{
    std::filesystem::path dir = o.work / "close";
    writeInputs(dir / "maps", 20, 20000);
    std::unique_ptr<Program> started = startSlowPack(o, dir / "maps", L"300");
    Program& p = *started;
    PostMessageW(p.window(), WM_CLOSE, 0, 0);
    // The stop may complete and end the process before the changed title is seen, so a program
    // that has already gone counts as well. The exit code and the search for leftovers then
    // decide.
    check(waitFor([&] { return !p.running() || p.title() == L"RKFL Dova [test: Stop? asked]"; }, 10s),
          "the close asked to stop");
    int code = p.waitForExit(60s);
    check(code == 0, "exit code " + std::to_string(code));
    check(leftovers(dir).empty(), "no temporary names left");
}

// Reads the default value of a key under the current user, which is what the null value name
// selects. The size is in bytes, 2048 for 1024 characters, and RegGetValueW ends the string with a
// null. A missing key or value gives nullopt, while an empty text gives an empty string.
std::optional<std::wstring> readDefault(const std::wstring& key)
{
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

// Links and unlinks the file type through the window and compares the registry with the controls
// after each click. It works on the real keys of the user who runs it: an existing link is deleted
// at the start, and after the final Remove none is left.
void association(const Options& o)
{
    const std::wstring ext = L"Software\\Classes\\.rkarc";
    const std::wstring progId = L"Software\\Classes\\VARIDiri.Archive";
    // Both keys are cleared before the program starts, so its first view is the unlinked one
    // whatever an earlier run left behind.
    RegDeleteTreeW(HKEY_CURRENT_USER, progId.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, ext.c_str());
    Program p(o.program, {}, kTestMode);
    check(p.window() != nullptr, "no window");
    expectText(p, IdLink, [](const std::wstring& t) { return t == L"Open .rkarc files with RKFL Dova"; }, "link text");
    check(p.text(IdAssociationText).empty() && !p.visible(IdRemove), "not linked");
    shot(o, p, "idle");
    p.click(IdLink);
    // A missing value fails here too, because nullopt is unequal to any string.
    check(readDefault(ext) == L"VARIDiri.Archive", "extension linked");
    std::optional<std::wstring> command = readDefault(progId + L"\\shell\\open\\command");
    // The quotes are part of the check: with them, a path with spaces reaches the program as one
    // argument. The test of command comes first, so an absent value is not dereferenced, and
    // value_or is needed because the message is built in either case.
    check(command && contains(*command, L"varidiri.exe\" \"%1\""), "open command: " + narrow(command.value_or(L"")));
    check(p.text(IdAssociationText) == L"\u2713 .rkarc files open with RKFL Dova", "linked row");
    check(p.visible(IdRemove) && !p.visible(IdLink), "Remove shown");
    shot(o, p, "idle-linked");
    p.click(IdRemove);
    check(!readDefault(ext) && !readDefault(progId), "removed from the registry");
    HKEY key = nullptr;
    // readDefault gives nullopt also for a key that exists without a default value, so the key
    // itself is opened to prove that it is gone.
    check(RegOpenKeyExW(HKEY_CURRENT_USER, progId.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS, "ProgID gone");
    check(p.text(IdAssociationText).empty() && p.visible(IdLink) && !p.visible(IdRemove), "row after Remove");
    closeAndExpectExit(p);
}

const wchar_t* const kPlacementKey = L"Software\\VARIDiri\\Window";

// Replaces the stored placement as a whole. Deleting the key first means that a name missing from
// the map is missing in the registry too, as with Maximized in the last part of placement.
void writePlacement(const std::map<std::wstring, DWORD>& values)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kPlacementKey);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kPlacementKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    for (const auto& [name, value] : values) {
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(key);
}

// A value that cannot be read is left out of the map. The callers use saved[...], which gives 0
// for such a name, so a placement that was not saved at all fails on Left, where 200 is expected.
std::map<std::wstring, DWORD> readPlacement()
{
    std::map<std::wstring, DWORD> values;
    for (const wchar_t* name : {L"Left", L"Top", L"Right", L"Bottom", L"Maximized"}) {
        DWORD value = 0;
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, kPlacementKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
            ERROR_SUCCESS) {
            values[name] = value;
        }
    }
    return values;
}

// Follows the window's position through several runs, each starting from what the one before
// saved: restore and move, close maximized, reopen maximized, and at last a position off the
// screen. The order of the blocks must stay as it is.
void placement(const Options& o)
{
    // Empty values instead of the 1 of kTestMode: the placement has to be checked on the window a
    // user gets, not on the test mode's tool window.
    const std::vector<std::wstring> normalMode = {L"VARIDIRI_UI_TEST=", L"VARIDIRI_UI_TEST_SLOWMS="};
    writePlacement({{L"Left", 120}, {L"Top", 90}, {L"Right", 820}, {L"Bottom", 690}, {L"Maximized", 0}});
    {
        Program p(o.program, {}, normalMode);
        check(p.window() != nullptr, "no window");
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        waitFor([&] { return IsWindowVisible(p.window()) != 0; }, 10s);
        GetWindowPlacement(p.window(), &wp);
        // rcNormalPosition is the rectangle of the window when it is neither minimized nor
        // maximized, the one that has to match the stored values.
        const RECT& r = wp.rcNormalPosition;
        check(r.left == 120 && r.top == 90 && r.right == 820 && r.bottom == 690,
              "restored rectangle " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                  std::to_string(r.right) + "," + std::to_string(r.bottom));
        // Left 200 plus width 760 gives right 960, and top 150 plus height 600 gives bottom 750,
        // the values expected in the registry below.
        SetWindowPos(p.window(), nullptr, 200, 150, 760, 600, SWP_NOZORDER | SWP_NOACTIVATE);
        // The window belongs to another process, so the move is seen to have arrived before the
        // close that saves it.
        waitFor([&] {
            RECT now{};
            GetWindowRect(p.window(), &now);
            return now.left == 200;
        });
        closeAndExpectExit(p);
    }
    std::map<std::wstring, DWORD> saved = readPlacement();
    check(saved[L"Left"] == 200 && saved[L"Top"] == 150 && saved[L"Right"] == 960 && saved[L"Bottom"] == 750 &&
              saved[L"Maximized"] == 0,
          "saved placement " + std::to_string(saved[L"Left"]) + "," + std::to_string(saved[L"Top"]) + "," +
              std::to_string(saved[L"Right"]) + "," + std::to_string(saved[L"Bottom"]));
    // Closed maximized: it reopens maximized, the restored rectangle kept.
    {
        Program p(o.program, {}, normalMode);
        check(p.window() != nullptr, "no window");
        // The asynchronous call returns before the other process has acted, hence the wait for
        // IsZoomed.
        ShowWindowAsync(p.window(), SW_MAXIMIZE);
        check(waitFor([&] { return IsZoomed(p.window()) != 0; }, 10s), "maximized");
        closeAndExpectExit(p);
    }
    saved = readPlacement();
    // Left and Right must still be those of the earlier move, not the edges of the maximized
    // window; otherwise restoring it later would have no normal size to return to.
    check(saved[L"Maximized"] == 1 && saved[L"Left"] == 200 && saved[L"Right"] == 960, "saved maximized");
    {
        Program p(o.program, {}, normalMode);
        check(p.window() != nullptr, "no window");
        check(waitFor([&] { return IsZoomed(p.window()) != 0; }, 10s), "reopened maximized");
        // Asked from here, wine answers with the maximized rectangle: the
        // program's own answer is what it saves when it closes.
        closeAndExpectExit(p);
    }
    saved = readPlacement();
    check(saved[L"Maximized"] == 1 && saved[L"Left"] == 200 && saved[L"Top"] == 150 && saved[L"Right"] == 960 &&
              saved[L"Bottom"] == 750,
          "restored rectangle kept through a maximized run: " + std::to_string(saved[L"Left"]) + "," +
              std::to_string(saved[L"Top"]) + "," + std::to_string(saved[L"Right"]) + "," +
              std::to_string(saved[L"Bottom"]));
    // A rectangle off every monitor is not used: the window opens elsewhere.
    writePlacement({{L"Left", 30000}, {L"Top", 30000}, {L"Right", 30700}, {L"Bottom", 30600}});
    {
        Program p(o.program, {}, normalMode);
        check(p.window() != nullptr, "no window");
        RECT r{};
        GetWindowRect(p.window(), &r);
        // Where the window opens instead is left open: the limit of 5000 only tells a place on a
        // monitor from the stored 30000.
        check(r.left < 5000 && r.top < 5000, "opened on a monitor");
        closeAndExpectExit(p);
    }
    // Removes the stored position, so the next start of the program does not find this scenario's
    // values.
    RegDeleteTreeW(HKEY_CURRENT_USER, kPlacementKey);
}

} // namespace

// The table that main runs through, in this order. The names are the ones accepted on the command
// line and printed with PASS or FAIL, and a new scenario runs only once it is entered here. The
// list is static, so the returned reference stays valid.
const std::vector<std::pair<std::string, void (*)(const Options&)>>& scenarios()
{
    static const std::vector<std::pair<std::string, void (*)(const Options&)>> list = {
        {"pack-normal", packNormal}, {"pack-best", packBest}, {"unpack", unpack},
        {"mixed", mixed},            {"stop", stop},          {"close-during-job", closeDuringJob},
        {"association", association}, {"placement", placement},
    };
    return list;
}

} // namespace dova::uiharness
