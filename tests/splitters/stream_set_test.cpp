/*
 * Checks how parsed file parts are spread over numbered byte streams, and how each stream's
 * segments describe its bytes by kind and row length. Small builders make whole, TGA, PNG and POD
 * parts; scatter() feeds them to scatterFileParts, which adds a record to the entry bytes and the
 * contents to the streams. A StreamSet gathers state over calls, so the order of calls decides the
 * order of bytes and which pieces merge. PNG parts also carry a stream chosen beforehand by
 * pngPixelStream, which is tested on its own too. The last tests turn on the normal form, where a
 * PNG can be refused through the ok flag.
 */
#include "splitters/stream_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace dova {

namespace {

Bytes filled(std::size_t count, std::uint8_t value)
{
    // The parentheses matter: braces would be read as a list of two bytes instead of a count and a
    // value.
    return Bytes(count, value);
}

void expectSegment(const StreamSegment& segment, SegmentKind kind, std::uint32_t rowBytes,
                   std::uint64_t size)
{
    EXPECT_EQ(segment.kind, kind);
    EXPECT_EQ(segment.rowBytes, rowBytes);
    EXPECT_EQ(segment.size, size);
}

// Segments must cover each stream's bytes exactly.
void expectSegmentsCover(const StreamSet& set)
{
    // Untouched streams are included, where both sides are 0. Bytes that landed in a wrong stream
    // without a segment are therefore noticed as well.
    for (std::size_t id = 0; id < kStreamCount; ++id) {
        std::uint64_t sum = 0;
        for (const StreamSegment& segment : set.segments[id])
            sum += segment.size;
        EXPECT_EQ(sum, set.streams[id].size()) << "stream " << id;
    }
}

FileParts wholeFile(std::uint8_t type, Bytes data)
{
    FileParts parts;
    parts.type = type;
    // Must come before the move on the next line, after which data no longer reliably has its
    // length.
    parts.size = data.size();
    parts.data = std::move(data);
    return parts;
}

// Fills in just the header bytes for image type, width and depth; the height stays 0. pixelBytes
// is not checked against the width, so tests can pick it freely.
FileParts tgaFile(std::uint8_t imageType, std::uint8_t depth, std::uint16_t width, std::size_t pixelBytes)
{
    FileParts parts;
    parts.type = Tga;
    parts.tga.header = Bytes(18, 0);
    parts.tga.header[2] = imageType;
    // The width is stored low byte first: 300 is 0x012C, giving 0x2C here and 0x01 in the next
    // byte.
    parts.tga.header[12] = static_cast<std::uint8_t>(width & 0xFF);
    parts.tga.header[13] = static_cast<std::uint8_t>(width >> 8);
    parts.tga.header[16] = depth;
    parts.tga.pixels = filled(pixelBytes, 0x40);
    // Bit 3 separates the run-length types from the flat ones: 10 & 8 is 8, while 2 & 8 is 0.
    parts.tga.runLength = (imageType & 8) != 0;
    parts.size = parts.tga.header.size() + pixelBytes;
    return parts;
}

// An unfiltered 8-bit PNG record as the Best-mode classifier leaves it.
FileParts unfilteredPng(std::uint8_t colorType, std::uint8_t channels, std::uint32_t width,
                        std::uint32_t height, std::uint8_t constantMask)
{
    FileParts parts;
    parts.type = Png;
    PngParts& png = parts.png;
    png.channels = channels;
    png.bitDepth = 8;
    png.colorType = colorType;
    png.width = width;
    png.height = height;
    png.constantMask = constantMask;
    png.unfiltered = 1;
    png.skeleton = filled(40, 0x11);
    // One filter byte per row, held apart from the pixels in this form.
    png.filters = filled(height, 0);
    // 64 bytes whatever the dimensions, so the tests can expect a segment size of 64 and see that
    // the hint does not depend on the pixel count.
    png.pixels = filled(64, 0x22);
    png.recipe = filled(5, 0x33);
    // Needs the format fields set above. A test that changes those fields later has to call
    // pngPixelStream again, or the parts keep the old stream.
    parts.pixelStream = pngPixelStream(png);
    parts.size = 500;
    return parts;
}

// Scatters without the normal form and appends to whatever the set already holds, so repeated
// calls act like consecutive files.
void scatter(const FileParts& parts, StreamSet& set)
{
    bool ok = true;
    scatterFileParts(parts, set.entryBytes, set, false, ok);
    EXPECT_TRUE(ok);
}

} // namespace

