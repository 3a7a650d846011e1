/*
 * Checks the path of a word from raw bytes to its stem: WordBuffer collects and lower-cases the
 * bytes, then a language's stemmer rewrites the buffer in place, sets flags and reports whether it
 * recognised the word. Tables of words pin the exact letters, flags and result for English, French
 * and German. Two hashes run through all of this: one stays as the word was read, the other must
 * follow the stem. The last test feeds random letters to all three stemmers to check that the
 * buffer's bounds and the stem hash hold for input no table lists.
 */
#include "paq/language_rules.h"
#include "paq/stemmer_english.h"
#include "paq/stemmer_french.h"
#include "paq/stemmer_german.h"
#include "paq/stemmer_word_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace dova {
namespace {

// A word as the text model reads it: byte by byte through append.
WordBuffer wordOf(std::string_view text)
{
    WordBuffer word;
    for (char c : text) {
        word.append(static_cast<std::uint8_t>(c));
    }
    // Brings the hashes in line with the appended letters; expectStems relies on this when it
    // saves the hash before stemming.
    word.rehash();
    return word;
}

std::string lettersOf(const WordBuffer& word)
{
    std::string out;
    // The end index is inclusive, so a one-letter word has start equal to end.
    for (int i = word.start; i <= word.end; ++i) {
        out += static_cast<char>(word.letters[i]);
    }
    return out;
}

// Computes the expected hash independently of WordBuffer, so a change to the buffer's hashing
// shows up as a failure. Order matters, since each step multiplies everything gathered so far.
std::uint64_t hashOf(std::string_view letters)
{
    std::uint64_t h = 0;
    for (char c : letters) {
        // The cast keeps Latin-1 letters such as 0xE9 positive where char is signed. Adding 1
        // makes even a zero byte change the hash, and the product wraps modulo 2^64.
        h = (h + static_cast<std::uint8_t>(c) + 1) * 0x9E3779B97F4A7C15ull;
    }
    return h;
}

// One table row: the input and everything stem must leave behind. The flags are compared as a
// whole value, so an extra bit fails the row just as a missing one does.
struct StemCase {
    const char* word;  // as read (UTF-8 where the language folds it)
    const char* stem;  // Latin-1
    bool recognised;
    std::uint32_t flags;
};

// Runs each row on a fresh buffer, so rows do not depend on their order. A failed check prints the
// input word and the loop goes on, so one run shows all the rows that differ.
void expectStems(const Stemmer& stemmer, const StemCase* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const StemCase& c = cases[i];
        WordBuffer word = wordOf(c.word);
        // Saved before the call because stem changes the buffer in place.
        const std::uint64_t hashAsRead = word.hash;
        const bool recognised = stemmer.stem(word);
        EXPECT_EQ(lettersOf(word), c.stem) << c.word;
        EXPECT_EQ(recognised, c.recognised) << c.word;
        EXPECT_EQ(word.flags, c.flags) << c.word;
        // Checked for unrecognised words too: folding alone can change the letters, and the stem
        // hash must then match the folded form.
        EXPECT_EQ(word.stemHash, hashOf(c.stem)) << c.word;
        EXPECT_EQ(word.hash, hashAsRead) << c.word;
    }
}

TEST(WordBuffer, AppendLowerCasesAndHoldsAtMost64Letters)
{
    WordBuffer word = wordOf("HeLLo");
    EXPECT_EQ(lettersOf(word), "hello");
    EXPECT_EQ(word.length(), 5);
    EXPECT_EQ(word.hash, hashOf("hello"));
    // Until a stemmer has run, the stem is the word itself, so both hashes agree.
    EXPECT_EQ(word.stemHash, word.hash);

    WordBuffer empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.length(), 0);
    EXPECT_TRUE(empty.equals(""));

    // Of 71 letters the first 64 stay, at indices 0 to 63. The last one kept is 'a', so the
    // surplus letters, 'Z' included, are dropped and do not overwrite the end.
    WordBuffer full = wordOf(std::string(70, 'a') + "Z");
    EXPECT_EQ(full.length(), 64);
    EXPECT_EQ(full.end, 63);
    EXPECT_EQ(full.fromEnd(0), 'a');

    // A nonzero value, so that the check below shows clear resetting the flags along with the
    // letters and the hash.
    word.flags = 5;
    word.clear();
    EXPECT_TRUE(word.empty());
    EXPECT_EQ(word.flags, 0u);
    EXPECT_EQ(word.hash, 0u);
}

