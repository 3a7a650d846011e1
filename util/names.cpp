/*
 * Decides whether a name from an archive can serve as a relative path on Windows. The whole name
 * is checked for length and valid UTF-8, then split at slashes, and a single component that breaks
 * the byte, ending or device-name rules refuses it. The helpers work on bytes and change only
 * ASCII letters, so multi-byte characters stay intact.
 */
#include "util/names.h"

#include "util/utf.h"

namespace dova {

namespace {

constexpr std::size_t kMaxStoredNameBytes = 30000;

bool isForbiddenByte(unsigned char c)
{
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
    case '\\':
        return true;
    default:
        // Because c is unsigned, the bytes of multi-byte UTF-8 characters, 0x80 and up, pass here.
        return c < 0x20;
    }
}

bool isSafeComponent(const std::string& component)
{
    if (component.empty() || component == "." || component == "..") {
        return false;
    }
    for (unsigned char c : component) {
        if (isForbiddenByte(c)) {
            return false;
        }
    }
    char last = component.back();
    // Windows drops a dot or space at the end, so "a." would land on the file "a".
    if (last == '.' || last == ' ') {
        return false;
    }
    return !isReservedDeviceName(component);
}

} // namespace

bool isReservedDeviceName(const std::string& component)
{
    // Only the part before the first dot counts, in any case: "nul.txt" gives NUL, and "con .txt"
    // gives CON once the space is cut.
    std::string stem = upperAscii(component.substr(0, component.find('.')));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
        return true;
    }
    bool comOrLpt = stem.size() >= 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0);
    if (!comOrLpt) {
        return false;
    }
    if (stem.size() == 4) {
        return stem[3] >= '1' && stem[3] <= '9';
    }
    // Superscript one, two and three count as digits to Windows.
    std::string tail = stem.substr(3);
    // These superscripts take two bytes in UTF-8, so such stems have five bytes. COM10 also gets
    // this far and is not reserved.
    return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

bool isSafeStoredName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxStoredNameBytes) {
        return false;
    }
    std::wstring wide = utf8ToWide(name);
    if (wide.size() == 1 && wide[0] == kInvalidUtf8Sentinel) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = name.find('/', start);
        std::string component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A leading, trailing or doubled slash yields an empty component, so "/a", "a/" and "a//b"
        // are refused here.
        if (!isSafeComponent(component)) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

std::string baseName(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string upperAscii(const std::string& bytes)
{
    std::string out = bytes;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool hasPodSuffix(const std::string& name)
{
    static const std::string suffix = ".POD";
    // The size test must come first, as the subtraction would wrap around for a shorter name.
    return name.size() >= suffix.size() && upperAscii(name.substr(name.size() - suffix.size())) == suffix;
}

} // namespace dova
