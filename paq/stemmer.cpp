/*
 * Finds the regions in which suffixes may be removed and offers letter tests shared by the
 * language stemmers, which supply isVowel().
 */
#include "paq/stemmer.h"

namespace dova {

// In "running" the 'u' is followed by 'n' at index 2, giving 3.
int Stemmer::regionStart(const WordBuffer& word, int p) const
{
    bool sawVowel = false;
    for (int j = word.start + p; j <= word.end; ++j) {
        if (isVowel(word.letters[j])) {
            sawVowel = true;
        } else if (sawVowel) {
            return j - word.start + 1;
        }
    }
    return word.length() + word.start;
}

bool Stemmer::suffixInRegion(const WordBuffer& word, int r, int suffixLength)
{
    const int length = word.length();
    // The suffix must begin at or after r: "ing" in "running" begins at 7 - 3 = 4, which passes r
    // = 3.
    return length > 1 && length - suffixLength >= r;
}

void Stemmer::lowerAscii(WordBuffer& word)
{
    for (int i = word.start; i <= word.end; ++i) {
        if (word.letters[i] >= 'A' && word.letters[i] <= 'Z') {
            word.letters[i] = static_cast<std::uint8_t>(word.letters[i] + ('a' - 'A'));
        }
    }
}

bool Stemmer::hasVowel(const WordBuffer& word) const
{
    for (int j = word.start; j <= word.end; ++j) {
        if (isVowel(word.letters[j])) {
            return true;
        }
    }
    return false;
}

}  // namespace dova