TEST(WordBuffer, ComparisonsAndSuffixReplacement)
{
    WordBuffer word = wordOf("walking");
    EXPECT_EQ(word.at(0), 'w');
    EXPECT_EQ(word.at(6), 'g');
    // Reading at or beyond the length gives 0, from either end, so suffix rules can look at a
    // fixed distance without first checking the length.
    EXPECT_EQ(word.at(7), 0);
    EXPECT_EQ(word.fromEnd(0), 'g');
    EXPECT_EQ(word.fromEnd(6), 'w');
    EXPECT_EQ(word.fromEnd(7), 0);
    EXPECT_TRUE(word.equals("walking"));
    EXPECT_FALSE(word.equals("walk"));
    // startsWith and endsWith need a text shorter than the word.
    EXPECT_TRUE(word.startsWith("walk"));
    EXPECT_FALSE(word.startsWith("walking"));
    EXPECT_TRUE(word.endsWith("ing"));
    EXPECT_FALSE(word.endsWith("walking"));
    // Unlike endsWith, this also accepts a text as long as the word itself.
    EXPECT_TRUE(word.lastLettersAre("walking"));
    constexpr std::string_view kList[] = {"run", "walking"};
    EXPECT_TRUE(word.isOneOf(kList));

    // When the suffix does not match, the word stays as it was; the next line still finds "ing".
    EXPECT_FALSE(word.replaceSuffix("ed", "e"));
    EXPECT_TRUE(word.replaceSuffix("ing", "er"));
    EXPECT_EQ(lettersOf(word), "walker");
    EXPECT_TRUE(word.replaceSuffix("er", ""));
    EXPECT_EQ(lettersOf(word), "walk");

    // A longer replacement at the end of a full buffer is cut at 64 letters.
    WordBuffer full = wordOf(std::string(62, 'a') + "ed");
    // Removing "ed" leaves 62 letters, so only two of the four new ones fit, at indices 62 and 63:
    // 'i' and 'n' stay, 'g' and 's' are dropped. The call still returns true.
    EXPECT_TRUE(full.replaceSuffix("ed", "ings"));
    EXPECT_EQ(full.end, 63);
    EXPECT_EQ(full.fromEnd(1), 'i');
    EXPECT_EQ(full.fromEnd(0), 'n');

    EXPECT_TRUE(charIn('e', "aeiou"));
    // 0 is what at and fromEnd return outside the word, so it must not match, not even through the
    // terminator of the list.
    EXPECT_FALSE(charIn(0, "aeiou"));
}

// The lists differ by language: "m" is an abbreviation in French but not in English, "dr" in
// English but not in German. "mrx" shows that a listed word at the start is not enough, and "Mr"
// matches because append has already lower-cased it.
TEST(LanguageRules, AbbreviationsAreWholeWordsOfTheList)
{
    const EnglishRules english;
    const FrenchRules french;
    const GermanRules german;
    struct Case {
        // Held by reference, so the three rule objects above must outlive the table.
        const LanguageRules& rules;
        const char* word;
        bool abbreviation;
    };
    const Case cases[] = {
        {english, "mr", true},  {english, "mrs", true}, {english, "ms", true},  {english, "dr", true},
        {english, "st", true},  {english, "jr", true},  {english, "m", false},  {english, "mrx", false},
        {english, "Mr", true},  {french, "m", true},    {french, "mm", true},   {french, "mr", false},
        {german, "fr", true},   {german, "hr", true},   {german, "hrn", true},  {german, "h", false},
        {german, "dr", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rules.isAbbreviation(wordOf(c.word)), c.abbreviation) << c.word;
    }
}

