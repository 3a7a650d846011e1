/*
 * Tests the splitter for POD archives: a head of 84 bytes plus 40 per directory entry, then member
 * data, with the bytes that neither covers kept as gaps. Files built from a spec are split into
 * head, members, gaps and total size, and the rebuild must return the same bytes or, for
 * inconsistent parts, nothing. The accepted specs also drive the record check and the gap
 * placement, used in the order a reader needs: check the record, copy the head and the placed
 * members into a buffer, then fill what is left. Offsets written as sums start from 84 + 40 x
 * members, so adding a member to a case means working them out again.
 */
#include "splitters/pod_splitter.h"

#include "testdata/game_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dova {

using testsupport::buildPod;
using testsupport::patternBytes;
using testsupport::PodMemberSpec;
using testsupport::PodSpec;

namespace {

PodMemberSpec member(std::string name, std::size_t size, std::uint32_t seed, std::size_t gapBefore = 0)
{
    PodMemberSpec m;
    m.name = std::move(name);
    m.data = patternBytes(size, seed);
    m.gapBefore = gapBefore;
    return m;
}

PodMemberSpec memberAt(std::string name, std::size_t size, std::uint32_t seed, std::uint64_t offset)
{
    PodMemberSpec m = member(std::move(name), size, seed);
    m.offset = offset;
    return m;
}

// A member without data takes no room, so only its directory field is set, and that may hold an
// offset that would be refused for a member with bytes.
PodMemberSpec emptyMemberAt(std::string name, std::uint32_t offset)
{
    PodMemberSpec m;
    m.name = std::move(name);
    m.offsetField = offset;
    return m;
}

std::uint32_t u32At(const Bytes& b, std::size_t at)
{
    return ByteReader(b.data() + at, 4).readU32();
}

// Writes the low byte first, as the directory fields are stored. The caller must leave 4 bytes
// from at on; there is no range check.
void setU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

struct PodCase {
    const char* label;
    PodSpec spec;
    std::uint64_t expectedGaps;
};

std::vector<PodCase> acceptedPods()
{
    std::vector<PodCase> cases;
    {
        PodCase c{"no members, head only", {}, 0};
        cases.push_back(std::move(c));
    }
    {
        PodCase c{"no members, bytes after the head", {}, 21};
        c.spec.comment = "comment";
        c.spec.tail = patternBytes(21, 5);
        cases.push_back(std::move(c));
    }
    {
        PodCase c{"gaps between members and after the last", {}, 5 + 17 + 9};
        c.spec.members = {member("A.TGA", 40, 1, 5), member("B.BIN", 33, 2), member("C.PNG", 7, 3, 17)};
        c.spec.tail = patternBytes(9, 6);
        cases.push_back(std::move(c));
    }
    {
        PodCase c{"members stored out of directory order", {}, 3 + 11};
        c.spec.members = {member("FIRST", 10, 1, 3), member("SECOND", 20, 2), member("THIRD", 30, 3, 11)};
        // Lists member indexes in file order: THIRD lies at 204 + 11 = 215, FIRST at 245 + 3 = 248
        // and SECOND right after it at 258. A gapBefore goes with its member, not with its
        // directory position.
        c.spec.storageOrder = {2, 0, 1};
        cases.push_back(std::move(c));
    }
    {
        PodCase c{"touching members", {}, 0};
        c.spec.members = {member("A", 1, 1), member("B", 2, 2), member("C", 64, 3), member("D", 1, 4)};
        cases.push_back(std::move(c));
    }
    {
        // Head of 3 entries is 204 bytes; the one member fills 204..303.
        PodCase c{"zero-size members with odd offsets", {}, 0};
        // A zero-size member covers no bytes, so offset 3 within the head and 251 within DATA
        // break neither the head rule nor the overlap rule.
        c.spec.members = {emptyMemberAt("IN_HEAD", 3), member("DATA", 100, 7), emptyMemberAt("INSIDE_DATA", 251)};
        cases.push_back(std::move(c));
        PodCase d{"zero-size member at the very end", {}, 5};
        // The offset 84 + 80 + 10 + 5 = 179 is the file size itself, the highest a zero-size
        // member may have; one past the size is refused.
        d.spec.members = {member("DATA", 10, 7), emptyMemberAt("AT_END", 84 + 80 + 10 + 5)};
        d.spec.tail = patternBytes(5, 8);
        cases.push_back(std::move(d));
    }
    {
        PodCase c{"first member far after the head", {}, 1000 + 2};
        c.spec.members = {memberAt("LATE", 50, 1, 84 + 40 + 1000)};
        c.spec.tail = patternBytes(2, 9);
        cases.push_back(std::move(c));
    }
    {
        PodSpec inner;
        inner.members = {member("INNER.TXT", 12, 4), member("INNER.BIN", 8, 5, 3)};
        // The 3-byte gap within the inner POD belongs to the member's data, so the outer file has
        // no gaps.
        PodCase c{"a POD inside a POD", {}, 0};
        PodMemberSpec m;
        m.name = "NESTED.POD";
        m.data = buildPod(inner);
        c.spec.members = {member("README.TXT", 9, 6), m};
        cases.push_back(std::move(c));
    }
    {
        PodCase c{"a name of exactly 32 bytes", {}, 0};
        // 32 bytes fill the name field of an entry, with no room for a terminating zero.
        c.spec.members = {member(std::string(32, 'N'), 4, 1)};
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(PodSplitter, SplitThenRebuildGivesTheSameBytes)
{
    for (const PodCase& c : acceptedPods()) {
        SCOPED_TRACE(c.label);
        const Bytes file = buildPod(c.spec);
        PodParts parts;
        ASSERT_TRUE(splitPod(file, parts));
        const std::size_t n = c.spec.members.size();
        EXPECT_EQ(parts.head.size(), 84 + 40 * n);
        EXPECT_TRUE(std::equal(parts.head.begin(), parts.head.end(), file.begin()));
        ASSERT_EQ(parts.members.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(parts.members[i], c.spec.members[i].data) << "member " << i;
        }
        EXPECT_EQ(parts.gaps.size(), c.expectedGaps);
        EXPECT_EQ(parts.size, file.size());
        EXPECT_EQ(rebuildPod(parts), file);
    }
}

TEST(PodSplitter, GapsAreTakenInOffsetOrder)
{
    PodSpec spec;
    spec.members = {member("LAST", 4, 1, 2), member("FIRST", 4, 2, 1)};
    spec.storageOrder = {1, 0};
    spec.tail = {0xEE};
    const Bytes file = buildPod(spec);
    PodParts parts;
    ASSERT_TRUE(splitPod(file, parts));
    const std::size_t head = 84 + 80;
    // The file is the 164-byte head, 1 gap byte, FIRST, 2 gap bytes, LAST and the tail, so the gap
    // bytes sit at 164, 169, 170 and 175. Directory order would put the two bytes before LAST
    // first.
    const Bytes expected = {file[head], file[head + 1 + 4], file[head + 1 + 4 + 1], 0xEE};
    EXPECT_EQ(parts.gaps, expected);
}

TEST(PodSplitter, NestedPodIsKeptAsOneMember)
{
    PodSpec inner;
    inner.members = {member("X.TGA", 20, 3)};
    const Bytes innerFile = buildPod(inner);
    PodSpec outer;
    PodMemberSpec m;
    m.name = "X.POD";
    m.data = innerFile;
    outer.members = {m};
    PodParts parts;
    ASSERT_TRUE(splitPod(buildPod(outer), parts));
    ASSERT_EQ(parts.members.size(), 1u);
    EXPECT_EQ(parts.members[0], innerFile);
    EXPECT_EQ(podEntryName(parts.head, 0), "X.POD");
}

TEST(PodSplitter, RefusesBrokenDirectories)
{
    struct Refused {
        const char* label;
        Bytes file;
    };
    std::vector<Refused> cases;
    cases.push_back({"83 bytes", Bytes(83, 0)});
    {
        Bytes f(84 + 39, 0);
        setU32(f, 0, 1);
        cases.push_back({"directory runs past the end", f});
    }
    {
        Bytes f(200, 0);
        // In 32 bits 84 + 40 x (2^32 - 1) wraps to 44, which would fit the 200 bytes, so the head
        // size has to be worked out in a wider type.
        setU32(f, 0, 0xFFFFFFFFu);
        cases.push_back({"count of 2^32 - 1", f});
    }
    {
        PodSpec s;
        s.members = {member("A", 10, 1)};
        s.members[0].sizeField = 11;
        cases.push_back({"member runs past the end", buildPod(s)});
    }
    {
        PodSpec s;
        s.members = {member("A", 10, 1), emptyMemberAt("Z", 84 + 80 + 10 + 1)};
        cases.push_back({"zero-size member past the end", buildPod(s)});
    }
    {
        PodSpec s;
        s.members = {member("A", 10, 1)};
        s.members[0].offsetField = 84 + 40 - 1;
        cases.push_back({"member starts inside the head", buildPod(s)});
    }
    {
        PodSpec s;
        // A fills 200 to 209, so the two share just byte 209; B at 210 would touch A and be
        // accepted.
        s.members = {memberAt("A", 10, 1, 200), memberAt("B", 10, 2, 209)};
        cases.push_back({"members overlap by one byte", buildPod(s)});
    }
    {
        PodSpec s;
        s.members = {memberAt("A", 10, 1, 200), memberAt("B", 4, 2, 203)};
        cases.push_back({"member inside another", buildPod(s)});
    }
    {
        PodSpec s;
        s.members = {member("A", 10, 1), member("B", 0xFFFF, 2)};
        s.members[1].offsetField = 0xFFFFFFFFu;
        s.members[1].sizeField = 0xFFFFFFFFu;
        cases.push_back({"offset and size near 2^32", buildPod(s)});
    }
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.label);
        PodDirectory dir;
        EXPECT_FALSE(parsePodDirectory(c.file.data(), c.file.size(), dir));
        PodParts parts;
        parts.size = 12345;
        EXPECT_FALSE(splitPod(c.file, parts));
        EXPECT_EQ(parts.size, 12345u) << "a refused split leaves out alone";
    }
}

TEST(PodSplitter, RefusesMoreThanAMillionEntries)
{
    // The buffer holds the whole directory in both calls, so the entry count alone decides. Zeroed
    // entries have size 0, which is why the accepted directory places nothing.
    Bytes f(static_cast<std::size_t>(podHeadSize(kMaxPodEntries + 1)), 0);
    setU32(f, 0, static_cast<std::uint32_t>(kMaxPodEntries + 1));
    PodDirectory dir;
    EXPECT_FALSE(parsePodDirectory(f.data(), f.size(), dir));
    f.resize(static_cast<std::size_t>(podHeadSize(kMaxPodEntries)));
    setU32(f, 0, static_cast<std::uint32_t>(kMaxPodEntries));
    EXPECT_TRUE(parsePodDirectory(f.data(), f.size(), dir));
    EXPECT_EQ(dir.entries.size(), kMaxPodEntries);
    EXPECT_TRUE(dir.placed.empty());
}

TEST(PodSplitter, ParserListsEntriesAndPlacements)
{
    PodSpec spec;
    spec.members = {member("B", 8, 1, 4), emptyMemberAt("E", 7), member("A", 6, 2)};
    spec.storageOrder = {2, 1, 0};
    const Bytes file = buildPod(spec);
    PodDirectory dir;
    ASSERT_TRUE(parsePodDirectory(file.data(), file.size(), dir));
    EXPECT_EQ(dir.headSize, 84u + 120u);
    ASSERT_EQ(dir.entries.size(), 3u);
    EXPECT_EQ(dir.entries[1].offset, 7u);
    EXPECT_EQ(dir.entries[1].size, 0u);
    ASSERT_EQ(dir.placed.size(), 2u);
    // placed is in offset order, and index points back into the directory. A is stored first, at
    // 204, and B follows its 6 bytes and a gap of 4, at 214. The empty member at 7 is not listed.
    EXPECT_EQ(dir.placed[0].index, 2u);
    EXPECT_EQ(dir.placed[0].offset, 204u);
    EXPECT_EQ(dir.placed[1].index, 0u);
    EXPECT_EQ(dir.placed[1].offset, 204u + 6 + 4);
}

TEST(PodSplitter, EntryNames)
{
    PodSpec spec;
    spec.members = {member("textures/a.tga", 1, 1), member(std::string(32, 'Q'), 1, 2), member("", 1, 3)};
    const Bytes file = buildPod(spec);
    EXPECT_EQ(podEntryName(file, 0), "textures/a.tga");
    EXPECT_EQ(podEntryName(file, 1), std::string(32, 'Q'));
    EXPECT_EQ(podEntryName(file, 2), "");
    // Beyond the data: what is there, or nothing.
    EXPECT_EQ(podEntryName(file.data(), 84 + 40 + 5, 1), "QQQQQ");
    EXPECT_EQ(podEntryName(file, 1000000), "");
    // In 64 bits 84 + 40 x (2^64 - 1) wraps to 44, an offset inside the file, so the empty name
    // has to come from the index being out of range.
    EXPECT_EQ(podEntryName(file, ~std::uint64_t{0}), "");
}

struct SplitPod {
    Bytes file;
    PodParts parts;
};

// The spoiled cases build on this layout: head 0 to 203, a gap of 5, B at 209 to 228, a gap of 3,
// A at 232 to 261 and a tail of 4, so 266 bytes with 12 in gaps. E has no bytes. The split is
// checked with EXPECT because ASSERT cannot be used in a function that returns a value.
SplitPod sampleSplit()
{
    PodSpec spec;
    spec.members = {member("A", 30, 1, 3), emptyMemberAt("E", 1), member("B", 20, 2, 5)};
    spec.storageOrder = {2, 1, 0};
    spec.tail = patternBytes(4, 3);
    SplitPod s;
    s.file = buildPod(spec);
    EXPECT_TRUE(splitPod(s.file, s.parts));
    return s;
}

TEST(PodSplitter, RebuildRefusesInconsistentParts)
{
    struct Broken {
        const char* label;
        void (*spoil)(PodParts&);
    };
    // An entry is a 32-byte name, then the size at 32 and the offset at 36, so 84 + 2 x 40 + 36 is
    // where B's offset lies. Set to A's plus 1, B covers 233 to 252, inside A. 0xFFFFFFF0 plus A's
    // 30 bytes wraps to 14 in 32 bits, so the end must be worked out in a wider type.
    const Broken cases[] = {
        {"a member missing", [](PodParts& p) { p.members.pop_back(); }},
        {"a member longer than its directory size", [](PodParts& p) { p.members[0].push_back(1); }},
        {"a zero-size member with bytes", [](PodParts& p) { p.members[1].push_back(1); }},
        {"one gap byte too many", [](PodParts& p) { p.gaps.push_back(1); }},
        {"one gap byte too few", [](PodParts& p) { p.gaps.pop_back(); }},
        {"size one larger", [](PodParts& p) { ++p.size; }},
        {"size below the head", [](PodParts& p) { p.size = 50; }},
        {"head cut short", [](PodParts& p) { p.head.resize(80); }},
        {"head with an extra byte", [](PodParts& p) { p.head.push_back(0); }},
        {"members overlapping in the head's directory",
         [](PodParts& p) { setU32(p.head, 84 + 2 * 40 + 36, u32At(p.head, 84 + 36) + 1); }},
        {"a member placed past the size", [](PodParts& p) { setU32(p.head, 84 + 36, 0xFFFFFFF0u); }},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.label);
        SplitPod s = sampleSplit();
        ASSERT_EQ(rebuildPod(s.parts), s.file);
        c.spoil(s.parts);
        EXPECT_TRUE(rebuildPod(s.parts).empty());
    }
}

