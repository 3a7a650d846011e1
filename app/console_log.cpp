/*
 * Writes the command line's messages and its progress to one output, as wide text on a console and
 * as UTF-8 elsewhere. The percent display stays on the current console line, so ordinary text
 * first wipes it through clearProgressLine. At the end of a run, finishConsole decides whether to
 * wait for a key.
 */
#include "app/console_log.h"

#include "util/system_info.h"
#include "util/utf.h"

namespace dova {

namespace {

std::atomic<bool> scriptedRun{false};

} // namespace

// Keeps only a pointer, so output must outlive the log.
ConsoleLog::ConsoleLog(ConsoleOutput& output, Clock clock)
    : output_(&output), clock_(clock ? std::move(clock) : Clock(tickCountMs)), isConsole_(output.usable() && output.isConsole())
{
}

void ConsoleLog::line(const std::wstring& text)
{
    clearProgressLine();
    writeText(text + L"\n");
}

bool ConsoleLog::cancelled()
{
    return stopFlag_ && stopFlag_->load();
}

void ConsoleLog::writeLine(const std::wstring& text)
{
    writeRaw(text + L"\n");
}

void ConsoleLog::writeRaw(const std::wstring& text)
{
    clearProgressLine();
    writeText(text);
}

void ConsoleLog::writeText(const std::wstring& text)
{
    if (text.empty() || !output_->usable()) {
        return;
    }
    if (isConsole_) {
        output_->writeWide(text);
        return;
    }
    std::string bytes;
    if (!wideToUtf8(text, bytes) || bytes.empty()) {
        return;
    }
    output_->writeBytes(bytes);
}

void ConsoleLog::clearProgressLine()
{
    if (progressShown_) {
        // Goes through writeText, since writeRaw would call back in here while progressShown_ is
        // still true.
        writeText(L"\r                    \r");
        progressShown_ = false;
    }
}

void ConsoleLog::finishProgress()
{
    // 1000 is written by this call alone; once it is set, further machine progress prints nothing.
    if (machineProgress_ && lastPermille_ < 1000) {
        lastPermille_ = 1000;
        writeText(L"PROGRESS 1000 1000\n");
    }
}

void ConsoleLog::progress(double fraction)
{
    if (machineProgress_) {
        double scaled = fraction * 1000.0;
        // The negated test turns NaN into 0 as well. 0.4567 gives 456, and the cap at 999 leaves
        // 1000 to finishProgress.
        int n = !(scaled > 0.0) ? 0 : scaled > 999.0 ? 999 : static_cast<int>(scaled);
        std::uint64_t now = clock_();
        // Values only rise, at most one per 100 ms; the starting -1 lets a first 0 through.
        if (n <= lastPermille_ || (lastPermille_ >= 0 && now - lastTick_ < 100)) {
            return;
        }
        lastTick_ = now;
        lastPermille_ = n;
        writeText(L"PROGRESS " + std::to_wstring(n) + L" 1000\n");
        return;
    }
    if (!isConsole_) {
        return;
    }
    double scaled = fraction * 100.0 + 0.5;
    int p = !(scaled > 0.0) ? 0 : scaled > 100.0 ? 100 : static_cast<int>(scaled);
    std::uint64_t now = clock_();
    // 100 is exempt from the 100 ms limit, so the display does not stop short of it.
    if (progressShown_ && now - lastTick_ < 100 && p < 100) {
        return;
    }
    if (progressShown_ && p == lastPercent_) {
        return;
    }
    lastTick_ = now;
    lastPercent_ = p;
    progressShown_ = true;
    writeText(L"\r" + std::to_wstring(p) + L"%   ");
}

void setConsoleScripted(bool scripted)
{
    scriptedRun = scripted;
}

bool consoleScripted()
{
    return scriptedRun;
}

int finishConsole(ConsoleLog& log, int exitCode)
{
    if (!consoleScripted() && consoleBelongsToThisProcessOnly()) {
        log.writeLine(L"Press any key to close.");
        waitForKey();
    }
    return exitCode;
}

} // namespace dova
