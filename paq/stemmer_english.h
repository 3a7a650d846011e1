/*
 * Declares a Stemmer for English that rewrites the word in place: the private steps take a mutable
 * WordBuffer, with r1 and r2 passed to those that use them, while the methods taking a const
 * WordBuffer only inspect it.
 */
#pragma once

#include "paq/stemmer.h"

namespace dova {

class EnglishStemmer final : public Stemmer {
public:
    bool isVowel(std::uint8_t c) const override;
    bool stem(WordBuffer& word) const override;

private:
    bool endsShortSyllable(const WordBuffer& word) const;
    bool stripSuperlative(WordBuffer& word) const;
    bool step1a(WordBuffer& word) const;
    bool step1b(WordBuffer& word, int r1) const;
    bool step2(WordBuffer& word, int r1) const;
    bool step3(WordBuffer& word, int r1, int r2) const;
    bool step4(WordBuffer& word, int r2) const;
    bool step5(WordBuffer& word, int r1, int r2) const;
    bool appendsEAfterEd(const WordBuffer& word) const;
    bool appendsEAfterIng(const WordBuffer& word) const;
};

}  // namespace dova
