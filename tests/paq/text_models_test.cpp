#include "paq/nesting_model.h"
#include "paq/stemmed_text_model.h"
#include "paq/word_context_model.h"
#include "paq/xml_model.h"
#include "testdata/deflate_test_data.h"
#include "tests/paq/model_bench.h"

#include <gtest/gtest.h>

#include <string>

namespace dova {
namespace {

// A spare last byte lets the model read every byte of interest.
constexpr char kSpare = '~';

struct WordBench : ModelBench {
    WordContextModel model{state, state.memoryUnit * 16};
    explicit WordBench(int blockType) : ModelBench(512, 128, 4) { state.blockType = blockType; }
};

TEST(PaqWordModel, PdfTrackingFollowsTextObjectsAndStrings)
{
    struct Row {
        const char* bytes;
        std::uint8_t pdfState;
    };
    const Row rows[] = {
        {"q\nBT\n", 1},                          // on at line feed, BT, line feed
        {"q\nBT\n[", 3},                         // an array inside
        {"q\nBT\n[(Hello", 7},                   // a string inside the array
        {"q\nBT\n(a\\)b", 5},                    // an escaped ')' does not end it
        {"q\nBT\n(a\\)b)", 1},                   // the plain ')' does
        {"q\nBT\n(inside\nET\n", 0},             // off at line feed, ET, line feed, even in a string
        {"(no text object)", 0},                 // '(' outside a text object is plain text
    };
    for (const Row& row : rows) {
        WordBench b(0);
        b.feed(b.model, std::string(row.bytes) + kSpare);
        EXPECT_EQ(b.model.pdfTextState(), row.pdfState) << row.bytes;
    }
    // Bytes inside a string go to the PDF word state only.
    WordBench b(0);
    b.feed(b.model, std::string("x\nBT\n(abc") + kSpare);
    EXPECT_EQ(b.model.pdfInfo().wordLength(), 3);
    EXPECT_EQ(b.model.plainInfo().wordLength(), 0);
    EXPECT_EQ(b.model.plainInfo().recentBytes() & 0xFF, '\n');
}

TEST(PaqWordModel, PlusLineFeedJoinsTheWord)
{
    // In text blocks, where a line feed ends a line.
    WordBench joined(20), whole(20);
    joined.feed(joined.model, std::string("xy abc+\nd") + kSpare);
    whole.feed(whole.model, std::string("xy abcd") + kSpare);
    EXPECT_EQ(joined.model.plainInfo().word(0), whole.model.plainInfo().word(0));
    EXPECT_EQ(joined.model.plainInfo().word(1), whole.model.plainInfo().word(1));
    EXPECT_EQ(joined.model.plainInfo().wordLength(), 4);
}

TEST(PaqWordModel, SlotsPerBlockKindAndConfidence)
{
    // 53 contexts (32 word, 21 line) of 7 inputs in other blocks; all 67 in
    // text blocks, five of them with 5 inputs.
    struct Row {
        int blockType;
        std::size_t inputs;
    };
    for (const Row row : {Row{0, 371}, Row{20, 459}}) {
        WordBench b(row.blockType);
        b.model.mix(*b.mixer);
        EXPECT_EQ(b.recorder.inputs.size(), row.inputs) << row.blockType;
        ASSERT_EQ(b.recorder.selections.size(), 1u);
        EXPECT_EQ(b.recorder.selections[0].second, 128);
        b.finish(0);
    }
    // Repeated text gives every context a history: confidence 31, weight set
    // 15 x 8 + bit position.
    WordBench b(20);
    std::string text;
    for (int i = 0; i < 60; ++i) text += "alpha beta\n";
    b.feed(b.model, text + "alpha");
    b.model.mix(*b.mixer);
    EXPECT_EQ(b.state.wordConfidence, 31);
    ASSERT_EQ(b.recorder.selections.size(), 1u);
    EXPECT_EQ(b.recorder.selections[0].first, 15 * 8);
}

TEST(PaqWordModel, LongWordsKeepTheirCaps)
{
    WordBench b(20);
    b.feed(b.model, std::string(200, 'q') + kSpare);
    EXPECT_EQ(b.model.plainInfo().wordLength(), 45);
}

struct StemBench : ModelBench {
    StemmedTextModel model{state, state.memoryUnit * 16};
    StemBench() : ModelBench(256, 32768, 12) { state.blockType = 20; }
};

TEST(PaqStemmedText, InputsSelectionsAndPublishedBytes)
{
    StemBench b;
    b.feed(b.model, "Hello");
    b.model.mix(*b.mixer);
    EXPECT_EQ(b.recorder.inputs.size(), 28u * 7);
    const std::vector<int> ranges = {128, 2048, 2048, 4096, 4096, 2048, 2048, 4096, 8192, 2048};
    ASSERT_EQ(b.recorder.selections.size(), ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) EXPECT_EQ(b.recorder.selections[i].second, ranges[i]) << i;
    EXPECT_EQ(b.state.textContext1, 'h');
    EXPECT_EQ(b.state.textContext2, 0x55);  // four letters after the word start: class 1 each
}

TEST(PaqStemmedText, LanguageTiesGoToTheLaterUnlessHeldBefore)
{
    // "und" is one of German's listed words and "pas" one of French's; each
    // is recognised by its own stemmer only.
    EnglishStemmer en;
    FrenchStemmer fr;
    GermanStemmer de;
    for (const char* w : {"und", "pas"}) {
        WordBuffer word;
        for (const char* p = w; *p; ++p) word.append(static_cast<std::uint8_t>(*p));
        WordBuffer a = word, f = word, g = word;
        EXPECT_FALSE(en.stem(a)) << w;
        EXPECT_EQ(fr.stem(f), w[0] == 'p') << w;
        EXPECT_EQ(de.stem(g), w[0] == 'u') << w;
    }
    StemBench b;
    b.feed(b.model, std::string("und und und und ") + kSpare);
    EXPECT_EQ(b.model.language(), StemmedTextModel::German);
    // Four French words tie the scores: German, the previous word's language,
    // keeps it; a fifth French word wins.
    b.feed(b.model, std::string("pas pas pas pas ") + kSpare);
    EXPECT_EQ(b.model.score(StemmedTextModel::French), 4u);
    EXPECT_EQ(b.model.score(StemmedTextModel::German), 4u);
    EXPECT_EQ(b.model.language(), StemmedTextModel::German);
    b.feed(b.model, std::string("pas ") + kSpare);
    EXPECT_EQ(b.model.language(), StemmedTextModel::French);

    // "die" is recognised in French and German: without a previous holder
    // the tie goes to the later language, French.
    StemBench t;
    t.feed(t.model, std::string("die die die die ") + kSpare);
    EXPECT_EQ(t.model.score(StemmedTextModel::German), 4u);
    EXPECT_EQ(t.model.language(), StemmedTextModel::French);
    // While no language has four recognised words, there is none.
    StemBench n;
    n.feed(n.model, std::string("die die die ") + kSpare);
    EXPECT_EQ(n.model.language(), StemmedTextModel::None);
}

TEST(PaqStemmedText, ContextKinds)
{
    struct Row {
        const char* bytes;
        int kind;
    };
    const std::string english = "the of and to the of and to ";
    const Row rows[] = {
        {"the of and to the of and to Mr.", 3},   // an abbreviation, not a sentence end
        {"the of and to the of and to Mr. ", 6},  // and the space after it
        {"the of and to the of and to mr.", 0},   // only with the capital
        {"10 11 1", 7},                           // 12 expected
        {"10 11 2", 0},
        {"1 2 1", 0},                             // one-digit numbers never
        {"word", 1},
        {"abc+\n", 2},                            // a line continued by '+'
    };
    for (const Row& row : rows) {
        StemBench b;
        b.feed(b.model, std::string(row.bytes) + kSpare);
        EXPECT_EQ(b.model.contextKind(), row.kind) << row.bytes;
    }
}

TEST(PaqStemmedText, PlusLineFeedJoinsTheWord)
{
    StemBench b;
    b.feed(b.model, std::string("xy abc+\nd") + kSpare);
    EXPECT_EQ(b.model.current().length(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.model.current().letters), 4), "abcd");
    EXPECT_EQ(b.model.previous().length(), 2);
    EXPECT_EQ(b.model.segmentWords(), 1u);
    EXPECT_EQ(b.model.sentenceWords(), 1u);
    EXPECT_EQ(b.model.wordLength(), 4u);

