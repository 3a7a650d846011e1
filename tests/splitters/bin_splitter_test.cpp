/*
 * Tests a splitter that takes a model file, a run of records that each begin with a 32-bit opcode,
 * apart into byte streams, and a join that puts it together again. A hand-written opcode table is
 * compared with binOpcodeInfo and also supplies opcodes for the accepted models. Those models must
 * come back byte for byte, and one small file has its streams compared value by value. Malformed
 * files must be refused with empty parts, inconsistent parts must join to an empty result, and the
 * size rule that links the streams to the file length is checked on its own.
 */
#include "splitters/bin_splitter.h"

#include "testdata/game_files.h"

#include <gtest/gtest.h>

namespace dova {

using testsupport::BinModelBuilder;
using testsupport::patternBytes;
using testsupport::sampleBinModel;

namespace {

// size counts from the start of the record and includes the 4 opcode bytes; for a list it is the
// header alone, with the elements after it. countOffset is measured from the same start. Opcode 2
// with 3 vertices takes 12 + 3 x 12 = 48 bytes. Kind 0 marks records without a list.
struct OpcodeRow {
    std::uint32_t opcode;
    std::uint8_t kind;
    std::uint32_t size;
    std::uint32_t countOffset;
    std::uint32_t elementSize;
};

// The record shapes of the model format, written out once more by hand.
std::vector<OpcodeRow> opcodeTable()
{
    std::vector<OpcodeRow> rows = {
        {0, 0, 4, 0, 0},   {1, 0, 16, 0, 0},  {2, 1, 12, 8, 12},  {3, 2, 12, 8, 12}, {4, 3, 12, 8, 8},
        {9, 0, 32, 0, 0},  {66, 0, 32, 0, 0}, {12, 0, 28, 0, 0},  {13, 0, 24, 0, 0}, {16, 0, 20, 0, 0},
        {22, 5, 8, 4, 4},  {23, 0, 12, 0, 0}, {29, 6, 28, 8, 32}, {31, 4, 12, 8, 4}, {32, 0, 344, 0, 0},
        {62, 0, 72, 0, 0}, {63, 0, 48, 0, 0}, {65, 0, 4376, 0, 0},
    };
    for (std::uint32_t op : {5, 6, 7, 8, 15, 21, 25, 26, 27, 33}) {
        rows.push_back({op, 7, 24, 4, 4});
    }
    for (std::uint32_t op : {10, 11, 18, 20, 61}) {
        rows.push_back({op, 0, 8, 0, 0});
    }
    for (std::uint32_t op : {14, 17, 24, 30, 34, 41, 51, 52, 56, 64}) {
        rows.push_back({op, 8, 24, 4, 12});
    }
    return rows;
}

std::vector<std::uint32_t> opcodesOfKind(std::uint8_t kind)
{
    std::vector<std::uint32_t> ops;
    for (const OpcodeRow& r : opcodeTable()) {
        if (r.kind == kind) {
            ops.push_back(r.opcode);
        }
    }
    return ops;
}

TEST(BinOpcodes, TableMatchesTheFormat)
{
    const std::vector<OpcodeRow> rows = opcodeTable();
    // Going past 255 shows that the opcode is looked up in full width: 256 has a low byte of 0 and
    // would pass for the end marker if it were cut to a byte.
    for (std::uint32_t op = 0; op < 300; ++op) {
        SCOPED_TRACE(op);
        const BinOpcodeInfo info = binOpcodeInfo(op);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const OpcodeRow& r) { return r.opcode == op; });
        ASSERT_EQ(info.known, row != rows.end());
        if (row == rows.end()) {
            continue;
        }
        EXPECT_EQ(info.kind, row->kind);
        EXPECT_EQ(info.size, row->size);
        if (row->kind != 0) {
            EXPECT_EQ(info.countOffset, row->countOffset);
            EXPECT_EQ(info.elementSize, row->elementSize);
        }
    }
    EXPECT_FALSE(binOpcodeInfo(0x100).known);
    EXPECT_FALSE(binOpcodeInfo(0xFFFFFFFFu).known);
}

struct ModelCase {
    const char* label;
    Bytes file;
    std::size_t records;
};

