#include "paq/x86_code_model.h"
#include "tests/paq/model_bench.h"
#include "tests/paq/paq_test_data.h"

#include <gtest/gtest.h>

#include <string>

namespace dova {
namespace {

// The parser alone, fed byte by byte through its own history.
struct ParserBench {
    RingBuffer history;
    X86Parser parser;
    ParserBench() { history.resize(1 << 12, nullptr); }
    void push(std::uint8_t b)
    {
        history.bytes[history.pos & history.mask] = b;
        ++history.pos;
        parser.parse(history);
    }
    void push(std::initializer_list<int> bytes)
    {
        for (int b : bytes) push(static_cast<std::uint8_t>(b));
    }
    // Share of bytes after which the detector saw code.
    double detectedShare(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t on = 0;
        for (std::uint8_t b : bytes) {
            push(b);
            on += parser.codeDetected ? 1 : 0;
        }
        return bytes.empty() ? 0.0 : static_cast<double>(on) / static_cast<double>(bytes.size());
    }
};

TEST(PaqX86Parser, RexPrefixTakesTheFollowingOpcode)
{
    // 0x48 0xB8 and eight immediate bytes: 0x48 becomes a REX prefix, the
    // immediate is taken as four bytes, the last four start instructions.
    ParserBench b;
    b.push({0x48});
    EXPECT_TRUE(b.parser.record.rexCandidate);
    EXPECT_EQ(b.parser.state, X86Parser::kStart);
    const std::uint32_t ringAfterRex = b.parser.ringCount;
    b.push({0xB8});
    EXPECT_EQ(b.parser.ringCount, ringAfterRex); // the same instruction
    EXPECT_NE(b.parser.record.descriptor & 0x2000, 0u);
    EXPECT_EQ(b.parser.record.descriptor & 0xC0000000, 0x80000000u);
    EXPECT_EQ(b.parser.state, X86Parser::kOperand4);
    b.push({0x11, 0x22, 0x33});
    EXPECT_EQ(b.parser.state, X86Parser::kOperand4);
    b.push({0x44});
    EXPECT_EQ(b.parser.state, X86Parser::kStart);
    b.push({0x90, 0x90, 0x90, 0x90});
    EXPECT_EQ(b.parser.ringCount, ringAfterRex + 4);
    EXPECT_EQ(b.parser.ringBack(4) & 0x2000, 0x2000u);
    EXPECT_EQ((b.parser.ringBack(4) >> 3) & 0xFF, 0xB8u);
}

TEST(PaqX86Parser, RexOrSeparateInstruction)
{
    // 0x50 is not among the bytes that keep a 0x4X byte apart: 0x48 0x50 is
    // one REX-prefixed push. 0x06 and 0x40 are: two instructions each.
    struct Row {
        int second;
        bool rex;
    };
    for (Row row : {Row{0x50, true}, Row{0x8B, true}, Row{0x06, false}, Row{0x40, false}, Row{0x66, false}, Row{0xF3, false}}) {
        ParserBench b;
        b.push({0x90, 0x48});
        const std::uint32_t before = b.parser.ringCount;
        b.push(static_cast<std::uint8_t>(row.second));
        EXPECT_EQ(b.parser.ringCount, row.rex ? before : before + 1) << std::hex << row.second;
        EXPECT_EQ((b.parser.record.descriptor & 0x2000) != 0, row.rex) << std::hex << row.second;
    }
}

TEST(PaqX86Parser, EscapesAndFarOperands)
{
    {
        // After 0x66 the 0x0F is read with the one-byte tables (class 0):
        // the instruction ends and the next byte starts one.
        ParserBench b;
        b.push({0x66});
        EXPECT_EQ(b.parser.state, X86Parser::kAfter66);
        b.push({0x0F});
        EXPECT_EQ(b.parser.state, X86Parser::kStart);
        EXPECT_NE(b.parser.record.descriptor & 0x800, 0u);
        const std::uint32_t before = b.parser.ringCount;
        b.push({0x90});
        EXPECT_EQ(b.parser.ringCount, before + 1);
    }
    // 0x0F 0x9A, 0x0F 0xC8 and 0x0F 0xEA: two bytes in the far-operand
    // state, then what their class asks for (ModRM for 0x9A and 0xEA,
    // nothing for 0xC8).
    struct Row {
        int second;
        int stateAfterTwo;
    };
    for (Row row : {Row{0x9A, X86Parser::kModrm}, Row{0xEA, X86Parser::kModrm}, Row{0xC8, X86Parser::kStart}}) {
        ParserBench b;
        b.push({0x0F, row.second});
        EXPECT_EQ(b.parser.state, X86Parser::kFarOperand) << row.second;
        b.push({0x01});
        EXPECT_EQ(b.parser.state, X86Parser::kFarOperand) << row.second;
        b.push({0x02});
        EXPECT_EQ(b.parser.state, row.stateAfterTwo) << row.second;
    }
    // The one-byte far call takes its two bytes, then a four-byte operand.
    ParserBench b;
    b.push({0x9A, 0x01, 0x02});
    EXPECT_EQ(b.parser.state, X86Parser::kOperand4);
}

TEST(PaqX86Parser, ModrmSibAndDisplacements)
{
    struct Row {
        std::vector<int> bytes;
        int stateAfter;
    };
    const Row rows[] = {
        {{0x8B, 0x45}, X86Parser::kDisplacement1},       // [rbp+disp8]
        {{0x8B, 0x45, 0x10}, X86Parser::kStart},
        {{0x8B, 0x85}, X86Parser::kDisplacement4},       // [rbp+disp32]
        {{0x8B, 0x05, 1, 2, 3}, X86Parser::kDisplacement4}, // [rip+disp32]
        {{0x8B, 0x05, 1, 2, 3, 4}, X86Parser::kStart},
        {{0x8B, 0x44}, X86Parser::kSib},
        {{0x8B, 0x44, 0x24}, X86Parser::kDisplacement1},
        {{0x8B, 0x04, 0x25}, X86Parser::kDisplacement4}, // SIB base 5 under mod 0
        {{0x83, 0xEC}, X86Parser::kOperand1},            // sub esp, imm8
        {{0xF7, 0xC0}, X86Parser::kOperand4},            // group: test eax, imm32
        {{0x66, 0xF7, 0xC0}, X86Parser::kOperand2},      // test ax, imm16
        {{0xFF, 0xD0}, X86Parser::kStart},               // group: call rax
    };
    for (const Row& row : rows) {
        ParserBench b;
        for (int x : row.bytes) b.push(static_cast<std::uint8_t>(x));
        EXPECT_EQ(b.parser.state, row.stateAfter) << ::testing::PrintToString(row.bytes);
    }
}

TEST(PaqX86Parser, InvalidOpcodeClearsTheRecord)
{
    for (std::vector<int> bytes : {std::vector<int>{0xF1}, std::vector<int>{0x0F, 0x0B}, std::vector<int>{0xFE, 0x38}}) {
        ParserBench b;
        b.push({0x55, 0x89, 0xE5});
        for (int x : bytes) b.push(static_cast<std::uint8_t>(x));
        EXPECT_EQ(b.parser.state, X86Parser::kInvalid);
        EXPECT_EQ(b.parser.record.descriptor, 0u);
        EXPECT_EQ(b.parser.record.opcode, 0u);
        const std::uint32_t ring = b.parser.ringCount;
        b.push({0x90});
        EXPECT_EQ(b.parser.ringCount, ring + 1);
        EXPECT_EQ(b.parser.ringBack(1), 0u); // the invalid instruction's descriptor
        EXPECT_EQ(b.parser.validBits & 1, 0u);
        b.push({0x90});
        EXPECT_EQ(b.parser.validBits & 1, 1u);
    }
}

TEST(PaqX86Parser, DetectorFiresOnCode)
{
    {
        ParserBench b;
        EXPECT_GT(b.detectedShare(makeInstructionStream(20000, 1)), 0.8);
    }
    {
        // Nothing before more than 16 instructions are in the ring.
        ParserBench b;
        EXPECT_EQ(b.detectedShare({0x55, 0x48, 0x89, 0xE5, 0x31, 0xC0, 0x5D, 0xC3, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90}), 0.0);
    }
    {
        // An invalid opcode in every few instructions keeps it off.
        ParserBench b;
        std::vector<std::uint8_t> soup;
        for (int i = 0; i < 2000; ++i)
            for (int x : {0x55, 0x89, 0xE5, 0x90, 0xC3, 0xF1}) soup.push_back(static_cast<std::uint8_t>(x));
        EXPECT_EQ(b.detectedShare(soup), 0.0);
    }
    // ASCII holds no invalid opcode (only 0xCE, 0xF1, some 0x0F escapes and
    // group forms are), so text parses as valid instructions and the
    // detector fires on it, as its rule gives.
    for (PaqContent text : {PaqContent::English, PaqContent::Source}) {
        ParserBench b;
        EXPECT_GT(b.detectedShare(makePaqContent(text, 20000, 0, 1)), 0.9) << paqContentName(text);
    }
    std::vector<std::uint8_t> code = readSystemCodeSection(1 << 20);
    if (code.empty()) GTEST_SKIP() << "no ELF executable with a code section here";
    ParserBench b;
    EXPECT_GT(b.detectedShare(code), 0.5);
}

TEST(PaqX86Code, SelectionsAlwaysInputsOnlyWhileDetected)
{
    std::vector<std::uint8_t> soup;
    for (int i = 0; i < 250; ++i)
        for (int x : {0x55, 0x89, 0xE5, 0x90, 0xC3, 0xF1}) soup.push_back(static_cast<std::uint8_t>(x));
    struct Row {
        std::vector<std::uint8_t> bytes;
        bool code;
    };
    const Row rows[] = {{soup, false}, {makeInstructionStream(1500, 2), true}, {makePaqContent(PaqContent::English, 1500, 0, 2), true}};
    for (const Row& row : rows) {
        ModelBench b(X86CodeModel::kInputs, 32768, 8);
        X86CodeModel model(b.state);
        int codeBits = 0;
        for (std::uint8_t byte : row.bytes)
            for (int i = 7; i >= 0; --i) {
                model.mix(*b.mixer);
                const bool detected = model.parser().codeDetected;
                ASSERT_EQ(static_cast<int>(b.recorder.inputs.size()), detected ? X86CodeModel::kInputs : 0);
                EXPECT_EQ(b.state.x86Context != 0, detected);
                ASSERT_EQ(b.recorder.selections.size(), 6u);
                const int ranges[6] = {1024, 1024, 1024, 8192, 8192, 8192};
                for (int k = 0; k < 6; ++k) {
                    EXPECT_EQ(b.recorder.selections[k].second, ranges[k]);
                    EXPECT_LT(b.recorder.selections[k].first, ranges[k]);
                }
                codeBits += detected ? 1 : 0;
                b.finish((byte >> i) & 1);
            }
        EXPECT_EQ(codeBits > 0, row.code);
    }
}

}  // namespace
}  // namespace dova
