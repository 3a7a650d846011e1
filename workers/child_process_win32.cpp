/*
 * Runs worker children on Windows and supplies the pipe calls used inside them. The parent creates
 * the process suspended, puts it in two job objects and arms a watchdog before letting it run. It
 * then writes the request, closes that pipe, drains the reply into the sink and waits for the
 * exit. Timer callbacks end the child with a code that comes back through GetExitCodeProcess, so
 * the reason needs no shared variable.
 */
#include "workers/child_process.h"

#include "util/paths.h"
#include "util/stop.h"

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace dova {

namespace {

// Every creation of a process that inherits handles holds this lock from
// making the child's ends inheritable until they are closed again, so no
// other child takes them.
std::mutex& inheritLock()
{
    static std::mutex mutex;
    return mutex;
}

const std::wstring& exePathOnce()
{
    // Looked up on the first call and kept, an empty result included.
    static const std::wstring path = exePath();
    return path;
}

// Closing the last handle to a job with these flags kills its processes, and an unhandled
// exception ends a child without an error dialog.
constexpr DWORD kJobFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;

bool setJobLimits(HANDLE job, DWORD flags, std::uint64_t memoryLimit)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = flags;
    // Enforced only when flags contains JOB_OBJECT_LIMIT_PROCESS_MEMORY; the shared job passes 0
    // without it.
    info.ProcessMemoryLimit = static_cast<SIZE_T>(memoryLimit);
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) != 0;
}

// The process-wide kill-on-close job: closing it when the program ends
// kills every child still running.
HANDLE processJob()
{
    static std::mutex mutex;
    static HANDLE job = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!job) {
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        if (created && !setJobLimits(created, kJobFlags, 0)) {
            CloseHandle(created);
            created = nullptr;
        }
        // After a failure job stays null, so the next call tries again.
        job = created;
    }
    return job;
}

// Owns one handle and closes it on reset or destruction. The member is open so that API calls can
// fill it in place, which must happen only while it is empty.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset()
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        h = nullptr;
    }
};

bool makePipe(Handle& readEnd, Handle& writeEnd)
{
    // Null security attributes leave both ends uninheritable; the launch later opens up just the
    // two meant for the child.
    return CreatePipe(&readEnd.h, &writeEnd.h, nullptr, static_cast<DWORD>(kChildPipePiece)) != 0;
}

// Runs on a pool thread, so the process handle must stay open until the timer is deleted and its
// callbacks are over.
void CALLBACK onWatchdog(PVOID process, BOOLEAN)
{
    TerminateProcess(static_cast<HANDLE>(process), kChildExitTimedOut);
}

void CALLBACK onStopPoll(PVOID process, BOOLEAN)
{
    if (isStopRequested())
        TerminateProcess(static_cast<HANDLE>(process), kChildExitStopped);
}

// A started child that cannot be watched: ended at once, counted as not
// started.
ChildEnding killWorker(HANDLE process)
{
    // Called before ResumeThread, so none of the child's own code has run.
    TerminateProcess(process, kChildExitNotWatched);
    WaitForSingleObject(process, INFINITE);
    return ChildEnding{};
}