std::vector<ModelCase> acceptedModels()
{
    std::vector<ModelCase> cases;
    cases.push_back({"only the end marker", BinModelBuilder().end().bytes(), 1});
    {
        BinModelBuilder b;
        std::size_t n = 0;
        for (std::uint32_t op : opcodesOfKind(0)) {
            // Opcode 0 ends the records, so it is left to end(). The other 16 fixed opcodes and
            // the end marker make 17 records.
            if (op != 0) {
                b.fixed(op, binOpcodeInfo(op).size);
                ++n;
            }
        }
        cases.push_back({"every fixed record", b.end().bytes(), n + 1});
    }
    cases.push_back({"vertex lists", BinModelBuilder()
                                         .vertices({{10, -20, 30}, {11, -19, 29}})
                                         .fixed(1, 16)
                                         .vertices({{12, -19, 0}})
                                         .end()
                                         .bytes(),
                     4});
    // The step in x from 2147483647 to -2147483648 is -4294967295, which fits a 32-bit code only
    // modulo 2^32, as 1. The lowest value is written as a subtraction because 2147483648 does not
    // fit an int.
    cases.push_back({"extreme vertex values", BinModelBuilder()
                                                  .vertices({{2147483647, -2147483647 - 1, 0},
                                                             {-2147483647 - 1, 2147483647, -1},
                                                             {0, 0, 2147483647}})
                                                  .end()
                                                  .bytes(),
                     2});
    cases.push_back({"normal and texture-coordinate lists",
                     BinModelBuilder().normals(4).uvs(5).normals(1).end().bytes(), 4});
    {
        BinModelBuilder b;
        std::int32_t i = 0;
        for (std::uint32_t op : opcodesOfKind(7)) {
            // This model has no vertices, so the indices, negative ones included, must be kept as
            // plain numbers and not checked against a vertex count.
            b.faces(op, {i, i + 3, i - 7, 2147483647});
            i += 5;
        }
        cases.push_back({"every face list opcode", b.end().bytes(), opcodesOfKind(7).size() + 1});
    }
    {
        BinModelBuilder b;
        std::int32_t i = 100;
        for (std::uint32_t op : opcodesOfKind(8)) {
            b.texturedFaces(op, {i, -i, 0});
            i += 7;
        }
        cases.push_back({"every textured face list opcode", b.end().bytes(), opcodesOfKind(8).size() + 1});
    }
    // list() takes the opcode, header size, count offset, count and element size, which have to
    // agree with opcodeTable: opcode 31 is a 12-byte header with its count at 8, here followed by
    // 6 elements of 4 bytes.
    cases.push_back({"lists kept whole", BinModelBuilder()
                                             .list(31, 12, 8, 6, 4)
                                             .list(22, 8, 4, 3, 4)
                                             .list(29, 28, 8, 2, 32)
                                             .end()
                                             .bytes(),
                     4});
    cases.push_back({"empty lists of every kind", BinModelBuilder()
                                                      .vertices({})
                                                      .normals(0)
                                                      .uvs(0)
                                                      .faces(5, {})
                                                      .texturedFaces(14, {})
                                                      .list(31, 12, 8, 0, 4)
                                                      .list(22, 8, 4, 0, 4)
                                                      .list(29, 28, 8, 0, 32)
                                                      .end()
                                                      .bytes(),
                     9});
    cases.push_back({"every record kind with a tail", sampleBinModel(), 11});
    // Splitting stops at the end marker. The 16 + 4 + 3 = 23 bytes after it are a tail, so the 19
    // in it, an opcode outside the table, must not cause a refusal.
    cases.push_back({"a tail that looks like records",
                     BinModelBuilder().fixed(1, 16).end().fixed(1, 16).u32(19).raw({1, 2, 3}).bytes(), 2});
    return cases;
}

TEST(BinSplitter, SplitThenJoinGivesTheSameBytes)
{
    for (const ModelCase& c : acceptedModels()) {
        SCOPED_TRACE(c.label);
        BinParts parts;
        ASSERT_TRUE(splitBinModel(c.file, parts));
        EXPECT_EQ(parts.ops.size(), c.records);
        EXPECT_EQ(parts.ops.back(), 0u);
        EXPECT_EQ(joinBinModel(parts), c.file);
        EXPECT_TRUE(checkBinPartSizes(parts.ops.size(), parts.verts.size(), parts.normals.size(), parts.uvs.size(),
                                      parts.faces.size(), parts.other.size(), c.file.size()));
    }
}

TEST(BinSplitter, OnlyTheEndMarker)
{
    BinParts parts;
    ASSERT_TRUE(splitBinModel(Bytes{0, 0, 0, 0}, parts));
    EXPECT_EQ(parts.ops, Bytes{0});
    EXPECT_TRUE(parts.verts.empty() && parts.normals.empty() && parts.uvs.empty() && parts.faces.empty() &&
                parts.other.empty());
    EXPECT_TRUE(checkBinPartSizes(1, 0, 0, 0, 0, 0, 4));
}

