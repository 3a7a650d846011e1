#include "support/process_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dova::testsupport {

std::uint32_t currentProcessId()
{
    return static_cast<std::uint32_t>(::getpid());
}

bool killProcess(std::uint32_t id)
{
    return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
}

// A pidfd: it turns readable when the process ends, and keeps naming the
// same process even when the id is reused afterwards.
WatchedProcess::WatchedProcess(std::uint32_t id)
    : handle_(static_cast<std::intptr_t>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0)))
{
}

WatchedProcess::~WatchedProcess()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

bool WatchedProcess::isOpen() const
{
    return handle_ >= 0;
}

bool WatchedProcess::waitForEnd(double seconds)
{
    pollfd watch{static_cast<int>(handle_), POLLIN, 0};
    return ::poll(&watch, 1, static_cast<int>(seconds * 1000)) == 1;
}

void WatchedProcess::kill()
{
    ::syscall(SYS_pidfd_send_signal, static_cast<int>(handle_), SIGKILL, nullptr, 0);
}

} // namespace dova::testsupport
