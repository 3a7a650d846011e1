#include "workers/child_process.h"

#include "util/paths.h"
#include "util/stop.h"
#include "util/utf.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

extern char** environ;

namespace dova {

namespace {

// The child finds its pipe ends here.
constexpr int kChildRequestFd = 3;
constexpr int kChildReplyFd = 4;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

const std::string& exePathUtf8()
{
    static const std::string path = toUtf8(exePath());
    return path;
}

// An early child exit must not kill the parent while it writes.
void ignoreSigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void adopt(int fd)
    {
        reset();
        fd_ = fd;
    }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool makePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.adopt(fds[0]);
    writeEnd.adopt(fds[1]);
    ::fcntl(fds[0], F_SETPIPE_SZ, static_cast<int>(kChildPipePiece));  // a larger buffer where allowed
    return true;
}

// The high-water mark of the child's resident memory (VmHWM), 0 when it
// cannot be read. Taken from the child's own address space: the usage that
// wait4 reports also counts the parent's memory the child held before exec.
std::uint64_t residentPeak(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* file = std::fopen(path, "re");
    if (!file)
        return 0;
    char line[256];
    std::uint64_t peak = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            peak = std::strtoull(line + 6, nullptr, 10) * 1024;
            break;
        }
    }
    std::fclose(file);
    return peak;
}

// Everything between fork and exec is prepared before the fork.
struct SpawnPlan {
    std::string exe;
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;
    std::uint64_t memoryLimit = 0;
};

void buildPlan(const ChildLaunch& launch, SpawnPlan& plan)
{
    plan.exe = exePathUtf8();
    plan.arguments = {plan.exe, toUtf8(launch.workerSwitch), toUtf8(handleToHex(kChildRequestFd)),
                      toUtf8(handleToHex(kChildReplyFd))};
    for (std::string& argument : plan.arguments)
        plan.argv.push_back(argument.data());
    plan.argv.push_back(nullptr);
    plan.memoryLimit = launch.memoryLimit;
    // A sanitizer child cannot start under an address-space or data limit:
    // its allocator's own limit caps it instead.
    const std::string limitOption = "malloc_limit_mb=" + std::to_string(std::max<std::uint64_t>(1, launch.memoryLimit >> 20));
    bool haveAsanOptions = false;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        if (kSanitizerBuild && entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            entry += ":" + limitOption;
            haveAsanOptions = true;
        }
        plan.environment.push_back(std::move(entry));
    }
    if (kSanitizerBuild && !haveAsanOptions)
        plan.environment.push_back("ASAN_OPTIONS=" + limitOption);
    for (std::string& entry : plan.environment)
        plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
}

// In the forked child: async-signal-safe calls only.
[[noreturn]] void execChild(const SpawnPlan& plan, int requestRead, int replyWrite, int nullFd, pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(kChildExitNotWatched);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Above the fixed places first, so that no dup2 below overwrites the
    // other end.
    const int request = ::fcntl(requestRead, F_DUPFD, kChildReplyFd + 1);
    const int reply = ::fcntl(replyWrite, F_DUPFD, kChildReplyFd + 1);
    if (request < 0 || reply < 0 || ::dup2(nullFd, 0) < 0 || ::dup2(nullFd, 1) < 0 || ::dup2(nullFd, 2) < 0
        || ::dup2(request, kChildRequestFd) < 0 || ::dup2(reply, kChildReplyFd) < 0)
        ::_exit(kChildExitNotWatched);
    if (::syscall(SYS_close_range, kChildReplyFd + 1, ~0u, 0) != 0) {
        for (int fd = kChildReplyFd + 1; fd < 65536; ++fd)
            ::close(fd);
    }
    if (!kSanitizerBuild && plan.memoryLimit != 0) {
        struct rlimit limit;
        limit.rlim_cur = plan.memoryLimit;
        limit.rlim_max = plan.memoryLimit;
        ::setrlimit(RLIMIT_DATA, &limit);
    }
    // The running program itself, even when its file was replaced or
    // removed meanwhile (an update, a rebuild); the path names it in argv.
    ::execve("/proc/self/exe", plan.argv.data(), plan.envp.data());
    ::execve(plan.exe.c_str(), plan.argv.data(), plan.envp.data());
    ::_exit(127);
}

