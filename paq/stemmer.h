#pragma once

#include "paq/stemmer_word_buffer.h"

#include <string_view>

namespace dova {

// Reduces a word to its stem in place, sets word-class bits in its flags,
// computes its stemHash and answers whether it recognised the word as one of
// its language. The rules are this coder's own (they start from the Snowball
// algorithms and differ in many places); every stem reaches the coded bytes
// through the text model, so they must not change.
class Stemmer {
public:
    virtual ~Stemmer() = default;
    virtual bool isVowel(std::uint8_t c) const = 0;
    virtual bool stem(WordBuffer& word) const = 0;

    // Whether the suffix t lies in the region starting at r (t need not end
    // the word; callers test that).
    static bool suffixInRegion(const WordBuffer& word, int r, std::string_view t)
    {
        return suffixInRegion(word, r, static_cast<int>(t.size()));
    }
    static bool suffixInRegion(const WordBuffer& word, int r, int suffixLength);

protected:
    // Scanning from letter start + p: once a vowel has been seen, the first
    // non-vowel at j gives j - start + 1; without one, length + start.
    int regionStart(const WordBuffer& word, int p) const;
    bool hasVowel(const WordBuffer& word) const;
    static int lengthOf(std::string_view s) { return static_cast<int>(s.size()); }
    // Folds two-byte UTF-8 letters 0xC3 xx to one Latin-1 byte, xx + 96 when
    // xx < below, else xx + 64, where keep(folded, xx) accepts it.
    template <class Keep>
    static void foldUtf8(WordBuffer& word, int below, Keep keep)
    {
        int out = word.start;
        for (int i = word.start; i <= word.end; ++i) {
            const std::uint8_t c = word.letters[i];
            if (c == 0xC3 && i < word.end) {
                const std::uint8_t second = word.letters[i + 1];
                const auto folded = static_cast<std::uint8_t>(second < below ? second + 96 : second + 64);
                if (keep(folded, second)) {
                    word.letters[out++] = folded;
                    ++i;
                    continue;
                }
            }
            word.letters[out++] = c;
        }
        word.end = static_cast<std::uint8_t>(out - 1);
    }
    // Lower-cases the ASCII capitals that mark letters during stemming.
    static void lowerAscii(WordBuffer& word);
};

}  // namespace dova
