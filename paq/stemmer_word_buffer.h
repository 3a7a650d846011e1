#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dova {

// One word of the text models: up to 64 lower-cased letters between start
// and end. The stemmers work on it in place (they may move start forward and
// change end and the letters) and leave the stem's hash in stemHash.
struct WordBuffer {
    std::uint8_t letters[64] = {};
    std::uint8_t start = 0;
    std::uint8_t end = 0;
    std::uint64_t hash = 0;       // of the word as read
    std::uint64_t stemHash = 0;   // of the stem
    std::uint32_t flags = 0;      // word-class bits set by a stemmer; bit 0 verb
    std::int32_t embedding = 0;

    void clear() { *this = WordBuffer{}; }
    bool empty() const { return letters[start] == 0; }
    // Moves end on (unless the word is empty) and stores the letter, ASCII
    // lower-cased; nothing once the buffer is full.
    void append(std::uint8_t c);
    // hash and stemHash := the hash of the letters start..end.
    void rehash();
    void computeStemHash();

    int length() const { return empty() ? 0 : end - start + 1; }
    // Letter i from the start or from the end; 0 beyond the word.
    std::uint8_t at(int i) const;
    std::uint8_t fromEnd(int i) const;
    // Comparisons byte for byte. startsWith and endsWith need t shorter than
    // the word; lastLettersAre allows the whole word.
    bool equals(std::string_view t) const;
    bool startsWith(std::string_view t) const;
    bool endsWith(std::string_view t) const;
    bool lastLettersAre(std::string_view t) const;
    template <std::size_t N>
    bool isOneOf(const std::string_view (&list)[N]) const
    {
        for (std::string_view t : list) {
            if (equals(t)) {
                return true;
            }
        }
        return false;
    }
    // When the word ends with old, its last letters become new (letters past
    // index 63 are dropped) and end follows, capped at 63.
    bool replaceSuffix(std::string_view old, std::string_view replacement);
    // Drops the last n letters (n below the length).
    void cut(int n) { end = static_cast<std::uint8_t>(end - n); }
    // Sets the word to t from start on (t no longer than 64 - start).
    void assign(std::string_view t);
};

bool charIn(std::uint8_t c, std::string_view list);

}  // namespace dova