bool writeAll(HANDLE pipe, const std::uint8_t* data, std::uint64_t size)
{
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(std::min(size, kChildPipePiece));
        DWORD written = 0;
        // Zero bytes written counts as failure, or the loop could spin without progress.
        if (!WriteFile(pipe, data, piece, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

ChildEnding runChildProcess(const ChildLaunch& launch, ChildSink& sink)
{
    ChildEnding ending;
    std::unique_ptr<std::uint8_t[]> buffer;
    Handle childJob, requestRead, requestWrite, replyRead, replyWrite;
    std::unique_ptr<std::uint8_t[]> attributeBytes;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
    HANDLE inherited[2] = {nullptr, nullptr};
    std::wstring commandLine;
    // Buffers and strings are allocated before a process exists, so running out of memory simply
    // returns an ending with started still false.
    try {
        buffer.reset(new std::uint8_t[kChildPipePiece]);
        HANDLE job = processJob();
        if (!job)
            return ending;
        const std::wstring& exe = exePathOnce();
        if (exe.empty())
            return ending;
        childJob.h = CreateJobObjectW(nullptr, nullptr);
        if (!childJob.h || !setJobLimits(childJob.h, kJobFlags | JOB_OBJECT_LIMIT_PROCESS_MEMORY, launch.memoryLimit))
            return ending;
        if (!makePipe(requestRead, requestWrite) || !makePipe(replyRead, replyWrite))
            return ending;
        SIZE_T attributeSize = 0;
        // This first call is expected to fail; it only reports the size that one attribute needs.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
        attributeBytes.reset(new std::uint8_t[attributeSize]);
        attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.get());
        // The attribute list refers to this array instead of copying it, so the array must outlive
        // the list.
        inherited[0] = requestRead.h;
        inherited[1] = replyWrite.h;
        if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize))
            attributes = nullptr;
        else if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                            sizeof inherited, nullptr, nullptr)) {
            DeleteProcThreadAttributeList(attributes);
            attributes = nullptr;
        }
        // Inherited handles keep their values in the child, so the parent's numbers can be passed
        // as they are, request first and reply second.
        commandLine = L"\"" + exe + L"\" " + launch.workerSwitch + L" "
                      + handleToHex(reinterpret_cast<std::uintptr_t>(requestRead.h)) + L" "
                      + handleToHex(reinterpret_cast<std::uintptr_t>(replyWrite.h));
    } catch (...) {
        if (attributes)
            DeleteProcThreadAttributeList(attributes);
        return ending;
    }
    if (!attributes)
        return ending;

    PROCESS_INFORMATION process{};
    BOOL created = FALSE;
    {
        std::lock_guard<std::mutex> lock(inheritLock());
        // The handle list narrows inheritance to these two, but they must still be marked
        // inheritable themselves.
        if (SetHandleInformation(requestRead.h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)
            && SetHandleInformation(replyWrite.h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            STARTUPINFOEXW startup{};
            startup.StartupInfo.cb = sizeof startup;
            startup.lpAttributeList = attributes;
            // No console at all, not even a hidden one: under wine a console
            // program's console host is started by the child itself and
            // inherits its pipe ends. Ended during the child's start-up, that
            // host can be left suspended for good, holding the reply pipe
            // open, and the read below would never see its end.
            created = CreateProcessW(exePathOnce().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                     DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
                                     nullptr, &startup.StartupInfo, &process);
        }
        // The parent must drop its copies of the child's ends. Holding replyWrite would keep the
        // read loop from ever seeing the end of the reply, and holding requestRead could leave a
        // write to a dead child blocked.
        requestRead.reset();
        replyWrite.reset();
    }
    DeleteProcThreadAttributeList(attributes);
    if (!created)
        return ending;

    Handle processHandle, threadHandle;
    processHandle.h = process.hProcess;
    threadHandle.h = process.hThread;
    HANDLE watchdog = nullptr;
    // Kept within 1 and what a DWORD can hold; an estimate of 10 s with the default margin of 30 s
    // gives 40000.
    const double ms = std::clamp((launch.estimatedSeconds + launch.watchdogMarginSeconds) * 1000.0, 1.0, 4000000000.0);
    // Limits and watchdog are in place while the child is suspended, so it cannot run outside
    // them. The shared job comes first because the still empty per-child job can nest inside it.
    if (!AssignProcessToJobObject(processJob(), process.hProcess)
        || !AssignProcessToJobObject(childJob.h, process.hProcess)
        || !CreateTimerQueueTimer(&watchdog, nullptr, onWatchdog, process.hProcess, static_cast<DWORD>(ms), 0,
                                  WT_EXECUTEONLYONCE))
        return killWorker(process.hProcess);
    ResumeThread(process.hThread);
    threadHandle.reset();
    HANDLE poller = nullptr;
    // A missing poller is tolerated: a stop is then not noticed during the run, but the watchdog
    // still bounds it.
    if (!CreateTimerQueueTimer(&poller, nullptr, onStopPoll, process.hProcess, 100, 100, WT_EXECUTEDEFAULT))
        poller = nullptr;
    ending.started = true;

    // The whole request goes out before the first read, so a worker has to take in its request
    // before sending more reply than the pipe holds.
    for (const ByteSpan& span : launch.request) {
        if (span.size != 0 && !writeAll(requestWrite.h, span.data, span.size)) {
            ending.failed = true;
            break;
        }
    }
    // Closing the write end lets the child see the end of its request.
    requestWrite.reset();

    for (;;) {
        DWORD got = 0;
        if (!ReadFile(replyRead.h, buffer.get(), static_cast<DWORD>(kChildPipePiece), &got, nullptr) || got == 0)
            break;
        // After a refusal or a failed request write, output is still read but discarded until the
        // pipe ends.
        if (!ending.failed && !sink.write(buffer.get(), got)) {
            TerminateProcess(process.hProcess, kChildExitSinkRefused);
            ending.failed = true;
        }
    }
    replyRead.reset();
    // The child may have closed its reply and still be running; the watchdog stays armed for that
    // case.
    WaitForSingleObject(process.hProcess, INFINITE);
    // INVALID_HANDLE_VALUE makes the deletion wait for running callbacks, so none can touch the
    // process handle after it is closed below.
    DeleteTimerQueueTimer(nullptr, watchdog, INVALID_HANDLE_VALUE);
    if (poller)
        DeleteTimerQueueTimer(nullptr, poller, INVALID_HANDLE_VALUE);
    DWORD code = 1;
    if (!GetExitCodeProcess(process.hProcess, &code))
        code = 1;
    ending.exitCode = code;
    processHandle.reset();

    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    // The job keeps its peak figure after the process has ended. If the query fails, peak stays 0
    // and belowLimit stays true.
    if (QueryInformationJobObject(childJob.h, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr)) {
        ending.peak = info.PeakProcessMemoryUsed;
        // With a limit of 0x10000000, the peak must be under 0xC000000 to count as below it.
        ending.belowLimit = ending.peak + kChildLimitMargin < launch.memoryLimit;
    }
    return ending;
}

bool readPipeFully(PipeHandle pipe, std::uint8_t* data, std::uint64_t count)
{
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(pipe));
    while (count > 0) {
        DWORD got = 0;
        // A pipe that closes before count bytes have arrived is a failure, though data may already
        // be partly filled.
        if (!ReadFile(h, data, static_cast<DWORD>(std::min(count, kChildPipePiece)), &got, nullptr) || got == 0)
            return false;
        data += got;
        count -= got;
    }
    return true;
}

bool writePipeFully(PipeHandle pipe, const std::uint8_t* data, std::uint64_t count)
{
    return writeAll(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(pipe)), data, count);
}

void closePipe(PipeHandle pipe)
{
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(pipe)));
}

void silenceWorkerChild()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // No abort message box or fault report: an abort ends the child with a
    // code the parent maps to a failure.
    std::signal(SIGABRT, [](int) { _exit(3); });
}

[[noreturn]] void endWorkerChild(std::uint32_t code)
{
    // Terminating skips exit handlers and DLL detach calls. ExitProcess, which does not return,
    // covers the case where the first call does.
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);
}

} // namespace dova
