// The record lister over archives written by the test writer: entry names,
// record types, part sizes and POD member names, and its refusals.

#include "tools/archive_records.h"

#include "format/stream_ids.h"
#include "support/archive_writer.h"
#include "testdata/game_files.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

using testsupport::CraftArchive;
using testsupport::recordHead;

// The bytes are the characters alone, with no terminating zero, so "hello\n" gives 6 bytes.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A POD of two members whose head and gaps go to PodMeta; the members are a
// plain file and a text file.
CraftArchive archiveWithPod(std::uint8_t podMetaCoder)
{
    const Bytes a = text("member a"), b = text("member b\n");
    const Bytes pod = testsupport::simplePod({{"a.dat", a}, {"notes.txt", b}});
    CraftArchive archive;
    archive.folder("maps");
    archive.file("readme.txt", text("hello\n"), Txt);
    // The record is the head, three 64-bit sizes, a 32-bit member count and then one head per
    // member. The count of 2 must match the heads appended below.
    Bytes record = recordHead(Pod, pod.size());
    appendU64(record, pod.size());
    // 164 is the length of the slice of the POD that goes to PodMeta below. This size and the 0
    // after it come back as the parts {164, 0}.
    appendU64(record, 84 + 80);
    appendU64(record, 0);
    appendU32(record, 2);
    Bytes member = recordHead(Plain, a.size());
    record.insert(record.end(), member.begin(), member.end());
    member = recordHead(Txt, b.size());
    record.insert(record.end(), member.begin(), member.end());
    archive.stream(PodMeta).raw = Bytes(pod.begin(), pod.begin() + 84 + 80);
    archive.stream(PodMeta).coder = podMetaCoder;
    // With a coder other than 1 the payload is three arbitrary bytes, so the member names can't be
    // had from this stream.
    if (podMetaCoder != 1) {
        archive.stream(PodMeta).payload = Bytes{1, 2, 3};
    }
    Bytes& other = archive.stream(Other).raw;
    // Appending keeps whatever earlier calls have already put in the stream.
    other.insert(other.end(), a.begin(), a.end());
    Bytes& texts = archive.stream(Text).raw;
    texts.insert(texts.end(), b.begin(), b.end());
    archive.fileWithRecord("maps/data.pod", pod, record);

    Bytes tga = recordHead(Tga, 100);
    appendU8(tga, 1);
    // The parts add up to 104, not to the file's 100 bytes, and the listing is still expected to
    // succeed: it reports the sizes as the record gives them.
    for (std::uint64_t size : {18, 60, 26}) {
        appendU64(tga, size);
    }
    archive.fileWithRecord("sky.tga", Bytes(100, 0), tga);
    Bytes model = recordHead(BinSplit, 40);
    for (std::uint64_t size : {2, 12, 0, 0, 8, 12}) {
        appendU64(model, size);
    }
    archive.fileWithRecord("car.bin", Bytes(40, 0), model);
    return archive;
}

TEST(ArchiveRecords, ListsEntriesRecordsAndPodMembers)
{
    ArchiveListing listing;
    std::string error;
    ASSERT_TRUE(listArchiveRecords(testsupport::buildArchive(archiveWithPod(1)), listing, error)) << error;
    ASSERT_EQ(listing.entries.size(), 5u);
    EXPECT_TRUE(listing.entries[0].isFolder);
    EXPECT_EQ(listing.streams.size(), 3u);

    const ListedEntry* pod = findListedEntry(listing, "maps/data.pod");
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(pod->file.type, Pod);
    EXPECT_EQ(pod->file.parts, (std::vector<std::uint64_t>{164, 0}));
    ASSERT_EQ(pod->file.members.size(), 2u);
    // The record holds only types and sizes for the members, so the name has to come from the
    // POD's own head.
    EXPECT_EQ(pod->file.members[1].name, "notes.txt");
    EXPECT_EQ(pod->file.members[1].size, 9u);

    const ListedEntry* tga = findListedEntry(listing, "sky.tga");
    ASSERT_NE(tga, nullptr);
    EXPECT_TRUE(tga->file.rle);
    EXPECT_EQ(tga->file.parts, (std::vector<std::uint64_t>{18, 60, 26}));
    EXPECT_EQ(findListedEntry(listing, "car.bin")->file.parts, (std::vector<std::uint64_t>{2, 12, 0, 0, 8, 12}));
    EXPECT_EQ(findListedEntry(listing, "nothing"), nullptr);

    // The folder has no line of its own, so five entries give four top-level lines, with the two
    // members indented under their POD.
    EXPECT_EQ(formatArchiveRecords(listing),
              "text       readme.txt\n"
              "pod        maps/data.pod\n"
              "    plain      a.dat\n"
              "    text       notes.txt\n"
              "tga        sky.tga\n"
              "bin-split  car.bin\n");
}

// Listing must still succeed when the names are out of reach; members then get their zero-based
// position as a name.
TEST(ArchiveRecords, PodMembersAreNumberedWhenTheirHeadsAreNotAtHand)
{
    ArchiveListing listing;
    std::string error;
    CraftArchive archive = archiveWithPod(2);
    archive.coderClass = 2;
    ASSERT_TRUE(listArchiveRecords(testsupport::buildArchive(archive), listing, error)) << error;
    const ListedEntry* pod = findListedEntry(listing, "maps/data.pod");
    ASSERT_NE(pod, nullptr);
    ASSERT_EQ(pod->file.members.size(), 2u);
    EXPECT_EQ(pod->file.members[0].name, "#0");
    EXPECT_EQ(pod->file.members[1].name, "#1");
}

TEST(ArchiveRecords, TypeNames)
{
    // The position in the array is the numeric record type, so the order matters.
    const char* names[] = {"plain", "pod", "png", "tga", "bin-whole", "jpeg", "text", "bin-split"};
    for (std::uint8_t type = 0; type < 8; ++type) {
        EXPECT_EQ(fileTypeName(type), names[type]);
    }
    EXPECT_EQ(fileTypeName(8), "type 8");
}

TEST(ArchiveRecords, RefusesWhatItCannotRead)
{
    ArchiveListing listing;
    std::string error;
    EXPECT_FALSE(listArchiveRecords(text("not an archive at all, but long enough to have a header and a trailer"),
                                    listing, error));
    EXPECT_EQ(error, "not an archive");

    Bytes whole = testsupport::buildArchive(archiveWithPod(1));
    Bytes cut(whole.begin(), whole.begin() + 70);
    EXPECT_FALSE(listArchiveRecords(cut, listing, error));
    EXPECT_FALSE(error.empty());

    CraftArchive archive = archiveWithPod(1);
    // The last entry is car.bin; losing one byte leaves its sixth part size with 7 of 8 bytes, and
    // the error must name the entry.
    archive.entries.back().record.pop_back();
    EXPECT_FALSE(listArchiveRecords(testsupport::buildArchive(archive), listing, error));
    EXPECT_NE(error.find("car.bin"), std::string::npos) << error;

    CraftArchive nested = archiveWithPod(1);
    Bytes& record = nested.entries[2].record;
    // Each member head is 9 bytes with the type first, so going back 18 from the end lands on the
    // first member's type.
    record[record.size() - 9 - 9] = Pod;  // the first member claims to be a POD
    EXPECT_FALSE(listArchiveRecords(testsupport::buildArchive(nested), listing, error));
    EXPECT_EQ(error, "a POD record below the top level (maps/data.pod)");
}

} // namespace

} // namespace dova