Bytes u32s(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (std::uint32_t v : values) {
        appendU32(out, v);
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(BinSplitter, StreamsHoldWhatTheFormatSays)
{
    BinModelBuilder b;
    b.vertices({{10, -20, 30}, {11, -19, 29}}).vertices({{12, -19, 0}});
    b.faces(5, {0, 1, 2, 1}).texturedFaces(14, {5, 0});
    b.normals(1).uvs(1).fixed(10, 8).end().raw({0xAA, 0xBB});
    const Bytes file = b.bytes();
    BinParts parts;
    ASSERT_TRUE(splitBinModel(file, parts));
    EXPECT_EQ(parts.ops, (Bytes{2, 2, 5, 14, 3, 4, 10, 0}));
    // Deltas run across vertex records: the third vertex against the second.
    EXPECT_EQ(parts.verts, u32s({20, 39, 60, 2, 2, 1, 2, 0, 57}));
    // Face deltas run across face records too: 0 1 2 1 | 5 0.
    EXPECT_EQ(parts.faces, u32s({0, 2, 2, 1, 8, 9}));

    // Offsets into the file of the records.
    const std::size_t v1 = 0, v2 = v1 + 12 + 24, f1 = v2 + 12 + 12, f2 = f1 + 24 + 16, n1 = f2 + 24 + 24;
    const std::size_t u1 = n1 + 12 + 12, x1 = u1 + 12 + 8, end = x1 + 8;
    auto at = [&](std::size_t from, std::size_t n) { return Bytes(file.begin() + from, file.begin() + from + n); };
    // Bytes 8 to 23 of a face header go to normals, ahead of the normal list here because a stream
    // follows the record order. A textured face element is a 4-byte index, coded into faces, and 8
    // bytes for uvs.
    EXPECT_EQ(parts.normals, concat({at(f1 + 8, 16), at(f2 + 8, 16), at(n1 + 12, 12)}));
    EXPECT_EQ(parts.uvs, concat({at(f2 + 24 + 4, 8), at(f2 + 24 + 12 + 4, 8), at(u1 + 12, 8)}));
    EXPECT_EQ(parts.other, concat({at(v1 + 4, 8), at(v2 + 4, 8), at(f1 + 4, 4), at(f2 + 4, 4), at(n1 + 4, 8),
                                   at(u1 + 4, 8), at(x1 + 4, 4), Bytes{0xAA, 0xBB}}));
    // The streams add up to the same length: 8 ops at 4 bytes each, then 36 + 44 + 24 + 24 + 46
    // bytes, make 206, which is end at 200 plus the end marker and the two tail bytes.
    ASSERT_EQ(end + 4 + 2, file.size());
}

TEST(BinSplitter, RefusedFiles)
{
    struct Refused {
        const char* label;
        Bytes file;
    };
    // In 32-bit arithmetic the count 0x80000000 times 12 is 0, so that list would look empty and
    // the 0 after it would look like the end marker. Without an end record a file is refused even
    // if it stops exactly between two records.
    std::vector<Refused> cases = {
        {"empty", {}},
        {"3 bytes", {0, 0, 0}},
        {"records without an end record", BinModelBuilder().fixed(1, 16).fixed(10, 8).bytes()},
        {"end record cut short", concat({BinModelBuilder().fixed(1, 16).bytes(), Bytes{0, 0}})},
        {"fixed record cut short", concat({u32s({65}), patternBytes(100, 1)})},
        {"list header cut short", concat({u32s({2}), Bytes{1, 2, 3, 4}})},
        {"count with the top bit set", concat({u32s({2, 7, 0x80000000u}), u32s({0})})},
        {"count of 2^32 - 1", concat({u32s({29}), Bytes(4, 0), u32s({0xFFFFFFFFu}), Bytes(16, 0), u32s({0})})},
        {"count longer than the file", concat({u32s({2, 7, 5}), u32s({1, 2, 3}), u32s({0})})},
        {"face count longer than the file", concat({u32s({5, 1000}), Bytes(16, 0), u32s({1, 0})})},
        {"opcode 256 (low byte 0)", u32s({256, 0})},
    };
    for (std::uint32_t op : {19u, 28u, 35u, 40u, 42u, 50u, 53u, 55u, 57u, 60u, 67u, 255u, 0x80000002u}) {
        cases.push_back({"an opcode outside the table", concat({BinModelBuilder().fixed(1, 16).bytes(), u32s({op, 0})})});
    }
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.label);
        BinParts parts;
        // Old contents are put in first, so the emptiness check below also shows that a refused
        // split clears what the caller left there.
        parts.ops = {1};
        parts.other = {2, 3};
        EXPECT_FALSE(splitBinModel(c.file, parts));
        EXPECT_TRUE(parts.ops.empty() && parts.verts.empty() && parts.normals.empty() && parts.uvs.empty() &&
                    parts.faces.empty() && parts.other.empty())
            << "a failed split leaves no parts";
    }
}

