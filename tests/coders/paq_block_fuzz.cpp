// Fuzz entry of the PaqBlock reader. An input is a little-endian u32 raw
// length, then a block. Parsing and probing must end in true or false: never
// a crash, a hang or an unbounded allocation. A block that parses must hold a
// plan that tiles the raw length, an order that is a permutation, chunks that
// cover it and payloads that end the block, and the probe must give the
// parser's seconds. Small streams are also decoded with a stand-in worker,
// which replies whatever length the payload has.
//
// Built with libFuzzer (-DDOVA_LIBFUZZER, clang -fsanitize=fuzzer) it is a
// fuzz target. Otherwise its main replays seeds made in code by the project's
// own planner and writer, with mutations that know the layout: header fields
// at and past their bounds, varints of the unpacked table changed and packed
// again, truncations and extensions; "--write-corpus DIR" writes the seeds.
#include "coders/lzma2_backend.h"
#include "coders/paq_backend.h"
#include "coders/paq_block.h"
#include "coders/paq_stream.h"
#include "paq_test_blocks.h"
#include "support/fuzz_main.h"
#include "support/random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace dova {
namespace {

// Blocks of streams up to this size are also decoded.
constexpr std::uint64_t kDecodedLimit = 4194304;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void checkParsed(const ParsedPaqBlock& parsed, std::uint64_t length, std::uint64_t raw)
{
    const SegmentPlan& plan = parsed.plan;
    check(parsed.level >= 1 && parsed.level <= 4);
    check(plan.offsets.size() == plan.pieces.size() && plan.order.size() == plan.pieces.size());
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        check(plan.offsets[i] == offset && isValidPaqSegment(plan.pieces[i]));
        offset += plan.pieces[i].length;
    }
    check(offset == raw);
    std::vector<bool> seen(plan.pieces.size(), false);
    for (std::uint32_t piece : plan.order) {
        check(piece < seen.size() && !seen[piece]);
        seen[piece] = true;
    }
    const std::size_t chunks = plan.chunkCounts.size();
    check(parsed.codedSizes.size() == chunks && parsed.chunkStarts.size() == chunks + 1 &&
          parsed.payloadOffsets.size() == chunks + 1);
    check(parsed.chunkStarts.front() == 0 && parsed.chunkStarts.back() == plan.order.size());
    check(parsed.payloadOffsets.back() == length);
    for (std::size_t k = 0; k < chunks; ++k) {
        check(parsed.chunkStarts[k + 1] - parsed.chunkStarts[k] == plan.chunkCounts[k]);
        check(parsed.payloadOffsets[k + 1] - parsed.payloadOffsets[k] == parsed.codedSizes[k]);
    }
    check(std::isfinite(parsed.seconds) && parsed.seconds > 0);
}

// True when the block parsed.
bool runOne(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i) {
        raw |= std::uint64_t{data[i]} << (8 * i);
    }
    const std::size_t at = std::min<std::size_t>(size, 4);
    const std::uint8_t* block = data + at;
    const std::uint64_t length = size - at;
    ParsedPaqBlock parsed;
    bool outOfMemory = false;
    const bool ok = parsePaqBlock(block, length, raw, parsed, &outOfMemory);
    if (ok) {
        check(!outOfMemory);
        checkParsed(parsed, length, raw);
    }
    if (ok && raw <= kDecodedLimit) {
        // The decode road with a stand-in for the worker: the block's payload
        // "decodes" to its bytes XOR the fake key, however long that is.
        DecodeBuffer out;
        bool decodeOutOfMemory = false;
        auto worker = [](const PaqChunkRequest& request, PaqReplySink& reply) {
            const Bytes decoded = paqtest::fakeCode(Bytes(request.parts[0].begin(), request.parts[0].end()));
            return reply.write(decoded.data(), decoded.size()) ? PaqChunkEnd::Ok : PaqChunkEnd::Failed;
        };
        const bool decoded = decodePaqStream(block, length, raw, out, &decodeOutOfMemory, worker);
        check(!decoded || out.size == raw);
    }
    double seconds = -1;
    const bool probed = probePaqUnpackTime(block, length, raw, &seconds);
    check(probed == ok || outOfMemory);
    check(!probed || seconds == parsed.seconds);
    check(probed || seconds == -1);
    return ok;
}

} // namespace
} // namespace dova

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dova::runOne(data, size);
    return 0;
}

#ifndef DOVA_LIBFUZZER

