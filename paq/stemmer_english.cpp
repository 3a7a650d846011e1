/*
 * Reduces an English word to a stem in place, gathering class bits in its flags on the way. stem()
 * first takes quotes, prefixes and "est" off, then looks the rest up in whole-word tables, and
 * lastly runs the suffix steps 0 to 5, each working on what the one before left. The regions r1
 * and r2 are measured once, after the front of the word is settled, and stay fixed while the end
 * is cut, so the order of the steps is part of the result. The exits of stem() all compute the
 * stem hash first.
 */
#include "paq/stemmer_english.h"

#include <iterator>

namespace dova {

namespace {

struct Mapped {
    std::string_view word;
    std::string_view stem;
    std::uint32_t flags;
};

struct Marked {
    std::string_view word;
    std::uint32_t flags;
};

// The flags are ORed into the word when the suffix is replaced; an empty replacement just removes
// it.
struct Suffix {
    std::string_view suffix;
    std::string_view replacement;
    std::uint32_t flags;
};

// Words with a stem of their own; the stem answers true.
constexpr Mapped kExceptions[] = {
    {"skis", "ski", 0xA},     {"skies", "sky", 0xB},    {"dying", "die", 0x101}, {"lying", "lie", 0x101},
    {"tying", "tie", 0x101},  {"idly", "idl", 0x1000},  {"gently", "gentl", 0x1000},
    {"ugly", "ugli", 0x4},    {"early", "earli", 0x1004}, {"only", "onli", 0},
    {"singly", "singl", 0x1000},
};

// Words kept whole; the stem answers false.
constexpr Marked kKeptWords[] = {
    {"sky", 2}, {"news", 2}, {"howe", 0}, {"atlas", 2}, {"cosmos", 2}, {"bias", 2}, {"andes", 0xA}, {"texas", 2},
};

// Words that end the stemming after step 1a.
constexpr Marked kInvariants[] = {
    {"inning", 2}, {"outing", 2}, {"canning", 2}, {"herring", 2},
    {"earring", 2}, {"proceed", 1}, {"exceed", 1}, {"succeed", 1},
};

// Endings are spelled with 'i' because step 1c has already turned a final 'y' after a consonant
// into 'i': "possibility" arrives as "possibiliti" and becomes "possible". The first match wins,
// so a longer ending must stand before its own tail, as "ization" before "ation" and "abli" before
// "bli".
constexpr Suffix kStep2[] = {
    {"ization", "ize", 0x40000}, {"ational", "ate", 0xC0004}, {"ousness", "ous", 0x2000},
    {"iveness", "ive", 0x2000},  {"fulness", "ful", 0x2000},  {"tional", "tion", 0xC0004},
    {"lessli", "less", 0x1000},  {"biliti", "ble", 0x5002},   {"entli", "ent", 0x1000},
    {"ation", "ate", 0x40000},   {"alism", "al", 0},          {"aliti", "al", 0x4002},
    {"fulli", "ful", 0x1000},    {"ousli", "ous", 0x1000},    {"iviti", "ive", 0x4002},
    {"enci", "ence", 0},         {"anci", "ance", 0},         {"abli", "able", 0x1000},
    {"izer", "ize", 0},          {"ator", "ate", 0},          {"alli", "al", 0x1000},
    {"bli", "ble", 0x1000},
};

// Works on the output of step 2: "nationalization" becomes "nationalize" there, "national" here,
// and step 4 then leaves "nation".
constexpr Suffix kStep3[] = {
    {"ational", "ate", 0xC0004}, {"tional", "tion", 0xC0004}, {"alize", "al", 0},  {"icate", "ic", 0},
    {"iciti", "ic", 0x4002},     {"ical", "ic", 0x80004},     {"ful", "", 0x804}, {"ness", "", 0x2000},
};

// Removed in R2; "sion" and "tion" lose only "ion".
constexpr Marked kStep4[] = {
    {"al", 0x80004}, {"ance", 0x10000}, {"ence", 0x10000}, {"er", 0},     {"ic", 0x100004},
    {"able", 0x8000}, {"ible", 0x8000}, {"ant", 0x20000}, {"ement", 0},   {"ment", 0},
    {"ent", 0x20000}, {"ou", 0},        {"ism", 0},        {"ate", 0},     {"iti", 0x4002},
    {"ous", 0x400004}, {"ive", 0x200000}, {"ize", 0},      {"sion", 0x40000}, {"tion", 0x40000},
};

// Compared with the finished stem, after a marked 'Y' has been turned back, so "boy" can match.
constexpr std::string_view kMaleWords[] = {"he", "him", "his", "himself", "man", "men", "boy", "husband", "actor"};
constexpr std::string_view kFemaleWords[] = {"she", "her", "herself", "woman", "women", "girl", "wife", "actress"};
constexpr std::string_view kCommonWords[] = {"the", "be", "to", "of", "and", "in", "that", "you", "have", "with",
                                             "from", "but"};

// Replaces the first suffix of the table that ends the word in the region.
template <std::size_t N>
bool replaceFirstInRegion(WordBuffer& word, int region, const Suffix (&table)[N])
{
    for (const Suffix& s : table) {
        // A match outside the region doesn't end the search; a shorter ending further down may
        // still fit.
        if (word.endsWith(s.suffix) && Stemmer::suffixInRegion(word, region, s.suffix)) {
            word.replaceSuffix(s.suffix, s.replacement);
            word.flags |= s.flags;
            return true;
        }
    }
    return false;
}

// Writes one past the end. The callers have cut a suffix first, so that slot was part of the word;
// keep it so, as no capacity is checked here.
void appendE(WordBuffer& word)
{
    word.letters[word.end + 1] = 'e';
    ++word.end;
}

}  // namespace

bool EnglishStemmer::isVowel(std::uint8_t c) const
{
    // Case matters: 'y' is a vowel, but the marker 'Y' is not, and the region and syllable tests
    // depend on that.
    return charIn(c, "aeiouy");
}

bool EnglishStemmer::stem(WordBuffer& word) const
{
    if (word.length() < 2) {
        word.computeStemHash();
        return false;
    }
    bool result = false;

    // Quotes around the word; a word of apostrophes keeps one.
    int leading = 0;
    // Stops with one letter left, so the word can't become empty.
    while (word.start < word.end && word.letters[word.start] == '\'') {
        ++word.start;
        ++leading;
    }
    // Removes at most as many closing quotes as there were opening ones. The apostrophe of "dogs'"
    // has no partner and stays for step 0.
    for (int i = 0; i < leading && word.end > word.start && word.letters[word.end] == '\''; ++i) {
        --word.end;
    }
    if (leading > 0) {
        result = true;
    }

    // Prefixes.
    const int length = word.length();
    // At most one prefix goes, by moving the start. Here and for "unn" the last letter of the
    // prefix belongs to the word: "irregular" becomes "regular", "unnecessary" becomes
    // "necessary". The length limits keep short words whole.
    if (word.startsWith("irr") && length >= 6 && (word.at(3) == 'a' || word.at(3) == 'e')) {
        word.start += 2;
        word.flags |= 0x40;
        result = true;
    } else if (word.startsWith("over") && length > 5) {
        word.start += 4;
        word.flags |= 0x800000;
        result = true;
    } else if (word.startsWith("under") && length > 6) {
        word.start += 5;
        word.flags |= 0x1000000;
        result = true;
    } else if (word.startsWith("unn") && length > 5) {
        word.start += 2;
        word.flags |= 0x40;
        result = true;
    } else if (word.startsWith("non") && length > 5 + (word.at(3) == '-')) {
        word.start += 2 + (word.at(3) == '-');
        word.flags |= 0x40;
        result = true;
    }

    // Must come before the table lookup: "earliest" becomes "early" here, which the exceptions
    // then map to "earli".
    if (stripSuperlative(word)) {
        result = true;
    }

    for (const Mapped& e : kExceptions) {
        if (word.equals(e.word)) {
            word.assign(e.stem);
            word.flags |= e.flags;
            word.computeStemHash();
            return true;
        }
    }
    // Answers false even if a quote, prefix or superlative was already taken off.
    for (const Marked& e : kKeptWords) {
        if (word.equals(e.word)) {
            word.flags |= e.flags;
            word.computeStemHash();
            return false;
        }
    }

    // A 'y' that acts as a consonant is marked 'Y' (not a vowel).
    if (word.letters[word.start] == 'y') {
        word.letters[word.start] = 'Y';
    }
    // Goes left to right, so a 'y' just marked no longer counts as a vowel for the next letter.
    // The 'y' of "employ" is marked, that of "happy" is not.
    for (int i = word.start + 1; i <= word.end; ++i) {
        if (word.letters[i] == 'y' && isVowel(word.letters[i - 1])) {
            word.letters[i] = 'Y';
        }
    }

    int r1;
    // Fixed regions for stems that would otherwise be cut too far. For "general" the scan would
    // give r1 = 3 and r2 = 5, and step 4 would remove "al"; with r1 = 5, r2 is 7 and the word
    // stays whole.
    if (word.startsWith("gener") || word.startsWith("arsen")) {
        r1 = 5;
    } else if (word.startsWith("commun")) {
        r1 = 6;
    } else {
        r1 = regionStart(word, 0);
    }
    // Also counted from the start of the word, so both regions compare directly with lengths. A
    // region beyond the shortened word just lets no suffix pass.
    const int r2 = regionStart(word, r1);

    // Step 0: possessive endings.
    for (std::string_view s : {std::string_view("'s'"), std::string_view("'s"), std::string_view("'")}) {
        if (word.endsWith(s)) {
            word.cut(lengthOf(s));
            word.flags |= 8;
            result = true;
            break;
        }
    }

    if (step1a(word)) {
        result = true;
    }

    // Comes after step 1a so that plurals match too: "herrings" is "herring" by now. Without this
    // stop, step 1b would reduce it to "her".
    for (const Marked& e : kInvariants) {
        if (word.equals(e.word)) {
            word.flags |= e.flags;
            word.computeStemHash();
            return result;
        }
    }

    // Step 1b, then step 1c (a final y after a consonant becomes i).
    const bool step1bChanged = step1b(word, r1);
    // The length test spares words such as "by". "happy" becomes "happi", the form that "happily"
    // also reaches through step 2.
    if (word.length() >= 3 && (word.fromEnd(0) == 'y' || word.fromEnd(0) == 'Y') && !isVowel(word.fromEnd(1))) {
        word.letters[word.end] = 'i';
        result = true;
    } else if (step1bChanged) {
        result = true;
    }

    if (step2(word, r1)) {
        result = true;
    }
    if (step3(word, r1, r2)) {
        result = true;
    }
    const bool step4Removed = step4(word, r2);
    if (step5(word, r1, r2)) {
        result = true;
    }

    // Has to precede the word lists and the hash, which would otherwise see "boY" for "boy".
    for (int i = word.start; i <= word.end; ++i) {
        if (word.letters[i] == 'Y') {
            word.letters[i] = 'y';
        }
    }

    // Bit 8 comes from a possessive or plural ending and is ignored, so "boys" still matches
    // "boy". Another flag means that some other rule has classed the word, and the lists are
    // skipped.
    if ((word.flags & ~std::uint32_t{8}) == 0) {
        if (word.isOneOf(kMaleWords)) {
            word.flags |= 0x10;
            result = true;
        } else if (word.isOneOf(kFemaleWords)) {
            word.flags |= 0x20;
            result = true;
        }
    }

    bool answer = result || step4Removed;
    // A word that no rule touched is still recognised if it is one of the common ones, such as
    // "the".
    if (!answer) {
        answer = word.isOneOf(kCommonWords);
    }
    word.computeStemHash();
    return answer;
}

// True for vowel and consonant in a two-letter word, or for a closing consonant, vowel, consonant
// whose last letter is not 'w', 'x' or 'Y': "hop" passes, "how" does not. Steps 1b and 5 use it to
// decide whether a final 'e' stays.
bool EnglishStemmer::endsShortSyllable(const WordBuffer& word) const
{
    const int length = word.length();
    if (length == 2) {
        return isVowel(word.at(0)) && !isVowel(word.at(1));
    }
    if (length > 2) {
        const std::uint8_t last = word.fromEnd(0);
        return !isVowel(word.fromEnd(2)) && isVowel(word.fromEnd(1)) && !isVowel(last) && !charIn(last, "wxY");
    }
    return false;
}

// Cuts "est" on trial and judges the rest by its last letters. If the rest is refused, the saved
// copy is put back, which also undoes the cut.
bool EnglishStemmer::stripSuperlative(WordBuffer& word) const
{
    if (!word.endsWith("est") || word.length() <= 4) {
        return false;
    }
    const WordBuffer whole = word;
    word.flags |= 0x204;
    word.cut(3);
    const int length = word.length();
    const std::uint8_t x = word.fromEnd(0);
    const std::uint8_t y = word.fromEnd(1);
    bool kept = false;
    // A double 'r' and "sugg" are sent into the switch although their letters are equal, because
    // no case there accepts them: "arrest" and "suggest" stay whole.
    if (y != x || x == 'r' || word.lastLettersAre("sugg")) {
        switch (x) {
        case 'd':
        case 'k':
        case 'm':
        case 'y':
            kept = true;
            break;
        case 'g':
            // "youngest" gives "young"; with 'a' before the pair an 'e' returns, as in "largest",
            // "large". "congest" is no superlative and is refused.
            if (length >= 4 && (y == 'n' || y == 'r') && !word.lastLettersAre("cong")) {
                kept = true;
                if (word.fromEnd(2) == 'a') {
                    appendE(word);
                }
            }
            break;
        case 'h':
            kept = length >= 3 && !isVowel(y);
            break;
        case 'i':
            word.letters[word.end] = 'y';
            kept = true;
            break;
        case 'l':
            // Refuses "molest". A consonant before the 'l' calls for an 'e': "simplest" gives
            // "simple".
            if (length != 2 && !(word.fromEnd(2) == 'm' && y == 'o')) {
                kept = true;
                if (!isVowel(y)) {
                    appendE(word);
                }
            }
            break;
        case 'n':
            // Two vowels must come before the 'n': "cleanest" passes, "honest" is restored.
            kept = length > 2 && isVowel(y) && isVowel(word.fromEnd(2));
            break;
        case 'r':
            // "fairest" passes, while "interest" has a 't' before its 'e' and is restored.
            // "squarest" gets its 'e' back.
            if (length >= 4 && isVowel(y) && isVowel(word.fromEnd(2))) {
                kept = true;
                if (word.fromEnd(2) == 'u' && (y == 'a' || y == 'i')) {
                    appendE(word);
                }
            }
            break;
        case 's':
            appendE(word);
            kept = true;
            break;
        case 'w':
            kept = length > 2 && isVowel(y);
            break;
        default:
            break;
        }
    } else {
        // A double letter before "est".
        bool removeOne = (x != 'f' && x != 'l' && x != 's') ||
                         (length > 4 && y == 'l' &&
                          (word.fromEnd(2) == 'u' || word.fromEnd(3) == 'u' || word.fromEnd(3) == 'v'));
        // Most doubles lose a letter, as "biggest" to "big", but 'f', 'l' and 's' usually stay:
        // "smallest" gives "small", yet "cruellest" gives "cruel". This test keeps both letters of
        // "odd".
        if (length == 3 && y == 'd' && word.at(0) == 'o') {
            removeOne = false;
        }
        if (removeOne) {
            word.cut(1);
        }
        kept = !(word.length() == 2 && !word.equals("in"));
    }
    if (!kept) {
        word = whole;
        word.flags &= ~std::uint32_t{0x204};
        return false;
    }
    return true;
}

bool EnglishStemmer::step1a(WordBuffer& word) const
{
    const int length = word.length();
    if (word.endsWith("sses")) {
        word.cut(2);
        word.flags |= 8;
        return true;
    }
    if (word.endsWith("ied") || word.endsWith("ies")) {
        const bool ied = word.fromEnd(0) == 'd';
        // "flies" becomes "fli", which is also what step 1c makes of "fly"; the four-letter "ties"
        // loses just the 's' and gives "tie".
        word.cut(length > 4 ? 2 : 1);
        word.flags |= ied ? 0x81 : 8;
        return true;
    }
    // Must come before the plain 's' test, or "bus" and "class" would lose their last letter.
    if (word.endsWith("us") || word.endsWith("ss")) {
        return false;
    }
    if (word.fromEnd(0) == 's') {
        if (length > 2) {
            // The vowel may not be the letter right before the 's': "dogs" loses its 's', "gas"
            // and "his" keep it. The list of male words relies on "his" staying whole.
            for (int i = word.start; i <= word.end - 2; ++i) {
                if (isVowel(word.letters[i])) {
                    word.cut(1);
                    word.flags |= 8;
                    return true;
                }
            }
        }
        return false;
    }
    if (word.endsWith("n't") && length >= 5) {
        if (word.fromEnd(3) == 'a') {
            if (word.fromEnd(4) == 'c') {
                word.cut(2);  // can't -> can
            } else {
                word.replaceSuffix("n't", "ll");  // shan't -> shall
            }
        } else if (word.endsWith("in't")) {
            word.replaceSuffix("in't", "m");  // ain't -> am
        } else if (word.endsWith("on't") && word.fromEnd(4) == 'w') {
            word.replaceSuffix("on't", "ill");  // won't -> will
        } else {
            // The regular contractions: "don't" gives "do", "isn't" gives "is".
            word.cut(3);
        }
        word.flags |= 0x40;
        return true;
    }
    // "childhood" gives "child"; "boyhood", with seven letters, is left alone.
    if (word.endsWith("hood") && length > 7) {
        word.cut(4);
        return true;
    }
    return false;
}

bool EnglishStemmer::step1b(WordBuffer& word, int r1) const
{
    // The first match is taken, so "eed" must precede "ed" and "eedly" must precede "edly".
    constexpr std::string_view kSuffixes[] = {"eedly", "eed", "ed", "edly", "ing", "ingly"};
    std::string_view suffix;
    for (std::string_view s : kSuffixes) {
        if (word.endsWith(s)) {
            suffix = s;
            break;
        }
    }
    if (suffix.empty()) {
        return false;
    }
    if (suffix == "eedly" || suffix == "eed") {
        // Unlike the published algorithm, "eed" goes whole and "eedly" keeps
        // "eedl".
        const bool ly = suffix == "eedly";
        // "feed" has r1 = 4 and its suffix begins at 1, so nothing is cut. It still answers true
        // and does not go on to the "ed" rule.
        if (suffixInRegion(word, r1, suffix)) {
            word.cut(ly ? 1 : 3);
        }
        word.flags |= ly ? 0x1000 : 0;
        return true;
    }
    const WordBuffer whole = word;
    word.cut(lengthOf(suffix));
    // What remains must be able to stand as a word: "bring" would leave "br" and is restored.
    if (!hasVowel(word)) {
        word = whole;
        return false;
    }
    const bool ed = suffix[0] == 'e';
    // Restores an 'e' the suffix had swallowed: "created" gives "create". A single short syllable
    // gets one too, which keeps "hoping" ("hope") apart from "hopping" ("hop"). Step 5 may take
    // the 'e' off again.
    if (word.endsWith("at") || word.endsWith("bl") || word.endsWith("iz") ||
        (endsShortSyllable(word) && r1 >= word.length())) {
        appendE(word);
    } else if (word.length() > 2) {
        const std::uint8_t last = word.fromEnd(0);
        // 'l', 's' and 'z' are missing from the list, so "falling" and "missing" keep their double
        // letter.
        if (last == word.fromEnd(1) && charIn(last, "bdfgmnprt")) {
            word.cut(1);
        } else if (ed ? appendsEAfterEd(word) : appendsEAfterIng(word)) {
            appendE(word);
        }
        // Exceptions for double letters the list above leaves: "fuelling" gives "fuel" but
        // "quelling" gives "quell"; "quizzing" gives "quiz" but "fizzing" gives "fizz".
        if (word.endsWith("uell") && word.length() > 4 && word.fromEnd(4) != 'q') {
            word.cut(1);
        } else if (word.endsWith("izz") && word.length() > 3 && (word.fromEnd(3) == 'h' || word.fromEnd(3) == 'u')) {
            word.cut(1);
        }
    }
    if (suffix == "ed") {
        word.flags |= 0x81;
    } else if (suffix == "edly") {
        word.flags |= 0x1081;
    } else if (suffix == "ing") {
        word.flags |= 0x101;
    } else {
        word.flags |= 0x1101;
    }
    return true;
}

// After "ed" or "edly" was cut: whether the cut 'e' belongs to the stem.
bool EnglishStemmer::appendsEAfterEd(const WordBuffer& word) const
{
    // Reads three letters from the end, so the caller must make sure that the word has more than
    // two.
    const std::uint8_t y = word.fromEnd(1);
    const std::uint8_t z = word.fromEnd(2);
    switch (word.fromEnd(0)) {
    case 'c':
    case 's':
    case 'v':
        return !word.lastLettersAre("ss") && !word.lastLettersAre("ias");
    case 'd':
        // "guided" gives "guide", while "loaded" gives "load".
        return isVowel(y) && !charIn(z, "aeio");
    case 'k':
        return word.lastLettersAre("uak");
    case 'l':
        // "handled" gives "handle"; in "failed" the 'i' follows another vowel, so "fail" gets no
        // 'e'.
        return charIn(y, "bcdfgkptyz") || (charIn(y, "aiou") && !isVowel(z));
    default:
        return false;
    }
}

// After "ing" or "ingly" was cut: whether the stem takes an 'e'.
bool EnglishStemmer::appendsEAfterIng(const WordBuffer& word) const
{
    const std::uint8_t x = word.fromEnd(0);
    const std::uint8_t y = word.fromEnd(1);
    const std::uint8_t z = word.fromEnd(2);
    switch (x) {
    case 'b':
    case 'c':
    case 's':
    case 'v':
        // "climbing" gives "climb", "describing" gives "describe".
        if (x == 'b' && (y == 'm' || y == 'r')) {
            return false;
        }
        return !word.lastLettersAre("ss") && !word.lastLettersAre("ias") && !word.equals("zinc");
    case 'd':
        return isVowel(y) && !charIn(z, "aeo");
    case 'g':
        if (charIn(y, "adeilru")) {
            return true;
        }
        // After "ng" the letters further back decide: "plunging", "arranging" and "changing" take
        // an 'e', "singing" does not. The last test of this case adds "cringe" and "fringe" but
        // not "bring".
        if (y == 'n') {
            if (z == 'e') {
                return true;
            }
            if (z == 'u' && !charIn(word.fromEnd(3), "bd")) {
                return true;
            }
            if (z == 'a' && (word.fromEnd(3) == 'r' || (word.fromEnd(3) == 'h' && word.fromEnd(4) == 'c'))) {
                return true;
            }
        }
        return word.endsWith("ring") && charIn(word.fromEnd(4), "cf");
    case 'k':
        return word.lastLettersAre("uak");
    case 'l':
        // "handling" takes an 'e'; "curling", "crawling" and "feeling" do not.
        return (!isVowel(y) && !charIn(y, "lrw")) || (isVowel(y) && !isVowel(z));
    // noE collects the endings that stay bare. "preparing" gives "prepare" but "repairing" gives
    // "repair"; "restoring" gives "restore", since an 's' stands before its "tor", but
    // "monitoring" gives "monitor".
    case 'r': {
        const bool noE = (y != 'i' || z == 'a' || z == 'e' || z == 'o') &&
                         (y != 'a' || z == 'e' || z == 'o' || (z == 'l' && word.fromEnd(3) == 'l')) &&
                         (y != 'o' || z == 'o' || (z == 't' && word.fromEnd(3) != 's')) && y != 'c' && y != 't';
        return !noE && !word.lastLettersAre("str");
    }
    case 't':
        // "promoting" gives "promote", "piloting" gives "pilot". Stems in "at" got their 'e'
        // before this is called.
        return y == 'o' && !charIn(z, "glio");
    case 'u':
        return word.length() <= 3 || !isVowel(y) || !isVowel(z);
    case 'z':
        return y != 't' && y != 'z';
    default:
        return false;
    }
}

bool EnglishStemmer::step2(WordBuffer& word, int r1) const
{
    bool changed = replaceFirstInRegion(word, r1, kStep2);
    // The region is tested for "ogi" alone, so the 'l' may lie before it: "geologi" has r1 = 4 and
    // "ogi" begins at 4. It becomes "geolog".
    if (word.endsWith("logi") && suffixInRegion(word, r1, "ogi")) {
        word.cut(1);
        changed = true;
    }
    if (!word.endsWith("li")) {
        return changed;
    }
    const std::uint8_t before = word.fromEnd(2);
    // "quickli" becomes "quick". Words that fail here are judged by length and by the letter
    // before "li" below, without regard to the region.
    if (suffixInRegion(word, r1, "li") && charIn(before, "cdeghkmnrt")) {
        word.cut(2);
        word.flags |= 0x1000;
        return true;
    }
    const int length = word.length();
    if (length < 4) {
        return changed;
    }
    bool remove = false;
    switch (before) {
    case 'b':
        // Reached when "bli" began before r1 and the table passed it over: "nobli" becomes
        // "noble".
        word.letters[word.end] = 'e';
        word.flags |= 0x1000;
        return true;
    case 'e':
    case 'g':
    case 'm':
    case 'n':
    case 'w':
    case 'i':
        // "happili" becomes "happi", meeting the stem of "happy".
        remove = length > 4;
        break;
    case 'r':
        remove = length > 5;
        break;
    case 'l':
        remove = length > 5 && (word.fromEnd(3) == 'a' || word.fromEnd(3) == 'u');
        break;
    case 's':
        remove = true;
        break;
    default:
        break;
    }
    if (remove) {
        word.cut(2);
        word.flags |= 0x1000;
        return true;
    }
    return changed;
}

bool EnglishStemmer::step3(WordBuffer& word, int r1, int r2) const
{
    bool changed = replaceFirstInRegion(word, r1, kStep3);
    if (word.endsWith("ative") && suffixInRegion(word, r2, "ative")) {
        word.cut(5);
        word.flags |= 0x200000;
        // Needs no region, just more than five letters, so "bless" stays. "hopelessly" leaves step
        // 2 as "hopeless" and becomes "hope" here.
        changed = true;
    } else if (word.endsWith("less") && word.length() > 5) {
        word.cut(4);
        word.flags |= 0x404;
        changed = true;
    }
    return changed;
}

bool EnglishStemmer::step4(WordBuffer& word, int r2) const
{
    bool removed = false;
    for (std::size_t i = 0; i < std::size(kStep4); ++i) {
        const std::string_view s = kStep4[i].word;
        if (!word.endsWith(s) || !suffixInRegion(word, r2, s)) {
            continue;
        }
        // The whole "tion" must lie in R2 although the 't' is kept: "adoption" has r2 = 4 and
        // gives "adopt".
        word.cut(s == "sion" || s == "tion" ? 3 : lengthOf(s));
        // An 'm' left behind means the ending was really "ment", whose own entry failed the region
        // test. "document" has r2 = 5: "ment" begins at 4, "ent" at 5, so it becomes "docum"
        // without the flag.
        if (s != "ent" || word.fromEnd(0) != 'm') {
            word.flags |= kStep4[i].flags;
        }
        removed = true;
        // "differential" goes to "differenti", then "different", and the same loop removes "ent"
        // to leave "differ".
        if (i == 0 && word.endsWith("nti")) {
            // "...ntial": drop the 'i' as well and go on from "ance".
            word.cut(1);
            continue;
        }
        break;
    }
    return removed;
}

bool EnglishStemmer::step5(WordBuffer& word, int r1, int r2) const
{
    if (word.fromEnd(0) == 'e' && !word.equals("here")) {
        if (suffixInRegion(word, r2, "e")) {
            word.cut(1);
            return true;
        }
        // Between r1 and r2 the 'e' goes unless that leaves a short syllable: "house" gives
        // "hous", but "wife" keeps its 'e'. Both answer true.
        if (suffixInRegion(word, r1, "e")) {
            word.cut(1);
            if (endsShortSyllable(word)) {
                ++word.end;  // the 'e' is still in place
            }
            return true;
        }
        return false;
    }
    // "controlled" comes out of step 1b as "controll" and loses an 'l' here, since 8 - 1 reaches
    // r2 = 7. "fall" has no such region and keeps both.
    if (word.fromEnd(0) == 'l' && word.fromEnd(1) == 'l' && suffixInRegion(word, r2, "l")) {
        word.cut(1);
        return true;
    }
    return false;
}

}  // namespace dova
