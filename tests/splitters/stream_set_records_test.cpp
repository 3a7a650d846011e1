// The exact bytes of the file record that scatterFileParts writes for each
// file type, spelled out field by field.
#include "splitters/stream_set.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

// Little-endian record bytes written independently of the project's writers.
struct Record {
    Bytes bytes;
    // Returning the record by reference lets calls be chained on a temporary. The trailing .bytes
    // is copied out before that temporary ends.
    Record& u8(std::uint64_t v) { return put(v, 1); }
    Record& u32(std::uint64_t v) { return put(v, 4); }
    Record& u64(std::uint64_t v) { return put(v, 8); }
    // Writes the lowest width bytes, least significant first: 258 with width 4 becomes 02 01 00
    // 00. Higher bits are dropped, and width may be at most 8 because of the shift.
    Record& put(std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// The entry buffer is kept apart from the set, which shows that the record goes to the buffer
// passed in and not to set.entryBytes.
Bytes scatteredRecord(const FileParts& parts)
{
    StreamSet set;
    Bytes entry;
    bool ok = true;
    scatterFileParts(parts, entry, set, false, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(set.entryBytes.empty()); // only the given entry bytes grow
    return entry;
}

FileParts whole(std::uint8_t type, std::size_t size)
{
    FileParts parts;
    parts.type = type;
    parts.size = size;
    parts.data = Bytes(size, 0x5A);
    return parts;
}

} // namespace

TEST(FileRecord, WholeFileTypesHoldTypeAndSize)
{
    for (std::uint8_t type : {Plain, BinWhole, Jpeg, Txt}) {
        // Five different bytes show both order and width: the size must come out as 05 04 03 02 01
        // 00 00 00.
        const Bytes expected = Record{}.u8(type).u64(0x0102030405ULL).bytes;
        FileParts parts = whole(type, 3);
        parts.size = 0x0102030405ULL; // the record carries the size as given
        EXPECT_EQ(scatteredRecord(parts), expected) << int(type);
    }
    // Plain is type 0, so an empty plain file is one zero type byte and eight zero size bytes.
    EXPECT_EQ(scatteredRecord(whole(Plain, 0)), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // 258 is 0x0102, hence 2 then 1 after the type byte 6.
    EXPECT_EQ(scatteredRecord(whole(Txt, 258)), (Bytes{6, 2, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(FileRecord, Tga)
{
    FileParts parts;
    parts.type = Tga;
    parts.size = 18 + 300 + 26;
    parts.tga.header = Bytes(18, 0);
    parts.tga.pixels = Bytes(300, 1);
    parts.tga.tail = Bytes(26, 2);
    parts.tga.runLength = true;
    // Type, size, run-length flag, then the lengths of header, pixels and tail. The contents of
    // the three parts do not appear in the record.
    const Bytes expected = Record{}.u8(3).u64(344).u8(1).u64(18).u64(300).u64(26).bytes;
    EXPECT_EQ(scatteredRecord(parts), expected);
    parts.tga.runLength = false;
    const Bytes flat = Record{}.u8(3).u64(344).u8(0).u64(18).u64(300).u64(26).bytes;
    EXPECT_EQ(scatteredRecord(parts), flat);
}

TEST(FileRecord, BinSplit)
{
    FileParts parts;
    parts.type = BinSplit;
    parts.bin.ops = Bytes(1, 0);
    parts.bin.verts = Bytes(2, 0);
    parts.bin.normals = Bytes(3, 0);
    // An empty part still takes its eight-byte length field, so the record has a fixed width.
    parts.bin.uvs = Bytes(0, 0);
    parts.bin.faces = Bytes(5, 0);
    // 0x106 needs two bytes, and all six lengths differ, so swapped fields would show up.
    parts.bin.other = Bytes(0x106, 0);
    parts.size = 1 + 2 + 3 + 5 + 0x106;
    const Bytes expected =
        Record{}.u8(7).u64(parts.size).u64(1).u64(2).u64(3).u64(0).u64(5).u64(0x106).bytes;
    EXPECT_EQ(scatteredRecord(parts), expected);

    StreamSet set;
    bool ok = true;
    // This time the set's own entry buffer is passed, as other callers in these tests do, and the
    // part bytes are checked in their streams.
    scatterFileParts(parts, set.entryBytes, set, false, ok);
    const std::uint8_t streams[] = {BinOps, BinVerts, BinNormals, BinUvs, BinFaces, BinOther};
    const std::size_t sizes[] = {1, 2, 3, 0, 5, 0x106};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(set.streams[streams[i]].size(), sizes[i]);
}

TEST(FileRecord, Png)
{
    FileParts parts;
    parts.type = Png;
    parts.size = 0x12345;
    PngParts& png = parts.png;
    png.channels = 4;
    png.bitDepth = 8;
    png.colorType = 6;
    // Width and height have four distinct bytes each, so a wrong byte order or an exchange of the
    // two would be seen.
    png.width = 0x01020304;
    png.height = 0x0A0B0C0D;
    png.constantMask = 0x8;
    png.constantValue[0] = 0xF1;
    png.constantValue[1] = 0xF2;
    png.constantValue[2] = 0xF3;
    png.constantValue[3] = 0xFF;
    png.unfiltered = 1;
    png.skeleton = Bytes(57, 0);
    png.filters = Bytes(13, 0);
    // 300 bytes do not fit the dimensions above. The record must take the lengths from the buffers
    // and not work them out from width and height.
    png.pixels = Bytes(300, 0);
    png.recipe = Bytes(9, 0);
    parts.pixelStream = PngPix24;
    const Bytes expected = Record{}
                               .u8(2)
                               .u64(0x12345)
                               .u8(4)
                               .u8(8)
                               .u8(6)
                               .u32(0x01020304)
                               .u32(0x0A0B0C0D)
                               .u8(0x8)
                               .u8(0xF1)
                               .u8(0xF2)
                               .u8(0xF3)
                               .u8(0xFF)
                               .u8(1)
                               .u8(PngPix24)
                               .u64(57)
                               .u64(13)
                               .u64(300)
                               .u64(9)
                               .bytes;
    EXPECT_EQ(scatteredRecord(parts), expected);
    // Adds up to 59: type, size, three format bytes, two dimensions, mask, four constants,
    // unfiltered flag, stream id and four lengths.
    EXPECT_EQ(expected.size(), 1u + 8 + 3 + 8 + 1 + 4 + 1 + 1 + 32);
}

TEST(FileRecord, PodWithMembers)
{
    FileParts pod;
    pod.type = Pod;
    pod.podHead = Bytes(84 + 2 * 40, 0);
    pod.podGaps = Bytes(7, 0);
    pod.members.push_back(whole(Jpeg, 20));
    FileParts empty = whole(Plain, 0);
    pod.members.push_back(std::move(empty));
    // 164 head bytes, 7 gap bytes and 20 member bytes make 191; the empty member adds nothing.
    pod.size = 164 + 7 + 20;
    pod.podSize = pod.size;
    // The POD's type, two sizes, head length, gap length and a 32-bit member count come first. The
    // member records follow inline in member order, and the empty one still takes nine bytes.
    const Bytes expected = Record{}
                               .u8(1)
                               .u64(191)
                               .u64(191)
                               .u64(164)
                               .u64(7)
                               .u32(2)
                               .u8(5)
                               .u64(20)
                               .u8(0)
                               .u64(0)
                               .bytes;
    EXPECT_EQ(scatteredRecord(pod), expected);
}

} // namespace dova
