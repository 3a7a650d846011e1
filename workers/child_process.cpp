/*
 * Holds the platform-neutral side of worker children: a bounded output sink, the mapping from a
 * child's ending to a result, and the hexadecimal form in which pipe handles travel on the command
 * line. runWorkerChild checks for a stop, hands the launch to runChildProcess and passes the facts
 * it returns to childResultOf.
 */
#include "workers/child_process.h"

#include "util/stop.h"

#include <string_view>


namespace dova {

CappedSink::CappedSink(std::uint64_t capacity, bool reserve) : capacity_(capacity)
{
    if (reserve)
        bytes.reserve(static_cast<std::size_t>(capacity));
}

bool CappedSink::write(const std::uint8_t* data, std::size_t length)
{
    // Subtracting cannot wrap while bytes stays within capacity_, whereas adding length to the
    // size could. With 10 allowed and 8 held, a piece of 3 is refused whole.
    if (length > capacity_ - bytes.size())
        return false;
    bytes.insert(bytes.end(), data, data + length);
    return true;
}

ChildResult childResultOf(const ChildEnding& ending)
{
    if (!ending.started)
        return ChildResult::NoMemory;
    // Exit code 0 with failed set falls through to the default case and counts as Failed.
    if (ending.exitCode == 0 && !ending.failed)
        return ChildResult::Ok;
    switch (ending.exitCode) {
    case kChildExitStopped:
        return ChildResult::Stopped;
    case kChildExitTimedOut:
        return ChildResult::TimedOut;
    case kChildExitOutOfMemory:
    case 0xC0000017u:  // no memory
    case 0xC000012Du:  // commitment limit
        return ending.belowLimit ? ChildResult::NoMemory : ChildResult::Failed;
    default:
        return ChildResult::Failed;
    }
}

ChildResult runWorkerChild(const ChildLaunch& launch, ChildSink& sink, std::uint64_t* peak)
{
    // On this early return peak is left unwritten.
    if (isStopRequested())
        return ChildResult::Stopped;
    const ChildEnding ending = runChildProcess(launch, sink);
    if (peak)
        *peak = ending.peak;
    return childResultOf(ending);
}

std::wstring handleToHex(std::uint64_t value)
{
    wchar_t text[17];
    int n = 0;
    // Digits come out lowest first and are reversed below; testing at the end gives 0 its one
    // digit.
    do {
        text[n++] = L"0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    std::wstring out;
    while (n > 0)
        out.push_back(text[--n]);
    return out;
}

bool parsePipeHandle(const wchar_t* text, PipeHandle& out)
{
    if (!text)
        return false;
    std::uint64_t value = 0;
    int digits = 0;
    for (; *text; ++text, ++digits) {
        const wchar_t c = *text;
        unsigned d;
        if (c >= L'0' && c <= L'9')
            d = static_cast<unsigned>(c - L'0');
        else if (c >= L'a' && c <= L'f')
            d = static_cast<unsigned>(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            d = static_cast<unsigned>(c - L'A' + 10);
        else
            return false;
        // Checked before the shift, so a 17th digit cannot push bits out of value.
        if (digits == 16)
            return false;
        value = (value << 4) | d;
    }
    if (digits == 0)
        return false;
    out = value;
    return true;
}

bool readWorkerRequest(void* pipes, std::uint8_t* data, std::uint64_t count)
{
    return readPipeFully(static_cast<WorkerPipes*>(pipes)->request, data, count);
}

bool writeWorkerReply(void* pipes, const std::uint8_t* data, std::uint64_t count)
{
    return writePipeFully(static_cast<WorkerPipes*>(pipes)->reply, data, count);
}

WideArguments::WideArguments(int argc, char** argv)
{
    for (int k = 0; k < argc; ++k) {
        const std::string_view narrow(argv[k]);
        text_.emplace_back(narrow.begin(), narrow.end());
    }
    // Pointers are taken only once text_ is complete, since growing it may move the strings.
    for (std::wstring& argument : text_)
        pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
}

} // namespace dova
