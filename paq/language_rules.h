#pragma once

#include "paq/stemmer_word_buffer.h"

namespace dova {

// What the text model asks a language besides its stemmer: whether the word
// before a '.' is an abbreviation (so the '.' does not end a sentence).
class LanguageRules {
public:
    virtual ~LanguageRules() = default;
    // True when the whole word is one of the language's abbreviations.
    virtual bool isAbbreviation(const WordBuffer& word) const = 0;
};

class EnglishRules final : public LanguageRules {
public:
    bool isAbbreviation(const WordBuffer& word) const override;
};

class FrenchRules final : public LanguageRules {
public:
    bool isAbbreviation(const WordBuffer& word) const override;
};

class GermanRules final : public LanguageRules {
public:
    bool isAbbreviation(const WordBuffer& word) const override;
};

}  // namespace dova