// ---- the reader's record check ---------------------------------------------

struct RecordCheck {
    Bytes head;
    std::uint64_t headSize;
    std::uint32_t count;
    std::uint64_t size;
    std::uint64_t gapsSize;

    // The real length of head is not passed, so the check has headSize and count to go by. The
    // case that raises both leaves the vector at 204 bytes, and the count stored in the head must
    // settle it before a fourth entry is read.
    bool run(PodDirectory& dir) const
    {
        return checkPodRecord(head.data(), headSize, count, size, gapsSize, dir);
    }
};

RecordCheck recordOf(const SplitPod& s)
{
    return {s.parts.head, s.parts.head.size(), u32At(s.parts.head, 0), s.parts.size, s.parts.gaps.size()};
}

TEST(PodRecordCheck, AcceptsWhatTheSplitterWrites)
{
    for (const PodCase& c : acceptedPods()) {
        SCOPED_TRACE(c.label);
        SplitPod s;
        s.file = buildPod(c.spec);
        ASSERT_TRUE(splitPod(s.file, s.parts));
        PodDirectory dir;
        ASSERT_TRUE(recordOf(s).run(dir));
        EXPECT_EQ(dir.entries.size(), c.spec.members.size());
        // The reader's assembly: head, members in place, gaps in the rest.
        Bytes pod(s.file.size(), 0xCD);
        std::memcpy(pod.data(), s.parts.head.data(), s.parts.head.size());
        for (const PodEntry& e : dir.placed) {
            std::memcpy(pod.data() + e.offset, s.parts.members[e.index].data(), e.size);
        }
        // Fills the ranges that the head and placed leave free, in offset order, and succeeds when
        // the gap bytes fit them exactly. A byte that no step wrote would keep the 0xCD fill.
        ASSERT_TRUE(placePodGaps(pod.data(), pod.size(), dir.headSize, dir.placed, s.parts.gaps.data(),
                                 s.parts.gaps.size()));
        EXPECT_EQ(pod, s.file);
    }
}

