/*
 * Runs a child program on POSIX and collects its standard output and exit status. The parent reads
 * the pipe to its end, sends SIGINT on the way if asked, and only then waits for the child. That
 * order matters, because a child facing a full pipe would block and never exit.
 */
#include "child_process.h"

#include "util/utf.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace dova {

namespace apptest {

ChildRun runChild(const std::wstring& program, const std::vector<std::wstring>& arguments,
                  const std::wstring& workingDirectory, const ChildOptions& options)
{
    ChildRun run;
    std::vector<std::string> args{toUtf8(program)};
    for (const std::wstring& argument : arguments) {
        args.push_back(toUtf8(argument));
    }
    // These pointers refer into args, which must not change or go away before execv.
    std::vector<char*> argv;
    for (std::string& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::string directory = toUtf8(workingDirectory);
    int fds[2];
    if (::pipe(fds) != 0) {
        return run;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        // The directory changes before execv, so a relative program path is resolved from there.
        // Failures leave through _exit, which skips the exit handlers and buffers copied from the
        // parent.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (options.closedOutput) {
        ::close(fds[0]);
        // With no reader left the child's writes fail, and -1 skips the read loop and the later
        // close.
        fds[0] = -1;
    }
    bool interrupted = false;
    char buffer[4096];
    while (fds[0] >= 0) {
        ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(got));
        // Searches all output so far, so text split between two reads is still found.
        if (!interrupted && !options.interruptAfter.empty() &&
            run.output.find(options.interruptAfter) != std::string::npos) {
            interrupted = true;
            ::kill(pid, SIGINT);
        }
    }
    if (fds[0] >= 0) {
        ::close(fds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell convention for signals: death by SIGINT (2) gives 130.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

bool canInterruptChildren()
{
    return true;
}

bool windowModeOpensAWindow()
{
    return false;
}

std::vector<std::wstring> otherBuildLauncher(const std::wstring& sourceDirectory)
{
    std::string exe;
    // An empty variable counts as unset.
    if (const char* given = std::getenv("DOVA_WINDOWS_VARIDIRI"); given && *given) {
        exe = given;
    } else {
        exe = toUtf8(sourceDirectory) + "/build/windows/app/varidiri.exe";
    }
    std::string wine = toUtf8(sourceDirectory) + "/cmake/wine-run.sh";
    if (!std::filesystem::exists(exe) || !std::filesystem::exists(wine)) {
        return {};
    }
    return {fromUtf8(wine), fromUtf8(exe)};
}

} // namespace apptest

} // namespace dova
