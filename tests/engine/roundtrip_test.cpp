/*
 * Runs whole pack and unpack cycles on real folders and compares snapshots of the tree before and
 * after. The tests build a source tree under "src" and hand its paths to one helper, which packs
 * in Normal mode, unpacks beside the source and returns the resulting snapshot. One test also
 * opens the archive itself and reads the stream ids from its catalog, because equal trees alone
 * would not show that the typed streams were used.
 */
#include "engine/dova.h"

#include "coders/backend.h"
#include "format/archive_format.h"

#include "testdata/game_files.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "util/utf.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

using testsupport::RecordingLog;
using testsupport::TempDir;
using testsupport::TreeSnapshot;
using testsupport::widePath;

// Packs the inputs, unpacks the archive and returns the unpacked tree.
TreeSnapshot packAndUnpack(const TempDir& dir, const std::vector<std::wstring>& paths)
{
    // The archive and output names are fixed, so each temporary folder serves one call.
    const std::filesystem::path archive = dir / "out.rkarc";
    RecordingLog packLog;
    // These checks are EXPECT and not ASSERT because ASSERT needs a function that returns void.
    // After a failure the helper therefore carries on and still returns a snapshot.
    EXPECT_EQ(packArchive(paths, widePath(archive), PackMode::Normal, packLog), PackResult::Ok) << toUtf8(packLog.lastLine());
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.rkarc.tmp"));
    EXPECT_EQ(packLog.lastProgress(), 1.0);

    const std::filesystem::path unpacked = dir / "unpacked";
    RecordingLog unpackLog;
    EXPECT_EQ(unpackArchive(widePath(archive), widePath(unpacked), unpackLog), UnpackResult::Ok) << toUtf8(unpackLog.lastLine());
    EXPECT_FALSE(std::filesystem::exists(dir / "unpacked.partial"));
    return testsupport::snapshotTree(unpacked);
}

TEST(RoundTrip, MixedTreeComesBackByteForByte)
{
    TempDir dir;
    const std::filesystem::path source = dir / "src";
    testsupport::buildMixedTree(source, "Game Content");
    // Archive names begin with the packed folder's own name, so the result is compared with a
    // snapshot of its parent, "src".
    const TreeSnapshot unpacked = packAndUnpack(dir, {widePath(source / "Game Content")});
    const TreeSnapshot original = testsupport::snapshotTree(source);
    ASSERT_EQ(unpacked.size(), original.size());
    EXPECT_TRUE(unpacked == original);
    EXPECT_EQ(unpacked.at("Game Content/empty").isFolder, true);
    EXPECT_EQ(unpacked.at("Game Content/empty file").bytes.size(), 0u);
    // Guards the fixture: the tree must really contain a file of more than 16 MiB.
    EXPECT_GT(unpacked.at("Game Content/big/large.bin.raw").bytes.size(), 16u * 1024 * 1024);
}

// The stream ids of an archive's catalog.
std::vector<std::uint8_t> catalogStreamIds(const Bytes& archive)
{
    // Three 8-byte numbers lie here in a row: the catalog's raw size, its packed size and the size
    // of the file list.
    ByteReader header(archive.data() + kCatalogRawSizeOffset, 24);
    const std::uint64_t rawSize = header.readU64();
    const std::uint64_t packedSize = header.readU64();
    const std::uint64_t fileListSize = header.readU64();
    DecodeBuffer catalog;
    // The packed catalog follows the file list, which follows the header. The offset uses the
    // version 2 header size, so this helper cannot read version 1 archives.
    EXPECT_TRUE(backendFor(CoderId::Normal)->decode(archive.data() + kHeaderSizeV2 + fileListSize, packedSize, rawSize, catalog));
    std::vector<std::uint8_t> ids;
    ByteReader reader(catalog.data.get(), catalog.size);
    const std::uint8_t count = reader.readU8();
    for (std::uint8_t i = 0; i < count; ++i) {
        ids.push_back(reader.readU8());
        // The id is the first byte of an entry. Skipping the other kStreamEntrySize - 1 bytes
        // lands on the next entry's id.
        reader.cursor += kStreamEntrySize - 1;
    }
    return ids;
}

TEST(RoundTrip, GameFilesAreStoredInTheirTypedStreams)
{
    TempDir dir;
    const std::filesystem::path source = dir / "src";
    testsupport::buildMixedTree(source, "Game Content");
    // Removed before packing, so the source snapshot taken afterwards lacks it as well.
    std::filesystem::remove(source / "Game Content" / "big" / "large.bin.raw");
    // A large model whose vertex and face lists pack far better apart, so the
    // split layout beats the plain one.
    std::vector<std::array<std::int32_t, 3>> points;
    std::vector<std::int32_t> indices;
    for (std::int32_t i = 0; i < 40000; ++i) {
        // The points form a 200 x 200 grid with scattered heights. Point 201 is (1000, 1000,
        // 2157), as 201 * 7919 ends in 719 and 719 * 3 = 2157. The largest product, 39999 * 7919,
        // still fits in 32 bits.
        points.push_back({(i % 200) * 1000, (i / 200) * 1000, ((i * 7919) % 1000) * 3});
        indices.push_back(i);
        // The remainder keeps indices within the 40000 points: the last round adds 39999, 0 and
        // 199.
        indices.push_back((i + 1) % 40000);
        indices.push_back((i + 200) % 40000);
    }
    testsupport::BinModelBuilder model;
    model.vertices(points).faces(5, indices).end();
    testsupport::writeTreeFile(source, "Game Content/game/models/terrain.bin", model.bytes());
    const TreeSnapshot unpacked = packAndUnpack(dir, {widePath(source / "Game Content")});
    EXPECT_TRUE(unpacked == testsupport::snapshotTree(source));
    const Bytes archive = testsupport::snapshotTree(dir.path()).at("out.rkarc").bytes;
    const std::vector<std::uint8_t> ids = catalogStreamIds(archive);
    // Only presence is tested; the catalog may hold further streams.
    for (std::uint8_t id : {Meta, Text, Other, PodMeta, TgaPix, BinOps, BinVerts}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << int(id);
    }
}

TEST(RoundTrip, AFileAndAFolderAtOnce)
{
    TempDir dir;
    const std::filesystem::path source = dir / "src";
    testsupport::writeTreeFile(source, "loose file.txt", "loose\n");
    testsupport::writeTreeFile(source, "folder/inner/x.dat", testsupport::patternBytes(1000, 1));
    testsupport::makeTreeFolder(source, "folder/void");
    // Both inputs lie directly in "src", so their names start at the same level as in its
    // snapshot.
    const TreeSnapshot unpacked = packAndUnpack(dir, {widePath(source / "loose file.txt"), widePath(source / "folder")});
    EXPECT_TRUE(unpacked == testsupport::snapshotTree(source));
}

TEST(RoundTrip, TrailingSeparatorGivesTheSameNames)
{
    TempDir dir;
    const std::filesystem::path source = dir / "src";
    testsupport::writeTreeFile(source, "top/a.txt", "a\n");
    // The slash must not yield an empty or shortened name: the file still has to come back as
    // "top/a.txt".
    const TreeSnapshot unpacked = packAndUnpack(dir, {widePath(source / "top") + L"/"});
    EXPECT_TRUE(unpacked == testsupport::snapshotTree(source));
}

TEST(RoundTrip, NoInputGivesAnEmptyArchive)
{
    TempDir dir;
    // Packing nothing counts as success, and the archive must still unpack.
    const TreeSnapshot unpacked = packAndUnpack(dir, {});
    EXPECT_TRUE(unpacked.empty());
}

} // namespace

} // namespace dova
