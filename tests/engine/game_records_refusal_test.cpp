// Crafted archives whose POD, TGA and model-file records do not hold
// together. Each one starts from the records of a real file, split by the
// splitters, which unpack to that file; one field is then spoiled, and the
// unpack must fail with the "file record is inconsistent" line and leave
// neither the output folder nor its ".partial" behind.

#include "unpack_test_support.h"

#include "splitters/bin_splitter.h"
#include "splitters/pod_splitter.h"
#include "format/stream_ids.h"
#include "splitters/tga_splitter.h"
#include "testdata/game_files.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>

namespace dova {

using testsupport::CraftArchive;
using testsupport::recordHead;
using namespace unpacktest;

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// The line expected when a record's sizes pass the checks but the file joined from its parts is
// not the listed one. TgaSizeAtTheBound is the one case that ends here.
const std::wstring kNotRebuilt = L"The archive is damaged: a file in it could not be rebuilt. Nothing was written.";

// Builds the exact line the unpacker must log last. The tests compare whole strings, so new
// wording in the unpacker has to be repeated here.
std::wstring inconsistent(const std::wstring& name)
{
    return L"The archive is damaged: a file record is inconsistent (" + name + L"). Nothing was written.";
}

// Appends the bytes of one part to the end of a stream that several records may share. The records
// written here add sizes and no stream offsets, so slices have to go in in the order in which they
// are read back.
void addSlice(CraftArchive& a, std::uint8_t stream, const Bytes& bytes)
{
    if (!bytes.empty()) {
        Bytes& raw = a.stream(stream).raw;
        raw.insert(raw.end(), bytes.begin(), bytes.end());
    }
}

// Overwrites four bytes in place, low byte first: 300 (0x12C) becomes 2C 01 00 00. Nothing is
// resized or range-checked, so at + 4 must not lie past the end of bytes.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t getU32(const Bytes& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Goes from the highest byte down, each shift making room for the next lower one: 2C 01 00 00
    // gives 0, 0, 1, then 1 * 256 + 44 = 300.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

// ---- Records of real files, open to spoiling -----------------------------

struct TgaRecordPlan {
    // The file size the record will state. It is kept apart from the parts so that a case can
    // change one and leave the other.
    std::uint64_t size = 0;
    // A byte and not a bool, because TgaRunLengthFlagTwo stores a 2 here.
    std::uint8_t rle = 0;
    TgaParts parts;
    std::optional<std::array<std::uint64_t, 3>> declared;  // header, pixels, tail; default the parts' sizes
};

TgaRecordPlan tgaPlan(const Bytes& file)
{
    TgaRecordPlan plan;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns a plan.
    EXPECT_TRUE(splitTga(file, plan.parts));
    plan.size = file.size();
    plan.rle = plan.parts.runLength ? 1 : 0;
    return plan;
}

// Puts the part bytes into the streams and returns the record, which holds the flag and the sizes
// but no content. Declared sizes replace the numbers alone; the true slices are stored either way,
// so a spoiled size is the one thing that differs from the good archive.
Bytes writeTgaRecord(CraftArchive& a, const TgaRecordPlan& plan)
{
    const TgaParts& p = plan.parts;
    const std::array<std::uint64_t, 3> sizes =
        plan.declared.value_or(std::array<std::uint64_t, 3>{p.header.size(), p.pixels.size(), p.tail.size()});
    Bytes record = recordHead(Tga, plan.size);
    appendU8(record, plan.rle);
    for (std::uint64_t size : sizes) {
        appendU64(record, size);
    }
    // Header and tail share the Meta stream, so the header must go in first; swapped, the tail's
    // bytes would be read as the header.
    addSlice(a, Meta, p.header);
    addSlice(a, TgaPix, p.pixels);
    addSlice(a, Meta, p.tail);
    return record;
}

struct BinRecordPlan {
    std::uint64_t size = 0;
    BinParts parts;
    // Same order as the parts in writeBinRecord, so index 0 is ops and 5 is other; the cases
    // address it by number. An ops byte counts for 4 bytes of the file, a byte of the other parts
    // for one.
    std::optional<std::array<std::uint64_t, 6>> declared;  // default the parts' sizes
};

BinRecordPlan binPlan(const Bytes& file)
{
    BinRecordPlan plan;
    EXPECT_TRUE(splitBinModel(file, plan.parts));
    plan.size = file.size();
    return plan;
}

Bytes writeBinRecord(CraftArchive& a, const BinRecordPlan& plan)
{
    const BinParts& p = plan.parts;
    // Both arrays run in parallel, k picking a part and its stream, and the same order fixes the
    // six sizes in the record. A part moved in one must move in the other and in declared.
    const Bytes* parts[6] = {&p.ops, &p.verts, &p.normals, &p.uvs, &p.faces, &p.other};
    const std::uint8_t streams[6] = {BinOps, BinVerts, BinNormals, BinUvs, BinFaces, BinOther};
    Bytes record = recordHead(BinSplit, plan.size);
    for (int k = 0; k < 6; ++k) {
        appendU64(record, plan.declared ? (*plan.declared)[k] : parts[k]->size());
    }
    for (int k = 0; k < 6; ++k) {
        addSlice(a, streams[k], *parts[k]);
    }
    return record;
}

// A 24-bit TGA with a footer and test pixels from seed.
Bytes tga(std::uint8_t imageType, std::uint16_t width, std::uint16_t height, std::uint32_t seed)
{
    testsupport::TgaSpec spec;
    spec.imageType = imageType;
    spec.width = width;
    spec.height = height;
    // One factor is widened first: two 16-bit values would be multiplied as int, and 65535 x 65535
    // does not fit in that.
    spec.pixels = testsupport::tgaTestPixels(std::uint32_t{width} * height, 3, seed);
    spec.tail = testsupport::tgaFooter();
    return testsupport::buildTga(spec);
}

Bytes sampleTga()
{
    // Image type 10 is run-length coded true colour. The 6 x 4 pixels are 72 bytes before coding,
    // so for this file the size bound is nearly all slack.
    return tga(10, 6, 4, 7);
}

// Raw pixels, larger than the 4096 bytes of slack a TGA record may have.
Bytes largeTga()
{
    // Image type 2 is uncompressed true colour, so the pixels take 40 x 40 x 3 = 4800 bytes
    // whatever the seed.
    return tga(2, 40, 40, 8);
}

// A POD of a plain member, a TGA and a model file (both split), with gaps
// before the members and after the last.
Bytes samplePod()
{
    testsupport::PodSpec spec;
    spec.comment = "cars";
    const auto add = [&](const std::string& name, Bytes data, std::size_t gap) {
        testsupport::PodMemberSpec m;
        m.name = name;
        m.data = std::move(data);
        m.gapBefore = gap;
        spec.members.push_back(std::move(m));
    };
    // The order of these calls gives the member numbers used further on: podPlan takes member 1 as
    // the TGA and member 2 as the model file, and the cases pick directory entries by the same
    // numbers. The gaps come to 5 + 3 + 0 + 4 = 12 bytes.
    add("a.dat", testsupport::patternBytes(30, 3), 5);
    add("sky.tga", largeTga(), 3);
    add("car.bin", testsupport::sampleBinModel(), 0);
    spec.tail = testsupport::patternBytes(4, 4);
    return testsupport::buildPod(spec);
}

struct PodRecordPlan {
    Bytes file;
    std::uint64_t size = 0;
    std::uint64_t sizeAgain = 0;
    // The declared lengths of head and gaps. The bytes really stored are separate fields, so a
    // case that resizes one of them changes both to keep the PodMeta stream in step with the
    // record.
    std::uint64_t headSize = 0;
    std::uint64_t gapsSize = 0;
    // The count in the record. The head has its own copy at offset 0, and PodHeadCountDiffers sets
    // the two at odds.
    std::uint32_t memberCount = 0;
    Bytes head;  // the head and gap slices stored in PodMeta
    Bytes gaps;
    TgaRecordPlan tga;  // member 1
    BinRecordPlan bin;  // member 2
    // Called while the archive is being crafted, since it has to add its slice to that archive as
    // well as return the record.
    std::function<Bytes(CraftArchive&)> member0;  // default: a Plain record of member 0
};

PodRecordPlan podPlan()
{
    PodRecordPlan plan;
    plan.file = samplePod();
    PodParts parts;
    EXPECT_TRUE(splitPod(plan.file, parts));
    plan.size = plan.sizeAgain = parts.size;
    plan.headSize = parts.head.size();
    plan.gapsSize = parts.gaps.size();
    plan.memberCount = static_cast<std::uint32_t>(parts.members.size());
    plan.head = parts.head;
    plan.gaps = parts.gaps;
    plan.tga = tgaPlan(parts.members[1]);
    plan.bin = binPlan(parts.members[2]);
    // A copy for the closure to hold: parts is gone when this function returns, and the closure
    // runs later, in podArchive.
    const Bytes first = parts.members[0];
    plan.member0 = [first](CraftArchive& a) {
        addSlice(a, Other, first);
        return recordHead(Plain, first.size());
    };
    return plan;
}

Bytes podArchive(const PodRecordPlan& plan)
{
    CraftArchive a;
    Bytes record = recordHead(Pod, plan.size);
    appendU64(record, plan.sizeAgain);
    appendU64(record, plan.headSize);
    appendU64(record, plan.gapsSize);
    appendU32(record, plan.memberCount);
    // Head and gaps share PodMeta and are told apart by the two declared sizes, so the head has to
    // come first.
    addSlice(a, PodMeta, plan.head);
    addSlice(a, PodMeta, plan.gaps);
    // A braced list is evaluated from left to right, so the three writers add their slices in
    // member order. As arguments of one function call they could run in any order.
    for (const Bytes& member : {plan.member0(a), writeTgaRecord(a, plan.tga), writeBinRecord(a, plan.bin)}) {
        record.insert(record.end(), member.begin(), member.end());
    }
    // No POD case changes plan.size, so the size in the file list is left alone here, unlike in
    // tgaArchive.
    a.fileWithRecord("cars.pod", plan.file, record);
    return testsupport::buildArchive(a);
}

// The file list gives the record's size, so a spoiled size passes the list.
Bytes tgaArchive(const TgaRecordPlan& plan, const Bytes& file)
{
    CraftArchive a;
    const Bytes record = writeTgaRecord(a, plan);
    a.fileWithRecord("sky.tga", file, record);
    a.entries.back().size = plan.size;
    return testsupport::buildArchive(a);
}

Bytes binArchive(const BinRecordPlan& plan, const Bytes& file)
{
    CraftArchive a;
    const Bytes record = writeBinRecord(a, plan);
    a.fileWithRecord("car.bin", file, record);
    // Lets BinFileOneByteLonger past the file list, so that the part sizes are what refuses it.
    a.entries.back().size = plan.size;
    return testsupport::buildArchive(a);
}

// Offsets of the directory fields of member i inside a POD head.
std::size_t sizeField(std::size_t i) { return 84 + 40 * i + 32; }
// The directory follows 84 bytes of head, with 40 bytes per entry: for member 1 the size is at 84
// + 40 + 32 = 156 and the offset at 160. The index is not checked against the member count.
std::size_t offsetField(std::size_t i) { return 84 + 40 * i + 36; }

// ---- The base archives unpack -----------------------------------------------

TEST(GameRecordRefusal, TheUnspoiledRecordsUnpackToTheirFiles)
{
    {
        // Guards the cases below: if the helpers wrote a bad record by themselves, a spoiled
        // archive could be refused for that and the case would still pass.
        RecordingLog log;
        const UnpackRun run = unpackBytes(podArchive(podPlan()), log);
        EXPECT_EQ(run.result, UnpackResult::Ok) << std::string(run.lastLine.begin(), run.lastLine.end());
    }
    const Bytes tga = sampleTga();
    EXPECT_EQ(unpackBytes(tgaArchive(tgaPlan(tga), tga)).result, UnpackResult::Ok);
    const Bytes model = testsupport::sampleBinModel();
    EXPECT_EQ(unpackBytes(binArchive(binPlan(model), model)).result, UnpackResult::Ok);
}

// ---- Spoiled records ------------------------------------------------------------

struct SpoilCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // Runs inside the test, so listing the cases builds no archive, and a failed split in a plan
    // helper is reported under the case that needed it.
    std::function<Bytes()> archive;
    std::wstring lastLine;
};

