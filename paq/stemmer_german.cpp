/*
 * Reduces a German word in a WordBuffer to its stem, working on single Latin-1 bytes. stem folds
 * the word, spells sharp s as "ss", marks consonant-like 'u' and 'y' in capitals, and then
 * measures R1 and R2 as offsets from the start. Two rounds of short endings and the longer endings
 * of step3 follow, with each round working on what the one before left. Umlauts and marks are
 * undone last, just before the common-word test and the hash.
 */
#include "paq/stemmer_german.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace dova {

namespace {

// Latin-1: a e i o u y and a-, o-, u-umlaut.
constexpr std::string_view kVowels = "aeiouy\xE4\xF6\xFC";
constexpr std::uint8_t kSharpS = 0xDF;
constexpr std::string_view kSEndings = "bdfghklmnrt";
constexpr std::string_view kStEndings = "bdfghklmnt";
constexpr std::string_view kCommonWords[] = {"der", "die", "das", "und", "sie", "ich", "mit", "sich", "auf", "nicht"};

}  // namespace

bool GermanStemmer::isVowel(std::uint8_t c) const
{
    return charIn(c, kVowels);
}

bool GermanStemmer::stem(WordBuffer& word) const
{
    foldUtf8(word, 159, [this](std::uint8_t folded, std::uint8_t) { return isVowel(folded) || folded == kSharpS; });
    if (word.length() < 2) {
        word.computeStemHash();
        return false;
    }

    // Sharp s becomes "ss" while the buffer has room for the second 's'.
    for (int i = word.start; i <= word.end; ++i) {
        if (word.letters[i] != kSharpS) {
            continue;
        }
        word.letters[i] = 's';
        // With sharp s at index 4 of a six-letter word, one byte moves from 5 to 6 and "strasse"
        // results; a word that fills the buffer gets a single 's'. This must happen before the
        // regions are measured, since it shifts the letters behind it.
        if (word.end < 63) {
            std::memmove(word.letters + i + 2, word.letters + i + 1, static_cast<std::size_t>(word.end - i));
            word.letters[i + 1] = 's';
            ++word.end;
            ++i;
        }
    }

    // 'u' and 'y' between vowels act as consonants: marked in capitals.
    for (int i = word.start + 1; i < word.end; ++i) {
        const std::uint8_t c = word.letters[i];
        if ((c == 'u' || c == 'y') && isVowel(word.letters[i - 1]) && isVowel(word.letters[i + 1])) {
            word.letters[i] = c == 'u' ? 'U' : 'Y';
        }
    }

    const int r1 = regionStart(word, 0);
    // R2 is measured from the uncapped r1, so the cap widens only the R1 tests.
    const int r2 = regionStart(word, r1);
    // Capped at 3, where the published algorithm keeps at least 3.
    const int r1Capped = std::min(r1, 3);
    auto removable = [&word, r1Capped](std::string_view s) {
        return word.endsWith(s) && suffixInRegion(word, r1Capped, s);
    };

    auto removeFirst = [&word, &removable](std::initializer_list<std::string_view> suffixes) {
        for (std::string_view s : suffixes) {
            if (removable(s)) {
                word.cut(lengthOf(s));
                return true;
            }
        }
        return false;
    };

    // Step 1.
    bool step1 = removeFirst({"em", "ern", "er"});
    if (!step1 && removeFirst({"e", "en", "es"})) {
        // "ergebnisse" loses its 'e', then one 's' of "niss", and ends as "ergebnis".
        if (word.endsWith("niss")) {
            word.cut(1);
        }
        step1 = true;
    }
    // An 's' counts as an ending only after one of the listed consonants, so "haus" keeps its own.
    if (!step1 && removable("s") && charIn(word.fromEnd(1), kSEndings)) {
        word.cut(1);
        step1 = true;
    }
    bool changed = step1;

    // Step 2.
    const bool step2 = removeFirst({"en", "er", "est"});
    if (step2) {
        changed = true;
    } else if (removable("st") && word.length() > 5 && charIn(word.fromEnd(2), kStEndings)) {
        // The length test guarantees that at least four letters remain.
        word.cut(2);
        changed = true;
    }

    if (step3(word, r1Capped, r2)) {
        changed = true;
    }

    // Brings inflected forms onto the plain stem: "hauser" with a-umlaut has lost "er" by now and
    // becomes "haus", like the singular.
    for (int i = word.start; i <= word.end; ++i) {
        switch (word.letters[i]) {
        case 0xE4:
            word.letters[i] = 'a';
            break;
        case 0xF6:
            word.letters[i] = 'o';
            break;
        case 0xFC:
            word.letters[i] = 'u';
            break;
        default:
            break;
        }
    }
    lowerAscii(word);
    const bool answer = changed || word.isOneOf(kCommonWords);
    word.computeStemHash();
    return answer;
}

bool GermanStemmer::step3(WordBuffer& word, int r1, int r2) const
{
    auto inR2 = [&word, r2](std::string_view s) { return word.endsWith(s) && suffixInRegion(word, r2, s); };
    if (inR2("end") || inR2("ung")) {
        if (word.endsWith("ung")) {
            word.flags |= 2;
        }
        word.cut(3);
        // fromEnd(2) is the letter before "ig"; after an 'e' the "ig" stays.
        if (inR2("ig") && word.fromEnd(2) != 'e') {
            word.cut(2);
        }
        return true;
    }
    for (std::string_view s : {"ik", "ig", "isch"}) {
        if (inR2(s) && word.fromEnd(lengthOf(s)) != 'e') {
            word.cut(lengthOf(s));
            if (s != "ik") {
                word.flags |= 4;
            }
            return true;
        }
    }
    for (std::string_view s : {"lich", "heit"}) {
        if (inR2(s)) {
            word.cut(4);
            if (s == "heit") {
                // 0x12 is 16 plus 2, the bit that "ung" also sets.
                word.flags |= 0x12;
            }
            // This inner ending needs only the capped R1, whereas those uncovered by "keit" below
            // must lie in R2.
            if ((word.endsWith("er") || word.endsWith("en")) && suffixInRegion(word, r1, 2)) {
                word.cut(2);
            }
            return true;
        }
    }
    if (inR2("keit")) {
        word.cut(4);
        word.flags |= 0x12;
        if (inR2("lich")) {
            word.cut(4);
        } else if (inR2("ig")) {
            word.cut(2);
        }
        return true;
    }
    return false;
}

}  // namespace dova