TEST(Stemmers, OneLetterIsNeverRecognised)
{
    const EnglishStemmer english;
    const FrenchStemmer french;
    const GermanStemmer german;
    // Pointers to the base class, so the calls below go through the same interface that
    // expectStems uses.
    const Stemmer* stemmers[] = {&english, &french, &german};
    for (const Stemmer* stemmer : stemmers) {
        // The last two texts are single letters in UTF-8 but two bytes each. A stemmer that does
        // not fold them sees a word of length 2 and must still refuse it.
        for (const char* text : {"a", "i", "y", "s", "\xC3\xA9", "\xC3\xA4"}) {
            WordBuffer word = wordOf(text);
            EXPECT_FALSE(stemmer->stem(word)) << text;
        }
    }
    // The folded letter is one letter.
    WordBuffer word = wordOf("\xC3\xA9");
    EXPECT_FALSE(french.stem(word));
    // A false result does not mean an untouched buffer: the two bytes have become one Latin-1
    // letter, although no stem was found.
    EXPECT_EQ(lettersOf(word), "\xE9");
}

TEST(Stemmers, VowelsOfEachLanguage)
{
    const EnglishStemmer english;
    const FrenchStemmer french;
    const GermanStemmer german;
    // The loop variable is unsigned, so the accented letters in the lists below arrive as 0x80 to
    // 0xFF and not as negative values.
    for (std::uint8_t c : std::string_view("aeiouy")) {
        EXPECT_TRUE(english.isVowel(c));
        EXPECT_TRUE(french.isVowel(c));
        EXPECT_TRUE(german.isVowel(c));
    }
    // These are Latin-1 codes because isVowel is asked about letters after folding, not about
    // UTF-8 bytes.
    for (std::uint8_t c : std::string_view("\xE2\xE0\xEB\xE9\xEA\xE8\xEF\xEE\xF4\xFB\xF9")) {
        EXPECT_TRUE(french.isVowel(c)) << int(c);
        EXPECT_FALSE(english.isVowel(c)) << int(c);
    }
    for (std::uint8_t c : std::string_view("\xE4\xF6\xFC")) {
        EXPECT_TRUE(german.isVowel(c)) << int(c);
        EXPECT_FALSE(french.isVowel(c)) << int(c);
    }
    // isVowel does not fold case itself, so a capital is not a vowel even where its small letter
    // is.
    EXPECT_FALSE(english.isVowel('Y'));
    EXPECT_FALSE(french.isVowel('I'));
    EXPECT_FALSE(german.isVowel('U'));
    // The 0 read outside a word must not count as a vowel, or a rule looking beyond the end could
    // succeed there.
    EXPECT_FALSE(german.isVowel(0));
}