namespace dova {
namespace {

using paqtest::streamBytes;

using Rng = testsupport::Random;

Bytes withRaw(std::uint64_t raw, const Bytes& block)
{
    Bytes in;
    appendU32(in, static_cast<std::uint32_t>(raw));
    in.insert(in.end(), block.begin(), block.end());
    return in;
}

std::vector<Bytes> seedCorpus()
{
    const std::vector<std::vector<paqtest::SegmentSpec>> lists{
        {},
        {{0, 0, 10}, {1, 0, 20}, {0, 0, 30}},
        {{5, 8, 80}, {2, 10, 100}, {4, 6, 60}, {2, 5, 50}, {2, 10, 100}, {2, 10, 40}, {1, 0, 3}, {0, 0, 2}},
        {{1, 0, 200000}, {0, 0, 200000}, {1, 0, 100000}},
        {{3, 3000, 1000000}, {4, 300, 600000}, {1, 0, 100000}},
        {{4, 3, 3}},
    };
    std::vector<Bytes> seeds;
    int level = 1;
    for (const auto& segments : lists) {
        std::uint64_t n = 0;
        for (const paqtest::SegmentSpec& s : segments) {
            n += s.size;
        }
        n = n == 0 ? 777 : n;
        const Bytes input = streamBytes(n, static_cast<std::uint32_t>(seeds.size()));
        seeds.push_back(withRaw(n, paqtest::fakeBlock(input, paqtest::segs(segments), level)));
        level = level % 4 + 1;
    }
    return seeds;
}

// Header fields of a block (after the raw length): offset and width.
struct Field {
    std::size_t at;
    std::size_t bytes;
};
constexpr Field kFields[] = {{4, 1}, {5, 1}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {0, 4}};

void setField(Bytes& m, const Field& f, std::uint64_t value)
{
    for (std::size_t i = 0; i < f.bytes && f.at + i < m.size(); ++i) {
        m[f.at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t getField(const Bytes& m, const Field& f)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < f.bytes && f.at + i < m.size(); ++i) {
        v |= std::uint64_t{m[f.at + i]} << (8 * i);
    }
    return v;
}

// Unpacks the seed's table, changes it and packs it again, keeping the
// header's sizes in step, so that the change reaches the table rules.
Bytes mutateTable(const Bytes& seed, Rng& r)
{
    const std::uint32_t tableRaw = static_cast<std::uint32_t>(getField(seed, kFields[4]));
    const std::uint32_t tablePacked = static_cast<std::uint32_t>(getField(seed, kFields[5]));
    DecodeBuffer table;
    if (seed.size() < 22 || seed.size() - 22 < tablePacked ||
        !backendFor(CoderId::Normal)->decode(seed.data() + 22, tablePacked, tableRaw, table) || table.size == 0) {
        return seed;
    }
    Bytes t(table.data.get(), table.data.get() + table.size);
    switch (r.next() % 5) {
    case 0: // flip a bit
        t[r.next() % t.size()] ^= static_cast<std::uint8_t>(1u << (r.next() % 8));
        break;
    case 1: // replace a byte
        t[r.next() % t.size()] = static_cast<std::uint8_t>(r.next());
        break;
    case 2: // drop a byte (the table keeps at least one)
        if (t.size() > 1) {
            t.erase(t.begin() + static_cast<std::ptrdiff_t>(r.next() % t.size()));
        }
        break;
    case 3: { // insert a varint
        Bytes v;
        const std::uint64_t values[] = {0, 1, 127, 128, 262144, 262145, 16777216, 16777217, 4194304, UINT32_MAX,
                                        UINT64_MAX, r.next()};
        appendVarint(v, values[r.next() % 12]);
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(r.next() % (t.size() + 1)), v.begin(), v.end());
        break;
    }
    default: // a byte more at the end
        t.push_back(static_cast<std::uint8_t>(r.next()));
        break;
    }
    const Bytes packed = lzma2Encode(t, 1, kPaqTableDictionary);
    Bytes m(seed.begin(), seed.begin() + 22);
    setField(m, kFields[4], t.size());
    setField(m, kFields[5], packed.size());
    m.insert(m.end(), packed.begin(), packed.end());
    m.insert(m.end(), seed.begin() + 22 + tablePacked, seed.end());
    return m;
}

Bytes mutate(const Bytes& seed, Rng& r)
{
    Bytes m = seed;
    switch (r.next() % 7) {
    case 0: { // a header field near a bound or its neighbour
        const Field& f = kFields[r.next() % 7];
        const std::uint64_t v = getField(m, f);
        const std::uint64_t choices[] = {0, 1, 2, 4, 5, v + 1, v - 1, 4194304, 4194305, 67108864, 67108865,
                                         UINT32_MAX, v * 2, v / 2};
        setField(m, f, choices[r.next() % 14]);
        break;
    }
    case 1:
    case 2:
        return mutateTable(seed, r);
    case 3: // flip bits anywhere after the raw length
        for (int i = 1 + static_cast<int>(r.next() % 3); i > 0 && m.size() > 4; --i) {
            m[4 + r.next() % (m.size() - 4)] ^= static_cast<std::uint8_t>(1u << (r.next() % 8));
        }
        break;
    case 4: // truncate
        m.resize(r.next() % (m.size() + 1));
        break;
    case 5: // extend
        for (std::uint32_t e = r.next() % 32 + 1; e > 0; --e) {
            m.push_back(static_cast<std::uint8_t>(r.next()));
        }
        break;
    default: // the raw length the archive claims, near the truth
        setField(m, kFields[6], getField(m, kFields[6]) + (r.next() % 5) - 2);
        break;
    }
    return m;
}

int replay(int rounds)
{
    const std::vector<Bytes> seeds = seedCorpus();
    std::size_t runs = 0;
    std::size_t accepted = 0;
    Rng r(11);
    for (const Bytes& seed : seeds) {
        if (seed.size() <= 22) {
            return 1; // the writer declined a seed
        }
        runOne(seed.data(), seed.size());
        ++runs;
        for (int k = 0; k < rounds; ++k) {
            Bytes m = mutate(seed, r);
            if (r.next() % 4 == 0) {
                m = mutate(m, r);
            }
            accepted += runOne(m.data(), m.size()) ? 1 : 0;
            ++runs;
        }
    }
    std::printf("%zu seeds, %zu runs, %zu mutants accepted: no crash\n", seeds.size(), runs, accepted);
    return 0;
}

} // namespace
} // namespace dova

int main(int argc, char** argv)
{
    return dova::testsupport::fuzzReplayMain(argc, argv, dova::seedCorpus, dova::replay, 300);
}

#endif
