#include "util/case_fold_table.h"
#include "util/names.h"
#include "util/utf.h"

#include <algorithm>

namespace dova {

namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

// Walks a wide string as UTF-16 code units without building a copy: on
// Linux a supplementary character yields its two surrogates.
class Utf16Units {
public:
    explicit Utf16Units(const std::wstring& text) : text_(text) {}

    bool next(char16_t& unit)
    {
        if (pendingLow_) {
            unit = pendingLow_;
            pendingLow_ = 0;
            return true;
        }
        if (index_ >= text_.size()) {
            return false;
        }
        char32_t c = static_cast<char32_t>(text_[index_++]);
        if (!kWideIsUtf16 && c > 0xFFFF) {
            if (c > 0x10FFFF) {
                unit = 0xFFFD;
                return true;
            }
            c -= 0x10000;
            unit = static_cast<char16_t>(0xD800 + (c >> 10));
            pendingLow_ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            return true;
        }
        unit = static_cast<char16_t>(c);
        return true;
    }

private:
    const std::wstring& text_;
    std::size_t index_ = 0;
    char16_t pendingLow_ = 0;
};

} // namespace

char32_t lowerCaseOf(char32_t c)
{
    const CaseFoldRun* end = kCaseFoldRuns + kCaseFoldRunCount;
    const CaseFoldRun* run =
        std::upper_bound(kCaseFoldRuns, end, c, [](char32_t value, const CaseFoldRun& r) { return value < r.first; });
    if (run == kCaseFoldRuns) {
        return c;
    }
    --run;
    if (c > run->last || (c - run->first) % run->stride != 0) {
        return c;
    }
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run->delta);
}

std::wstring caseFoldKey(const std::wstring& text)
{
    // One table for both builds, so a name that collides on one collides on
    // the other. The table never maps across planes, so the key keeps the
    // text's length in UTF-16 code units; unpaired surrogates stay as they are.
    std::wstring key;
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        appendWide(key, lowerCaseOf(nextWideChar(text, i)));
    }
    return key;
}

bool caseFoldKeyLess(const std::wstring& a, const std::wstring& b)
{
    Utf16Units left(a);
    Utf16Units right(b);
    for (;;) {
        char16_t x;
        char16_t y;
        bool hasX = left.next(x);
        bool hasY = right.next(y);
        if (!hasX || !hasY) {
            return !hasX && hasY;
        }
        if (x != y) {
            return x < y;
        }
    }
}

} // namespace dova