// Rows are grouped by the step they aim at, but each expects the result of the whole chain. Flags
// add up along the way: "electrical" ends as "electr" with 0x180004, which joins the 0x80004 of
// "revival" and the 0x100004 of "gyroscopic". In the same way "hopefulness" has 0x2804, the 0x2000
// of "goodness" joined with the 0x804 of "hopeful".
TEST(Stemmers, English)
{
    // Recognised does not mean changed: "feed" and "the" return true with the same letters. Nor
    // does false mean no flags: "news" returns false with 2, "proceed" false with 1. Stems need
    // not be real words, as "happi" shows, but related words should meet: "hoped", "hopeful" and
    // "hopefulness" all give "hope", and so the same stem hash, while their flags keep them apart.
    const StemCase cases[] = {
        // Superlatives, contractions, exceptions.
        {"happiest", "happi", true, 0x204},
        {"biggest", "big", true, 0x204},
        {"honest", "honest", false, 0},
        {"won't", "will", true, 0x40},
        {"can't", "can", true, 0x40},
        {"ain't", "am", true, 0x40},
        {"shan't", "shall", true, 0x40},
        {"don't", "do", true, 0x40},
        {"isn't", "is", true, 0x40},
        {"skies", "sky", true, 0xB},
        {"news", "news", false, 2},
        // Apostrophes around the word; a word of apostrophes keeps one.
        {"'''", "'", true, 0},
        {"''", "'", true, 0},
        {"'tis", "tis", true, 0},
        {"'hello'", "hello", true, 0},
        {"dogs'", "dog", true, 8},
        {"john's", "john", true, 8},
        // Prefixes.
        {"irregular", "regular", true, 0x40},
        {"irrational", "ration", true, 0x80044},
        {"overload", "load", true, 0x800000},
        {"understand", "stand", true, 0x1000000},
        {"unnecessary", "necessari", true, 0x40},
        {"nonsense", "nsens", true, 0x40},
        {"non-stop", "-stop", true, 0x40},
        // Superlative cases by the letter before "est".
        {"strangest", "strang", true, 0x204},
        {"longest", "long", true, 0x204},
        {"suggest", "suggest", false, 0},
        {"congest", "congest", false, 0},
        {"molest", "molest", false, 0},
        {"simplest", "simpl", true, 0x204},
        {"cleanest", "clean", true, 0x204},
        {"squarest", "squar", true, 0x204},
        {"closest", "close", true, 0x204},
        {"newest", "new", true, 0x204},
        {"fullest", "full", true, 0x204},
        {"smallest", "small", true, 0x204},
        {"oddest", "odd", true, 0x204},
        {"innest", "in", true, 0x204},
        // Words with a stem of their own, and words kept whole.
        {"skis", "ski", true, 0xA},
        {"dying", "die", true, 0x101},
        {"lying", "lie", true, 0x101},
        {"tying", "tie", true, 0x101},
        {"idly", "idl", true, 0x1000},
        {"gently", "gentl", true, 0x1000},
        {"ugly", "ugli", true, 0x4},
        {"early", "earli", true, 0x1004},
        {"only", "onli", true, 0},
        {"singly", "singl", true, 0x1000},
        {"sky", "sky", false, 2},
        {"howe", "howe", false, 0},
        {"atlas", "atlas", false, 2},
        {"cosmos", "cosmos", false, 2},
        {"bias", "bias", false, 2},
        {"andes", "andes", false, 0xA},
        {"texas", "texas", false, 2},
        // 'y' as a consonant; R1 of "gener" words.
        {"yes", "yes", false, 0},
        {"played", "play", true, 0x81},
        {"say", "say", false, 0},
        {"generous", "generous", false, 0},
        {"communism", "communism", false, 0},
        // Step 1a.
        {"caresses", "caress", true, 8},
        {"ponies", "poni", true, 8},
        {"ties", "tie", true, 8},
        {"cried", "cri", true, 0x81},
        {"tied", "tie", true, 0x81},
        {"gas", "gas", false, 0},
        {"this", "this", false, 0},
        {"gaps", "gap", true, 8},
        {"focus", "focus", false, 0},
        {"childhood", "child", true, 0},
        // Words that stop after step 1a.
        {"inning", "inning", false, 2},
        {"canning", "canning", false, 2},
        {"proceed", "proceed", false, 1},
        {"succeed", "succeed", false, 1},
        // Step 1b.
        {"feed", "feed", true, 0},
        {"agreed", "agr", true, 0},
        {"agreedly", "agreedl", true, 0x1000},
        {"hoped", "hope", true, 0x81},
        {"hopping", "hop", true, 0x101},
        {"sing", "sing", false, 0},
        {"luxuriating", "luxuri", true, 0x101},
        {"tabled", "tabl", true, 0x81},
        {"filing", "file", true, 0x101},
        {"hiring", "hire", true, 0x101},
        {"storing", "store", true, 0x101},
        {"motoring", "motor", true, 0x101},
        {"caring", "care", true, 0x101},
        {"changing", "chang", true, 0x101},
        {"cringing", "cring", true, 0x101},
        {"voting", "vote", true, 0x101},
        {"zincing", "zinc", true, 0x101},
        {"duelling", "duel", true, 0x101},
        {"whizzing", "whiz", true, 0x101},
        {"fizzing", "fizz", true, 0x101},
        {"passed", "pass", true, 0x81},
        {"biased", "bias", true, 0x81},
        {"smiled", "smile", true, 0x81},
        {"quaked", "quak", true, 0x81},
        // Step 1c.
        {"cry", "cri", true, 0},
        {"by", "by", false, 0},
        // Step 2.
        {"organization", "organ", true, 0x40000},
        {"relational", "relat", true, 0xC0004},
        {"conditional", "condition", true, 0xC0004},
        {"hopefulness", "hope", true, 0x2804},
        {"possibiliti", "possibl", true, 0x5002},
        {"differentli", "differ", true, 0x21000},
        {"hesitanci", "hesit", true, 0x10000},
        {"valenci", "valenc", true, 0},
        {"dangerousli", "danger", true, 0x401004},
        {"radicalli", "radic", true, 0x81004},
        {"analogi", "analog", true, 0},
        {"really", "real", true, 0x1000},
        {"cleverli", "clever", true, 0x1000},
        {"nobly", "nobl", true, 0x1000},
        {"boldli", "bold", true, 0x1000},
        {"fully", "fulli", true, 0},
        // Step 3.
        {"formalize", "formal", true, 0},
        {"duplicate", "duplic", true, 0},
        {"electrical", "electr", true, 0x180004},
        {"hopeful", "hope", true, 0x804},
        {"goodness", "good", true, 0x2000},
        {"careless", "care", true, 0x404},
        {"creative", "creativ", true, 0},
        // Step 4.
        {"revival", "reviv", true, 0x80004},
        {"allowance", "allow", true, 0x10000},
        {"inference", "infer", true, 0x10000},
        {"airliner", "airlin", true, 0},
        {"gyroscopic", "gyroscop", true, 0x100004},
        {"adjustable", "adjust", true, 0x8000},
        {"defensible", "defens", true, 0x8000},
        {"irritant", "irrit", true, 0x20000},
        {"replacement", "replac", true, 0},
        {"adjustment", "adjust", true, 0},
        {"dependent", "depend", true, 0x20000},
        {"fundament", "fundam", true, 0},
        {"homologou", "homolog", true, 0},
        {"activate", "activ", true, 0},
        {"angulariti", "angular", true, 0x4002},
        {"homologous", "homolog", true, 0x400004},
        {"effective", "effect", true, 0x200000},
        {"bowdlerize", "bowdler", true, 0},
        {"adoption", "adopt", true, 0x40000},
        {"essential", "essent", true, 0x80004},
        {"initial", "initi", true, 0x80004},
        {"triumphal", "triumphal", false, 0},
        // Step 5.
        {"rate", "rate", true, 0},
        {"cease", "ceas", true, 0},
        {"controll", "control", true, 0},
        {"roll", "roll", false, 0},
        {"here", "here", false, 0},
        // Male and female words, common words.
        {"he", "he", true, 0x10},
        {"his", "his", true, 0x10},
        {"himself", "himself", true, 0x10},
        {"men", "men", true, 0x10},
        {"boys", "boy", true, 0x18},
        {"wife", "wife", true, 0x20},
        {"actress", "actress", true, 0x20},
        {"the", "the", true, 0},
        {"and", "and", true, 0},
        {"from", "from", true, 0},
        {"but", "but", true, 0},
    };
    // The count is passed separately because the array becomes a plain pointer in the call;
    // std::size follows the table when rows are added.
    expectStems(EnglishStemmer(), cases, std::size(cases));
}

