#include "app/stop_signal.h"

#include <csignal>
#include <signal.h>

namespace dova {

namespace {

std::atomic<bool>* flag = nullptr;

extern "C" void onStopSignal(int signalNumber)
{
    // Only async-signal-safe steps: a lock-free atomic store, or the
    // default action for the second signal.
    if (flag->exchange(true)) {
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset(&defaultAction.sa_mask);
        sigaction(signalNumber, &defaultAction, nullptr);
        raise(signalNumber);
    }
}

} // namespace

void installStopSignalHandler()
{
    static_assert(std::atomic<bool>::is_always_lock_free);
    flag = &stopSignalFlag();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace dova
