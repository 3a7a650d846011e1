#pragma once

#include "paq/core/context_maps.h"

#include <cstdint>

namespace dova {

// The last two lower-cased bytes that followed each word prefix or gap: 2^18
// buckets of seven {16-bit check, 16-bit value} slots, most recent first.
class NextCharTable {
public:
    explicit NextCharTable(CoderState& state);
    // The slot of key, moved (or inserted) to the front of its bucket; the
    // value is the high half.
    std::uint32_t& find(std::uint64_t key);

private:
    static constexpr int kBucketBits = 18, kSlots = 7;
    TrackedArray<std::uint32_t> slots_;
};

class WordContextModel;

// Word, gap, class and line state of one byte stream (plain text, or the
// strings of a PDF content stream).
class WordInfo {
public:
    WordInfo(CoderState& state, RunHistoryContextMap& map, NextCharTable& nextChars);
    void processByte(bool extended);
    void wordContexts(std::uint8_t pdfTextState);
    void lineContexts();
    void skipLineContexts() { map_.skipMany(3, 21); }

    std::uint8_t isText = 0;
    std::uint32_t lineWidth = 0;
    // Views for tests.
    std::uint8_t wordLength() const { return wordLength_; }
    std::uint64_t word(int i) const { return words_[i]; }
    std::uint32_t recentBytes() const { return recentBytes_; }

private:
    void setContext(std::uint64_t hash) { map_.set(3, hash); }

    CoderState& state_;
    RunHistoryContextMap& map_;
    NextCharTable& nextChars_;
    TrackedArray<std::uint32_t> wordEndPos_;
    TrackedArray<std::uint16_t> wordCheckTable_;
    std::uint32_t recentBytes_ = 0;
    std::uint8_t c_ = 0, pc_ = 0, ppc_ = 0;
    std::uint8_t lineBreak_ = 0, prevLineBreak_ = 0;
    std::uint8_t isLetter_ = 0, prevIsLetter_ = 0, prevPrevIsLetter_ = 0;
    std::uint8_t opener_ = 0;
    std::uint8_t wordLength_ = 0, prevWordLength_ = 0, letterRun_ = 0;
    std::uint64_t lineHash_ = 0, prevLineHash_ = 0, firstWordOfLine_ = 0;
    std::uint64_t words_[5] = {};  // word0 (being read) .. word4
    std::uint64_t texts_[5] = {};  // text0 (current letter run) .. text4
    std::uint64_t keyWord_ = 0, gapHash_ = 0, prevGapHash_ = 0, tableKey_ = 0;
    std::uint16_t wordSlot_ = 0, wordCheck_ = 0;
    std::int32_t firstClassOfLine_ = -1, aboveRun_ = -1;
    std::uint32_t lineStart_[4] = {};
    std::uint64_t classHistory_ = 0, wordTail_ = 0;
    std::uint32_t sinceWordChar_ = 16, sinceUpper_ = 63, gapBeforeWord_ = 16;
    std::uint32_t classBits_ = 0, letterTail_ = 0, shape_ = 0, nibbles_ = 0;
};

// Predicts text from words, the gaps between them, character classes, line
// layout and the bytes that followed each word prefix; the strings of PDF
// content streams get their own word state.
class WordContextModel {
public:
    static constexpr int kContexts = 67;

    WordContextModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);
    // A real setter (not a layout trick shared with the stemmed-text model).
    void setScale(int scale) { map_.setScale(scale); }
    void setLineWidth(std::uint32_t width) { plainInfo_.lineWidth = width; }

    // Views for tests.
    std::uint8_t pdfTextState() const { return pdfTextState_; }
    const WordInfo& plainInfo() const { return plainInfo_; }
    const WordInfo& pdfInfo() const { return pdfInfo_; }

private:
    CoderState& state_;
    RunHistoryContextMap map_;
    NextCharTable nextChars_;
    WordInfo plainInfo_, pdfInfo_;
    std::uint8_t pdfTextState_ = 0;
};

}  // namespace dova
