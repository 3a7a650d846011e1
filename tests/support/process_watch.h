#pragma once

#include <cstdint>

namespace dova::testsupport {

// The id of the running process.
std::uint32_t currentProcessId();

// Ends the process with this id at once; false when it cannot be opened.
bool killProcess(std::uint32_t id);

// Watches another process by id, from when it is opened while the process
// runs (its parent has not yet reaped it, so the id still names it), until
// it ends.
class WatchedProcess {
public:
    explicit WatchedProcess(std::uint32_t id);
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    bool isOpen() const;
    // True once the process has ended, false when it still runs after
    // seconds.
    bool waitForEnd(double seconds);
    // Ends it, so a failed test leaves nothing running.
    void kill();

private:
    std::intptr_t handle_;
};

} // namespace dova::testsupport