    // After a very long run the join reads only the 64 letters the buffer keeps.
    StemBench l;
    std::string run(5000, 'k');
    run[0] = 'a';
    l.feed(l.model, run + "+\nz" + kSpare);
    EXPECT_EQ(l.model.current().length(), 64);
    EXPECT_EQ(l.model.current().letters[0], 'a');
    EXPECT_EQ(l.model.wordLength(), 5001u);

    // Joins after a long run (1 MiB passes too, in about a minute): each reads
    // 64 bytes back, not the whole run.
    StemBench h;
    const std::size_t runLength = deflate_test::quickMode() ? 16384 : 262144;
    std::string bytes(runLength, 'q');
    for (int i = 0; i < 2000; ++i) bytes += "x+\n";
    h.feed(h.model, bytes + "z" + kSpare);
    EXPECT_EQ(h.model.current().length(), 64);
    EXPECT_EQ(h.model.wordLength(), runLength + 2001);
}

struct NestBench : ModelBench {
    NestingModel model{state, state.memoryUnit};
    NestBench() : ModelBench(64) {}
};

TEST(PaqNesting, Counters)
{
    struct Row {
        std::string bytes;
        std::int32_t nest, quoteBalance, entityDepth;
    };
    const Row rows[] = {
        {"(())", 0, 0, 0},
        {"a)", -31, 0, 0},
        {"[{<", 11 + 17 + 23, 0, 0},
        {"''", 0, 1, 0},            // a single apostrophe toggles, a double one moves the balance by it
        {"'x''", 0, -1, 0},
        {"&lt;&lt;", 0, 0, 2},
        {"&lt;&gt;", 0, 0, 0},
        {"((" + std::string(301, 'w'), 0, 0, 0},  // 301 bytes without punctuation
        {"((" + std::string(300, 'w'), 62, 0, 0},
    };
    for (const Row& row : rows) {
        NestBench b;
        b.feed(b.model, row.bytes + kSpare);
        EXPECT_EQ(b.model.counters().nest, row.nest) << row.bytes.substr(0, 12);
        EXPECT_EQ(b.model.counters().quoteBalance, row.quoteBalance) << row.bytes.substr(0, 12);
        EXPECT_EQ(b.model.counters().entityDepth, row.entityDepth) << row.bytes.substr(0, 12);
    }
    NestBench y;
    y.feed(y.model, std::string("Yy") + kSpare);
    EXPECT_EQ(y.model.counters().classHistory & 0x3F, 2 * 8 + 2);  // y is a consonant
    NestBench m;
    m.feed(m.model, "x");
    m.model.mix(*m.mixer);
    EXPECT_EQ(m.recorder.inputs.size(), 60u);
}

struct XmlBench : ModelBench {
    XmlModel model{state, state.memoryUnit / 4};
    XmlBench() : ModelBench(64) {}
};

TEST(PaqXml, StatesAndFlags)
{
    struct Row {
        std::string bytes;
        std::uint32_t state;
        int tagBack;             // the tag whose flags are checked
        std::uint32_t flags;     // flags that must be set
    };
    const Row rows[] = {
        {"<!-- a > b <c> ", XmlModel::Comment, 0, 0},
        {"<!-- a > b -->", XmlModel::Outside, 0, 0},
        {"<![CDATA[ <a> ]] ", XmlModel::CData, 0, 0},
        {"<![CDATA[ <a> ]]>", XmlModel::Outside, 0, 0},
        {"<a href=\"", XmlModel::AttrValue, 0, XmlModel::kHref},
        {"<a HREF='x", XmlModel::AttrValue, 0, XmlModel::kHref},
        {"<a src=\"http://x", XmlModel::AttrValue, 0, XmlModel::kLink},
        {"<a src=\"https://x", XmlModel::AttrValue, 0, XmlModel::kLink},
        {"<d>2024-12-31", XmlModel::Content, 0, XmlModel::kDate},
        {"<d>31/12/2024", XmlModel::Content, 0, XmlModel::kDate},
        {"<d>at 12:45", XmlModel::Content, 0, XmlModel::kTime},
        {"<t>21\xC2\xB0" "C", XmlModel::Content, 0, XmlModel::kTemperature},
        {"<t>21 \xC2\xB0" "F", XmlModel::Content, 0, XmlModel::kTemperature},
        {"<b> ISBN", XmlModel::Content, 0, XmlModel::kIsbn},
        {"<p>plain words", XmlModel::Content, 0, XmlModel::kText},
    };
    for (const Row& row : rows) {
        XmlBench b;
        b.feed(b.model, row.bytes + kSpare);
        EXPECT_EQ(b.model.state(), row.state) << row.bytes;
        EXPECT_EQ(b.model.tag(row.tagBack).contentFlags & row.flags, row.flags) << row.bytes;
    }
    // No link flag without the scheme, no href flag for other names.
    XmlBench n;
    n.feed(n.model, std::string("<a ref=\"ftp://x") + kSpare);
    EXPECT_EQ(n.model.tag(0).contentFlags & (XmlModel::kHref | XmlModel::kLink), 0u);
}

TEST(PaqXml, LevelsOfNestedSelfClosingAndClosingTags)
{
    XmlBench b;
    b.feed(b.model, std::string("<a><b /><c>") + kSpare);
    EXPECT_EQ(b.model.tag(0).level, 2u);  // c: as deep as b, not below it
    EXPECT_EQ(b.model.tag(1).level, 2u);
    EXPECT_TRUE(b.model.tag(1).selfClosing);
    XmlBench c;
    c.feed(c.model, std::string("<a><b></b><c>") + kSpare);
    EXPECT_EQ(c.model.tag(0).level, 2u);
    XmlBench m;
    m.feed(m.model, "x");
    m.model.mix(*m.mixer);
    EXPECT_EQ(m.recorder.inputs.size(), 20u);
}

}  // namespace
}  // namespace dova