TEST(StreamName, NamesEveryIdAndMarksUnknownOnes)
{
    // Listed in id order, 18 names in all. The loop below indexes this table up to kStreamCount,
    // so a new stream id needs an entry here.
    const char* expected[] = {"Meta",     "Text",     "Other",      "PodMeta", "PngSkeleton", "PngFilters",
                              "PngRecipe", "PngPix8", "PngPix24",   "PngPix32", "TgaPix",     "BinRaw",
                              "BinOps",   "BinVerts", "BinNormals", "BinUvs",  "BinFaces",    "BinOther"};
    for (std::uint8_t id = 0; id < kStreamCount; ++id)
        EXPECT_EQ(streamName(id), expected[id]);
    EXPECT_EQ(streamName(18), "?");
    EXPECT_EQ(streamName(255), "?");
}

TEST(AppendToStream, EmptyBytesAddNothing)
{
    StreamSet set;
    appendToStream(set, Other, {}, SegmentKind::Plain, 0);
    appendToStream(set, TgaPix, {}, SegmentKind::Rgb24, 30);
    EXPECT_TRUE(set.streams[Other].empty());
    // The segment list is checked directly because a segment of size 0 would leave the byte sums
    // right and go unnoticed by expectSegmentsCover.
    EXPECT_TRUE(set.segments[Other].empty());
    EXPECT_TRUE(set.segments[TgaPix].empty());
}

