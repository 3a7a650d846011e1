// Codes a file with the context-mixing coder in this process:
//   paq_tool encode|decode|roundtrip [--level N] [--segments kind:width:length,...] [--model-times] IN [OUT]
// Without --segments the input is one plain segment (encode, roundtrip).
// Prints sizes, seconds, bytes per second, peak memory and SHA-256; exit 0,
// or 1 with a message. --model-times also prints each model's share of the
// coding time (its per-bit work; the mixers, the SSE stage, the coder and
// every update after the bit count as "mixing and updates").
#include "paq/core/mixer.h"
#include "paq/paq_request.h"
#include "tools/peak_memory.h"
#include "util/sha256.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace dova;
using Bytes = std::vector<std::uint8_t>;

// Returns 1, so main can print the message and yield the exit code in one statement.
int fail(const std::string& message)
{
    std::fprintf(stderr, "paq_tool: %s\n", message.c_str());
    return 1;
}

// Replaces the whole of out. Reaching the end of the file is normal here; only a stream marked bad
// counts as a read failure.
bool readFile(const char* path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const char* path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Appends to out, so repeating the option extends the list. One malformed item fails the whole
// parse, although items before it have already been appended.
bool parseSegments(const char* text, std::vector<PaqSegment>& out)
{
    std::string s = text;
    std::size_t at = 0;
    // The test is <= so that a trailing comma, or empty text, still yields one last empty item,
    // which sscanf then rejects.
    while (at <= s.size()) {
        std::size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        unsigned kind = 0;
        unsigned long width = 0;
        unsigned long long length = 0;
        char tail = 0;
        std::string item = s.substr(at, end - at);
        // Exactly three conversions must succeed. The extra %c catches trailing characters:
        // "1:0:500" gives 3 and passes, while "1:0:500x" gives 4 and is refused. The range checks
        // keep the narrowing casts below from losing bits.
        if (std::sscanf(item.c_str(), "%u:%lu:%llu%c", &kind, &width, &length, &tail) != 3 || kind > 255 || width > 0xFFFFFFFFul)
            return false;
        out.push_back(PaqSegment{static_cast<std::uint8_t>(kind), static_cast<std::uint32_t>(width), length});
        at = end + 1;
    }
    return !out.empty();
}

std::string hex(const Bytes& bytes)
{
    Digest d = sha256(bytes.data(), bytes.size());
    std::string s;
    for (std::uint8_t b : d) {
        // Two digits and the terminating null; %02x keeps a leading zero, so byte 10 becomes "0a"
        // and a digest always gives 64 characters.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

const char* endName(PaqRunEnd end)
{
    switch (end) {
    case PaqRunEnd::Done: return "done";
    case PaqRunEnd::Refused: return "refused";
    case PaqRunEnd::FatalError: return "coder error";
    case PaqRunEnd::OutOfMemory: return "out of memory";
    case PaqRunEnd::OtherException: return "unexpected error";
    }
    return "?";
}

// Time between the variants' model marks, summed per model.
class ModelTimes : public MixerProbe {
public:
    // A mark closes the previous interval and opens the next. With marks A at 0 s, B at 2 s and
    // null at 3 s, A is charged 2 s and B 1 s, and later time goes to "mixing and updates". The
    // first mark only starts the clock, and time after the last mark is not counted.
    void onModel(const char* name) override
    {
        // The clock is read once and used both as the end of one interval and the start of the
        // next, so no time falls between them.
        const auto now = std::chrono::steady_clock::now();
        if (current_) totals_[current_] += std::chrono::duration<double>(now - since_).count();
        current_ = name ? name : "mixing and updates";
        since_ = now;
    }
    void onInput(int) override {}
    void onSelection(int, int) override {}
    void print() const
    {
        double sum = 0;
        for (const auto& [name, seconds] : totals_) sum += seconds;
        for (const auto& [name, seconds] : totals_)
            std::printf("  %-20s %6.1f %%  %.2f s\n", name.c_str(), sum > 0 ? 100.0 * seconds / sum : 0.0, seconds);
    }

private:
    std::map<std::string, double> totals_;
    // Only the pointer is kept between marks, so a name must stay valid until the next call; the
    // map makes its own string from it.
    const char* current_ = nullptr;
    std::chrono::steady_clock::time_point since_;
};

// Runs one request and prints its line; false with the message printed.
bool run(const char* what, bool encode, int level, const std::vector<PaqSegment>& segments, const Bytes& in, Bytes& out,
         bool modelTimes)
{
    // A fresh probe for each run keeps the encode and decode times of a roundtrip apart. It must
    // outlive codeRequest, which is handed its address.
    ModelTimes times;
    PaqRequestOptions options;
    if (modelTimes) options.probe = &times;
    auto start = std::chrono::steady_clock::now();
    PaqRequestResult r = codeRequest(encode, level, segments, in, options);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.end != PaqRunEnd::Done) {
        fail(std::string(what) + " failed (" + endName(r.end) + "): " + r.reason);
        return false;
    }
    // out is replaced only after success, and the size and hash printed below are taken from it,
    // not from the emptied result.
    out = std::move(r.bytes);
    // Speed is measured on the uncompressed side, which is the input when encoding and the output
    // when decoding, so both directions can be compared. The peak memory, in contrast, belongs to
    // the process: in a roundtrip the decode line also covers the encode before it.
    std::uint64_t raw = encode ? in.size() : out.size();
    std::printf("%s: level %d, %zu -> %zu bytes, %.2f s, %.0f B/s, tables %.1f MiB, process peak %.1f MiB, sha256 %s\n", what, level,
                in.size(), out.size(), seconds, seconds > 0 ? static_cast<double>(raw) / seconds : 0.0,
                static_cast<double>(r.trackedPeak) / 1048576.0, static_cast<double>(peakProcessMemory()) / 1048576.0, hex(out).c_str());
    if (modelTimes) times.print();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: paq_tool encode|decode|roundtrip [--level N] [--segments kind:width:length,...] [--model-times] IN [OUT]");
    std::string mode = argv[1];
    if (mode != "encode" && mode != "decode" && mode != "roundtrip") return fail("unknown mode " + mode);
    int level = 1;
    std::vector<PaqSegment> segments;
    std::vector<const char*> paths;
    bool modelTimes = false;
    for (int i = 2; i < argc; ++i) {
        // An option that takes a value is recognised only when another argument follows; as the
        // last argument it is treated as a path.
        if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--segments") == 0 && i + 1 < argc) {
            if (!parseSegments(argv[++i], segments)) return fail("cannot read the segment list");
        } else if (std::strcmp(argv[i], "--model-times") == 0) {
            modelTimes = true;
        } else {
            paths.push_back(argv[i]);
        }
    }
    // Roundtrip keeps its results in memory and takes only IN; the other modes need OUT as well.
    if (paths.size() != (mode == "roundtrip" ? 1u : 2u)) return fail("expected " + std::string(mode == "roundtrip" ? "IN" : "IN OUT"));
    Bytes in;
    if (!readFile(paths[0], in)) return fail(std::string("cannot read ") + paths[0]);
    if (segments.empty()) {
        // The segment list is not taken from the coded input, so a decode must be given the list
        // used for encoding.
        if (mode == "decode") return fail("decode needs --segments");
        segments.push_back(PaqSegment{0, 0, in.size()});
    }
    Bytes out;
    if (mode == "roundtrip") {
        Bytes back;
        // The || stops at the first failure, so decoding starts only with a complete encode
        // result. Both calls share the level and segments, and run has already printed the reason
        // when it returns false.
        if (!run("encode", true, level, segments, in, out, modelTimes) || !run("decode", false, level, segments, out, back, modelTimes)) return 1;
        if (back != in) return fail("the decoded bytes differ from the input");
        // Coded size over input size: 1000 bytes coded to 250 print 0.2500. Empty input prints 0
        // instead of dividing by zero.
        std::printf("roundtrip: identical, ratio %.4f\n", in.empty() ? 0.0 : static_cast<double>(out.size()) / static_cast<double>(in.size()));
        return 0;
    }
    if (!run(mode.c_str(), mode == "encode", level, segments, in, out, modelTimes)) return 1;
    // OUT is opened only after coding succeeded, so a failed run leaves an existing file
    // untouched.
    if (!writeFile(paths[1], out)) return fail(std::string("cannot write ") + paths[1]);
    return 0;
}
