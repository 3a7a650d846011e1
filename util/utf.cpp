/*
 * Converts between UTF-8, UTF-16 and wide strings by way of single code points. A decoder reads
 * one character and advances the caller's index, an appender writes it in the target encoding, and
 * convert loops over the two. Strict entry points stop at the first bad character, while lenient
 * ones put U+FFFD in its place and go on. The size of wchar_t, known at compile time, decides
 * whether wide text is handled as UTF-16.
 */
#include "util/utf.h"

#include <cstdint>

namespace dova {

namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;
constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Decodes one UTF-8 sequence at text[i]; false for anything a strict
// decoder refuses (overlong forms, surrogates, values past U+10FFFF,
// truncated or stray bytes). On failure i advances past the bad bytes.
bool decodeUtf8(const std::string& text, std::size_t& i, char32_t& out)
{
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        out = lead;
        ++i;
        return true;
    }
    int length;
    char32_t value;
    char32_t minimum;
    // C0 and C1 could only start overlong two-byte forms, so leads begin at C2; F5 and above would
    // go past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return false;
    }
    std::size_t k = i + 1;
    for (int n = 1; n < length; ++n, ++k) {
        // The byte that breaks a sequence is not consumed, so it is tried next as a lead: E2 82 41
        // gives one failure and then the letter A.
        if (k >= text.size() || (byte(k) & 0xC0) != 0x80) {
            i = k;
            return false;
        }
        value = value << 6 | (byte(k) & 0x3F);
    }
    i = k;
    // The minimum catches overlong forms that pass the lead test: E0 80 80 decodes to 0, below
    // 0x800.
    if (value < minimum || value > 0x10FFFF || isSurrogate(value)) {
        return false;
    }
    out = value;
    return true;
}

// Appends c as UTF-16: a surrogate pair past U+FFFF.
template <typename Utf16String>
void appendUtf16(Utf16String& out, char32_t c)
{
    using Unit = typename Utf16String::value_type;
    if (c > 0xFFFF) {
        // U+1F600 leaves 0xF600 here, whose upper and lower ten bits give D83D and DE00.
        c -= 0x10000;
        out.push_back(static_cast<Unit>(0xD800 + (c >> 10)));
        out.push_back(static_cast<Unit>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<Unit>(c));
    }
}

// Reads one character of a wide string; false for an unpaired surrogate or
// a value that is not a Unicode scalar.
bool decodeWide(const std::wstring& text, std::size_t& i, char32_t& out)
{
    const char32_t c = nextWideChar(text, i);
    if (isSurrogate(c) || c > 0x10FFFF) {
        return false;
    }
    out = c;
    return true;
}

void appendUtf8(std::string& out, char32_t c)
{
    // Continuation bytes carry six bits each: U+20AC becomes E2 82 AC.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Converts text one character at a time. A character that does not decode
// becomes U+FFFD when lenient, and otherwise fails the whole conversion.
template <typename Out, typename In, typename Decode, typename Append>
bool convert(const In& text, Out& out, bool lenient, Decode decode, Append append)
{
    // Only a starting size, counted in input units; out still grows when the target encoding needs
    // more.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        // The loop ends only because both decoders move i forward even when they fail.
        if (!decode(text, i, c)) {
            if (!lenient) {
                return false;
            }
            c = kReplacement;
        }
        append(out, c);
    }
    return true;
}

} // namespace

char32_t nextWideChar(const std::wstring& text, std::size_t& i)
{
    // The caller must pass i below text.size().
    char32_t c = static_cast<char32_t>(text[i++]);
    if (kWideIsUtf16) {
        c &= 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF && i < text.size()) {
            const char32_t low = static_cast<char32_t>(text[i]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The index passes the second unit only for a complete pair. After a lone high
                // surrogate, the next unit is read on its own.
                ++i;
                return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
    }
    return c;
}

void appendWide(std::wstring& out, char32_t c)
{
    if (kWideIsUtf16) {
        appendUtf16(out, c);
    } else {
        out.push_back(static_cast<wchar_t>(c));
    }
}

std::wstring utf8ToWide(const std::string& utf8)
{
    std::wstring out;
    if (!convert(utf8, out, false, decodeUtf8, appendWide)) {
        // The partial result is dropped. Valid input made of the single byte 01 gives this same
        // string, and isValidUtf8 tells the two apart.
        return std::wstring(1, kInvalidUtf8Sentinel);
    }
    return out;
}

std::wstring fromUtf8(const std::string& utf8)
{
    std::wstring out;
    convert(utf8, out, true, decodeUtf8, appendWide);
    return out;
}

bool isValidUtf8(const std::string& utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c;
        if (!decodeUtf8(utf8, i, c)) {
            return false;
        }
    }
    return true;
}

bool wideToUtf8(const std::wstring& wide, std::string& out)
{
    // Built aside so that out keeps its old value when the conversion fails.
    std::string result;
    if (!convert(wide, result, false, decodeWide, appendUtf8)) {
        return false;
    }
    out = std::move(result);
    return true;
}

std::string toUtf8(const std::wstring& wide)
{
    std::string out;
    convert(wide, out, true, decodeWide, appendUtf8);
    return out;
}

std::u16string toUtf16(const std::wstring& wide)
{
    std::u16string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size();) {
        if (kWideIsUtf16) {
            // Identity, unpaired surrogates included.
            out.push_back(static_cast<char16_t>(wide[i++]));
            continue;
        }
        char32_t c;
        // Reached only where wchar_t is wider than 16 bits, so a surrogate found here becomes
        // U+FFFD instead of passing through.
        if (!decodeWide(wide, i, c)) {
            c = kReplacement;
        }
        appendUtf16(out, c);
    }
    return out;
}

} // namespace dova