TEST(AppendToStream, PlainAndTextPiecesMergeWithTheSameKindOnlyAndImagePiecesNever)
{
    struct Piece {
        std::size_t count;
        std::uint8_t value;
        SegmentKind kind;
        std::uint32_t rowBytes;
    };
    struct Case {
        std::uint8_t stream;
        std::vector<Piece> pieces;
        std::vector<StreamSegment> segments;  // kind, rowBytes, size
    };
    // In the first case 3 + 4 plain bytes merge to 7 and 5 + 6 text bytes to 11. The last 2 plain
    // bytes open a new segment, since a merge looks no further back than the latest one. Row
    // lengths 99 and 7 are stored as 0. In the second case two equal Rgb24 pieces stay apart while
    // 8 + 8 plain bytes become 16.
    const Case cases[] = {
        {Other,
         {{3, 1, SegmentKind::Plain, 99}, {4, 2, SegmentKind::Plain, 0}, {5, 3, SegmentKind::Text, 7},
          {6, 4, SegmentKind::Text, 0}, {2, 5, SegmentKind::Plain, 0}},
         {{SegmentKind::Plain, 0, 7}, {SegmentKind::Text, 0, 11}, {SegmentKind::Plain, 0, 2}}},
        {PngPix24,
         {{12, 1, SegmentKind::Rgb24, 6}, {12, 2, SegmentKind::Rgb24, 6}, {8, 3, SegmentKind::Plain, 0},
          {8, 4, SegmentKind::Plain, 0}, {16, 5, SegmentKind::Rgba32, 8}},
         {{SegmentKind::Rgb24, 6, 12}, {SegmentKind::Rgb24, 6, 12}, {SegmentKind::Plain, 0, 16}, {SegmentKind::Rgba32, 8, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stream));
        StreamSet set;
        Bytes expected;
        for (const Piece& piece : c.pieces) {
            appendToStream(set, c.stream, filled(piece.count, piece.value), piece.kind, piece.rowBytes);
            // The stream must hold the bytes in call order, whether or not their segments merged.
            expected.insert(expected.end(), piece.count, piece.value);
        }
        const auto& segments = set.segments[c.stream];
        // Fatal on purpose: the loop below uses one index for both lists and would run past the
        // shorter one.
        ASSERT_EQ(segments.size(), c.segments.size());
        for (std::size_t k = 0; k < segments.size(); ++k) {
            expectSegment(segments[k], c.segments[k].kind, c.segments[k].rowBytes, c.segments[k].size);
        }
        EXPECT_EQ(set.streams[c.stream], expected);
        expectSegmentsCover(set);
    }
}

TEST(ScatterFileParts, ConsecutiveTextFilesFormOneTextSegment)
{
    StreamSet set;
    scatter(wholeFile(Txt, filled(10, 'a')), set);
    scatter(wholeFile(Txt, filled(20, 'b')), set);
    ASSERT_EQ(set.segments[Text].size(), 1u);
    expectSegment(set.segments[Text][0], SegmentKind::Text, 0, 30);
}

TEST(ScatterFileParts, ConsecutiveTgaPixelBlocksOfOneWidthStayApart)
{
    StreamSet set;
    scatter(tgaFile(2, 24, 4, 48), set);
    scatter(tgaFile(2, 24, 4, 48), set);
    ASSERT_EQ(set.segments[TgaPix].size(), 2u);
    // Four pixels of three bytes make a row of 12, so 48 bytes are four rows. Each image keeps its
    // own segment although kind and row length are equal.
    expectSegment(set.segments[TgaPix][0], SegmentKind::Rgb24, 12, 48);
    expectSegment(set.segments[TgaPix][1], SegmentKind::Rgb24, 12, 48);
    ASSERT_EQ(set.segments[Meta].size(), 1u);
    // The two 18-byte headers are plain data and do merge, into 36 bytes.
    expectSegment(set.segments[Meta][0], SegmentKind::Plain, 0, 36);
}

TEST(ScatterFileParts, EmptyPlainFileWritesItsRecordOnly)
{
    StreamSet set;
    scatter(wholeFile(Plain, {}), set);
    // Type Plain and size 0 together are nine zero bytes.
    EXPECT_EQ(set.entryBytes, Bytes(9, 0));
    for (std::size_t id = 0; id < kStreamCount; ++id) {
        EXPECT_TRUE(set.streams[id].empty());
        EXPECT_TRUE(set.segments[id].empty());
    }
}

TEST(ScatterFileParts, WholeFilesGoToTheirStreams)
{
    struct Case {
        std::uint8_t type;
        std::uint8_t stream;
        SegmentKind kind;
    };
    // Plain and Jpeg share the stream Other; the record's type byte is what tells them apart. All
    // four have no row length.
    for (const Case& c : {Case{Plain, Other, SegmentKind::Plain}, Case{Jpeg, Other, SegmentKind::Plain}, Case{Txt, Text, SegmentKind::Text},
                          Case{BinWhole, BinRaw, SegmentKind::Plain}}) {
        StreamSet set;
        scatter(wholeFile(c.type, filled(33, 7)), set);
        EXPECT_EQ(set.streams[c.stream], filled(33, 7)) << int(c.type);
        ASSERT_EQ(set.segments[c.stream].size(), 1u);
        expectSegment(set.segments[c.stream][0], c.kind, 0, 33);
        expectSegmentsCover(set);
    }
}

TEST(ScatterFileParts, TgaHintsComeFromTheHeader)
{
    struct Case {
        std::uint8_t imageType;
        std::uint8_t depth;
        std::uint16_t width;
        SegmentKind kind;
        std::uint32_t rowBytes;
    };
    // Row length is width times bytes per pixel: 300 * 3 = 900 and 300 * 4 = 1200. The run-length
    // types get the same hint as their flat partners. A pairing of type and depth outside the 8,
    // 24 and 32-bit ones listed first falls back to Plain with row length 0.
    const Case cases[] = {
        {1, 8, 300, SegmentKind::Palette8, 300},    // colour-mapped
        {9, 8, 300, SegmentKind::Palette8, 300},    // run-length colour-mapped
        {3, 8, 300, SegmentKind::Grey8, 300},    // grey
        {11, 8, 300, SegmentKind::Grey8, 300},   // run-length grey
        {2, 24, 300, SegmentKind::Rgb24, 900},   // true colour
        {10, 24, 300, SegmentKind::Rgb24, 900},  // run-length true colour: same hint
        {2, 32, 300, SegmentKind::Rgba32, 1200},
        {10, 32, 300, SegmentKind::Rgba32, 1200},
        {2, 16, 300, SegmentKind::Plain, 0},
        {3, 16, 300, SegmentKind::Plain, 0},
        {1, 24, 300, SegmentKind::Plain, 0},
        {0, 8, 300, SegmentKind::Plain, 0},
    };
    for (const Case& c : cases) {
        StreamSet set;
        // 24 bytes are less than one row here, which shows that the hint comes from the header and
        // not from the amount of data.
        scatter(tgaFile(c.imageType, c.depth, c.width, 24), set);
        ASSERT_EQ(set.segments[TgaPix].size(), 1u) << int(c.imageType);
        expectSegment(set.segments[TgaPix][0], c.kind, c.rowBytes, 24);
    }
}

TEST(ScatterFileParts, TgaWithShortHeaderGetsPlainHint)
{
    FileParts parts = tgaFile(2, 24, 4, 24);
    // One byte short of the full 18, yet type, width and depth are still present. It is the header
    // length that must rule out the image hint.
    parts.tga.header.resize(17);
    parts.tga.tail = filled(5, 9);
    StreamSet set;
    scatter(parts, set);
    ASSERT_EQ(set.segments[TgaPix].size(), 1u);
    expectSegment(set.segments[TgaPix][0], SegmentKind::Plain, 0, 24);
    // Header, then tail, both in Meta.
    Bytes meta = parts.tga.header;
    meta.insert(meta.end(), parts.tga.tail.begin(), parts.tga.tail.end());
    EXPECT_EQ(set.streams[Meta], meta);
}

TEST(ScatterFileParts, PngPixelHints)
{
    struct Case {
        const char* what;
        std::uint8_t colorType;
        std::uint8_t channels;
        std::uint32_t width;
        std::uint8_t constantMask;
        std::uint8_t stream;
        SegmentKind kind;
        std::uint32_t rowBytes;
    };
    // Each mask bit marks a channel that is constant and not stored. RGBA with mask 0x8 stores 3
    // of 4 channels, so 10 pixels make a row of 30. Rows may reach 0x40000 = 262144 bytes: 65536 *
    // 4 fits, 65537 * 4 does not. A wider row loses its hint but keeps its stream, as 100000 * 3
    // shows. With two channels left, or none, the pixels go to Other.
    const Case cases[] = {
        {"RGBA, constant alpha", 6, 4, 10, 0x8, PngPix24, SegmentKind::Rgb24, 30},
        {"RGBA", 6, 4, 10, 0, PngPix32, SegmentKind::Rgba32, 40},
        {"RGB", 2, 3, 10, 0, PngPix24, SegmentKind::Rgb24, 30},
        {"RGB, 3 stored, too wide", 2, 3, 100000, 0, PngPix24, SegmentKind::Plain, 0},
        {"RGB, widest row", 2, 3, 87381, 0, PngPix24, SegmentKind::Rgb24, 262143},
        {"RGBA, row of exactly 0x40000", 6, 4, 65536, 0, PngPix32, SegmentKind::Rgba32, 262144},
        {"RGBA, one pixel wider", 6, 4, 65537, 0, PngPix32, SegmentKind::Plain, 0},
        {"grey+alpha, constant alpha", 4, 2, 10, 0x2, PngPix8, SegmentKind::Grey8, 10},
        {"grey+alpha", 4, 2, 10, 0, Other, SegmentKind::Plain, 0},
        {"palette", 3, 1, 10, 0, PngPix8, SegmentKind::Palette8, 10},
        {"grey", 0, 1, 10, 0, PngPix8, SegmentKind::Grey8, 10},
        {"RGB, two constant", 2, 3, 10, 0x3, PngPix8, SegmentKind::Grey8, 10},
        {"RGB, all constant", 2, 3, 10, 0x7, Other, SegmentKind::Plain, 0},
        {"RGBA, constant red", 6, 4, 10, 0x1, PngPix24, SegmentKind::Rgb24, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileParts parts = unfilteredPng(c.colorType, c.channels, c.width, 4, c.constantMask);
        // Checks the stream choice before scattering, so a wrong choice is told apart from wrong
        // scattering.
        EXPECT_EQ(parts.pixelStream, c.stream);
        StreamSet set;
        scatter(parts, set);
        ASSERT_EQ(set.segments[c.stream].size(), 1u);
        expectSegment(set.segments[c.stream][0], c.kind, c.rowBytes, 64);
        EXPECT_EQ(set.streams[c.stream], parts.png.pixels);
        EXPECT_EQ(set.streams[PngSkeleton], parts.png.skeleton);
        EXPECT_EQ(set.streams[PngFilters], parts.png.filters);
        EXPECT_EQ(set.streams[PngRecipe], parts.png.recipe);
        expectSegmentsCover(set);
    }
}

TEST(ScatterFileParts, FilteredOrDeepPngPixelsGetPlainHint)
{
    FileParts filtered = unfilteredPng(2, 3, 10, 4, 0);
    filtered.png.unfiltered = 0;
    filtered.png.filters.clear();
    // In the filtered form each row starts with its filter byte: 1 + 10 * 3 = 31 bytes, four
    // times. That is why the separate filters are cleared. The stream is still PngPix24, but rows
    // of 31 bytes do not fit an Rgb24 hint.
    filtered.png.pixels = filled(4 * 31, 0x22);
    filtered.pixelStream = pngPixelStream(filtered.png);
    ASSERT_EQ(filtered.pixelStream, PngPix24);

    FileParts deep = unfilteredPng(2, 3, 10, 4, 0);
    // 16-bit samples take two bytes each, so the pixels leave the 8-bit streams altogether.
    deep.png.bitDepth = 16;
    deep.pixelStream = pngPixelStream(deep.png);
    ASSERT_EQ(deep.pixelStream, Other);

    for (const FileParts* parts : {&filtered, &deep}) {
        StreamSet set;
        scatter(*parts, set);
        ASSERT_EQ(set.segments[parts->pixelStream].size(), 1u);
        expectSegment(set.segments[parts->pixelStream][0], SegmentKind::Plain, 0, parts->png.pixels.size());
    }
}

TEST(ScatterFileParts, RecordedPixelStreamIsUsedAsGiven)
{
    // Without normalForm the record's stream is the classifier's choice.
    FileParts parts = unfilteredPng(2, 3, 10, 4, 0);
    // Overrides the PngPix24 that the builder chose. The hint has to follow the stream: the same
    // RGB pixels are Plain in Other.
    parts.pixelStream = Other;
    StreamSet set;
    scatter(parts, set);
    EXPECT_EQ(set.streams[Other], parts.png.pixels);
    expectSegment(set.segments[Other][0], SegmentKind::Plain, 0, 64);
    EXPECT_TRUE(set.streams[PngPix24].empty());
}

TEST(ScatterFileParts, PngWorkAccumulatesPerFile)
{
    StreamSet set;
    FileParts small = unfilteredPng(2, 3, 10, 4, 0);
    small.size = 65536;
    FileParts large = unfilteredPng(2, 3, 10, 4, 0);
    large.size = 1 << 20;
    scatter(small, set);
    // At 65536 bytes the work equals the file size.
    EXPECT_DOUBLE_EQ(set.pngWork, 65536.0);
    scatter(large, set);
    // 1048576 is 16 times 65536, and the work per byte grows by 16 to the power 0.65, about 6.06.
    // The file size counts here, not the pixel bytes, which are 64 in both files.
    EXPECT_DOUBLE_EQ(set.pngWork, 65536.0 + 1048576.0 * std::pow(16.0, 0.65));
    // A plain file of the same size adds nothing to the PNG work.
    scatter(wholeFile(Plain, filled(1 << 20, 0)), set);
    EXPECT_DOUBLE_EQ(set.pngWork, 65536.0 + 1048576.0 * std::pow(16.0, 0.65));
}

TEST(PngPixelStream, FilteredFormNeedsExactProgressiveScanlines)
{
    PngParts png;
    png.bitDepth = 8;
    png.colorType = 6;
    png.channels = 4;
    png.width = 5;
    png.height = 3;
    // A filtered row is 1 + 5 * 4 = 21 bytes, and there are three rows. The form is recognised by
    // this exact total of 63.
    png.pixels = filled(3 * 21, 0);
    EXPECT_EQ(pngPixelStream(png), PngPix32);
    png.constantMask = 0x8; // ignored in the filtered form
    EXPECT_EQ(pngPixelStream(png), PngPix32);
    png.pixels.push_back(0); // interlaced or odd data
    EXPECT_EQ(pngPixelStream(png), Other);
    // One byte too few is refused just as one byte too many was.
    png.pixels.resize(3 * 21 - 1);
    EXPECT_EQ(pngPixelStream(png), Other);
    // No rows and no pixels would match the expected total of 0, yet an empty image must still go
    // to Other.
    png.height = 0;
    png.pixels.clear();
    EXPECT_EQ(pngPixelStream(png), Other);

    PngParts grey;
    grey.bitDepth = 8;
    grey.colorType = 0;
    grey.channels = 1;
    grey.width = 7;
    grey.height = 2;
    // Two rows of 1 + 7 bytes.
    grey.pixels = filled(16, 0);
    EXPECT_EQ(pngPixelStream(grey), PngPix8);
    grey.colorType = 4;
    grey.channels = 2;
    // Two rows of 1 + 7 * 2 bytes, so the length is right. The pixels go to Other because two
    // channels have no stream of their own.
    grey.pixels = filled(30, 0);
    EXPECT_EQ(pngPixelStream(grey), Other);
}

TEST(PngPixelStream, DepthAndChannelLimits)
{
    PngParts png;
    // In the unfiltered form the pixel length is not tested: pixels stay empty here and the first
    // check still gives PngPix24.
    png.unfiltered = 1;
    png.colorType = 2;
    png.channels = 3;
    png.bitDepth = 8;
    png.width = 2;
    png.height = 2;
    EXPECT_EQ(pngPixelStream(png), PngPix24);
    for (std::uint8_t depth : {1, 2, 4, 16}) {
        png.bitDepth = depth;
        EXPECT_EQ(pngPixelStream(png), Other) << int(depth);
    }
    png.bitDepth = 8;
    // 0 and 5 lie just outside the valid range of 1 to 4 channels.
    png.channels = 0;
    EXPECT_EQ(pngPixelStream(png), Other);
    png.channels = 5;
    EXPECT_EQ(pngPixelStream(png), Other);
    png.channels = 2;
    png.colorType = 0;
    EXPECT_EQ(pngPixelStream(png), Other);
}

TEST(ScatterFileParts, PodHeadAndGapsPrecedeItsMembers)
{
    FileParts pod;
    pod.type = Pod;
    pod.podHead = filled(84 + 3 * 40, 0xAA);
    pod.podGaps = filled(3, 0xBB);
    pod.members.push_back(wholeFile(Plain, filled(10, 1)));
    pod.members.push_back(tgaFile(2, 24, 2, 12));
    pod.members.push_back(wholeFile(Txt, filled(6, 't')));
    // The TGA member counts 30 bytes: its 18-byte header and 12 pixel bytes.
    pod.size = pod.podHead.size() + pod.podGaps.size() + 10 + 30 + 6;
    pod.podSize = pod.size;

    StreamSet set;
    // An earlier file puts the POD's record at a nonzero offset and leaves bytes in Other, so
    // appending is tested as well as writing to an empty set.
    scatter(wholeFile(Plain, filled(4, 9)), set);
    const std::size_t podRecordStart = set.entryBytes.size();
    scatter(pod, set);

    Bytes podMeta = pod.podHead;
    podMeta.insert(podMeta.end(), pod.podGaps.begin(), pod.podGaps.end());
    EXPECT_EQ(set.streams[PodMeta], podMeta);
    // Head and gaps are both plain and follow each other, so they merge.
    ASSERT_EQ(set.segments[PodMeta].size(), 1u);
    // The first file's 4 bytes come before the 10 of the POD's plain member: members use the same
    // streams as files outside a POD.
    Bytes other = filled(4, 9);
    other.insert(other.end(), 10, 1);
    EXPECT_EQ(set.streams[Other], other);
    EXPECT_EQ(set.streams[Text], filled(6, 't'));
    EXPECT_EQ(set.streams[TgaPix], filled(12, 0x40));
    expectSegmentsCover(set);

    // The POD's own fields (type, size, size again, head, gaps, count), then
    // each member's record right after the previous one.
    const std::size_t podFields = 1 + 8 + 8 + 8 + 8 + 4;
    const std::size_t plainMember = 9;
    // Type and size, then the run-length flag and three eight-byte lengths, 34 bytes in all. With
    // 37 for the POD's fields and 9 each for the plain and text members, its whole record takes
    // 89.
    const std::size_t tgaMember = 9 + 1 + 24;
    const std::size_t textMember = 9;
    ASSERT_EQ(set.entryBytes.size(), podRecordStart + podFields + plainMember + tgaMember + textMember);
    EXPECT_EQ(set.entryBytes[podRecordStart], Pod);
    EXPECT_EQ(set.entryBytes[podRecordStart + 1 + 8 + 8 + 8 + 8], 3); // member count, low byte
    EXPECT_EQ(set.entryBytes[podRecordStart + podFields], Plain);
    EXPECT_EQ(set.entryBytes[podRecordStart + podFields + plainMember], Tga);
    EXPECT_EQ(set.entryBytes[podRecordStart + podFields + plainMember + tgaMember], Txt);
}

TEST(ScatterFileParts, NormalFormLeavesOtherTypesAlone)
{
    std::vector<FileParts> files;
    files.push_back(wholeFile(Plain, filled(3, 1)));
    files.push_back(wholeFile(Txt, filled(3, 2)));
    files.push_back(tgaFile(2, 32, 1, 4));
    StreamSet plain;
    StreamSet normal;
    bool ok = true;
    // Both sets get the same files in the same order, one with the normal form and one without.
    // The flag ok is shared, so a refusal on either side would show.
    for (const FileParts& parts : files) {
        scatterFileParts(parts, plain.entryBytes, plain, false, ok);
        scatterFileParts(parts, normal.entryBytes, normal, true, ok);
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(plain.entryBytes, normal.entryBytes);
    EXPECT_EQ(plain.streams, normal.streams);
}

TEST(ScatterFileParts, NormalFormRefusesAPngThatFailsItsChecks)
{
    // Colour type 7 does not exist: no filtered form or header check passes.
    for (std::uint8_t unfiltered : {0, 1}) {
        // Three channels would suit RGB, so the colour type alone makes these parts invalid. The
        // loop tries them in the filtered and the unfiltered form.
        FileParts parts = unfilteredPng(7, 3, 10, 4, 0);
        parts.png.unfiltered = unfiltered;
        StreamSet set;
        bool ok = true;
        scatterFileParts(parts, set.entryBytes, set, true, ok);
        EXPECT_FALSE(ok);
        // The refusal must come before anything is appended, Other included, and before the work
        // is added.
        for (std::uint8_t id : {PngSkeleton, PngFilters, PngRecipe, PngPix24, Other})
            EXPECT_TRUE(set.streams[id].empty());
        EXPECT_EQ(set.pngWork, 0.0);
    }
}

TEST(ScatterFileParts, NormalFormStopsAPodAtARefusedPngMember)
{
    FileParts pod;
    pod.type = Pod;
    pod.podHead = filled(84 + 2 * 40, 0xAA);
    // The bad member stands first, so the text member after it shows whether scattering went on.
    pod.members.push_back(unfilteredPng(7, 3, 10, 4, 0));
    pod.members.push_back(wholeFile(Txt, filled(6, 't')));
    pod.size = pod.podSize = 1000;
    StreamSet set;
    bool ok = true;
    scatterFileParts(pod, set.entryBytes, set, true, ok);
    EXPECT_FALSE(ok);
    // Text stays empty because the loop over the members ends at the refusal. Streams filled
    // before that point, such as PodMeta, are left open by this test.
    EXPECT_TRUE(set.streams[Text].empty());
}

} // namespace dova
