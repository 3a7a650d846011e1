/*
 * Reduces a French word in a WordBuffer to its stem, working on single Latin-1 bytes. stem folds
 * the word, answers three words by exception, marks consonant-like vowels in capitals, and
 * measures RV, R1 and R2 as offsets from the start. The steps then cut or replace endings, mostly
 * subject to one of these regions: step1 first, the verb steps 2a and 2b when step1 changed
 * nothing or asks for them, and step4 when the word is still unchanged. The tidy-up, the lowering
 * of the marks and the stem hash come last, in that order.
 */
#include "paq/stemmer_french.h"

namespace dova {

namespace {

// Latin-1: a e i o u y and a-circumflex, a-grave, e-diaeresis, e-acute,
// e-circumflex, e-grave, i-diaeresis, i-circumflex, o-circumflex,
// u-circumflex, u-grave.
constexpr std::string_view kVowels = "aeiouy\xE2\xE0\xEB\xE9\xEA\xE8\xEF\xEE\xF4\xFB\xF9";
constexpr std::uint8_t kCedilla = 0xE7;
constexpr std::uint8_t kEAcute = 0xE9;
constexpr std::uint8_t kEGrave = 0xE8;

// Step 2a: verb endings removed after a non-vowel in RV ("ir" marks a verb).
constexpr std::string_view kStep2a[] = {
    "issaIent", "issantes", "iraIent", "issante", "issants", "issions", "irions", "issais", "issait",
    "issant",   "issent",   "issiez",  "issons",  "irais",   "irait",   "irent",  "iriez",  "irons",
    "iront",    "isses",    "issez",   "\xEEmes", "\xEEtes", "irai",    "iras",   "irez",   "isse",
    "ies",      "ira",      "\xEEt",   "ie",      "ir",      "is",      "it",     "i",
};

// Step 2b: the other verb endings, in RV.
constexpr std::string_view kStep2b[] = {
    "eraIent", "assions", "erions", "assent", "assiez",     "\xE8rent", "erais",      "erait",
    "eriez",   "erons",   "eront",  "aIent",  "antes",      "asses",    "ions",       "erai",
    "eras",    "erez",    "\xE2mes", "\xE2tes", "ante",     "ants",     "asse",       "\xE9" "es",
    "era",     "iez",     "ais",    "ait",    "ant",        "\xE9" "e", "\xE9s",      "er",
    "ez",      "\xE2t",   "ai",     "as",     "\xE9",       "a",
};

// Words for which stem answers true even when no step changes them.
constexpr std::string_view kCommonWords[] = {"de", "la", "le", "et", "en", "un", "une", "du", "que", "pas"};

}  // namespace

bool FrenchStemmer::isVowel(std::uint8_t c) const
{
    return charIn(c, kVowels);
}

bool FrenchStemmer::stem(WordBuffer& word) const
{
    foldUtf8(word, 160, [this](std::uint8_t folded, std::uint8_t second) {
        // 0x87 and 0xA7 are the second UTF-8 bytes of the upper and lower case cedilla letters,
        // which isVowel would refuse.
        return isVowel(folded) || second == 0x87 || second == 0xA7;
    });
    if (word.length() < 2) {
        word.computeStemHash();
        return false;
    }
    // Step 1 would take "ment" for a suffix here, since a vowel stands before it, and leave
    // "monu".
    if (word.equals("monument")) {
        word.flags |= 2;
        word.computeStemHash();
        return true;
    }
    if (word.equals("yeux")) {
        word.assign("oeil");
        // 0xA is 2, as for "monument", plus 8, the bit step1 sets for plurals in "aux".
        word.flags |= 0xA;
        word.computeStemHash();
        return true;
    }
    if (word.equals("travaux")) {
        word.assign("travail");
        word.flags |= 0xA;
        word.computeStemHash();
        return true;
    }

    // Letters that act as consonants are marked in capitals (not vowels).
    for (int i = word.start; i <= word.end; ++i) {
        // The pass runs left to right and sees its own marks: in "ouie" the 'u' becomes 'U', so
        // the 'i' after it no longer follows a vowel and stays. The 0 used past either edge is not
        // a vowel.
        const std::uint8_t c = word.letters[i];
        const std::uint8_t before = i > word.start ? word.letters[i - 1] : 0;
        const std::uint8_t after = i < word.end ? word.letters[i + 1] : 0;
        if ((c == 'i' || c == 'u') && isVowel(before) && isVowel(after)) {
            word.letters[i] = c == 'i' ? 'I' : 'U';
        } else if (c == 'u' && before == 'q' && isVowel(after)) {
            word.letters[i] = 'U';
        } else if (c == 'y' && (isVowel(before) || isVowel(after))) {
            word.letters[i] = 'Y';
        }
    }

    const int length = word.length();
    // RV stays empty, at the word's length, when no vowel follows the first letter.
    int rv = length;
    auto beginsWith = [&word](std::string_view t) {
        return word.at(0) == t[0] && word.at(1) == t[1] && word.at(2) == t[2];
    };
    // RV starts at 3 for "aimer" and "parler", but at 2 for "manger", just past the first vowel
    // after the first letter.
    if (length >= 3 && ((isVowel(word.at(0)) && isVowel(word.at(1))) || beginsWith("par") || beginsWith("col") ||
                        beginsWith("tap"))) {
        rv = 3;
    } else {
        for (int i = 1; i < length; ++i) {
            if (isVowel(word.at(i))) {
                rv = i + 1;
                break;
            }
        }
    }
    // The regions are fixed before the first cut and stay valid through the steps, because these
    // alter only the end of the word.
    const int r1 = regionStart(word, 0);
    const int r2 = regionStart(word, r1);

    // step1 sets this flag but does not reset it, so it must start false.
    bool runVerbSteps = false;
    bool changed = step1(word, rv, r1, r2, runVerbSteps);
    // A removed adverb ending can uncover a verb ending, so such a word goes on here too; step2b
    // is tried only when step2a finds nothing.
    if (!changed || runVerbSteps) {
        if (step2a(word, rv) || step2b(word, rv, r2)) {
            changed = true;
        }
    }
    if (changed) {
        // A cut can leave a mark or a cedilla as the last letter: "payer" is held as "paYer",
        // loses "er" in step2b and becomes "pai".
        if (word.fromEnd(0) == 'Y') {
            word.letters[word.end] = 'i';
        } else if (word.fromEnd(0) == kCedilla) {
            word.letters[word.end] = 'c';
        }
    } else if (step4(word, rv, r2)) {
        changed = true;
    }

    // Step 5: a doubled consonant loses its last letter.
    for (std::string_view s : {"enn", "onn", "ett", "ell", "eill"}) {
        // endsWith refuses a suffix as long as the word, so a bare "ell" keeps both letters.
        // "ancienne" arrives as "ancienn" and leaves as "ancien".
        if (word.endsWith(s)) {
            word.cut(1);
            changed = true;
            break;
        }
    }
    // Step 6: an accented last vowel followed by a letter loses its accent.
    for (int i = word.end; i >= word.start; --i) {
        const std::uint8_t c = word.letters[i];
        if (isVowel(c)) {
            // Only the last vowel is looked at, and an accent on the word's final letter stays.
            if ((c == kEAcute || c == kEGrave) && i < word.end) {
                word.letters[i] = 'e';
                changed = true;
            }
            break;
        }
    }

    // The marks must go before the comparison and the hash: "que" is held as "qUe" here and would
    // not match the list.
    lowerAscii(word);
    const bool answer = changed || word.isOneOf(kCommonWords);
    word.computeStemHash();
    return answer;
}

bool FrenchStemmer::step1(WordBuffer& word, int rv, int r1, int r2, bool& runVerbSteps) const
{
    auto ends = [&word](std::string_view s) { return word.endsWith(s); };
    auto in = [&word](int r, std::string_view s) { return suffixInRegion(word, r, s); };
    // "ic" left before a removed suffix: removed in R2, else "iqU".
    auto icInR2OrIqu = [&]() {
        if (ends("ic")) {
            if (in(r2, "ic")) {
                word.cut(2);
            } else {
                word.replaceSuffix("ic", "iqU");
            }
        }
    };

    for (std::string_view s : {"ance", "iqUe", "isme", "able", "iste", "eux", "ances", "iqUes", "ismes", "ables",
                               "istes"}) {
        // A suffix outside its region does not end the step; the later lists still get their turn.
        // The 'U' in "iqUe" is the mark stem puts on a 'u' between 'q' and a vowel.
        if (ends(s) && in(r2, s)) {
            word.cut(lengthOf(s));
            if (s == "able") {
                word.flags |= 4;
            }
            return true;
        }
    }
    for (std::string_view s : {"atrice", "ateur", "ation", "atrices", "ateurs", "ations"}) {
        if (ends(s) && in(r2, s)) {
            word.cut(lengthOf(s));
            // Does nothing unless "ic" is left: "fabrication" loses "ation", and "fabric" becomes
            // "fabriqU".
            word.replaceSuffix("ic", "iqU");  // kept, unlike the published algorithm
            return true;
        }
    }
    for (std::string_view s : {"logie", "logies"}) {
        if (ends(s) && in(r2, s)) {
            word.replaceSuffix(s, "log");
            return true;
        }
    }
    for (std::string_view s : {"usion", "ution", "usions", "utions"}) {
        if (ends(s) && in(r2, s)) {
            word.replaceSuffix(s, "u");
            return true;
        }
    }
    for (std::string_view s : {"ence", "ences"}) {
        if (ends(s) && in(r2, s)) {
            word.replaceSuffix(s, "ent");
            return true;
        }
    }
    for (std::string_view s : {"issement", "issements"}) {
        // These come before the "ement" list, which would also match them. endsWith needs a longer
        // word, so the letter tested before the suffix exists.
        if (ends(s) && in(r1, s) && !isVowel(word.fromEnd(lengthOf(s)))) {
            word.cut(lengthOf(s));
            return true;
        }
    }
    for (std::string_view s : {"ement", "ements"}) {
        if (ends(s) && in(rv, s)) {
            word.cut(lengthOf(s));
            // What "ement" leaves may carry a further ending, handled in turn: when R1 but not R2
            // holds "eus", "heureusement" becomes "heureus" and then "heureux".
            if (ends("iv") && in(r2, "iv")) {
                word.cut(2);
                if (ends("at") && in(r2, "at")) {
                    word.cut(2);
                }
            } else if (ends("eus")) {
                if (in(r2, "eus")) {
                    word.cut(3);
                } else if (in(r1, "eus")) {
                    word.replaceSuffix("eus", "eux");
                }
            } else if ((ends("abl") && in(r2, "abl")) || (ends("iqU") && in(r2, "iqU"))) {
                word.cut(3);
            } else if ((ends("i\xE8r") || ends("I\xE8r")) && in(rv, "i\xE8r")) {
                word.cut(2);
                // The cut already ends on the 'i'; this write turns a marked 'I' back into a plain
                // one.
                word.letters[word.end] = 'i';
            }
            return true;
        }
    }
    for (std::string_view s : {"it\xE9", "it\xE9s"}) {
        if (ends(s) && in(r2, s)) {
            word.cut(lengthOf(s));
            // Outside R2 "abil" becomes "abl", which is also what "able" leaves when it loses its
            // 'e'.
            if (ends("abil")) {
                if (in(r2, "abil")) {
                    word.cut(4);
                } else {
                    word.replaceSuffix("abil", "abl");
                }
            } else if (ends("ic")) {
                icInR2OrIqu();
            } else if (ends("iv") && in(r2, "iv")) {
                word.cut(2);
            }
            return true;
        }
    }
    for (std::string_view s : {"if", "ive", "ifs", "ives"}) {
        if (ends(s) && in(r2, s)) {
            word.cut(lengthOf(s));
            // Up to three layers come off: the "if" ending, then "at", then "ic", with the region
            // tested afresh on the shortened word.
            if (ends("at") && in(r2, "at")) {
                word.cut(2);
                icInR2OrIqu();
            }
            return true;
        }
    }
    for (std::string_view s : {"euse", "euses"}) {
        if (ends(s)) {
            if (in(r2, s)) {
                word.cut(lengthOf(s));
                return true;
            }
            // Outside R2 but inside R1, the feminine ending becomes the masculine one instead of
            // going away.
            if (in(r1, s)) {
                word.replaceSuffix(s, "eux");
                return true;
            }
        }
    }
    for (std::string_view s : {"ment", "ments"}) {
        // The vowel before the suffix must itself lie in RV.
        if (ends(s) && isVowel(word.fromEnd(lengthOf(s))) && suffixInRegion(word, rv, lengthOf(s) + 1)) {
            word.cut(lengthOf(s));
            // Lets the verb steps finish the stem: an adverb such as "spontanement", with e-acute
            // before "ment", still has that e-acute to lose in step2b, leaving "spontan".
            runVerbSteps = true;
            return true;
        }
    }
    // Must come before "aux", or "chapeaux" would turn into "chapeal" instead of "chapeau". The
    // equality test is there because endsWith refuses the whole word.
    if (ends("eaux") || word.equals("eaux")) {
        word.cut(1);
        word.flags |= 8;
        return true;
    }
    if (ends("aux") && in(r1, "aux")) {
        word.replaceSuffix("aux", "al");
        word.flags |= 8;
        return true;
    }
    if (ends("amment") && in(rv, "amment")) {
        // "constamment" becomes "constant"; step2b then takes "ant" and leaves "const".
        word.replaceSuffix("amment", "ant");
        runVerbSteps = true;
        return true;
    }
    if (ends("emment") && in(rv, "emment")) {
        word.replaceSuffix("emment", "ent");
        runVerbSteps = true;
        return true;
    }
    return false;
}

bool FrenchStemmer::step2a(WordBuffer& word, int rv) const
{
    for (std::string_view s : kStep2a) {
        // The extra letter in the region test is the one before the suffix, which must lie in RV
        // too: "finir" has RV at 2, so its 'n' qualifies and "fin" is left, while "lit" keeps its
        // ending because the 'l' is at 0.
        if (word.endsWith(s) && suffixInRegion(word, rv, lengthOf(s) + 1) && !isVowel(word.fromEnd(lengthOf(s)))) {
            word.cut(lengthOf(s));
            if (s == "ir") {
                word.flags |= 1;
            }
            return true;
        }
    }
    return false;
}

bool FrenchStemmer::step2b(WordBuffer& word, int rv, int r2) const
{
    // The list must stay ordered from long to short: "parlerait" matches "erait" and gives "parl",
    // where an earlier "ait" would leave "parler".
    for (std::string_view s : kStep2b) {
        if (!word.endsWith(s) || !suffixInRegion(word, rv, s)) {
            continue;
        }
        if (s == "ions" && !suffixInRegion(word, r2, s)) {
            continue;
        }
        word.cut(lengthOf(s));
        // An 'e' that stood before an ending in 'a' goes too: "mangeait" loses "ait", then the
        // 'e', and ends as "mang". The cast is needed because char may be signed, and a negative
        // value would not equal 0xE2.
        if ((s[0] == 'a' || static_cast<std::uint8_t>(s[0]) == 0xE2) && word.fromEnd(0) == 'e' &&
            suffixInRegion(word, rv, "e")) {
            word.cut(1);
        }
        return true;
    }
    return false;
}

bool FrenchStemmer::step4(WordBuffer& word, int rv, int r2) const
{
    bool changed = false;
    // "grands" becomes "grand", but "pas" keeps its 's' after 'a'. The endings below are then
    // matched on the shortened word.
    if (word.length() >= 2 && word.fromEnd(0) == 's' && !charIn(word.fromEnd(1), "aiou\xE8s")) {
        word.cut(1);
        changed = true;
    }
    // The endings in "re" come before "e", which would otherwise match first and end the loop.
    for (std::string_view s : {"i\xE8re", "I\xE8re", "ion", "ier", "Ier", "e", "\xEB"}) {
        if (!word.endsWith(s) || !suffixInRegion(word, rv, s)) {
            continue;
        }
        // "ion" must lie in R2 and follow 's' or 't', and that letter must itself lie in RV.
        if (s == "ion") {
            if (suffixInRegion(word, r2, s) && charIn(word.fromEnd(3), "st") && suffixInRegion(word, rv, 4)) {
                word.cut(3);
                return true;
            }
            continue;
        }
        if (s == "e") {
            word.cut(1);
            return true;
        }
        if (s == "\xEB") {
            if (word.endsWith("gu\xEB")) {
                word.cut(1);
                return true;
            }
            // Without "gu" before it the e-diaeresis stays, and the answer still tells whether the
            // 's' was dropped.
            return changed;
        }
        // "premiere", with e-grave, becomes "premi", the stem step1 also gives its adverb in
        // "ment".
        word.replaceSuffix(s, "i");
        return true;
    }
    return changed;
}

}  // namespace dova
