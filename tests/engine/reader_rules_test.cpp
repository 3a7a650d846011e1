// Every acceptance rule of the archive format, one crafted archive each: the
// unpack fails with the rule's exact line and leaves neither the output
// folder nor its ".partial" behind.

#include "unpack_test_support.h"

#include "format/archive_format.h"
#include "format/stream_ids.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <functional>

namespace dova {

using testsupport::CraftArchive;
using testsupport::recordHead;
using namespace unpacktest;

namespace {

const std::wstring kNotArchive = L"This file is not an RKFL Dova archive.";
const std::wstring kNewer = L"This archive was made with a newer RKFL Dova. Please update RKFL Dova to open it.";
const std::wstring kSizes = L"The archive declares sizes beyond what RKFL Dova supports and was refused.";
// This line and the next two end in a colon and a space: the path of the entry concerned follows,
// as the cases below append it.
const std::wstring kUnsafe = L"The archive contains an unsafe path and was refused: ";
const std::wstring kTwice = L"The archive contains the same path twice and was refused: ";
const std::wstring kFailedFile = L"A file failed verification and nothing was written: ";

std::wstring inconsistent(const std::wstring& name)
{
    return L"The archive is damaged: a file record is inconsistent (" + name + L"). Nothing was written.";
}

// The largest raw size one stream may declare: exactly this much passes the size rule and one byte
// more is refused.
constexpr std::uint64_t k2GiB = 2147483648ull;

Bytes build(const CraftArchive& a)
{
    return testsupport::buildArchive(a);
}

// An archive with no entries whose streams declare the given raw sizes; each
// payload is one byte, so nothing that large is ever allocated.
CraftArchive declaredStreams(const std::vector<std::uint64_t>& rawSizes)
{
    CraftArchive a;
    // Ids count up from 0 because repeated or descending ids are refused as damage, and a case
    // would then meet that rule in place of the size rule.
    std::uint8_t id = 0;
    for (std::uint64_t size : rawSizes) {
        testsupport::CraftStream s;
        s.id = id++;
        s.rawSize = size;
        s.payload = Bytes{0};
        a.streams.push_back(s);
    }
    return a;
}

// Sound apart from whatever is wrong with the name, which makes the name rule the one that is met.
CraftArchive oneFile(const std::string& name)
{
    CraftArchive a;
    a.file(name, textBytes("x"), 0);
    return a;
}

// A record of type 3 with the sizes of its three parts. They are written as given, without a check
// against size, so that a case can make them disagree.
Bytes tgaRecord(std::uint64_t size, std::uint64_t header, std::uint64_t pixels, std::uint64_t tail)
{
    Bytes r = recordHead(3, size);
    appendU8(r, 0);
    appendU64(r, header);
    appendU64(r, pixels);
    appendU64(r, tail);
    return r;
}

struct RuleCase {
    // The archive is a function so that its bytes are built when the case runs. The table itself
    // is made when the tests are registered, and some archives are tens of megabytes.
    std::string name;
    std::function<Bytes()> archive;
    std::wstring lastLine;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of RuleCase;
// without it a failing case would be shown as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<RuleCase> ruleCases()
{
    // Many rules share the kDamaged line, and the test sees just that line. A new case should
    // therefore break its own rule alone, or another rule may refuse the archive first and the
    // case would still pass.
    std::vector<RuleCase> cases;
    auto add = [&](std::string name, std::function<Bytes()> archive, std::wstring line) {
        cases.push_back({name, std::move(archive), std::move(line)});
    };
    // Starts from a fresh valid archive on every call, changes it and then builds it, so the
    // trailer digest fits the changed bytes unless the case sets the trailer itself. change is
    // captured by value because the parameter is gone by the time the case runs.
    auto edit = [](std::function<void(CraftArchive&)> change) {
        return [change] {
            CraftArchive a = baseArchive();
            change(a);
            return build(a);
        };
    };

    // Header rules.
    add("FileShorterThanTheMagic", [] { return textBytes("VARID"); }, kDamaged);
    // Changes the first byte of the magic. The answer is that this is no archive at all, which
    // differs from a file too short to hold the magic: that one counts as damaged.
    add("OtherMagicIsNotAnArchive", [] { Bytes b = build(baseArchive()); b[0] = 'X'; return b; }, kNotArchive);
    // A version that is too high asks for an update, while version 0 in the next case is plain
    // damage.
    add("NewerVersionAsksForAnUpdate", edit([](CraftArchive& a) { a.version = 3; }), kNewer);
    add("VersionZero", edit([](CraftArchive& a) { a.version = 0; }), kDamaged);
    add("MagicAndOneByte", [] { return textBytes("VARIDIRI\x02"); }, kDamaged);
    add("ShorterThanHeaderAndTrailer", [] { Bytes b = build(baseArchive()); b.resize(67); return b; }, kDamaged);
    add("Version1ShorterThan60Bytes", [] {
        CraftArchive a;
        a.version = 1;
        Bytes b = build(a);
        // One byte below the 60 that version 1 needs.
        b.resize(59);
        return b;
    }, kDamaged);
    add("TrailerDigestMismatch", edit([](CraftArchive& a) { a.trailer = Digest{}; }), kDamaged);
    // Flips a bit after the build, so the stored trailer digest no longer fits the bytes before
    // it.
    add("OneChangedByteFailsTheTrailerDigest", [] { Bytes b = build(baseArchive()); b[40] ^= 1; return b; }, kDamaged);
    add("CoderClassThree", edit([](CraftArchive& a) { a.coderClass = 3; }), kDamaged);
    add("CoderClassZero", edit([](CraftArchive& a) { a.coderClass = 0; }), kDamaged);
    // 1 MiB is far below the 256 MiB cap, so what is wrong is that the file is not that long. The
    // next case declares one byte more than the cap.
    add("FileListLargerThanTheFile", edit([](CraftArchive& a) { a.fileListSize = 1u << 20; }), kDamaged);
    add("FileListAbove256MiB", edit([](CraftArchive& a) { a.fileListSize = 268435457ull; }), kDamaged);

    // FileList rules (each fails H6).
    add("FileListOfThreeBytes", edit([](CraftArchive& a) { a.fileList = Bytes{3, 0, 0}; }), kDamaged);
    // The list really holds 44 bytes for each of its 1,000,001 entries, 44,000,048 bytes with the
    // count, so it is the count's own limit that refuses it and not a lack of bytes.
    add("FileListCountAboveOneMillion", edit([](CraftArchive& a) {
        Bytes list;
        appendU32(list, 1000001);
        list.resize(4 + 44 * 1000001ull, 0);
        a.fileList = list;
    }), kDamaged);
    add("FileListCountBeyondItsBytes", edit([](CraftArchive& a) { a.fileListCount = 4; }), kDamaged);
    add("FileListKindTwo", edit([](CraftArchive& a) { a.entries[1].listKind = 2; }), kDamaged);
    add("FileListNameOfLengthZero", edit([](CraftArchive& a) {
        a.entries[1].listName = "";
        a.fileListTail = Bytes{0};  // keeps the count plausible
    }), kDamaged);
    add("FileListEntryCutShort", edit([](CraftArchive& a) {
        Bytes list = testsupport::fileListBytes(a);
        list.resize(list.size() - 1);
        a.fileList = list;
    }), kDamaged);
    // A folder in the list must have size 0 and an all-zero digest; this case and the next break
    // one of the two each.
    add("FileListFolderWithASize", edit([](CraftArchive& a) { a.entries[0].listSize = 1; }), kDamaged);
    add("FileListFolderWithADigest", edit([](CraftArchive& a) {
        Digest d{};
        d[5] = 1;
        a.entries[0].listSha256 = d;
    }), kDamaged);
    add("FileListByteLeftOver", edit([](CraftArchive& a) { a.fileListTail = Bytes{0}; }), kDamaged);

    // Catalog size rules.
    add("PackedCatalogBeyondTheFile", edit([](CraftArchive& a) { a.catalogPackedSize = 1u << 20; }), kDamaged);
    add("CatalogRawSizeZero", edit([](CraftArchive& a) { a.catalogRawSize = 0; }), kDamaged);
    add("CatalogRawSizeAbove256MiB", edit([](CraftArchive& a) { a.catalogRawSize = 268435457ull; }), kDamaged);
    add("CatalogThatDoesNotDecode", edit([](CraftArchive& a) {
        Bytes packed = testsupport::normalPayload(testsupport::catalogBytes(a));
        for (std::size_t k = 1; k < packed.size(); ++k) {
            packed[k] ^= 0x5A;
        }
        a.catalogPacked = packed;
    }), kDamaged);
    // Declares one byte more than the catalog decodes to.
    add("CatalogDecodesShorterThanDeclared", edit([](CraftArchive& a) {
        a.catalogRawSize = testsupport::catalogBytes(a).size() + 1;
    }), kDamaged);

    // Stream table rules.
    add("StreamIdRepeated", [] {
        CraftArchive a = baseArchive();
        a.streams.push_back(a.streams.back());
        return build(a);
    }, kDamaged);
    // The ids must strictly ascend, so swapping two valid streams is enough to be refused, as is
    // the same id twice in the case before.
    add("StreamIdsDescending", [] {
        CraftArchive a = baseArchive();
        std::swap(a.streams[0], a.streams[1]);
        return build(a);
    }, kDamaged);
    add("StreamIdAbove17", [] {
        CraftArchive a = baseArchive();
        testsupport::CraftStream s;
        s.id = 18;
        s.raw = textBytes("z");
        a.streams.push_back(s);
        return build(a);
    }, kDamaged);
    add("StreamOfUnknownCoder", edit([](CraftArchive& a) { a.streams[0].coder = 9; }), kDamaged);
    add("StreamRawSizeZero", edit([](CraftArchive& a) { a.streams[0].rawSize = 0; }), kDamaged);
    add("StreamPackedSizeZero", edit([](CraftArchive& a) {
        a.streams[0].packedSize = 0;
    }), kDamaged);
    add("StreamPayloadRunsIntoTheTrailer", edit([](CraftArchive& a) { a.streams.back().packedSize = 1u << 20; }), kDamaged);
    add("StreamTableCutShort", edit([](CraftArchive& a) { a.streamCount = 3; }), kDamaged);
    add("StreamOfExactly2GiBPassesTheSizeLimit", [] {
        // No such data exists, so the unpack has to fail anyway. What counts is the line: kDamaged
        // and not kSizes shows that the limit itself is still allowed.
        CraftArchive a = declaredStreams({k2GiB});
        a.payloadTail = Bytes{0};  // fails only S3, after the size rule passed
        return build(a);
    }, kDamaged);
    add("StreamAbove2GiBIsBeyondWhatIsSupported", [] { return build(declaredStreams({k2GiB + 1})); }, kSizes);
    add("StreamsOfExactly8GiBPassTheSizeLimit", [] {
        // Four times 2 GiB is exactly 8 GiB, the limit for all streams together, with each stream
        // at its own limit.
        CraftArchive a = declaredStreams({k2GiB, k2GiB, k2GiB, k2GiB});
        a.payloadTail = Bytes{0};
        return build(a);
    }, kDamaged);
    // One byte above 8 GiB in total, though no single stream is above 2 GiB, so it is the sum that
    // is refused.
    add("StreamsAbove8GiBAreBeyondWhatIsSupported", [] { return build(declaredStreams({k2GiB, k2GiB, k2GiB, k2GiB, 1})); }, kSizes);
    add("PayloadsEndBeforeTheTrailer", edit([](CraftArchive& a) { a.payloadTail = Bytes{0}; }), kDamaged);
    add("StreamDigestMismatch", edit([](CraftArchive& a) { a.streams[0].sha256 = Digest{}; }), kDamaged);
    add("StreamPayloadThatDoesNotDecode", edit([](CraftArchive& a) {
        Bytes payload = testsupport::normalPayload(a.streams[0].raw);
        payload.back() ^= 0xFF;
        payload.push_back(0x00);
        a.streams[0].payload = payload;
    }), kDamaged);
    // The coder class and the stream's coder are both set to 2 so that they agree and the
    // three-byte payload is what is left to refuse.
    add("BestPayloadThatDoesNotParse", edit([](CraftArchive& a) {
        a.coderClass = 2;
        a.streams[0].coder = 2;
        a.streams[0].payload = Bytes{1, 2, 3};
    }), kDamaged);

    // Entry rules.
    add("EntryCountBeyondTheCatalog", edit([](CraftArchive& a) {
        a.entryCount = 1000000;
    }), kDamaged);
    add("EntryCountDiffersFromTheFileList", edit([](CraftArchive& a) { a.entryCount = 2; }), kDamaged);
    // The list still gives kind 1, a folder, and so needs an empty digest. With kind 2 there as
    // well, the file list rule would refuse the archive before the entry is looked at.
    add("EntryKindTwo", edit([](CraftArchive& a) {
        a.entries[0].kind = 2;
        a.entries[0].listKind = 1;
        a.entries[0].sha256 = Digest{};
    }), kDamaged);
    add("EntryNameCutShort", [] {
        CraftArchive a;
        // A catalog written by hand: no streams, one entry, and a name declared as 200 bytes of
        // which one is there. The folder added below gives the file list its one matching entry.
        Bytes catalog;
        appendU8(catalog, 0);
        appendU32(catalog, 1);
        appendU32(catalog, 200);
        catalog.push_back('a');
        a.catalogRaw = catalog;
        a.folder("a");
        return build(a);
    }, kDamaged);
    // A step to the parent, a "." part, a device name that Windows reserves even with an
    // extension, a colon, and a trailing dot. All are plain ASCII, so widening them byte by byte
    // gives the right text for the line.
    for (const char* unsafe : {"../x", "a/./b", "CON.txt", "a:b", "x."}) {
        std::string name = unsafe;
        add("UnsafeName " + name, [name] { return build(oneFile(name)); }, kUnsafe + std::wstring(name.begin(), name.end()));
    }
    // The entries are read while the streams decode and the trailer is
    // checked; a damaged archive is still reported as damaged, whatever its
    // entries run into first.
    add("TrailerMismatchIsReportedBeforeAnUnsafeName", [] {
        CraftArchive a = oneFile("../x");
        a.trailer = Digest{};
        return build(a);
    }, kDamaged);
    add("StreamDigestMismatchIsReportedBeforeAnUnsafeName", [] {
        CraftArchive a = oneFile("../x");
        a.stream(Other).sha256 = Digest{};
        return build(a);
    }, kDamaged);
    // Paths that differ just in case count as the same, and the line names the second one as it is
    // spelled in the archive.
    add("SamePathInTwoCases", [] {
        CraftArchive a;
        a.file("Dir/Read.me", textBytes("one"));
        a.file("dir/READ.ME", textBytes("two"));
        return build(a);
    }, kTwice + L"dir/READ.ME");
    add("FileDigestCutShort", [] {
        CraftArchive a;
        a.file("a", textBytes("x"));
        // No streams, one entry "a" of kind 0, then ten bytes where a SHA-256 digest needs 32.
        Bytes catalog;
        appendU8(catalog, 0);
        appendU32(catalog, 1);
        appendString(catalog, "a");
        appendU8(catalog, 0);
        catalog.insert(catalog.end(), 10, 0);
        a.catalogRaw = catalog;
        // The handwritten catalog names no streams, so the payload added for the file has to go
        // too, or it would be left over before the trailer.
        a.streams.clear();
        return build(a);
    }, kDamaged);
    add("RecordOfTypeEight", [] {
        CraftArchive a;
        a.fileWithRecord("t.bin", Bytes{}, recordHead(8, 0));
        return build(a);
    }, inconsistent(L"t.bin"));
    add("RecordCutShort", [] {
        CraftArchive a;
        a.fileWithRecord("t.bin", Bytes{}, Bytes{0, 0, 0});
        return build(a);
    }, inconsistent(L"t.bin"));
    // The record asks for four bytes and the stream holds three.
    add("RecordTakesMoreThanItsStreamHolds", [] {
        CraftArchive a;
        a.stream(Other).raw = textBytes("abc");
        a.fileWithRecord("big.bin", textBytes("abcd"), recordHead(0, 4));
        return build(a);
    }, inconsistent(L"big.bin"));
    add("RecordTakesFromAnAbsentStream", [] {
        CraftArchive a;
        a.fileWithRecord("t.txt", textBytes("abc"), recordHead(6, 3));
        return build(a);
    }, inconsistent(L"t.txt"));
    add("PodSecondSizeDiffers", [] {
        // The numbers used in most pod cases: 84 bytes of head and 40 for the one member end at
        // 124, where its five bytes start, and 124 + 5 = 129 is the whole size. Each case then
        // spoils one thing.
        PodPlan p = pod(84 + 40 + 5, {{5, 124}});
        p.sizeAgain = 1;
        return build(podArchive(p));
    }, inconsistent(L"game.pod"));
    add("PodHeadSizeDisagreesWithMemberCount", [] {
        PodPlan p = pod(84 + 40 + 5, {{5, 124}});
        // Leaves out the 40 bytes that the one member needs in the head.
        p.headSize = 84;
        return build(podArchive(p));
    }, inconsistent(L"game.pod"));
    add("PodHeadCountDiffersFromTheRecord", [] {
        PodPlan p = pod(84 + 40 + 5, {{5, 124}});
        p.headCount = 2;
        return build(podArchive(p));
    }, inconsistent(L"game.pod"));
    add("PodMembersOverlap", [] {
        // The head ends at 84 + 80 = 164. The first member covers 164 to 167 and the second starts
        // at 166, so two bytes are shared, while the end at 170 still fits the size.
        return build(podArchive(pod(84 + 80 + 6, {{4, 164}, {4, 166}})));
    }, inconsistent(L"game.pod"));
    add("PodMemberInsideTheHead", [] {
        // Offset 100 lies before 124, the end of the head.
        return build(podArchive(pod(84 + 40 + 5, {{5, 100}})));
    }, inconsistent(L"game.pod"));
    add("PodGapsSizeWrong", [] {
        // Head and member fill the 129 bytes completely, so a gap size of 1 cannot be right.
        return build(podArchive(pod(84 + 40 + 5, {{5, 124}}, 1)));
    }, inconsistent(L"game.pod"));
    add("PodAbove4GiB", [] {
        // One byte more than 4 GiB.
        return build(podArchive(pod(4294967297ull, {{5, 124}})));
    }, inconsistent(L"game.pod"));
    add("PodInsidePod", [] {
        CraftArchive a = podArchive(pod(84 + 40 + 5, {{5, 124}}));
        a.entries[0].record[a.entries[0].record.size() - 9] = 1;  // the member's type
        return build(a);
    }, inconsistent(L"game.pod"));
    add("PngRecordCannotBeRebuiltYet", [] {
        CraftArchive a;
        Bytes record = recordHead(2, 100);
        for (std::uint8_t b : {3, 8, 2}) appendU8(record, b);
        appendU32(record, 2);
        appendU32(record, 2);
        for (int k = 0; k < 6; ++k) appendU8(record, 0);
        appendU8(record, 2);  // pixels in Other
        // The parts add up to 50 + 2 + 12 + 36 = 100, the size in the record, and the streams
        // below hold just that much. The sizes therefore agree, and it is the filler content that
        // cannot become a PNG.
        for (std::uint64_t size : {50, 2, 12, 36}) appendU64(record, size);
        a.stream(PngSkeleton).raw = Bytes(50, 1);
        a.stream(PngFilters).raw = Bytes(2, 0);
        a.stream(Other).raw = Bytes(12, 7);
        a.stream(PngRecipe).raw = Bytes(36, 3);
        a.fileWithRecord("t.png", Bytes(100, 0), record);
        return build(a);
    }, inconsistent(L"t.png"));
    add("TgaLargerThanItsPartsAllow", [] {
        CraftArchive a;
        a.stream(Meta).raw = Bytes(18, 0);
        a.stream(TgaPix).raw = Bytes(12, 0);
        // The record claims 18 + 24 + 4097 = 4139 bytes while its parts supply 18 of header and 12
        // of pixels. The bound is on how far a file may outgrow its parts.
        a.fileWithRecord("t.tga", Bytes(18 + 24 + 4097, 0), tgaRecord(18 + 24 + 4097, 18, 12, 0));
        return build(a);
    }, inconsistent(L"t.tga"));
    add("ModelPartSizesDoNotAddUp", [] {
        CraftArchive a;
        Bytes record = recordHead(7, 100);
        // The parts add up to 1 + 4 = 5 where the record says 100. Both streams hold what is asked
        // of them, so nothing but the sum is wrong.
        for (std::uint64_t size : {1, 4, 0, 0, 0, 0}) appendU64(record, size);
        a.stream(BinOps).raw = Bytes(1, 1);
        a.stream(BinVerts).raw = Bytes(4, 1);
        a.fileWithRecord("m.bin", Bytes(100, 0), record);
        return build(a);
    }, inconsistent(L"m.bin"));
    // List and catalog must agree on a name exactly, case included, although two paths that differ
    // just in case count as the same path.
    add("FileListNameDiffersInCase", edit([](CraftArchive& a) { a.entries[1].listName = "A.TXT"; }), kDamaged);
    add("FileListSizeDiffers", edit([](CraftArchive& a) { a.entries[1].listSize = 1; }), kDamaged);
    add("FileListDigestDiffers", edit([](CraftArchive& a) { a.entries[1].listSha256 = Digest{}; }), kDamaged);
    add("FileListKindDiffers", edit([](CraftArchive& a) { a.entries[0].listKind = 0; }), kDamaged);

    // Verification and end rules.
    add("FileDigestMismatch", edit([](CraftArchive& a) {
        // Changed in the entry and in the list alike, so that the two agree and the file's content
        // is what fails. A digest changed in the list alone is reported as damage, as
        // FileListDigestDiffers shows.
        a.entries[2].sha256[0] ^= 1;
        a.entries[2].listSha256 = a.entries[2].sha256;
    }), kFailedFile + L"dir/b.bin");
    add("CatalogByteLeftOver", edit([](CraftArchive& a) { a.catalogTail = Bytes{0}; }), kDamaged);
    // One byte that no entry takes. Streams have to be used up exactly, and the next case shows
    // the same for a stream that no entry uses at all.
    add("StreamByteLeftOver", edit([](CraftArchive& a) { a.stream(Other).raw.push_back('!'); }), kDamaged);
    add("UnusedStream", edit([](CraftArchive& a) { a.stream(BinOther).raw = textBytes("unused"); }), kDamaged);
    return cases;
}

class ReaderRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ReaderRule, RefusesWithItsLineAndLeavesNothing)
{
    const RuleCase& c = GetParam();
    // The bytes are built here, inside the running test, and not when the table was made.
    UnpackRun run = unpackBytes(c.archive());
    EXPECT_EQ(run.result, UnpackResult::Failed);
    EXPECT_EQ(run.lastLine, c.lastLine);
    EXPECT_FALSE(run.outputExists);
    EXPECT_FALSE(run.partialExists);
}

std::string caseName(const ::testing::TestParamInfo<RuleCase>& info)
{
    std::string name;
    for (char c : info.param.name) {
        // GoogleTest accepts just letters, digits and underscores in these names, so "UnsafeName
        // x." becomes "UnsafeName_x_". The cast keeps isalnum away from negative values, for which
        // it is undefined.
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
    }
    // Names that become equal once their punctuation is replaced stay distinct through the index,
    // as GoogleTest requires.
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Rules, ReaderRule, ::testing::ValuesIn(ruleCases()), caseName);

// The control for the table: if the base archive were itself refused as damaged, the edited cases
// that expect kDamaged would pass without testing their rule.
TEST(ReaderRuleBase, TheBaseArchiveItselfUnpacks)
{
    UnpackRun run = unpackBytes(build(baseArchive()));
    EXPECT_EQ(run.result, UnpackResult::Ok) << std::string(run.lastLine.begin(), run.lastLine.end());
    EXPECT_TRUE(run.outputExists);
    EXPECT_FALSE(run.partialExists);
}

} // namespace

} // namespace dova
