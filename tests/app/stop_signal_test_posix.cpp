/*
 * Checks that the first stop signal only raises a flag, which the console log reports as
 * cancelled, and that the second ends the process. Each test body runs in a forked child and
 * reports by exit code or by the signal that killed it.
 */
#include "app/console_log.h"
#include "app/stop_signal.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace dova {

namespace {

// Runs body in a forked child and returns its wait status, so that the
// signals it raises end only the child.
int inChild(void (*body)())
{
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(StopSignal, FirstSignalRaisesTheFlagThatTheConsoleLogReports)
{
    // Exit code 3 means cancelled before any signal, 4 means the signal went unnoticed.
    int status = inChild([] {
        installStopSignalHandler();
        apptest::FakeOutput out(false);
        ConsoleLog log(out);
        log.setStopFlag(&stopSignalFlag());
        if (log.cancelled()) {
            ::_exit(3);
        }
        std::raise(SIGTERM);
        ::_exit(log.cancelled() ? 0 : 4);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StopSignal, SecondSignalEndsTheProcessAtOnce)
{
    int status = inChild([] {
        installStopSignalHandler();
        std::raise(SIGINT);
        if (!stopSignalFlag()) {
            ::_exit(3);
        }
        // Must not return; reaching the exit below means the child survived.
        std::raise(SIGINT);
        ::_exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

} // namespace

} // namespace dova