// Watchdog, stop poller and peak sampling of one child, on a thread of its
// own; stopped and joined before the child is reaped, so it never signals a
// reaped pid.
class ChildMonitor {
public:
    ChildMonitor(pid_t pid, double seconds, std::atomic<std::uint32_t>& killReason)
        : pid_(pid), killReason_(killReason)
    {
        const double ms = std::clamp(seconds * 1000.0, 1.0, 4000000000.0);
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<std::uint64_t>(ms));
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline_) {
                end(kChildExitTimedOut);
            } else if (isStopRequested()) {
                end(kChildExitStopped);
            }
            sample();
            wake_.wait_until(lock, std::min(deadline_, now + std::chrono::milliseconds(100)));
        }
    }

    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        wake_.notify_all();
    }

    void end(std::uint32_t reason)
    {
        std::uint32_t none = 0;
        killReason_.compare_exchange_strong(none, reason);
        ::kill(pid_, SIGKILL);
    }

    void sample() { peak_.store(std::max(peak_.load(), residentPeak(pid_))); }
    std::uint64_t peak() const { return peak_.load(); }

private:
    pid_t pid_;
    std::atomic<std::uint32_t>& killReason_;
    std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<std::uint64_t> peak_{0};
};

bool writeAll(int fd, const std::uint8_t* data, std::uint64_t size)
{
    while (size > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min(size, kChildPipePiece));
        const ssize_t n = ::write(fd, data, piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

ChildEnding runChildProcess(const ChildLaunch& launch, ChildSink& sink)
{
    ChildEnding ending;
    std::unique_ptr<std::uint8_t[]> buffer;
    SpawnPlan plan;
    Fd requestRead, requestWrite, replyRead, replyWrite;
    try {
        buffer.reset(new std::uint8_t[kChildPipePiece]);
        if (exePathUtf8().empty())
            return ending;
        buildPlan(launch, plan);
    } catch (...) {
        return ending;
    }
    ignoreSigpipe();
    Fd nullFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (nullFd.get() < 0 || !makePipe(requestRead, requestWrite) || !makePipe(replyRead, replyWrite))
        return ending;

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        execChild(plan, requestRead.get(), replyWrite.get(), nullFd.get(), parent);
    requestRead.reset();
    replyWrite.reset();
    nullFd.reset();
    if (pid < 0)
        return ending;

    std::atomic<std::uint32_t> killReason{0};
    ChildMonitor monitor(pid, launch.estimatedSeconds + launch.watchdogMarginSeconds, killReason);
    std::thread watcher;
    try {
        watcher = std::thread([&monitor] { monitor.run(); });
    } catch (...) {
        // Not watchable: end it now.
        monitor.end(kChildExitNotWatched);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return ending;
    }
    ending.started = true;

    for (const ByteSpan& span : launch.request) {
        if (span.size != 0 && !writeAll(requestWrite.get(), span.data, span.size)) {
            ending.failed = true;
            break;
        }
    }
    requestWrite.reset();

    for (;;) {
        const ssize_t n = ::read(replyRead.get(), buffer.get(), kChildPipePiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (!ending.failed && !sink.write(buffer.get(), static_cast<std::size_t>(n))) {
            monitor.end(kChildExitSinkRefused);
            ending.failed = true;
        }
    }
    replyRead.reset();
    monitor.sample();
    // Wait for the end without reaping: until the monitor is joined it may
    // still signal the pid, which must not be recycled meanwhile. A child
    // that closed its reply and hangs is still ended by the watchdog.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    monitor.finish();
    watcher.join();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    const std::uint32_t reason = killReason.load();
    if (status != -1 && WIFEXITED(status)) {
        ending.exitCode = static_cast<std::uint32_t>(WEXITSTATUS(status));
    } else if (status != -1 && WIFSIGNALED(status)) {
        // A SIGKILL the parent did not send is the system's out-of-memory
        // killer.
        const int signal = WTERMSIG(status);
        ending.exitCode = reason != 0                ? reason
                          : signal == SIGKILL        ? kChildExitOutOfMemory
                                                     : 128u + static_cast<std::uint32_t>(signal);
    } else {
        ending.exitCode = 1;
    }
    ending.peak = monitor.peak();
    ending.belowLimit = ending.peak == 0 || ending.peak + kChildLimitMargin < launch.memoryLimit;
    return ending;
}

bool readPipeFully(PipeHandle pipe, std::uint8_t* data, std::uint64_t count)
{
    const int fd = static_cast<int>(pipe);
    while (count > 0) {
        const ssize_t n = ::read(fd, data, static_cast<std::size_t>(std::min(count, kChildPipePiece)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        count -= static_cast<std::uint64_t>(n);
    }
    return true;
}

bool writePipeFully(PipeHandle pipe, const std::uint8_t* data, std::uint64_t count)
{
    return writeAll(static_cast<int>(pipe), data, count);
}

void closePipe(PipeHandle pipe)
{
    ::close(static_cast<int>(pipe));
}

void silenceWorkerChild()
{
    // Nothing shows boxes here; a broken reply pipe is a failed write, not a
    // signal.
    ::signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] void endWorkerChild(std::uint32_t code)
{
    ::_exit(static_cast<int>(code));
}

} // namespace dova
