/*
 * Implements the word buffer that the stemmers edit in place. The word occupies
 * letters[start..end] with end inclusive, and a zero at start means empty, so edits mostly just
 * move end and leave stale letters behind it. The hashes do not follow edits: they must be
 * recomputed afterwards.
 */
#include "paq/stemmer_word_buffer.h"

#include <algorithm>
#include <cstring>

namespace dova {

namespace {

constexpr std::uint64_t kWordHashPrime = 0x9E3779B97F4A7C15ull;

std::uint8_t lowerAscii(std::uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

}  // namespace

void WordBuffer::append(std::uint8_t c)
{
    if (end > 62) {
        return;
    }
    // The first letter goes to the position end already has; advancing would leave the zero that
    // marks an empty word.
    if (!empty()) {
        ++end;
    }
    letters[end] = lowerAscii(c);
}

void WordBuffer::rehash()
{
    computeStemHash();
    hash = stemHash;
}

void WordBuffer::computeStemHash()
{
    std::uint64_t h = 0;
    for (int i = start; i <= end; ++i) {
        // The + 1 makes a zero byte count. An empty word still runs the loop once and hashes to
        // kWordHashPrime, not 0.
        h = (h + letters[i] + 1) * kWordHashPrime;
    }
    stemHash = h;
}

std::uint8_t WordBuffer::at(int i) const
{
    return i < 0 || i > end - start ? 0 : letters[start + i];
}

std::uint8_t WordBuffer::fromEnd(int i) const
{
    return i < 0 || i > end - start ? 0 : letters[end - i];
}

bool WordBuffer::equals(std::string_view t) const
{
    const int n = length();
    return static_cast<std::size_t>(n) == t.size() && std::memcmp(letters + start, t.data(), t.size()) == 0;
}

bool WordBuffer::startsWith(std::string_view t) const
{
    return t.size() < static_cast<std::size_t>(length()) && std::memcmp(letters + start, t.data(), t.size()) == 0;
}

bool WordBuffer::endsWith(std::string_view t) const
{
    // The strict comparison means that cutting a matched suffix leaves at least one letter.
    return t.size() < static_cast<std::size_t>(length()) &&
           std::memcmp(letters + end + 1 - t.size(), t.data(), t.size()) == 0;
}

bool WordBuffer::lastLettersAre(std::string_view t) const
{
    return t.size() <= static_cast<std::size_t>(length()) &&
           std::memcmp(letters + end + 1 - t.size(), t.data(), t.size()) == 0;
}

bool WordBuffer::replaceSuffix(std::string_view old, std::string_view replacement)
{
    if (!endsWith(old)) {
        return false;
    }
    // For "constamment" with start 0 and end 10, replacing "amment" by "ant" writes from index 5
    // and sets end to 7, giving "constant".
    const int from = end + 1 - static_cast<int>(old.size());
    for (std::size_t i = 0; i < replacement.size() && from + static_cast<int>(i) <= 63; ++i) {
        letters[from + i] = static_cast<std::uint8_t>(replacement[i]);
    }
    end = static_cast<std::uint8_t>(
        std::min(end + static_cast<int>(replacement.size()) - static_cast<int>(old.size()), 63));
    return true;
}

void WordBuffer::assign(std::string_view t)
{
    std::memcpy(letters + start, t.data(), t.size());
    // t must not be empty, because end has to name its last letter.
    end = static_cast<std::uint8_t>(start + t.size() - 1);
}

bool charIn(std::uint8_t c, std::string_view list)
{
    return list.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace dova