// GoogleTest finds this by argument-dependent lookup and shows the case by its name, where it
// would otherwise dump the object's bytes.
void PrintTo(const SpoilCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<SpoilCase> spoilCases()
{
    std::vector<SpoilCase> cases;
    const std::wstring pod = inconsistent(L"cars.pod");
    const std::wstring tga = inconsistent(L"sky.tga");
    const std::wstring bin = inconsistent(L"car.bin");
    // Turns a change to the plan into an archive builder. Each call starts from a fresh plan, so
    // no case sees another's change; spoil is captured by value because the parameter is gone by
    // the time the builder runs.
    const auto spoilPod = [](std::function<void(PodRecordPlan&)> spoil) {
        return [spoil] {
            PodRecordPlan plan = podPlan();
            spoil(plan);
            return podArchive(plan);
        };
    };

    // POD records.
    cases.push_back({"PodMembersOverlapByOneByte", spoilPod([](PodRecordPlan& p) {
        // The TGA member starts on the last byte of the plain one.
        putU32(p.head, offsetField(1), getU32(p.head, offsetField(0)) + getU32(p.head, sizeField(0)) - 1);
    }), pod});
    cases.push_back({"PodMemberInsideAnother", spoilPod([](PodRecordPlan& p) {
        // The plain member now starts one byte into the model file.
        putU32(p.head, offsetField(0), getU32(p.head, offsetField(2)) + 1);
    }), pod});
    cases.push_back({"PodMemberInsideTheHead", spoilPod([](PodRecordPlan& p) {
        // The first member now starts on the last byte of the head, an overlap of one byte.
        putU32(p.head, offsetField(0), static_cast<std::uint32_t>(p.headSize - 1));
    }), pod});
    cases.push_back({"PodMemberPastTheEnd", spoilPod([](PodRecordPlan& p) {
        // The end lands one byte past the POD: with a size of 1000 and a member of 100, the offset
        // becomes 901 and the end 1001.
        putU32(p.head, offsetField(2), static_cast<std::uint32_t>(p.size - getU32(p.head, sizeField(2)) + 1));
    }), pod});
    cases.push_back({"PodHeadSizeOneEntryLonger", spoilPod([](PodRecordPlan& p) {
        // The stored head grows with its declared size, so the stream does not run short. What no
        // longer fits is a head with room for four entries beside a count of 3.
        p.headSize += 40;
        p.head.resize(p.head.size() + 40, 0);
    }), pod});
    cases.push_back({"PodHeadSizeOneByteShort", spoilPod([](PodRecordPlan& p) {
        p.headSize -= 1;
        p.head.pop_back();
    }), pod});
    // The record still says 3 while the head says 4.
    cases.push_back({"PodHeadCountDiffers", spoilPod([](PodRecordPlan& p) { putU32(p.head, 0, p.memberCount + 1); }), pod});
    cases.push_back({"PodGapsOneByteMore", spoilPod([](PodRecordPlan& p) {
        // Declared size and stored bytes agree again, so what is left to notice is the sum: head,
        // members and gaps come to one byte more than the POD.
        p.gapsSize += 1;
        p.gaps.push_back(0);
    }), pod});
    cases.push_back({"PodGapsOneByteLess", spoilPod([](PodRecordPlan& p) {
        p.gapsSize -= 1;
        p.gaps.pop_back();
    }), pod});
    cases.push_back({"PodRecordBelowTheTopLevel", spoilPod([](PodRecordPlan& p) {
        const std::uint64_t size = getU32(p.head, sizeField(0));
        // Member 0's Plain record gives way to a POD record of the same size as its directory
        // entry, so the nesting is not hidden behind a size mismatch. The fields follow the order
        // in podArchive, and a member count of 0 means that no member records come after it.
        p.member0 = [size](CraftArchive&) {
            Bytes inner = recordHead(Pod, size);
            appendU64(inner, size);
            appendU64(inner, 84);
            appendU64(inner, size - 84);
            appendU32(inner, 0);
            return inner;
        };
    }), pod});
    cases.push_back({"PodMemberSizeDiffersFromTheDirectory", spoilPod([](PodRecordPlan& p) {
        // The directory size drops from 30 to 29 and the gaps grow from 12 to 13, so the total
        // still fits the POD. The remaining conflict is with member 0's own record, which says 30.
        putU32(p.head, sizeField(0), getU32(p.head, sizeField(0)) - 1);
        p.gapsSize += 1;
        p.gaps.push_back(0);
    }), pod});
    cases.push_back({"PodSecondSizeDiffers", spoilPod([](PodRecordPlan& p) { p.sizeAgain += 1; }), pod});
    // Besides header and tail, the bound allows 2 x 10 + 4096 = 4116 bytes, less than the 4800 the
    // member needs. The small sample TGA would have stayed within the slack.
    cases.push_back({"PodMemberTgaAboveTheSizeBound", spoilPod([](PodRecordPlan& p) {
        // The member keeps its directory size; its pixels are declared far
        // smaller than the 4800 bytes it has.
        p.tga.declared = std::array<std::uint64_t, 3>{p.tga.parts.header.size(), 10, p.tga.parts.tail.size()};
    }), pod});
    cases.push_back({"PodMemberModelPartsDoNotAddUp", spoilPod([](PodRecordPlan& p) {
        std::array<std::uint64_t, 6> sizes{p.bin.parts.ops.size(), p.bin.parts.verts.size(),
                                           p.bin.parts.normals.size(), p.bin.parts.uvs.size(),
                                           p.bin.parts.faces.size(), p.bin.parts.other.size() + 1};
        // podPlan leaves declared empty, so the real sizes are listed in full before the last one
        // is raised by one.
        p.bin.declared = sizes;
    }), pod});

    // TGA records: the file may be at most header + 2 x pixels + tail + 4096.
    const auto spoilTga = [](std::function<void(TgaRecordPlan&)> spoil) {
        return [spoil] {
            const Bytes file = sampleTga();
            TgaRecordPlan plan = tgaPlan(file);
            spoil(plan);
            return tgaArchive(plan, file);
        };
    };
    cases.push_back({"TgaSizeOneAboveTheBound", spoilTga([](TgaRecordPlan& p) {
        // One byte over the limit. Together with TgaSizeAtTheBound this pins the bound exactly:
        // 4096 of slack passes the record check and 4097 does not.
        p.size = p.parts.header.size() + 2 * p.parts.pixels.size() + p.parts.tail.size() + 4097;
    }), tga});
    cases.push_back({"TgaSizeFarAboveTheBound", spoilTga([](TgaRecordPlan& p) { p.size = 1ull << 40; }), tga});
    cases.push_back({"TgaPixelSizeBeyondTheStream", spoilTga([](TgaRecordPlan& p) {
        // 2 x pixels would wrap to 0 in 64 bits.
        p.declared = std::array<std::uint64_t, 3>{p.parts.header.size(), (kU64Max / 2) + 1, p.parts.tail.size()};
    }), tga});
    cases.push_back({"TgaRunLengthFlagTwo", spoilTga([](TgaRecordPlan& p) { p.rle = 2; }), tga});
    // At the bound the record passes; the join then gives another size.
    cases.push_back({"TgaSizeAtTheBound", spoilTga([](TgaRecordPlan& p) {
        p.size = p.parts.header.size() + 2 * p.parts.pixels.size() + p.parts.tail.size() + 4096;
    }), kNotRebuilt});

    // Model-file records: checkBinPartSizes.
    const auto spoilBin = [](std::function<void(BinRecordPlan&)> spoil) {
        return [spoil] {
            const Bytes file = testsupport::sampleBinModel();
            BinRecordPlan plan = binPlan(file);
            const BinParts& q = plan.parts;
            // Filled in before spoil runs, because the cases dereference declared and change
            // single entries of it.
            plan.declared = std::array<std::uint64_t, 6>{q.ops.size(), q.verts.size(), q.normals.size(),
                                                         q.uvs.size(), q.faces.size(), q.other.size()};
            spoil(plan);
            return binArchive(plan, file);
        };
    };
    // Keeps the sum right so that the missing ops are the sole fault: with 10 ops, other gains 4 x
    // 10 = 40 bytes and ops drops to 0.
    cases.push_back({"BinNoOps", spoilBin([](BinRecordPlan& p) {
        (*p.declared)[5] += 4 * (*p.declared)[0];
        (*p.declared)[0] = 0;
    }), bin});
    cases.push_back({"BinSizesOneMore", spoilBin([](BinRecordPlan& p) { (*p.declared)[1] += 1; }), bin});
    cases.push_back({"BinSizesOneLess", spoilBin([](BinRecordPlan& p) { (*p.declared)[4] -= 1; }), bin});
    cases.push_back({"BinFileOneByteLonger", spoilBin([](BinRecordPlan& p) { p.size += 1; }), bin});
    // With 24 bytes of verts, other gains 32 and verts becomes 2^64 - 8; the two add up to 2^64 +
    // 24, which is 24 again in 64 bits. A check of the sum alone would accept this.
    cases.push_back({"BinPartLargerThanTheFile", spoilBin([](BinRecordPlan& p) {
        // The sum wraps around to the file size.
        (*p.declared)[5] += (*p.declared)[1] + 8;
        (*p.declared)[1] = kU64Max - 7;
    }), bin});
    cases.push_back({"BinOpsThatWrapAround", spoilBin([](BinRecordPlan& p) {
        // 4 x ops wraps to 4 x the real count.
        (*p.declared)[0] += 1ull << 62;
    }), bin});
    return cases;
}

class GameRecordSpoiled : public ::testing::TestWithParam<SpoilCase> {};

TEST_P(GameRecordSpoiled, RefusedWithItsLineAndNothingLeft)
{
    const SpoilCase& c = GetParam();
    const UnpackRun run = unpackBytes(c.archive());
    EXPECT_EQ(run.result, UnpackResult::Failed);
    // The line tells why the unpack failed; without it, a case refused for some unrelated reason
    // would pass too.
    EXPECT_EQ(run.lastLine, c.lastLine);
    EXPECT_FALSE(run.outputExists);
    EXPECT_FALSE(run.partialExists);
}

INSTANTIATE_TEST_SUITE_P(Records, GameRecordSpoiled, ::testing::ValuesIn(spoilCases()),
                         [](const ::testing::TestParamInfo<SpoilCase>& info) { return std::string(info.param.name); });

} // namespace

} // namespace dova
