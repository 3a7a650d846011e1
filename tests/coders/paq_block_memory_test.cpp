// A block within the header rules can ask the parser for a 64 MiB table and
// 4 M pieces. Every allocation on that way may fail; the parser must then
// say "out of memory", never crash or call the block damaged.
//
// The failures are injected by replacing the global allocation functions of
// this test binary: on a thread that arms the trap, the n-th allocation of
// at least 1 MiB fails. Everything else allocates as usual.
#include "coders/backend.h"
#include "coders/paq_backend.h"
#include "coders/paq_block.h"
#include "paq_test_blocks.h"
#include "testdata/deflate_test_data.h"
#include "util/scoped_override.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kTrapSize = 1048576;
thread_local long trapAt = -1; // the large allocation to fail, counting from 0; -1 off
thread_local long largeSeen = 0;

void* allocate(std::size_t size)
{
    if (size >= kTrapSize && trapAt >= 0 && largeSeen++ == trapAt) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size)
{
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace dova {
namespace {

struct Trap {
    explicit Trap(long at)
    {
        trapAt = at;
        largeSeen = 0;
    }
    ~Trap() { trapAt = -1; }
    bool sprung() const { return largeSeen > trapAt; }
};

// Stands in for the LZMA2 coder: hands out a prepared table, allocating its
// output as the real decoder does.
struct TableBackend : Backend {
    Bytes table;
    CoderId id() const override { return CoderId::Normal; }
    void encode(Bytes&, const Bytes&, const std::vector<StreamSegment>&, unsigned) override {}
    bool decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out) override
    {
        bool scratch = false;
        return decodeOom(src, srcLen, rawLen, out, &scratch);
    }
    bool decodeOom(const std::uint8_t*, std::uint64_t, std::uint64_t rawLen, DecodeBuffer& out,
                   bool* outOfMemory) override
    {
        *outOfMemory = false;
        out.data.reset(new (std::nothrow) std::uint8_t[rawLen == 0 ? 1 : rawLen]);
        if (!out.data) {
            *outOfMemory = true;
            return false;
        }
        out.size = rawLen;
        if (rawLen != table.size()) {
            return false;
        }
        std::copy(table.begin(), table.end(), out.data.get());
        return true;
    }
};

struct TableOverride {
    TableBackend backend;
    ScopedOverride seam{[](Backend* b) { return setBackendOverride(CoderId::Normal, b); },
                        static_cast<Backend*>(&backend)};
};

// The largest block the header rules let through in pieces: 4,194,304 pieces
// of one byte in one chunk (under sanitizers and wine 300,000, which still
// makes every array above the trap size).
Bytes largestPieceBlock(Bytes& table, std::uint32_t pieces)
{
    table.clear();
    for (std::uint32_t i = 0; i < pieces; ++i) {
        table.push_back(i % 2); // plain and text by turns, as a real plan would keep them apart
        table.push_back(0);
        table.push_back(1);
    }
    for (std::uint32_t i = 0; i < pieces; ++i) {
        appendVarint(table, i);
    }
    appendVarint(table, pieces);
    appendVarint(table, 3);
    Bytes block{kPaqBlockFormat, 1};
    appendU32(block, pieces);
    appendU32(block, 1);
    appendU32(block, static_cast<std::uint32_t>(table.size()));
    appendU32(block, 1); // the stand-in ignores the packed bytes
    block.push_back(0);
    block.insert(block.end(), {7, 7, 7});
    return block;
}

TEST(PaqBlockMemory, EveryFailedAllocationOfTheLargestBlockIsOutOfMemory)
{
    TableOverride lzma2;
    const std::uint32_t pieces = deflate_test::quickMode() ? 300000 : kPaqMaxSegments;
    const Bytes block = largestPieceBlock(lzma2.backend.table, pieces);
    const std::uint64_t raw = pieces;
    {
        ParsedPaqBlock parsed;
        bool outOfMemory = true;
        ASSERT_TRUE(parsePaqBlock(block.data(), block.size(), raw, parsed, &outOfMemory));
        EXPECT_FALSE(outOfMemory);
        EXPECT_EQ(parsed.plan.pieces.size(), pieces);
    }
    long failures = 0;
    for (long at = 0;; ++at) {
        ParsedPaqBlock parsed;
        bool outOfMemory = false;
        bool ok;
        bool sprung;
        {
            Trap trap(at);
            ok = parsePaqBlock(block.data(), block.size(), raw, parsed, &outOfMemory);
            sprung = trap.sprung();
        }
        if (!sprung) {
            EXPECT_TRUE(ok);
            break;
        }
        ++failures;
        EXPECT_FALSE(ok) << "allocation " << at;
        EXPECT_TRUE(outOfMemory) << "allocation " << at;
        ASSERT_LT(at, 50);
    }
    // The table, the pieces, their offsets and the order at least.
    EXPECT_GE(failures, 4);
}

TEST(PaqBlockMemory, TableWithoutMemoryIsOutOfMemoryAndProbeRefuses)
{
    TableOverride lzma2;
    lzma2.backend.table.assign(2 * kTrapSize, 0);
    // 100,000 pieces may have a 2 MiB table.
    Bytes crafted{kPaqBlockFormat, 1};
    appendU32(crafted, 100000);
    appendU32(crafted, 1);
    appendU32(crafted, static_cast<std::uint32_t>(2 * kTrapSize));
    appendU32(crafted, 0);
    crafted.push_back(5);
    ParsedPaqBlock parsed;
    bool outOfMemory = false;
    {
        Trap trap(0); // the table buffer
        EXPECT_FALSE(parsePaqBlock(crafted.data(), crafted.size(), 1ull << 30, parsed, &outOfMemory));
        EXPECT_TRUE(trap.sprung());
    }
    EXPECT_TRUE(outOfMemory);
    double seconds = 3.5;
    {
        Trap trap(0);
        EXPECT_FALSE(probePaqUnpackTime(crafted.data(), crafted.size(), 1ull << 30, &seconds));
    }
    EXPECT_EQ(seconds, 3.5);
    // The probe tells the reader that memory, not damage, was the reason.
    outOfMemory = false;
    {
        Trap trap(0);
        EXPECT_FALSE(probePaqUnpackTime(crafted.data(), crafted.size(), 1ull << 30, &seconds, &outOfMemory));
    }
    EXPECT_TRUE(outOfMemory);
    EXPECT_EQ(seconds, 3.5);
}

TEST(PaqBlockMemory, DamageIsNotOutOfMemory)
{
    const Bytes input = paqtest::streamBytes(3000, 2);
    Bytes block = paqtest::fakeBlock(input, {});
    block[20] ^= 0x40; // inside the packed table
    ParsedPaqBlock parsed;
    bool outOfMemory = true;
    EXPECT_FALSE(parsePaqBlock(block.data(), block.size() - 1, input.size(), parsed, &outOfMemory));
    EXPECT_FALSE(outOfMemory);
    double seconds = 0;
    outOfMemory = true;
    EXPECT_FALSE(probePaqUnpackTime(block.data(), block.size() - 1, input.size(), &seconds, &outOfMemory));
    EXPECT_FALSE(outOfMemory);
}

} // namespace
} // namespace dova
