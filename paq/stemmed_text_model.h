/*
 * Holds the running state of a text model and declares the steps that turn it into mixer input.
 * The coded text reaches it through the CoderState bound at construction, since mix() takes
 * nothing but the Mixer. Three stemmers and three rule sets sit side by side, and the private
 * stemmer() and rules() pick one by language number. Word, segment and sentence records live in
 * arrays, with raw pointers to the current ones that the views read directly.
 */
#pragma once

#include "paq/core/context_maps.h"
#include "paq/language_rules.h"
#include "paq/stemmer_english.h"
#include "paq/stemmer_french.h"
#include "paq/stemmer_german.h"

#include <cstdint>

namespace dova {

// The natural-language model: words, segments (runs between ',', ';', ':'
// and sentence ends) and sentences, each finished word stemmed in English,
// French and German, the language with most recognised words among the last
// 64 detected; numbers, quotes, brackets, classes and line layout. Sets 28
// contexts and ten weight-set selections.
class StemmedTextModel {
public:
    static constexpr int kContexts = 28;
    // The numbers double as indices: histories_ has four slots, one per value including None,
    // while the score and hit arrays have three and are indexed by language - 1.
    enum Language { None = 0, English = 1, French = 2, German = 3 };

    StemmedTextModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);
    // A real setter: the dispatcher sets both text maps' scale by name.
    void setScale(int scale) { map_.setScale(scale); }

    // Views for tests.
    int language() const { return language_; }
    int contextKind() const { return contextKind_; }
    const WordBuffer& current() const { return *cur_; }
    const WordBuffer& previous() const { return *prev_; }
    std::uint32_t segmentWords() const { return segment_->wordCount; }
    std::uint32_t sentenceWords() const { return sentence_->wordCount; }
    std::uint32_t wordLength() const { return wordLength_; }
    // Valid for English, French and German; None would give index -1, so test for it before
    // calling.
    std::uint32_t score(Language l) const { return languageScore_[l - 1]; }

private:
    struct WordHistory {
        TrackedArray<WordBuffer> entries;
        std::uint32_t count = 0;
        // The mask makes this a ring of eight, so entries must hold at least eight buffers. A
        // growing counter can be passed as it is: 9 lands on entry 1, and 0 - 1 wraps to entry 7.
        WordBuffer& at(std::uint32_t i) { return entries[i & 7]; }
    };
    struct Segment {
        WordBuffer firstWord;
        std::uint32_t wordCount;
    };
    struct Sentence {
        std::uint32_t wordCount, segmentCount, sinceVerb;
        WordBuffer lastVerb;
    };

    void update();
    void contexts();
    void selectWeights(Mixer& m);
    void endWord();
    void joinWord(std::uint32_t plusBack);
    void endSegment();
    void endSentence();
    void otherByte(std::uint8_t ch, std::uint8_t c);
    void digit(std::uint8_t ch);
    void endNumber();
    const Stemmer& stemmer(int language) const;
    const LanguageRules& rules(int language) const;

    // Kept as a reference, so the CoderState must outlive the model.
    CoderState& state_;
    RunHistoryContextMap map_;
    EnglishStemmer english_;
    FrenchStemmer french_;
    GermanStemmer german_;
    EnglishRules englishRules_;
    FrenchRules frenchRules_;
    GermanRules germanRules_;
    WordHistory histories_[4];
    TrackedArray<Segment> segments_;
    std::uint32_t segmentCounter_ = 0;
    TrackedArray<Sentence> sentences_;
    std::uint32_t sentenceCounter_ = 0;
    TrackedArray<std::uint32_t> wordPositions_;
    std::uint32_t lastPosition_[256] = {};
    // These four pointers have no initial value here; the constructor must set them before a view
    // such as current() or segmentWords() dereferences them.
    WordBuffer* cur_;
    WordBuffer* prev_;
    Segment* segment_;
    Sentence* sentence_;
    std::int32_t contextKind_ = 0, prevContextKind_ = 0;
    std::uint32_t languageScore_[3] = {};
    std::uint64_t languageHits_[3] = {};
    std::int32_t language_ = 0, listLanguage_ = 0;
    std::uint64_t number_ = 0, prevNumber_ = 0, numberHash_ = 0, prevNumberHash_ = 0;
    std::uint8_t digits_ = 0, prevDigits_ = 0;
    std::uint32_t numberTrend_ = 0, numberDeltas_ = 0;
    std::uint32_t sinceUpper_ = 0, upperBits_ = 0, sinceLetter_ = 0, sinceDigit_ = 0, sincePunct_ = 0;
    std::uint32_t lineColumn_ = 0, prevLineColumn_ = 0, gapBeforeWord_ = 0, spaceBits_ = 0, commas_ = 0;
    std::uint32_t quoteState_ = 0, punctOrder_ = 0, nesting_ = 0, sinceNesting_ = 0, vowelBits_ = 0;
    std::uint32_t charTypes_ = 0, specialCodes_ = 0, byteCodes_ = 0, classCodes_ = 0;
    std::uint32_t wordLength_ = 0, prevWordLength_ = 0;
    std::uint8_t wordStartChar_ = 0, lineStartChar_ = 0;
    WordBuffer topicWord_;
    std::uint64_t kindContext_ = 0;
};

}  // namespace dova
