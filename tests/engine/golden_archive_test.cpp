// Fixed trees packed into archives whose SHA-256 digests were recorded once:
// any change to how the packer splits, lays out, codes or writes an archive
// shows here as a changed digest, on Linux and on Windows alike.

#include "declining_paq.h"

#include "coders/backend.h"
#include "engine/dova.h"

#include "format/stream_ids.h"
#include "tools/archive_records.h"

#include "support/png_builder.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "testdata/game_files.h"
#include "testdata/sample_content.h"
#include "util/scoped_override.h"
#include "util/sha256.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace dova {

namespace {

using testsupport::BinModelBuilder;
using testsupport::PodMemberSpec;
using testsupport::PodSpec;
using testsupport::TgaSpec;
using testsupport::patternBytes;

// Writes the high half of each byte first and keeps leading zeros, so 0x0A gives "0a" and a
// SHA-256 digest 64 characters. Lower case matters, as the result is compared with the table as
// text.
std::string hexDigest(const Digest& digest)
{
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The pixel count and the 3 bytes per pixel have to match width, height and depth: 40 x 30 x 3 =
// 3600 bytes. The seed varies the content, so the TGAs in the tree differ from each other.
TgaSpec tgaSpec(std::uint8_t imageType, std::uint32_t seed)
{
    TgaSpec spec;
    spec.imageType = imageType;
    spec.depth = 24;
    spec.width = 40;
    spec.height = 30;
    spec.pixels = testsupport::tgaTestPixels(40u * 30u, 3, seed);
    spec.tail = testsupport::tgaFooter();
    return spec;
}

Bytes jpegBytes()
{
    // A JPEG start marker and the opening of an APP0 segment, followed by pattern bytes that form
    // no real picture. This is the tree's one source of a Jpeg record, which the type check
    // requires.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    const Bytes rest = patternBytes(300, 5);
    jpeg.insert(jpeg.end(), rest.begin(), rest.end());
    return jpeg;
}

// One file of every record type: plain, text, JPEG, model files whole and
// split, TGA raw and run-length coded, a PNG, and a POD whose members are of
// several types with gaps between them.
void buildEveryRecordTree(const std::filesystem::path& root)
{
    testsupport::writeTreeFile(root, "all/plain.dat", patternBytes(5000, 1));
    testsupport::writeTreeFile(root, "all/notes.txt", std::string(2000, 'a') + "\nRockfield Kings notes\n");
    testsupport::writeTreeFile(root, "all/photo.jpg", jpegBytes());
    // The type check asks for BinWhole as well as BinSplit, so the tree needs a model file that is
    // stored whole next to those that are split.
    testsupport::writeTreeFile(root, "all/models/whole.bin", BinModelBuilder().fixed(1, 16).fixed(10, 8).bytes());
    testsupport::writeTreeFile(root, "all/models/split.bin", testsupport::splitFriendlyModel());
    testsupport::writeTreeFile(root, "all/models/every.bin", testsupport::sampleBinModel());
    testsupport::writeTreeFile(root, "all/textures/raw.tga", testsupport::buildTga(tgaSpec(2, 3)));
    testsupport::writeTreeFile(root, "all/textures/packed.tga", testsupport::buildTga(tgaSpec(10, 4)));
    // The eight-byte PNG signature with pattern bytes after it in place of chunks, to go with the
    // well-formed image in real.png.
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const Bytes pngRest = patternBytes(200, 6);
    png.insert(png.end(), pngRest.begin(), pngRest.end());
    testsupport::writeTreeFile(root, "all/textures/odd.png", png);
    testsupport::PngSpec rgba;
    rgba.colorType = 6;
    rgba.constantAlpha = true;
    testsupport::writeTreeFile(root, "all/textures/real.png", testsupport::buildPng(rgba));

    PodSpec pod;
    pod.comment = "golden";
    PodMemberSpec model;
    model.name = "CAR.BIN";
    model.data = testsupport::sampleBinModel();
    PodMemberSpec tga;
    tga.name = "CAR.TGA";
    tga.data = testsupport::buildTga(tgaSpec(10, 7));
    // Gaps of 13 and 5 bytes and a tail of 9 put bytes into the POD that belong to no member, so
    // the digest covers how those are stored too.
    tga.gapBefore = 13;
    PodMemberSpec text;
    text.name = "CAR.INI";
    const std::string ini = "[car]\nmass = 900\n";
    text.data = Bytes(ini.begin(), ini.end());
    text.gapBefore = 5;
    PodMemberSpec empty;
    // No data is set, which gives the POD a member of zero length.
    empty.name = "EMPTY.DAT";
    pod.members = {model, tga, text, empty};
    pod.tail = patternBytes(9, 8);
    testsupport::writeTreeFile(root, "all/tracks/TRACK.POD", testsupport::buildPod(pod));
    // Adds a folder entry without any file, which recordTypes passes over.
    testsupport::makeTreeFolder(root, "all/empty folder");
}

struct GoldenCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> build;
    std::vector<std::string> inputs;  // below the source folder
    PackMode mode;
    // SHA-256 of the whole archive file in lower-case hex. A deliberate change to the packer's
    // output means recording new values here.
    const char* digest;
    bool everyType = false;  // the archive must hold a record of every type
};

// The record types of every file in the archive, POD members included.
std::set<std::uint8_t> recordTypes(const Bytes& archive)
{
    ArchiveListing listing;
    std::string error;
    // If the listing fails, the error text is reported and the set may come back incomplete, so
    // the caller's comparison can fail as well.
    EXPECT_TRUE(listArchiveRecords(archive, listing, error)) << error;
    std::set<std::uint8_t> types;
    for (const ListedEntry& entry : listing.entries) {
        if (!entry.isFolder) {
            types.insert(entry.file.type);
            // One level is enough: the refusal tests expect a POD record inside another POD to be
            // rejected.
            for (const ListedFile& member : entry.file.members) {
                types.insert(member.type);
            }
        }
    }
    return types;
}

TEST(GoldenArchives, PackedBytesStayTheSame)
{
    // The context-mixing coder's output is pinned by its own manifest; here
    // it stays out, since whether its children succeed depends on the
    // machine's free memory and load at the time.
    const WithoutPaq withoutPaq;
    // The sample and the tree of every type are packed in both modes, so a change that touches
    // just one mode shows. The last case has no inputs and still has to give a valid archive with
    // a fixed digest.
    const std::vector<GoldenCase> cases = {
        {"sample, Normal", [](const auto& root) { testsupport::writeSampleContent(root / "Rockfield Sample"); },
         {"Rockfield Sample"}, PackMode::Normal, "aeaa2217f3b27ffdf3b50c78113a1f6a69f6bb394678e9a0f9cc328228728630"},
        {"sample, Best", [](const auto& root) { testsupport::writeSampleContent(root / "Rockfield Sample"); },
         {"Rockfield Sample"}, PackMode::Best, "4b8f67db8c524dc986fb2ebd7956f2cef6adbc37aea82106b53b54d14eb8d742"},
        {"mixed round-trip tree", [](const auto& root) { testsupport::buildMixedTree(root, "Game Content"); },
         {"Game Content"}, PackMode::Normal, "8d5087ab971301119b2f4e94c1bb3028b0032ca0d655dd5585b941e6037274ab"},
        {"a file and a folder",
         [](const auto& root) {
             testsupport::writeTreeFile(root, "loose file.txt", "loose\n");
             testsupport::writeTreeFile(root, "folder/inner/x.dat", patternBytes(1000, 1));
             testsupport::makeTreeFolder(root, "folder/void");
         },
         {"loose file.txt", "folder"}, PackMode::Normal, "87a719029a3f215d1de6de5760fc56bca963e6f1c94eb227a2d03ca38bcbd916"},
        {"every record type", buildEveryRecordTree, {"all"}, PackMode::Normal,
         "5785afbe81f78e92504c376d5f2d3386dfd318891e3f4668e482becd9f6718e2", true},
        {"every record type, Best", buildEveryRecordTree, {"all"}, PackMode::Best,
         "bb4640c4765d2c1de56a680b6d50e42c9a68df58c38ad2cf0b5ba72568c82211", true},
        {"nothing", [](const auto&) {}, {}, PackMode::Normal, "054914b30ab0490249ba2f2004a57303d1a22801cd65ea76bca95076eb4f50c3"},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::filesystem::path source = dir / "src";
        // Created here because the case named "nothing" builds no files of its own.
        std::filesystem::create_directories(source);
        c.build(source);
        std::vector<std::wstring> inputs;
        for (const std::string& input : c.inputs) {
            inputs.push_back(testsupport::widePath(testsupport::treePath(source, input)));
        }
        testsupport::RecordingLog log;
        // Beside the source folder and not in it, so the archive cannot become part of its own
        // input.
        const std::filesystem::path archive = dir / "golden.rkarc";
        // ASSERT ends the whole test, later cases included, since there would be no archive to
        // digest. The digest check below is an EXPECT, so one run reports each digest that
        // changed.
        ASSERT_EQ(packArchive(inputs, testsupport::widePath(archive), c.mode, log), PackResult::Ok) << toUtf8(log.lastLine());
        // The snapshot covers the whole temporary folder; at() throws if the archive is not in it.
        const Bytes bytes = testsupport::snapshotTree(dir.path()).at("golden.rkarc").bytes;
        EXPECT_EQ(hexDigest(sha256(bytes)), c.digest);
        if (c.everyType) {
            // Guards the coverage of the tree. If a splitter began to decline its sample,
            // recording the new digest would hide the loss, but this set would still differ. The
            // comparison is exact, so an additional type fails too.
            const std::set<std::uint8_t> all = {Plain, Pod, Png, Tga, BinWhole, Jpeg, Txt, BinSplit};
            EXPECT_EQ(recordTypes(bytes), all);
        }
    }
}

} // namespace

} // namespace dova