TEST(PodRecordCheck, RefusesInconsistentRecords)
{
    struct Broken {
        const char* label;
        void (*spoil)(RecordCheck&);
    };
    // Some cases keep head + members + gaps equal to the size, so the placement has to be checked
    // as well. With size 261 and 7 gap bytes, 204 + 50 + 7 = 261 still holds, but A ends at 262.
    // In the overlap case B moves to 242 and ends at 262 together with A, within the size.
    const Broken cases[] = {
        {"head size not 84 + 40 x count", [](RecordCheck& r) { r.headSize += 40; }},
        {"head size one short", [](RecordCheck& r) { r.headSize -= 1; }},
        {"count differs from the head's", [](RecordCheck& r) { r.count += 1; r.headSize += 40; }},
        {"gap size one too large", [](RecordCheck& r) { r.gapsSize += 1; }},
        {"gap size one too small", [](RecordCheck& r) { r.gapsSize -= 1; }},
        {"gap size as if a member were missing", [](RecordCheck& r) { r.gapsSize += 30; }},
        {"overlapping members", [](RecordCheck& r) { setU32(r.head, 84 + 2 * 40 + 36, u32At(r.head, 84 + 36) + 10); }},
        {"member inside the head", [](RecordCheck& r) { setU32(r.head, 84 + 36, 84 + 3 * 40 - 1); }},
        {"member ends after the size", [](RecordCheck& r) { r.size -= 4 + 1; r.gapsSize -= 4 + 1; }},
        {"size below the head", [](RecordCheck& r) { r.size = 100; r.gapsSize = 0; }},
        {"size above 4 GiB", [](RecordCheck& r) { r.gapsSize += kMaxPodSize + 1 - r.size; r.size = kMaxPodSize + 1; }},
        {"no head", [](RecordCheck& r) { r.head.clear(); }},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.label);
        RecordCheck r = recordOf(sampleSplit());
        PodDirectory dir;
        ASSERT_TRUE(r.run(dir));
        c.spoil(r);
        // data() of an empty vector need not be null, so the null head is passed explicitly.
        const std::uint8_t* head = r.head.empty() ? nullptr : r.head.data();
        EXPECT_FALSE(checkPodRecord(head, r.headSize, r.count, r.size, r.gapsSize, dir));
    }
}

