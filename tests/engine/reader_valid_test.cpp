// Valid archives unpack byte for byte: files of every type the Normal pack
// writes (records from the project's own classifier and record writer),
// version-1 archives, empty archives and archives of several batches.

#include "unpack_test_support.h"

#include "engine/archive_reader.h"
#include "engine/dova.h"
#include "engine/name_sink.h"
#include "engine/read_classify.h"
#include "splitters/stream_set.h"
#include "testdata/game_files.h"
#include "util/names.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

namespace dova {

using testsupport::CraftArchive;
using namespace unpacktest;

namespace {

// Adds files classified and recorded the way a Normal pack does it.
class ClassifiedArchive {
public:
    // Classifies one file and appends its parts to the shared stream set, so every add must come
    // before build. The ASSERT ends only this method: after a failure the calling test goes on,
    // with the type already stored but the file missing from both lists.
    void add(const std::string& name, const Bytes& data)
    {
        FileParts parts;
        // The classifier is given the folder-free name in capitals, so "tex/wall.tga" reaches it
        // as "WALL.TGA".
        classifyFile(upperAscii(baseName(name)), data, PackMode::Normal, true, parts);
        types.push_back(parts.type);
        Bytes record;
        bool ok = true;
        scatterFileParts(parts, record, set_, false, ok);
        ASSERT_TRUE(ok);
        archive.fileWithRecord(name, data, record);
        files.emplace_back(name, data);
    }

    // Copies each stream that received bytes into the archive and leaves the others unset, so a
    // type that no added file used brings no stream with it.
    Bytes build()
    {
        for (std::uint8_t id = 0; id < kStreamCount; ++id) {
            if (!set_.streams[id].empty()) {
                archive.stream(id).raw = set_.streams[id];
            }
        }
        return testsupport::buildArchive(archive);
    }

    CraftArchive archive;
    std::vector<std::pair<std::string, Bytes>> files;
    // Grows by one per add, in call order, so types[3] belongs to the fourth file added.
    std::vector<std::uint8_t> types;

private:
    // Shared by all added files: the parts of later files follow those of earlier ones in the same
    // streams, which makes the order of add calls matter.
    StreamSet set_;
};

// Unpacks into a fresh temporary folder and compares each listed file and folder. Entries that are
// on disk but not in the lists go unnoticed. A failed unpack stops here, before the missing files
// are read.
void expectUnpacked(const Bytes& archive, const std::vector<std::pair<std::string, Bytes>>& files,
                    const std::vector<std::string>& folders = {})
{
    testsupport::TempDir dir;
    writeBytes(dir / "in.rkarc", archive);
    RecordingLog log;
    const UnpackResult result = unpackArchive(widePath(dir / "in.rkarc"), widePath(dir / "out"), log);
    ASSERT_EQ(result, UnpackResult::Ok) << std::string(log.lastLine().begin(), log.lastLine().end());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.partial"));
    for (const auto& [name, data] : files) {
        // The names are UTF-8, and u8path converts them to the platform's own form; a plain path
        // could misread the accented ones on Windows.
        EXPECT_EQ(readBytes(dir / "out" / std::filesystem::u8path(name)), data) << name;
    }
    for (const std::string& folder : folders) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / std::filesystem::u8path(folder))) << folder;
    }
}

