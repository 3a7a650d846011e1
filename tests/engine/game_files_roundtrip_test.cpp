// POD archives, TGA images and model files packed and unpacked end to end:
// every file comes back byte for byte, and the archive's records show how
// each one was stored (split, or whole when its split does not hold).

#include "engine/dova.h"

#include "splitters/bin_splitter.h"
#include "format/stream_ids.h"
#include "tools/archive_records.h"

#include "testdata/game_files.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <optional>

namespace dova {

namespace {

using testsupport::BinModelBuilder;
using testsupport::PodMemberSpec;
using testsupport::PodSpec;
using testsupport::TgaPacketRule;
using testsupport::TgaSpec;
using testsupport::patternBytes;

// One input file and how the archive must record it.
struct GameCase {
    std::string name;  // file name inside the packed folder
    Bytes bytes;
    // Defaults to Plain, the type expected of a file that is stored whole without a type of its
    // own.
    std::uint8_t type = Plain;
    // Compared only when set, so a case that ends up Plain need not name a value.
    std::optional<bool> rle{};                    // TGA records
    // The meaning of the sizes follows the type: a POD gives its head and then all bytes outside
    // the members, a TGA gives header, pixels and tail, and a model gives ops, verts, normals,
    // uvs, faces and other.
    std::optional<std::vector<std::uint64_t>> parts{};  // recorded part sizes, when checked
    // Left empty, the names are not compared. The types below are compared in every case, so a
    // file without members must leave them empty.
    std::vector<std::string> memberNames{};       // POD records: the directory names
    std::vector<std::uint8_t> memberTypes{};      // POD records: the member types
};

// Beside every case, a model that packs far better split than whole
// (testsupport::splitFriendlyModel), so the archive keeps the split layout
// over the plain one and every other file's record shows how that file was
// classified.
const char* const kBoosterName = "zz-booster.bin";

// Joins the type names into one string, so a failed comparison prints readable names in directory
// order instead of bare numbers.
std::string describe(const std::vector<std::uint8_t>& types)
{
    std::string text;
    for (std::uint8_t t : types) {
        text += fileTypeName(t) + " ";
    }
    return text;
}

void checkRecord(const GameCase& c, const ListedFile& file)
{
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileTypeName(file.type), fileTypeName(c.type));
    EXPECT_EQ(file.size, c.bytes.size());
    if (c.rle) {
        EXPECT_EQ(file.rle, *c.rle);
    }
    if (c.parts) {
        EXPECT_EQ(file.parts, *c.parts);
    }
    std::vector<std::uint8_t> memberTypes;
    std::vector<std::string> memberNames;
    for (const ListedFile& member : file.members) {
        memberTypes.push_back(member.type);
        memberNames.push_back(member.name);
    }
    // Runs for files of every type: with no expected types, the record must list no members at
    // all. This is how a refused POD is shown to have none.
    EXPECT_EQ(describe(memberTypes), describe(c.memberTypes));
    if (!c.memberNames.empty()) {
        EXPECT_EQ(memberNames, c.memberNames);
    }
}

// Packs the cases (beside the booster model) from one folder in Normal mode,
// checks every file's record in the archive, unpacks it and compares the
// tree byte for byte.
void packListAndUnpack(const std::vector<GameCase>& cases)
{
    testsupport::TempDir dir;
    const std::filesystem::path source = dir / "src";
    for (const GameCase& c : cases) {
        // The folder that gets packed is "game" itself, and its name stays in the entry names,
        // which is why the lookups below use the same prefix.
        testsupport::writeTreeFile(source, "game/" + c.name, c.bytes);
    }
    testsupport::writeTreeFile(source, std::string("game/") + kBoosterName, testsupport::splitFriendlyModel());

    const std::filesystem::path archive = dir / "game.rkarc";
    testsupport::RecordingLog packLog;
    // A failed ASSERT leaves only this helper, not the calling test. The tests call it as their
    // last step, so nothing runs on after a failure.
    ASSERT_EQ(packArchive({testsupport::widePath(source / "game")}, testsupport::widePath(archive), PackMode::Normal, packLog), PackResult::Ok)
        << toUtf8(packLog.lastLine());

    // The snapshot covers the whole temporary folder, sources included; only the archive's bytes
    // are taken from it.
    const Bytes archiveBytes = testsupport::snapshotTree(dir.path()).at("game.rkarc").bytes;
    ArchiveListing listing;
    std::string error;
    ASSERT_TRUE(listArchiveRecords(archiveBytes, listing, error)) << error;
    const ListedEntry* booster = findListedEntry(listing, std::string("game/") + kBoosterName);
    // Checked before any case: in the plain layout no file is recorded as split, and every case
    // would then fail for a reason that has nothing to do with its own bytes.
    ASSERT_NE(booster, nullptr);
    ASSERT_EQ(fileTypeName(booster->file.type), fileTypeName(BinSplit))
        << "the plain layout won; the records show nothing:\n" << formatArchiveRecords(listing);
    // Attaches the full listing to each failure reported from here on, including those inside
    // checkRecord.
    SCOPED_TRACE("records:\n" + formatArchiveRecords(listing));
    for (const GameCase& c : cases) {
        const ListedEntry* entry = findListedEntry(listing, "game/" + c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        checkRecord(c, entry->file);
    }

    const std::filesystem::path unpacked = dir / "unpacked";
    testsupport::RecordingLog unpackLog;
    ASSERT_EQ(unpackArchive(testsupport::widePath(archive), testsupport::widePath(unpacked), unpackLog), UnpackResult::Ok)
        << toUtf8(unpackLog.lastLine());
    const testsupport::TreeSnapshot original = testsupport::snapshotTree(source);
    const testsupport::TreeSnapshot restored = testsupport::snapshotTree(unpacked);
    // Equal counts together with the name lookup below prove that both trees hold the same names,
    // so an extra unpacked file fails here.
    ASSERT_EQ(restored.size(), original.size());
    for (const auto& [name, item] : original) {
        // Must stop on a name that was not restored, because at() on the next line would throw for
        // it.
        ASSERT_TRUE(restored.count(name)) << name;
        EXPECT_TRUE(restored.at(name) == item) << name << " differs after the round trip";
    }
}

void putU32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    // Lowest byte first, written over bytes that already exist: at + 4 must not pass the end,
    // since nothing here grows the buffer. The value 2 becomes 02 00 00 00.
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

PodMemberSpec member(const std::string& name, Bytes data, std::size_t gapBefore = 0)
{
    // Leaves offsetField alone, so the builder places the data; cases that need a particular
    // offset set the field afterwards.
    PodMemberSpec m;
    m.name = name;
    m.data = std::move(data);
    m.gapBefore = gapBefore;
    return m;
}

// ---- Small game files ------------------------------------------------------

// A TGA of width x height test pixels; the colour-mapped types get a map of
// mapLength entries.
TgaSpec tgaSpec(std::uint8_t imageType, std::uint8_t depth, std::uint32_t seed, std::uint16_t width = 9,
                std::uint16_t height = 6, std::uint16_t mapLength = 12)
{
    TgaSpec spec;
    spec.imageType = imageType;
    spec.depth = depth;
    spec.width = width;
    spec.height = height;
    // Bits are rounded up to whole bytes, so depth 15 takes (15 + 7) / 8 = 2 bytes a pixel, the
    // same as 16, and depth 24 takes 3. Callers that change width, height or depth later must
    // replace the pixels too, unless the mismatch is what they test.
    spec.pixels = testsupport::tgaTestPixels(std::uint32_t{width} * height, (depth + 7u) / 8u, seed);
    // The run-length types are the plain ones plus 8, so masking with 7 catches both colour-mapped
    // types, 1 and 9.
    if ((imageType & 7) == 1) {
        spec.colorMapType = 1;
        spec.colorMapLength = mapLength;
        spec.colorMapEntryBits = 24;
    }
    return spec;
}

Bytes rawTga(std::uint8_t imageType, std::uint8_t depth, std::uint32_t seed)
{
    // Fixed at 7 x 5 pixels with no image id or tail. The run-length types work here as well: some
    // POD members pass 10.
    return testsupport::buildTga(tgaSpec(imageType, depth, seed, 7, 5, 16));
}

Bytes jpegBytes()
{
    // These four bytes are what sets a .jpg apart: photo.jpg with them is typed Jpeg, while
    // fake.jpg, made of pattern bytes alone, stays Plain.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    const Bytes rest = patternBytes(60, 5);
    jpeg.insert(jpeg.end(), rest.begin(), rest.end());
    return jpeg;
}

Bytes pngSignatureThenJunk()
{
    // A complete 8-byte PNG signature with nothing valid behind it. Stored as looks.bin it is
    // expected to be Plain, not BinWhole, which shows that the signature is tested ahead of the
    // name.
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const Bytes rest = patternBytes(50, 6);
    png.insert(png.end(), rest.begin(), rest.end());
    return png;
}

Bytes onlyEndMarker()
{
    // The smallest model that still splits: its only record is the end marker.
    return BinModelBuilder().end().bytes();
}

// ---- POD archives ------------------------------------------------------------

std::vector<GameCase> podCases()
{
    std::vector<GameCase> cases;
    // A POD head is 84 fixed bytes plus 40 for each directory entry: 164 bytes for two members and
    // 204 for three.
    const std::uint64_t head2 = 84 + 80;
    const std::uint64_t head3 = 84 + 120;

    cases.push_back({"no-members.pod", testsupport::simplePod({}), Pod, {}, std::vector<std::uint64_t>{84, 0}});
    {
        PodSpec spec;
        spec.tail = patternBytes(33, 1);
        // With no members, everything after the 84-byte head is tail, so all 33 bytes land in the
        // second part.
        cases.push_back({"no-members-tail.pod", testsupport::buildPod(spec), Pod, {}, std::vector<std::uint64_t>{84, 33}});
    }
    {
        PodSpec spec;
        spec.members = {member("a.dat", patternBytes(40, 2), 7), member("b.dat", patternBytes(25, 3), 11),
                        member("c.dat", patternBytes(9, 4))};
        spec.tail = patternBytes(5, 5);
        // Gaps and tail share one part: 7 before a.dat, 11 before b.dat, none before c.dat and 5
        // at the end make 23. The members' own bytes are not counted.
        cases.push_back({"gaps.pod", testsupport::buildPod(spec), Pod, {}, std::vector<std::uint64_t>{head3, 7 + 11 + 5},
                         {"a.dat", "b.dat", "c.dat"}, {Plain, Plain, Plain}});
    }
    {
        PodSpec spec;
        spec.members = {member("first.dat", patternBytes(30, 6), 3), member("second.dat", patternBytes(20, 7), 2),
                        member("third.dat", patternBytes(10, 8), 1)};
        // The third member's data comes first in the file, then the first and the second. The
        // record must still list them in directory order, and the gaps add up to 3 + 2 + 1 = 6
        // wherever they fall.
        spec.storageOrder = {2, 0, 1};
        cases.push_back({"out-of-order.pod", testsupport::buildPod(spec), Pod, {}, std::vector<std::uint64_t>{head3, 6},
                         {"first.dat", "second.dat", "third.dat"}, {Plain, Plain, Plain}});
    }
    // Two members of 16 bytes with nothing between or after them: the second part is empty, and
    // members that merely touch do not count as overlapping.
    cases.push_back({"touching.pod", testsupport::simplePod({{"x.dat", patternBytes(16, 9)}, {"y.dat", patternBytes(16, 10)}}),
                     Pod, {}, std::vector<std::uint64_t>{head2, 0}, {"x.dat", "y.dat"}, {Plain, Plain}});
    {
        // The second member starts one byte before the first one ends.
        PodSpec spec;
        spec.members = {member("x.dat", patternBytes(16, 11)), member("y.dat", patternBytes(16, 12))};
        // The head ends at 164 and x.dat fills 164 to 179, so an offset of 179 shares its last
        // byte. No byte may belong to two members, so the file is stored whole.
        spec.members[1].offsetField = static_cast<std::uint32_t>(head2 + 15);
        cases.push_back({"overlapping.pod", testsupport::buildPod(spec), Plain});
    }
    {
        // Empty members may point anywhere up to the end of the file: into
        // the head, into another member, at the very end.
        PodSpec spec;
        spec.members = {member("data.dat", patternBytes(21, 13)), member("z1", {}), member("z2", {}),
                        member("z3", {})};
        const std::uint64_t head = 84 + 160;
        // The head is 84 + 4 * 40 = 244 bytes. Offset 3 falls inside it, and 244 + 5 = 249 falls
        // inside data.dat, which fills 244 to 264; neither matters for a member of length zero.
        spec.members[1].offsetField = 3;
        spec.members[2].offsetField = static_cast<std::uint32_t>(head + 5);
        spec.tail = patternBytes(3, 14);
        Bytes pod = testsupport::buildPod(spec);
        // Patched after building, because only then is the file size known. Entry 3 starts at 84 +
        // 120 = 204 and its offset field sits 36 bytes in, at 240; the value is the size itself,
        // 244 + 21 + 3 = 268.
        putU32(pod, 84 + 3 * 40 + 36, static_cast<std::uint32_t>(pod.size()));
        cases.push_back({"empty-members.pod", pod, Pod, {}, std::vector<std::uint64_t>{head, 3},
                         {"data.dat", "z1", "z2", "z3"}, {Plain, Plain, Plain, Plain}});
        // One byte further is past the end: the directory fails, the file is stored whole.
        putU32(pod, 84 + 3 * 40 + 36, static_cast<std::uint32_t>(pod.size() + 1));
        cases.push_back({"empty-member-past-end.pod", pod, Plain});
    }
    {
        const Bytes inner = testsupport::simplePod({{"deep.tga", rawTga(2, 24, 15)}});
        // A POD inside a POD is not opened: inner.pod is recorded as Plain with no members of its
        // own, and the TGA within it goes unsplit.
        cases.push_back({"outer.pod", testsupport::simplePod({{"inner.pod", inner}, {"note.txt", {'h', 'i', '\n'}}}), Pod,
                         {}, std::vector<std::uint64_t>{head2, 0}, {"inner.pod", "note.txt"}, {Plain, Txt}});
    }
    {
        // Members are typed by their directory names (upper-cased), a PNG
        // signature by the bytes whatever the name.
        const std::string name32 = "abcdefghijklmnopqrstuvwxyz12.tga";  // 32 bytes, no NUL
        PodSpec spec;
        // The pairs to watch are those where name and bytes disagree. A model named model.dat
        // stays Plain and broken.bin becomes BinWhole, while wrong.tga, whose 12 bytes cannot hold
        // even an 18-byte TGA header, falls back to Plain.
        spec.members = {member("sky.tga", rawTga(2, 24, 16), 4),
                        member("Car.Bin", testsupport::sampleBinModel()),
                        member("broken.bin", {1, 2, 3}),
                        member("end.bin", onlyEndMarker(), 2),
                        member("notes.txt", {'l', 'a', 'p', '\n'}),
                        member("photo.jpg", jpegBytes()),
                        member("fake.jpg", patternBytes(20, 17)),
                        member("looks.bin", pngSignatureThenJunk()),
                        member("texture.png", patternBytes(30, 18)),
                        member("model.dat", testsupport::sampleBinModel()),
                        member("rle.TGA", rawTga(10, 32, 19)),
                        member("wrong.tga", patternBytes(12, 20)),
                        member(name32, rawTga(3, 8, 21))};
        // Part sizes are left out here; the check is on names and types, which must line up with
        // the member list above, index by index.
        cases.push_back({"typed.pod", testsupport::buildPod(spec), Pod, {}, {},
                         {"sky.tga", "Car.Bin", "broken.bin", "end.bin", "notes.txt", "photo.jpg", "fake.jpg",
                          "looks.bin", "texture.png", "model.dat", "rle.TGA", "wrong.tga", name32},
                         {Tga, BinSplit, BinWhole, BinSplit, Txt, Jpeg, Plain, Plain, Plain, Plain, Tga, Plain, Tga}});
    }
    {
        // More members than threads classify at once, stored in reverse
        // order: each member keeps its own type and place.
        PodSpec spec;
        GameCase c{"Many-Members.Pod", {}, Pod};
        for (std::uint32_t i = 0; i < 40; ++i) {
            const std::string index = std::to_string(i);
            switch (i % 4) {
            case 0:
                // Only multiples of 4 arrive here, so i % 8 alternates plain (2) and run-length
                // (10) images. The gap cycles through 0, 1 and 2 bytes, so members do not simply
                // sit back to back.
                spec.members.push_back(member("tex" + index + ".tga", rawTga(i % 8 == 0 ? 2 : 10, 24, 60 + i), i % 3));
                c.memberTypes.push_back(Tga);
                break;
            case 1:
                spec.members.push_back(member("mesh" + index + ".bin", testsupport::sampleBinModel(), 1));
                c.memberTypes.push_back(BinSplit);
                break;
            case 2:
                spec.members.push_back(member("info" + index + ".txt", {'#', static_cast<std::uint8_t>('0' + i % 10)}));
                c.memberTypes.push_back(Txt);
                break;
            default:
                // The length is i itself, from 3 to 39 bytes, so a mix-up of two raw members would
                // show in the contents.
                spec.members.push_back(member("raw" + index + ".dat", patternBytes(i, 60 + i)));
                c.memberTypes.push_back(Plain);
                break;
            }
            c.memberNames.push_back(spec.members.back().name);
            // Each index goes in at the front, which leaves 39, 38, ... 0: the data runs backwards
            // while the directory runs forwards.
            spec.storageOrder.insert(spec.storageOrder.begin(), i);
        }
        c.bytes = testsupport::buildPod(spec);
        cases.push_back(c);
    }
    {
        // One byte less than the 84-byte fixed head, so there is no complete head to read.
        Bytes notPod = patternBytes(83, 22);
        cases.push_back({"short.pod", notPod, Plain});
        Bytes runsPast = testsupport::simplePod({{"a.dat", patternBytes(10, 23)}});
        // The built file has 84 + 40 + 10 = 134 bytes, but a directory of two entries needs 164.
        putU32(runsPast, 0, 2);  // a directory of two entries that does not fit the file
        cases.push_back({"UPPER.POD", runsPast, Plain});
    }
    return cases;
}

TEST(GameFilesRoundTrip, PodArchives)
{
    packListAndUnpack(podCases());
}

// ---- TGA images ----------------------------------------------------------------

GameCase tgaCase(const std::string& name, const TgaSpec& spec, std::uint8_t type, std::optional<bool> rle = {})
{
    GameCase c{name, testsupport::buildTga(spec), type, rle};
    return c;
}

std::vector<GameCase> tgaCases()
{
    std::vector<GameCase> cases;
    struct Kind {
        std::uint8_t type;
        std::uint8_t depth;
    };
    const Kind kinds[] = {{1, 8}, {2, 15}, {2, 16}, {2, 24}, {2, 32}, {3, 8}};
    std::uint32_t seed = 30;
    for (const Kind& k : kinds) {
        // Each kind is written plain and run-length coded, twelve files in all. Both must split,
        // with the flag recording which form to write back.
        for (bool rle : {false, true}) {
            const std::uint8_t imageType = static_cast<std::uint8_t>(rle ? k.type + 8 : k.type);
            const std::string name = "type" + std::to_string(imageType) + "-depth" + std::to_string(k.depth) + ".tga";
            cases.push_back(tgaCase(name, tgaSpec(imageType, k.depth, seed++), Tga, rle));
        }
    }

    // Packets of other encoders: split only when ours writes the same bytes.
    // Six pixels in rows of three: one run over both rows, then a pair
    // between single pixels.
    {
        const Bytes a = {1, 1, 1}, b = {2, 2, 2}, c = {3, 3, 3}, d = {4, 4, 4};
        TgaSpec spec = tgaSpec(10, 24, seed++);
        // The spec was made for 9 x 6 pixels, so after shrinking it the pixel list has to be
        // emptied and refilled with exactly 3 * 2 = 6.
        spec.width = 3;
        spec.height = 2;
        spec.pixels.clear();
        for (const Bytes* pixel : {&a, &a, &a, &a, &a, &a}) {
            spec.pixels.insert(spec.pixels.end(), pixel->begin(), pixel->end());
        }
        spec.rule = TgaPacketRule::RowBreaks;
        // Guards the case itself: if both rules gave the same bytes, the file would split and the
        // Plain expected below would say nothing about foreign packets. Here the row rule must
        // break the run of six equal pixels after three.
        EXPECT_NE(testsupport::buildTga(spec), testsupport::buildTga([&] {
            TgaSpec ours = spec;
            ours.rule = TgaPacketRule::Canonical;
            return ours;
        }()));
        cases.push_back(tgaCase("row-breaks.tga", spec, Plain));
        spec.rule = TgaPacketRule::Canonical;
        cases.push_back(tgaCase("one-run-across-rows.tga", spec, Tga, true));

        spec.pixels.clear();
        for (const Bytes* pixel : {&a, &b, &b, &c, &d, &a}) {
            spec.pixels.insert(spec.pixels.end(), pixel->begin(), pixel->end());
        }
        // The pixels are a, b, b, c, d, a. This rule keeps the two b's within a literal packet,
        // where the canonical rule writes them as a run of two; both decode to the same image, but
        // only the latter can be rebuilt byte for byte.
        spec.rule = TgaPacketRule::PairsAsLiterals;
        EXPECT_NE(testsupport::buildTga(spec), testsupport::buildTga([&] {
            TgaSpec ours = spec;
            ours.rule = TgaPacketRule::Canonical;
            return ours;
        }()));
        cases.push_back(tgaCase("pair-in-literal.tga", spec, Plain));
        spec.rule = TgaPacketRule::Canonical;
        cases.push_back(tgaCase("pair-as-run.tga", spec, Tga, true));
    }
    {
        // A single pixel, then a run packet of four where only three pixels are left.
        TgaSpec spec = tgaSpec(10, 24, seed++);
        spec.width = 2;
        spec.height = 2;
        spec.pixels.clear();
        // A packet byte holds its length minus one in the low seven bits, with the top bit marking
        // a run. 0x00 is one literal pixel and 0x83 a run of four, so 1 + 4 = 5 pixels meet an
        // image of 2 * 2 = 4.
        spec.pixelData = Bytes{0x00, 1, 2, 3, 0x83, 4, 5, 6};
        cases.push_back(tgaCase("run-past-end.tga", spec, Plain));
        // The same image with a run of exactly three is ours.
        spec.pixelData = Bytes{0x00, 1, 2, 3, 0x82, 4, 5, 6};
        GameCase fits = tgaCase("run-to-end.tga", spec, Tga, true);
        // The middle part counts decoded pixels, 4 * 3 = 12 bytes, not the 8 packet bytes in the
        // file.
        fits.parts = std::vector<std::uint64_t>{18, 12, 0};
        cases.push_back(fits);
    }
    {
        TgaSpec spec = tgaSpec(10, 24, seed++);
        spec.tail = testsupport::tgaFooter();
        GameCase c = tgaCase("footer-rle.tga", spec, Tga, true);
        // Again the decoded size, 9 * 6 * 3 = 162, with the 26-byte footer kept apart as the tail.
        c.parts = std::vector<std::uint64_t>{18, 9 * 6 * 3, 26};
        cases.push_back(c);
        spec = tgaSpec(2, 32, seed++);
        spec.imageId = patternBytes(5, 40);
        spec.tail = testsupport::tgaFooter();
        c = tgaCase("id-and-footer.tga", spec, Tga, false);
        // The 5-byte image id counts with the 18-byte header, giving 23; the pixels are 9 * 6 * 4
        // = 216 bytes.
        c.parts = std::vector<std::uint64_t>{18 + 5, 9 * 6 * 4, 26};
        cases.push_back(c);
    }
    {
        TgaSpec spec = tgaSpec(2, 24, seed++);
        Bytes shortPixels = spec.pixels;
        // Leaves 161 of the 162 bytes the header calls for. Too few pixels means no split, and the
        // same holds for the cut packet stream below.
        shortPixels.pop_back();
        spec.pixelData = shortPixels;
        cases.push_back(tgaCase("short-pixels.tga", spec, Plain));
        spec = tgaSpec(10, 24, seed++);
        Bytes packets = testsupport::tgaRlePackets(spec.pixels, 3, spec.width, TgaPacketRule::Canonical);
        packets.pop_back();
        spec.pixelData = packets;
        cases.push_back(tgaCase("short-packets.tga", spec, Plain));
    }
    {
        TgaSpec spec = tgaSpec(2, 24, seed++);
        // Changed only after the pixels were made, so nothing but the depth field differs from an
        // image that would split.
        spec.depth = 12;
        cases.push_back(tgaCase("depth12.tga", spec, Plain));
        spec = tgaSpec(4, 24, seed++);
        cases.push_back(tgaCase("type4.tga", spec, Plain));
        // One byte short of the 18-byte TGA header.
        cases.push_back({"seventeen.tga", patternBytes(17, 41), Plain});
        // A good TGA under another name is not looked at.
        cases.push_back({"texture.img", testsupport::buildTga(tgaSpec(2, 24, seed++)), Plain});
    }
    return cases;
}

TEST(GameFilesRoundTrip, TgaImages)
{
    packListAndUnpack(tgaCases());
}

// ---- Model files -----------------------------------------------------------------

// One record of every opcode the format knows, lists with two elements.
Bytes everyOpcodeModel()
{
    BinModelBuilder model;
    // The range has holes: numbers without a known record are skipped below, and binCases feeds
    // several of them in to see the file refused.
    for (std::uint32_t opcode = 1; opcode < 67; ++opcode) {
        const BinOpcodeInfo info = binOpcodeInfo(opcode);
        if (!info.known) {
            continue;
        }
        // Kind 0 is a record of fixed size. The other kinds carry a count at countOffset, followed
        // by that many elements, here 2.
        if (info.kind == 0) {
            model.fixed(opcode, info.size);
        } else {
            model.list(opcode, info.size, info.countOffset, 2, info.elementSize);
        }
    }
    return model.end().bytes();
}

std::vector<GameCase> binCases()
{
    std::vector<GameCase> cases;
    cases.push_back({"every-kind.bin", testsupport::sampleBinModel(), BinSplit});
    // The upper-case name also shows that the extension is matched without regard to case.
    cases.push_back({"EVERY-OPCODE.BIN", everyOpcodeModel(), BinSplit});
    {
        BinModelBuilder model;
        // Four records with the end marker included, then 13 bytes that belong to no record and
        // must survive as part of "other". The three vertices take 12 bytes each, 36 in all, and
        // the three face indices 4 each, 12 in all.
        model.vertices({{1, 2, 3}, {4, 5, 6}}).vertices({{-7, 8, -9}}).faces(6, {0, 2, 1}).end().raw(patternBytes(13, 50));
        GameCase c{"tail.bin", model.bytes(), BinSplit};
        // ops 4, verts 36, normals 16, uvs 0, faces 12, other 8 + 8 + 4 + 13.
        c.parts = std::vector<std::uint64_t>{4, 36, 16, 0, 12, 33};
        cases.push_back(c);
    }
    // The marker counts as one byte of ops and fills no other part.
    cases.push_back({"only-end.bin", onlyEndMarker(), BinSplit, {}, std::vector<std::uint64_t>{1, 0, 0, 0, 0, 0}});
    for (std::uint32_t refused : {19u, 28u, 35u, 50u, 60u, 67u, 0xFFFFFFFFu}) {
        BinModelBuilder model;
        // A good record comes first and an end marker last, so the opcode in the middle is the one
        // reason for the file to be kept whole. The type is BinWhole rather than Plain, because
        // the name still marks it as a model.
        model.fixed(1, 16).u32(refused).raw(patternBytes(8, refused)).end();
        cases.push_back({"opcode" + std::to_string(refused) + ".bin", model.bytes(), BinWhole});
    }
    // Both records are good, but a model must reach an end marker before its bytes run out.
    cases.push_back({"no-end.bin", BinModelBuilder().fixed(1, 16).fixed(10, 8).bytes(), BinWhole});
    cases.push_back({"three-bytes.bin", Bytes{0, 0, 0}, BinWhole});
    {
        BinModelBuilder model;
        // The last value before the end marker has its top bit set: negative if taken as signed,
        // and over two billion if not. The file must be kept whole rather than have such a count
        // acted on.
        model.u32(2).raw(patternBytes(4, 51)).u32(0x80000000u).end();
        cases.push_back({"count-top-bit.bin", model.bytes(), BinWhole});
        BinModelBuilder longer;
        longer.u32(3).raw(patternBytes(4, 52)).u32(3).raw(patternBytes(24, 53)).end();
        cases.push_back({"count-past-end.bin", longer.bytes(), BinWhole});
    }
    // The same bytes split as every-kind.bin above; under .dat they are not treated as a model at
    // all.
    cases.push_back({"model.dat", testsupport::sampleBinModel(), Plain});
    return cases;
}

TEST(GameFilesRoundTrip, ModelFiles)
{
    packListAndUnpack(binCases());
}

} // namespace

} // namespace dova
