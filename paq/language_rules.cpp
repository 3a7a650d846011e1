/*
 * Recognises abbreviations by looking the word up in a short fixed list for each language; the
 * entries are lower case and leave out the full stop.
 */
#include "paq/language_rules.h"

namespace dova {

bool EnglishRules::isAbbreviation(const WordBuffer& word) const
{
    constexpr std::string_view kList[] = {"mr", "mrs", "ms", "dr", "st", "jr"};
    return word.isOneOf(kList);
}

bool FrenchRules::isAbbreviation(const WordBuffer& word) const
{
    constexpr std::string_view kList[] = {"m", "mm"};
    return word.isOneOf(kList);
}

bool GermanRules::isAbbreviation(const WordBuffer& word) const
{
    constexpr std::string_view kList[] = {"fr", "hr", "hrn"};
    return word.isOneOf(kList);
}

}  // namespace dova