// Input is UTF-8 and the expected stems are Latin-1, so folding is checked together with the
// suffix steps. Different forms of a verb must meet in one stem: "finir", "finissons" and
// "finiraient" all give "fin". Some endings are replaced, not cut: "nationaux" becomes "national",
// and "heureusement" becomes "heureux".
TEST(Stemmers, French)
{
    // Some literals are split because a hex escape takes in every hex digit after it: without the
    // break, the 'e' following \xA9 would become part of the escape. Keep this in mind when adding
    // rows where a to f or a digit follows an escaped byte. The first row is not recognised, yet
    // its two accented letters must come out folded.
    const StemCase cases[] = {
        // UTF-8 letters are folded to Latin-1, capitals to small letters.
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9", false, 0},
        {"aim\xC3\xA9" "e", "aim", true, 0},
        {"\xC3\x89" "COLE", "\xE9" "col", true, 0},
        {"fran\xC3\xA7" "ais", "franc", true, 0},
        {"premi\xC3\xA8re", "premi", true, 0},
        {"ambigu\xC3\xAB", "ambigu", true, 0},
        {"\xC3\xA9l\xC3\xA8ve", "\xE9lev", true, 0},
        // Listed words.
        {"monument", "monument", true, 2},
        {"yeux", "oeil", true, 0xA},
        {"travaux", "travail", true, 0xA},
        // Step 1.
        {"chances", "chanc", true, 0},
        {"politique", "polit", true, 0},
        {"communisme", "commun", true, 0},
        {"informations", "inform", true, 0},
        {"logiques", "logiqu", true, 0},
        {"conference", "conferent", true, 0},
        {"finissement", "fin", true, 0},
        {"rapidement", "rapid", true, 0},
        {"heureusement", "heureux", true, 0},
        {"dramatiquement", "dramat", true, 0},
        {"majestueusement", "majestu", true, 0},
        {"activit\xC3\xA9", "activ", true, 0},
        {"possibilit\xC3\xA9", "possibil", true, 0},
        {"sp\xC3\xA9" "cificit\xC3\xA9", "sp\xE9" "cif", true, 0},
        {"attentive", "attent", true, 0},
        {"majestueuse", "majestu", true, 0},
        {"vraiment", "vrai", true, 0},
        {"nationaux", "national", true, 8},
        {"chevaux", "cheval", true, 8},
        {"bateaux", "bateau", true, 8},
        {"eaux", "eau", true, 8},
        {"constamment", "const", true, 0},
        {"patiemment", "patient", true, 0},
        {"ennuyeux", "ennui", true, 0},
        // Steps 2a and 2b.
        {"finir", "fin", true, 1},
        {"finissons", "fin", true, 0},
        {"finiraient", "fin", true, 0},
        {"premi", "prem", true, 0},
        {"parlerions", "parl", true, 0},
        {"mangeassions", "mang", true, 0},
        {"manger", "mang", true, 0},
        {"chant\xC3\xA9" "es", "chant", true, 0},
        {"payer", "pai", true, 0},
        {"ailier", "aili", true, 0},
        // Step 4.
        {"chantions", "chantion", true, 0},
        {"pays", "pay", true, 0},
        {"solution", "solut", true, 0},
        {"question", "question", false, 0},
        {"aiguille", "aiguill", true, 0},
        {"les", "le", true, 0},
        // Step 5.
        {"ancienne", "ancien", true, 0},
        {"nouvelle", "nouvel", true, 0},
        // Common words.
        {"de", "de", true, 0},
        {"la", "la", true, 0},
        {"pas", "pas", true, 0},
    };
    // Here the two hashes cover different encodings: the word's hash stays that of the UTF-8 bytes
    // read, while the stem hash is taken over the Latin-1 result.
    expectStems(FrenchStemmer(), cases, std::size(cases));
}

