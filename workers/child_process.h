#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Worker children: this program started again with a worker switch and the
// two ends of its request and reply pipes. The parent side (launch, limits,
// watchdog, stop polling) and the child side (pipe transfers, ending) of
// every worker kind.
namespace dova {

// A pipe end as the child receives it on its command line: a descriptor on
// POSIX, a handle value on Windows.
using PipeHandle = std::uint64_t;

// Receives a child's output piece by piece; false refuses it and ends the
// child.
class ChildSink {
public:
    virtual ~ChildSink() = default;
    virtual bool write(const std::uint8_t* data, std::size_t length) = 0;
};

// Appends everything it receives, refusing a piece that would take it past
// its capacity.
class CappedSink : public ChildSink {
public:
    explicit CappedSink(std::uint64_t capacity, bool reserve = false);
    bool write(const std::uint8_t* data, std::size_t length) override;
    std::vector<std::uint8_t> bytes;

private:
    std::uint64_t capacity_;
};

struct ByteSpan {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// How one worker child ended.
enum class ChildResult : std::uint8_t {
    Ok = 0,
    Failed = 1,
    NoMemory = 2,  // not started, or out of memory while well below its limit
    TimedOut = 3,
    Stopped = 4,
};

// Exit codes a child sets itself, and the codes the parent ends it with.
inline constexpr std::uint32_t kChildExitOutOfMemory = 21;
inline constexpr std::uint32_t kChildExitStopped = 94;
inline constexpr std::uint32_t kChildExitSinkRefused = 97;
inline constexpr std::uint32_t kChildExitNotWatched = 98;
inline constexpr std::uint32_t kChildExitTimedOut = 99;

// Pipe transfers go in pieces of at most this many bytes.
inline constexpr std::uint64_t kChildPipePiece = 0x100000;
// A child counts as below its limit while its peak stays this far under it.
inline constexpr std::uint64_t kChildLimitMargin = 0x4000000;

struct ChildLaunch {
    std::wstring workerSwitch;
    std::vector<ByteSpan> request;  // written in order; empty spans skipped
    double estimatedSeconds = 0.0;
    std::uint64_t memoryLimit = 0;
    // Added to the estimate before the watchdog ends the child.
    double watchdogMarginSeconds = 30.0;
};

// The facts of one run, before they are mapped to a ChildResult.
struct ChildEnding {
    bool started = false;  // false: not started, or started but not watchable (ended at once)
    bool failed = false;   // a request write failed or the sink refused output
    std::uint32_t exitCode = 1;  // the child's own code, or the code the parent ended it with
    bool belowLimit = true;      // peak + kChildLimitMargin < memory limit, or unknown
    std::uint64_t peak = 0;      // peak memory of the child, 0 when unknown
};

// Starts one child, writes the request, streams the reply into sink, waits
// for the child. Platform code.
ChildEnding runChildProcess(const ChildLaunch& launch, ChildSink& sink);

// The result of an ending: the exit code, the failed flag and the peak rule.
ChildResult childResultOf(const ChildEnding& ending);

// Stop test, launch and mapping; peak (optional) receives the child's peak
// memory.
ChildResult runWorkerChild(const ChildLaunch& launch, ChildSink& sink, std::uint64_t* peak = nullptr);

// A handle value as lower-case hexadecimal without prefix or leading zeros.
std::wstring handleToHex(std::uint64_t value);
// The inverse; false unless text is 1 to 16 hexadecimal digits.
bool parsePipeHandle(const wchar_t* text, PipeHandle& out);

// The arguments of a narrow main as a wide argv; worker switches and
// hexadecimal handles are ASCII.
class WideArguments {
public:
    WideArguments(int argc, char** argv);
    WideArguments(const WideArguments&) = delete;
    WideArguments& operator=(const WideArguments&) = delete;
    int count() const { return static_cast<int>(text_.size()); }
    wchar_t** argv() { return pointers_.data(); }

private:
    std::vector<std::wstring> text_;
    std::vector<wchar_t*> pointers_;
};

// Child side. Moves exactly count bytes in pieces of at most
// kChildPipePiece; false when a transfer fails or moves nothing.
bool readPipeFully(PipeHandle pipe, std::uint8_t* data, std::uint64_t count);
bool writePipeFully(PipeHandle pipe, const std::uint8_t* data, std::uint64_t count);
void closePipe(PipeHandle pipe);
// A server's request reader and reply writer over a context (the pipes, or
// memory in tests and fuzz entries); the same all-or-nothing rule.
using PipeRead = bool (*)(void* context, std::uint8_t* data, std::uint64_t count);
using PipeWrite = bool (*)(void* context, const std::uint8_t* data, std::uint64_t count);
// The context of a server over a worker child's two pipe ends, with its
// reader and writer.
struct WorkerPipes {
    PipeHandle request;
    PipeHandle reply;
};
bool readWorkerRequest(void* pipes, std::uint8_t* data, std::uint64_t count);
bool writeWorkerReply(void* pipes, const std::uint8_t* data, std::uint64_t count);
// No error boxes or fault reports from a worker child.
void silenceWorkerChild();
// Ends the own process at once with code, without exit-time clean-up.
[[noreturn]] void endWorkerChild(std::uint32_t code);

} // namespace dova