TEST(ReaderValid, FilesOfEveryNormalTypeRoundTrip)
{
    ClassifiedArchive a;
    a.add("data/LEVEL1.POD", testsupport::simplePod({{"one.txt", textBytes("first member\n")},
                                                     {"empty.dat", Bytes{}},
                                                     {"two.bin", testsupport::patternBytes(3000, 2)}}));
    testsupport::TgaSpec tga;
    tga.width = 8;
    tga.height = 4;
    // 32 pixels are 8 x 4, so this count has to change together with the width and height.
    tga.pixels = testsupport::tgaTestPixels(32, 3, 7);
    tga.tail = testsupport::tgaFooter();
    a.add("tex/wall.tga", testsupport::buildTga(tga));
    // Only the image type differs from the first picture. Type 10 is the TGA format's run-length
    // encoded true-colour kind, and the classifier must take it as Tga too.
    tga.imageType = 10;
    a.add("tex/rle.tga", testsupport::buildTga(tga));
    a.add("models/car.bin", testsupport::sampleBinModel());
    a.add("readme.txt", textBytes("Plain text.\nSecond line.\n"));
    // The bytes start like a JPEG, but no image follows, so this file tests the choice of storage
    // and not any picture decoding.
    a.add("photo.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
    a.add("empty.dat", Bytes{});
    a.add("other.dat", testsupport::patternBytes(5000, 9));
    Bytes archive = a.build();
    // The fixture is only worth something when the splits were taken.
    EXPECT_EQ(a.types[0], Pod);
    EXPECT_EQ(a.types[1], Tga);
    EXPECT_EQ(a.types[2], Tga);
    // The four files after the model have no type check; for them only the unpacked bytes count.
    EXPECT_EQ(a.types[3], BinSplit);
    expectUnpacked(archive, a.files);
}

TEST(ReaderValid, Version1ArchiveIsRead)
{
    CraftArchive a = baseArchive();
    a.version = 1;
    a.unpackTimeClass = 0;
    RecordingLog log;
    testsupport::TempDir dir;
    writeBytes(dir / "v1.rkarc", testsupport::buildArchive(a));
    ASSERT_EQ(unpackArchive(widePath(dir / "v1.rkarc"), widePath(dir / "out"), log), UnpackResult::Ok);
    EXPECT_EQ(readBytes(dir / "out" / "a.txt"), textBytes("hello, archive\n"));
    // The space after \x03 also ends the escape. A hex digit in its place would be read as part of
    // the number.
    EXPECT_EQ(readBytes(dir / "out" / "dir" / "b.bin"), textBytes("\x01\x02\x03 some plain bytes"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "empty"));
}

TEST(ReaderValid, ArchiveWithoutEntriesGivesAnEmptyFolder)
{
    // Each pass has its own temporary folder, because "out" must not be left over from the version
    // before.
    for (std::uint16_t version : {1, 2}) {
        CraftArchive a;
        a.version = version;
        testsupport::TempDir dir;
        writeBytes(dir / "e.rkarc", testsupport::buildArchive(a));
        RecordingLog log;
        ASSERT_EQ(unpackArchive(widePath(dir / "e.rkarc"), widePath(dir / "out"), log), UnpackResult::Ok);
        EXPECT_TRUE(std::filesystem::is_directory(dir / "out"));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
    }
}

TEST(ReaderValid, EmptyPlainFileNeedsNoStream)
{
    CraftArchive a;
    a.file("zero.bin", Bytes{});
    expectUnpacked(testsupport::buildArchive(a), {{"zero.bin", Bytes{}}});
}

TEST(ReaderValid, ManyBatchesAndNamesOfAllKinds)
{
    CraftArchive a;
    std::vector<std::pair<std::string, Bytes>> files;
    // 3 x 24 MiB: the batch of 64 MiB ends with the file that reaches it.
    for (int k = 0; k < 3; ++k) {
        // Two files make 48 MiB and the third brings the sum to 72, so by the rule above the small
        // files below fall into the next batch.
        Bytes big(24u << 20, static_cast<std::uint8_t>('a' + k));
        big[k] = 0;
        std::string name = "big/part " + std::to_string(k) + ".dat";
        a.file(name, big);
        files.emplace_back(name, big);
    }
    // The clef lies outside the 16-bit range and needs a surrogate pair in UTF-16. The two a.txt
    // files share a base name, and since the content repeats the full name, a mix-up of folders
    // would show.
    for (const char* name : {"Accents/Éléphant ü.txt", "Plane/𝄞 clef.txt", "x/a.txt", "y/a.txt"}) {
        a.file(name, textBytes(std::string("content of ") + name), 6);
        files.emplace_back(name, textBytes(std::string("content of ") + name));
    }
    // Only the deepest folder is listed, so the reader has to make its parents as well.
    a.folder("nested/empty/deeper");
    expectUnpacked(testsupport::buildArchive(a), files, {"nested/empty/deeper"});
}

TEST(ReaderValid, PodMembersOfSizeZeroMayCarryAnyOffset)
{
    // Head 84 + 3 x 40 = 204 bytes, one gap byte, member 0 at 205 (4 bytes),
    // member 2 at 209 (2 bytes), three gap bytes at the end; the empty member
    // points far outside the file.
    Bytes file;
    // The sizes add up to 214. Member 2 starts at 205 + 4 = 209, right behind member 0, so the
    // empty member takes no room between them. The call also fills file with the bytes that
    // game.pod must unpack to.
    CraftArchive a = podArchive(pod(204 + 1 + 4 + 2 + 3, {{4, 205}, {0, 0xFFFFFFF0u}, {2, 209}}, 4), &file);
    expectUnpacked(testsupport::buildArchive(a), {{"game.pod", file}});
}

} // namespace

} // namespace dova