// Sharp s becomes "ss" and umlauts become plain vowels in the stem, so a spelling with sharp s
// ends in the same letters as one with "ss". The plain vowels appear even when no suffix is
// recognised, as in "schonheit".
TEST(Stemmers, German)
{
    // Step 3 depends on where the suffix stands. In the Snowball scheme, the first region of
    // "lustig" is "tig" and the second is empty, so "ig" stays. In "zuverlaessig" the second
    // region is "laessig", which contains the ending, and "ig" goes.
    const StemCase cases[] = {
        // Sharp s and umlauts from UTF-8.
        {"stra\xC3\x9F" "e", "strass", true, 0},
        {"Stra\xC3\x9F" "e", "strass", true, 0},
        {"gr\xC3\xB6\xC3\x9F" "er", "gross", true, 0},
        {"\xC3\x84rzte", "arzt", true, 0},
        {"M\xC3\xBCller", "mull", true, 0},
        {"sch\xC3\xB6nheit", "schonheit", false, 0},
        // Step 1.
        {"kindern", "kind", true, 0},
        {"kinder", "kind", true, 0},
        {"kleinem", "klein", true, 0},
        {"hauses", "haus", true, 0},
        {"geheimnisse", "geheimnis", true, 0},
        {"kategorien", "kategori", true, 0},
        {"tags", "tag", true, 0},
        {"bauer", "bau", true, 0},
        {"treuer", "treu", true, 0},
        // Step 2.
        {"lautest", "laut", true, 0},
        {"kommst", "komm", true, 0},
        // Step 3.
        {"entscheidung", "entscheid", true, 2},
        {"lesend", "lesend", false, 0},
        {"zuverlaessig", "zuverlaess", true, 4},
        {"lustig", "lustig", false, 0},
        {"eigentlich", "eigent", true, 0},
        {"einfachheit", "einfach", true, 0x12},
        {"freundlichkeit", "freundlich", true, 0x12},
        {"traurigkeit", "traurig", true, 0x12},
        {"wirklichkeit", "wirklich", true, 0x12},
        // Common words.
        {"der", "der", true, 0},
        {"nicht", "nicht", true, 0},
    };
    // The last two rows are common words, which return true though their letters stay the same.
    expectStems(GermanStemmer(), cases, std::size(cases));
}