TEST(PodRecordCheck, SizeLimits)
{
    // A POD of exactly 4 GiB with no members passes; the count limit holds.
    Bytes head(84, 0);
    PodDirectory dir;
    EXPECT_TRUE(checkPodRecord(head.data(), 84, 0, kMaxPodSize, kMaxPodSize - 84, dir));
    EXPECT_FALSE(checkPodRecord(head.data(), 84, 0, kMaxPodSize + 1, kMaxPodSize + 1 - 84, dir));
    // head stays 84 bytes long while the head size passed stands for a full directory, so the
    // count must be refused before entries are read.
    const std::uint32_t tooMany = static_cast<std::uint32_t>(kMaxPodEntries + 1);
    setU32(head, 0, tooMany);
    EXPECT_FALSE(checkPodRecord(head.data(), podHeadSize(tooMany), tooMany, kMaxPodSize, 0, dir));
}

TEST(PodRecordCheck, GapPlacementNeedsExactlyTheGapBytes)
{
    SplitPod s = sampleSplit();
    PodDirectory dir;
    ASSERT_TRUE(recordOf(s).run(dir));
    Bytes pod(s.file.size());
    Bytes gaps = s.parts.gaps;
    gaps.push_back(0);
    // The sample has room for 12 gap bytes; these two calls offer 13 and then 11.
    EXPECT_FALSE(placePodGaps(pod.data(), pod.size(), dir.headSize, dir.placed, gaps.data(), gaps.size()));
    EXPECT_FALSE(placePodGaps(pod.data(), pod.size(), dir.headSize, dir.placed, gaps.data(), gaps.size() - 2));
    // A head size above the pod size is refused even with nothing to place, since pod.size() -
    // headSize would wrap to a huge free range.
    EXPECT_FALSE(placePodGaps(pod.data(), pod.size(), pod.size() + 1, {}, gaps.data(), 0));
}

} // namespace

} // namespace dova