TEST(BinSplitter, JoinRefusesInconsistentParts)
{
    BinParts good;
    ASSERT_TRUE(splitBinModel(sampleBinModel(), good));
    // pop_back needs a non-empty vector, so the sample has to fill these streams before the cases
    // below can shorten them.
    ASSERT_FALSE(good.verts.empty() || good.normals.empty() || good.uvs.empty() || good.faces.empty());
    struct Broken {
        const char* label;
        void (*spoil)(BinParts&);
    };
    // other also holds the bytes after the end marker, and the ops do not tell how many there are.
    // A cut within that tail would read as a shorter file, so the case goes down to 10 bytes, into
    // what the records need.
    const Broken cases[] = {
        {"no ops", [](BinParts& p) { p.ops.clear(); }},
        {"no end opcode", [](BinParts& p) { p.ops.pop_back(); }},
        {"an op after the end", [](BinParts& p) { p.ops.push_back(1); }},
        {"an opcode outside the table", [](BinParts& p) { p.ops[0] = 19; }},
        {"verts one byte short", [](BinParts& p) { p.verts.pop_back(); }},
        {"verts one byte too many", [](BinParts& p) { p.verts.push_back(0); }},
        {"normals one byte too many", [](BinParts& p) { p.normals.push_back(0); }},
        {"uvs one byte short", [](BinParts& p) { p.uvs.pop_back(); }},
        {"faces one code too many", [](BinParts& p) { appendU32(p.faces, 0); }},
        {"other cut into the records", [](BinParts& p) { p.other.resize(10); }},
        {"no other bytes", [](BinParts& p) { p.other.clear(); }},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.label);
        BinParts p = good;
        c.spoil(p);
        // Empty means refused. It can't be mistaken for a joined file, as the end marker alone
        // gives 4 bytes.
        EXPECT_TRUE(joinBinModel(p).empty());
    }
}

TEST(BinSplitter, JoinReadsSlicesInPlace)
{
    const Bytes file = sampleBinModel();
    BinParts parts;
    ASSERT_TRUE(splitBinModel(file, parts));
    const BinPartViews views{parts.ops, parts.verts, parts.normals, parts.uvs, parts.faces, parts.other};
    EXPECT_EQ(joinBinModel(views), file);
}

TEST(BinPartSizes, TheSizeRuleOfARecord)
{
    struct Case {
        std::uint64_t ops, verts, normals, uvs, faces, other, file;
        bool ok;
    };
    const std::uint64_t top = ~std::uint64_t{0};
    // The rule is that 4 x ops plus the other streams equals the file size, with at least one op
    // and no wrapping: 4 x 2 + 1 + 2 + 3 + 4 + 5 = 23. It looks at totals alone, so 10 bytes of
    // verts pass here although a vertex takes 12; refusing such a stream is left to the join.
    const Case cases[] = {
        {1, 0, 0, 0, 0, 0, 4, true},
        {0, 0, 0, 0, 0, 0, 0, false},
        {0, 0, 0, 0, 0, 4, 4, false},
        {1, 0, 0, 0, 0, 0, 5, false},
        {1, 0, 0, 0, 0, 0, 3, false},
        {2, 1, 2, 3, 4, 5, 23, true},
        {2, 1, 2, 3, 4, 5, 24, false},
        {1, 10, 0, 0, 0, 0, 14, true},
        {1, top, 0, 0, 0, 5, 8, false},        // wraps to 8 when summed naively
        {std::uint64_t{1} << 62, 0, 0, 0, 0, 0, 0, false}, // 4 x ops wraps to 0
        {top, top, top, top, top, top, top, false},
        {1, 0, 0, 0, 0, top - 4, top, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkBinPartSizes(c.ops, c.verts, c.normals, c.uvs, c.faces, c.other, c.file), c.ok)
            << c.ops << " " << c.verts << " " << c.normals << " " << c.uvs << " " << c.faces << " " << c.other << " "
            << c.file;
    }
}

} // namespace

} // namespace dova
