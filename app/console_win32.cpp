/*
 * Gives the command line a working output on Windows, where a windowed program may start without a
 * console. prepareConsole joins or creates one and fills the missing standard handles; it has to
 * run before standardOutput, whose object fetches its handle once, when built.
 */
#include "app/console.h"

#include <windows.h>

#include <conio.h>
#include <cstddef>

namespace dova {

namespace {

bool valid(HANDLE handle)
{
    // GetStdHandle gives null when there is no handle and INVALID_HANDLE_VALUE when it fails.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Hands size units to write in pieces of at most maxPiece, until all went or
// a call fails or writes nothing.
template <typename Unit, typename Write>
void writeInPieces(const Unit* data, std::size_t size, std::size_t maxPiece, Write write)
{
    while (size > 0) {
        DWORD piece = static_cast<DWORD>(size < maxPiece ? size : maxPiece);
        DWORD wrote = 0;
        // Stopping when nothing was written keeps the loop from running for ever. wrote counts
        // units: characters for WriteConsoleW, bytes for WriteFile.
        if (!write(data, piece, &wrote) || wrote == 0) {
            return;
        }
        data += wrote;
        size -= wrote;
    }
}

class StandardOutput : public ConsoleOutput {
public:
    StandardOutput() : handle_(GetStdHandle(STD_OUTPUT_HANDLE))
    {
        DWORD mode = 0;
        // GetConsoleMode fails on a pipe or file, which is what tells a console apart.
        isConsole_ = valid(handle_) && GetConsoleMode(handle_, &mode);
    }
    bool usable() const override { return valid(handle_); }
    bool isConsole() const override { return isConsole_; }
    void writeWide(const std::wstring& text) override
    {
        // The console takes at most 32 KiB per call on old systems.
        writeInPieces(text.data(), text.size(), 8192, [this](const wchar_t* data, DWORD piece, DWORD* wrote) {
            return WriteConsoleW(handle_, data, piece, wrote, nullptr);
        });
    }
    void writeBytes(const std::string& bytes) override
    {
        writeInPieces(bytes.data(), bytes.size(), 0x100000, [this](const char* data, DWORD piece, DWORD* wrote) {
            return WriteFile(handle_, data, piece, wrote, nullptr);
        });
    }

private:
    // Belongs to the process, so it is not closed here.
    HANDLE handle_;
    bool isConsole_ = false;
};

void repairStandardHandles()
{
    const DWORD which[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE, STD_INPUT_HANDLE};
    for (DWORD id : which) {
        if (valid(GetStdHandle(id))) {
            continue; // a redirection stays
        }
        const wchar_t* name = id == STD_INPUT_HANDLE ? L"CONIN$" : L"CONOUT$";
        // Read access is asked for on CONOUT$ too, because GetConsoleMode needs it.
        HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (valid(handle)) {
            SetStdHandle(id, handle);
        }
    }
}

} // namespace

std::unique_ptr<ConsoleOutput> standardOutput()
{
    return std::make_unique<StandardOutput>();
}

void prepareConsole(bool scripted)
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        repairStandardHandles();
    } else if (!valid(GetStdHandle(STD_OUTPUT_HANDLE)) && !scripted && AllocConsole()) {
        repairStandardHandles();
    }
}

bool consoleBelongsToThisProcessOnly()
{
    DWORD list[1];
    DWORD mode = 0;
    // With more processes than the list holds, the call returns the number needed, so a shell plus
    // this program gives 2 and a list of one is enough. A failure gives 0.
    return GetConsoleProcessList(list, 1) == 1 && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

void waitForKey()
{
    _getwch();
}

} // namespace dova