TEST(Stemmers, GermanSharpSInAFullWordStaysOneLetter)
{
    // No room for the second 's' at the end of a 64-letter word.
    WordBuffer word = wordOf(std::string(63, 'a') + "\xDF");
    // The sharp s is given as its single Latin-1 byte, because in UTF-8 it would take two places
    // and the word would not fit in 64. The result is not checked, since only the letters matter
    // here.
    GermanStemmer().stem(word);
    EXPECT_EQ(word.end, 63);
    // The last place now holds 's' and the one before it is still 'a', so the letter was replaced
    // where it stood, without shifting the others.
    EXPECT_EQ(word.fromEnd(0), 's');
    EXPECT_EQ(word.fromEnd(1), 'a');
}

TEST(Stemmers, AnyLetterBytesKeepTheWordWithinItsBuffer)
{
    // The text model hands over whatever took its letter path: small letters,
    // apostrophes, '-' and bytes from 0x80 (UTF-8 or not), up to 64 of them.
    const std::string_view alphabet = "aeiouyyssttlnrgdbcmhkwzq''-\xC3\xC3\xA9\x9F\xA4\x87\xDF\xE9\xE8\xEB\x80\xFF";
    const EnglishStemmer english;
    const FrenchStemmer french;
    const GermanStemmer german;
    const Stemmer* stemmers[] = {&english, &french, &german};
    // A fixed seed gives the same 20000 texts on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the remainders below are taken.
        return seed >> 8;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Every tenth round draws 1 to 70 bytes, which can pass the 64-letter limit; the others
        // draw 1 to 12, where short words meet the suffix rules more often.
        const int length = 1 + static_cast<int>(next() % (round % 10 == 0 ? 70 : 12));
        for (int i = 0; i < length; ++i) {
            // Letters listed twice in the alphabet are drawn twice as often. Lead and continuation
            // bytes are drawn independently, so broken UTF-8 occurs as well.
            text += alphabet[next() % alphabet.size()];
        }
        for (const Stemmer* stemmer : stemmers) {
            // A fresh buffer for each stemmer, since stem rewrites the word and the next one must
            // see the original text.
            WordBuffer word = wordOf(text);
            stemmer->stem(word);
            // Both ends are inclusive, so this requires at least one letter to be left, whatever
            // prefixes and suffixes were removed.
            ASSERT_LE(word.start, word.end) << text;
            ASSERT_LE(word.end, 63) << text;
            ASSERT_FALSE(word.empty()) << text;
            // Holds for recognised and unrecognised words alike: each path out of stem must leave
            // the hash matching the letters.
            ASSERT_EQ(word.stemHash, hashOf(lettersOf(word))) << text;
        }
    }
}

}  // namespace
}  // namespace dova
