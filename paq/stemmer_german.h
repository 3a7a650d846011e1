/*
 * Declares a Stemmer for German; step3 gets its region offsets from stem as arguments.
 */
#pragma once

#include "paq/stemmer.h"

namespace dova {

class GermanStemmer final : public Stemmer {
public:
    bool isVowel(std::uint8_t c) const override;
    bool stem(WordBuffer& word) const override;

private:
    bool step3(WordBuffer& word, int r1, int r2) const;
};

}  // namespace dova
