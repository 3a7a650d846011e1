#pragma once

#include "app/console.h"
#include "util/log.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace dova {

// The Log of the command line: lines to the console, or UTF-8 to a pipe or
// file; a percent display on a console, or "PROGRESS <n> 1000" lines for
// scripts.
class ConsoleLog : public Log {
public:
    using Clock = std::function<std::uint64_t()>;
    // clock gives milliseconds; the default is the system's tick count.
    explicit ConsoleLog(ConsoleOutput& output, Clock clock = {});

    void line(const std::wstring& text) override;
    void progress(double fraction) override;
    // True once the stop flag (Ctrl+C) was raised.
    bool cancelled() override;

    void writeLine(const std::wstring& text);
    void writeRaw(const std::wstring& text);
    void writeText(const std::wstring& text);
    void clearProgressLine();
    void finishProgress();

    void setMachineProgress(bool on) { machineProgress_ = on; }
    bool machineProgress() const { return machineProgress_; }
    void setStopFlag(const std::atomic<bool>* flag) { stopFlag_ = flag; }

private:
    ConsoleOutput* output_;
    Clock clock_;
    bool isConsole_;
    bool progressShown_ = false;
    std::uint64_t lastTick_ = 0;
    int lastPercent_ = -1;
    bool machineProgress_ = false;
    int lastPermille_ = -1;
    const std::atomic<bool>* stopFlag_ = nullptr;
};

// Process-wide: the run was started with "--out" or "--progress", so nobody
// is there to press a key.
void setConsoleScripted(bool scripted);
bool consoleScripted();

// Ends every command-line run: on a console that belongs to this process
// alone, asks for a key before the window goes. Returns exitCode.
int finishConsole(ConsoleLog& log, int exitCode);

} // namespace dova
