/*
 * Declares a Stemmer for French whose steps keep no state in members: the offsets rv, r1 and r2
 * are handed in, and step1 reports through runVerbSteps that the verb endings should still be
 * tried.
 */
#pragma once

#include "paq/stemmer.h"

namespace dova {

class FrenchStemmer final : public Stemmer {
public:
    bool isVowel(std::uint8_t c) const override;
    bool stem(WordBuffer& word) const override;

private:
    // Each answers whether it changed the word.
    bool step1(WordBuffer& word, int rv, int r1, int r2, bool& runVerbSteps) const;
    bool step2a(WordBuffer& word, int rv) const;
    bool step2b(WordBuffer& word, int rv, int r2) const;
    bool step4(WordBuffer& word, int rv, int r2) const;
};

}  // namespace dova
