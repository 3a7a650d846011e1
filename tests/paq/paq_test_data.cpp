/*
 * Builds the input bytes and segment lists that the PAQ tests run on. makePaqContent turns a
 * content kind, a length, a row width and a seed into exactly that many bytes, either in its own
 * switch or through helpers such as makeRecords and appendPieces. makePaqCase calls it once for
 * each segment and joins the results, and paqManifestCases assembles the fixed list of cases from
 * those. Random choices come from an Lcg local to each call and started from the seed, so calls
 * share no state. readSystemCodeSection stands apart: it takes machine code from the host, so its
 * bytes depend on the system.
 */
#include "tests/paq/paq_test_data.h"

#include "util/sha256.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dova {
namespace {

// splitmix64: every output bit is well mixed, so "random" content is
// incompressible.
struct Lcg {
    std::uint64_t s;
    std::uint32_t next()
    {
        // The state only steps by a fixed odd constant and the mixing works on a copy, so any
        // start value will do, 0 included.
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 8);
    }
};

// The users of this table pick with a literal % 20, so a change in the number of words must be
// made in makeRecords and in the Text and Csv cases too. Words start with a lower-case ASCII
// letter, which Text relies on to capitalise them.
const char* kWords[] = {"the", "archive", "stream", "texture", "model", "player", "kings", "rockfield", "of", "and",
                        "a", "to", "is", "packs", "file", "byte", "unpacks", "game", "data", "with"};

// Pieces of each text family, picked at random and joined.
const char* kEnglish[] = {"The players packed their archives before the match. ", "Mr. Smith said, \"It is done.\" ",
                          "Counting on: 10, 11, 12, 13. ", "She wasn't sure whether the happiest kings were the biggest ones; ",
                          "running, jumped, quickly and carefully\n", "(see the notes on page 42) "};
// Some literals here and below are split after a hex escape because the escape takes in every hex
// digit that follows: "\xA9es" would read the e as part of the number.
const char* kFrench[] = {"Les joueurs ont pr\xC3\xA9par\xC3\xA9 leurs archives avant le match. ", "M. Dupont a dit : \xC2\xAB c'est fini \xC2\xBB. ",
                         "La ma\xC3\xAEtrise des donn\xC3\xA9" "es est une question de patience, ", "nous finissions et ils parlaient\n",
                         "Ce n'est pas la premi\xC3\xA8re fois que le roi gagne. "};
const char* kGerman[] = {"Die Spieler haben ihre Archive vor dem Spiel gepackt. ", "Hr. M\xC3\xBCller sagte, dass die Stra\xC3\x9F" "e nass sei. ",
                         "Die Freundlichkeit der K\xC3\xB6nige ist nicht selbstverst\xC3\xA4ndlich, ", "und sie machten sich auf den Weg\n",
                         "Wir haben 3 Spiele gewonnen und 2 verloren. "};
const char* kHtml[] = {"<p class=\"intro\">Welcome to the <b>archive</b> page.</p>\n", "<a href=\"https://example.org/kings\">Kings</a> ",
                       "<img src=\"tex.png\" alt=\"\" />\n", "<!-- navigation -->\n", "<ul>\n  <li>One</li>\n  <li>Two</li>\n</ul>\n",
                       "&lt;tag&gt; &amp; text<br/>\n"};
const char* kXml[] = {"<?xml version=\"1.0\"?>\n", "<entry id=\"7\" date=\"2024-12-31\">\n  <time>12:45</time>\n",
                      "  <temp>21\xC2\xB0" "C</temp>\n", "  <isbn> ISBN 978-3-16</isbn>\n", "<![CDATA[ if (a < b && c > d) ]]>\n",
                      "</entry>\n", "<empty/>\n"};
const char* kPdf[] = {"q\nBT\n/F1 12 Tf\n72 712 Td\n(Rockfield Kings) Tj\nET\nQ\n", "BT\n[(Hel) -20 (lo \\(world\\)) 5 (!)] TJ\nET\n",
                      "0.5 0 0 0.5 100 200 cm\n", "BT\n(a line \\) still inside) Tj\nT*\n(next) Tj\nET\n"};
const char* kSource[] = {"int main(int argc, char** argv)\n{\n    return run(argc, argv);\n}\n", "    for (int i = 0; i < n; ++i) sum += v[i];\n",
                         "// Packs the archive; see pack_run.cpp.\n", "#include <vector>\n", "if (x->next && x->next->value == 42) { done = true; }\n",
                         "static const char* kNames[] = {\"a\", \"b\"};\n"};

// Stops at length even in the middle of s, so the last piece of a buffer may end inside a word, a
// tag or a UTF-8 sequence.
void appendString(std::vector<std::uint8_t>& out, const std::string& s, std::uint64_t length)
{
    for (char ch : s)
        if (out.size() < length) out.push_back(static_cast<std::uint8_t>(ch));
}

// N comes from the array itself, so pieces can be added to a family freely. None may be an empty
// string alone in its family, or the loop would not end.
template <std::size_t N>
void appendPieces(std::vector<std::uint8_t>& out, const char* (&pieces)[N], std::uint64_t length, Lcg& r)
{
    while (out.size() < length) appendString(out, pieces[r.next() % N], length);
}

// Gives one piece of awkward text that strains parsers and their counters: overlong words, deep or
// unmatched brackets, broken markup, escaped PDF strings. Pieces are joined without regard to each
// other, so a construct left open in one runs on into the next.
std::string hostilePiece(Lcg& r)
{
    switch (r.next() % 6) {
    case 0: return std::string(46 + r.next() % 40, static_cast<char>('a' + r.next() % 26)) + " ";  // past 45 and 64 letters
    case 1: return std::string(1 + r.next() % 60, '(') + "x" + std::string(r.next() % 70, ')') + "]}>";  // deep, unbalanced
    case 2: return "<a <b href='<c>'><<//>> </ x=\"\"\"> <!-- <![CDATA[ -- > ]]";  // tag soup
    case 3: return "\nBT\n(\\)\\\\(\\\\) ((nested) \\\n) [(x)] ET\n\nET\n";  // PDF strings with escapes
    case 4: return std::string(70, 'w') + "+\nx+\nx+\r\ny+\n+\n";  // '+' line-feed joins
    default: return "&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&gt; '' '' \"\" == ==\n";
    }
}

}  // namespace

// Gives runLength letters without a break, then the given number of "+\n" joins and a closing
// letter. The size is runLength + 3 * joins + 1: a run of 100 with 2 joins makes 107 bytes.
std::vector<std::uint8_t> makeJoinAfterLongRun(std::uint64_t runLength, int joins)
{
    std::vector<std::uint8_t> out(runLength, 'q');
    for (int i = 0; i < joins; ++i)
        for (char ch : std::string("x+\n")) out.push_back(static_cast<std::uint8_t>(ch));
    out.push_back('z');
    return out;
}

// Makes fixed-width rows in which the same column holds the same kind of byte. With width 40, the
// id and word fill columns 0 to 19 with spaces after them, the number starts at column 20, zero
// bytes follow, and the newline is at column 39. width must be at least 1, because width - 1 is
// unsigned.
std::vector<std::uint8_t> makeRecords(std::uint32_t width, std::uint64_t length, std::uint32_t seed)
{
    std::vector<std::uint8_t> out;
    Lcg r{seed * 2654435761u + 777};
    std::uint32_t id = 100;
    while (out.size() < length) {
        std::string rec = std::to_string(id++) + " " + kWords[r.next() % 20];
        // resize cuts as well as pads, so a long id or word can't push the second field out of its
        // column.
        rec.resize(width / 2, ' ');
        rec += std::to_string(r.next() % 1000);
        rec.resize(width - 1, '\0');
        rec += '\n';
        appendString(out, rec, length);
    }
    return out;
}

// Repeats one random wave of period bytes: with period 7, byte 9 equals byte 2. period must not be
// 0 unless length is 0, since it is the divisor.
std::vector<std::uint8_t> makePeriodic(std::uint32_t period, std::uint64_t length, std::uint32_t seed)
{
    std::vector<std::uint8_t> wave(period);
    Lcg r{seed * 2654435761u + 99};
    for (std::uint8_t& v : wave) v = static_cast<std::uint8_t>(r.next());
    std::vector<std::uint8_t> out(length);
    for (std::uint64_t i = 0; i < length; ++i) out[i] = wave[i % period];
    return out;
}

// Strings together whole x86-64 instructions picked at random. They decode one after another, but
// the program they form has no meaning.
std::vector<std::uint8_t> makeInstructionStream(std::uint64_t length, std::uint32_t seed)
{
    // Templates: fixed bytes, then n random bytes (displacements, immediates).
    struct Template {
        std::vector<std::uint8_t> bytes;
        // Number of operand bytes after the fixed ones; the last template has 5, a displacement of
        // 1 byte and an immediate of 4.
        int randomTail;
    };
    static const Template kTemplates[] = {
        {{0x55}, 0},                    // push rbp
        {{0x48, 0x89, 0xE5}, 0},        // mov rbp, rsp
        {{0x48, 0x83, 0xEC}, 1},        // sub rsp, imm8
        {{0xE8}, 4},                    // call rel32
        {{0x8B, 0x45}, 1},              // mov eax, [rbp+disp8]
        {{0x89, 0x45}, 1},              // mov [rbp+disp8], eax
        {{0x48, 0x8B, 0x44, 0x24}, 1},  // mov rax, [rsp+disp8] (SIB)
        {{0x48, 0x8D, 0x05}, 4},        // lea rax, [rip+disp32]
        {{0x31, 0xC0}, 0},              // xor eax, eax
        {{0x74}, 1},                    // je rel8
        {{0x0F, 0x84}, 4},              // je rel32
        {{0xB8}, 4},                    // mov eax, imm32
        {{0x48, 0x85, 0xC0}, 0},        // test rax, rax
        {{0x5D}, 0},                    // pop rbp
        {{0xC3}, 0},                    // ret
        {{0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}, 0}, // nop word
        {{0x41, 0x57}, 0},              // push r15
        {{0xFF, 0x15}, 4},              // call [rip+disp32]
        {{0x0F, 0xB6, 0x45}, 1},        // movzx eax, byte [rbp+disp8]
        {{0xC7, 0x45}, 5},              // mov dword [rbp+disp8], imm32
    };
    std::vector<std::uint8_t> out;
    Lcg r{seed * 2654435761u + 4242};
    while (out.size() < length) {
        const Template& t = kTemplates[r.next() % (sizeof kTemplates / sizeof kTemplates[0])];
        for (std::uint8_t b : t.bytes) out.push_back(b);
        // The first operand byte is a multiple of 8 from 0 to 120, so a one-byte displacement is
        // never negative. The others are 0 to 2, which keeps wide operands small in each byte,
        // more like real code than random bytes would be.
        for (int i = 0; i < t.randomTail; ++i) out.push_back(static_cast<std::uint8_t>(i == 0 ? r.next() & 0x78 : r.next() % 3));
    }
    // The loop adds whole instructions and may overshoot; this cuts the last one to fit.
    out.resize(length);
    return out;
}

// Returns up to limit bytes from the start of the .text section of /bin/ls. The result is empty
// when the file can't be opened, is not a 64-bit ELF file or has no such section, so callers must
// be ready for an empty vector.
std::vector<std::uint8_t> readSystemCodeSection(std::size_t limit)
{
    std::vector<std::uint8_t> file;
    if (FILE* f = std::fopen("/bin/ls", "rb")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
        std::fclose(f);
    }
    // Both readers take little-endian fields and do no bounds check of their own.
    auto u16 = [&](std::size_t at) { return static_cast<std::uint64_t>(file[at] | file[at + 1] << 8); };
    auto u64 = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | file[at + static_cast<std::size_t>(i)];
        return v;
    };
    // 64 bytes is the size of the ELF64 header, so the header fields read next are present. The
    // fifth byte compared, 2, marks the 64-bit class, on which the offsets below depend. A file
    // that failed to open is still empty and leaves here.
    if (file.size() < 64 || std::memcmp(file.data(), "\x7F" "ELF\x02", 5) != 0) return {};
    const std::uint64_t shoff = u64(0x28), shentsize = u16(0x3A), shnum = u16(0x3C), strndx = u16(0x3E);
    if (shoff + shnum * shentsize > file.size() || strndx >= shnum) return {};
    // Section names are stored in a string table that is itself a section, number strndx; 0x18 is
    // where a section header keeps its file offset.
    const std::uint64_t names = u64(shoff + strndx * shentsize + 0x18);
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint64_t h = shoff + i * shentsize;
        const std::uint64_t name = names + (file[h] | file[h + 1] << 8);
        const std::uint64_t offset = u64(h + 0x18), size = u64(h + 0x20);
        // Comparing 6 bytes includes the terminating zero, so a name such as ".text.hot" does not
        // match.
        if (name + 6 <= file.size() && std::memcmp(file.data() + name, ".text", 6) == 0 && offset + size <= file.size()) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit));
            return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                             file.begin() + static_cast<std::ptrdiff_t>(offset + n));
        }
    }
    return {};
}

// The switch has no default, so compilers that check enum switches can warn when a new kind lacks
// a name. The "?" is left for values outside the enum.
const char* paqContentName(PaqContent c)
{
    switch (c) {
    case PaqContent::Zeros: return "zeros";
    case PaqContent::Random: return "random";
    case PaqContent::Text: return "text";
    case PaqContent::Csv: return "csv";
    case PaqContent::Gradient: return "gradient";
    case PaqContent::Noise: return "noise";
    case PaqContent::Photo: return "photo";
    case PaqContent::English: return "english";
    case PaqContent::French: return "french";
    case PaqContent::German: return "german";
    case PaqContent::Html: return "html";
    case PaqContent::Xml: return "xml";
    case PaqContent::Pdf: return "pdf";
    case PaqContent::Source: return "source";
    case PaqContent::Hostile: return "hostile";
    case PaqContent::Records: return "records";
    case PaqContent::Periodic: return "periodic";
    case PaqContent::Code: return "code";
    case PaqContent::PaletteArt: return "palette-art";
    case PaqContent::Extremes: return "extremes";
    case PaqContent::Ramp: return "ramp";
    case PaqContent::Wave: return "wave";
    case PaqContent::Square: return "square";
    case PaqContent::AllBytes: return "all-bytes";
    case PaqContent::Runs: return "runs";
    }
    return "?";
}

// Returns exactly length bytes for each kind. Only the image-like kinds, from Gradient to Photo
// plus PaletteArt and Extremes, use width, which counts bytes in a row and not pixels.
std::vector<std::uint8_t> makePaqContent(PaqContent content, std::uint64_t length, std::uint32_t width, std::uint32_t seed)
{
    std::vector<std::uint8_t> out;
    out.reserve(length);
    // The product wraps at 32 bits and spreads out seeds that differ by 1, as makePaqCase passes
    // for neighbouring parts. Draws come from one sequence, so adding or moving an r.next()
    // changes the bytes after it.
    Lcg r{seed * 2654435761u + 12345};
    // Segments without rows have width 0; a width of 1 keeps the divisions below defined.
    if (width == 0) width = 1;
    switch (content) {
    case PaqContent::Zeros: out.assign(length, 0); break;
    case PaqContent::Random:
        while (out.size() < length) out.push_back(static_cast<std::uint8_t>(r.next()));
        break;
    case PaqContent::Text:
        while (out.size() < length) {
            std::string w = kWords[r.next() % 20];
            if (r.next() % 9 == 0) w[0] = static_cast<char>(w[0] - 32);
            w += r.next() % 11 == 0 ? ".\n" : " ";
            for (char ch : w)
                if (out.size() < length) out.push_back(static_cast<std::uint8_t>(ch));
        }
        break;
    case PaqContent::Csv: {
        std::uint32_t id = 1000;
        while (out.size() < length) {
            char line[96];
            // A line looks like "1000,kings,37.05,-1". Even with a ten-digit id it stays far below
            // 96 characters, so n never passes the end of the buffer.
            int n = std::snprintf(line, sizeof line, "%u,%s,%u.%02u,%d\n", id++, kWords[r.next() % 20], r.next() % 500, r.next() % 100,
                                  static_cast<int>(r.next() % 3) - 1);
            for (int i = 0; i < n && out.size() < length; ++i) out.push_back(static_cast<std::uint8_t>(line[i]));
        }
        break;
    }
    case PaqContent::Gradient:
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint64_t x = i % width, y = i / width;
            // The sum wraps at 256. In a row of 3-byte pixels each channel rises by 9 from one
            // pixel to the next, and by 2 from row to row.
            out.push_back(static_cast<std::uint8_t>(x * 3 + y * 2 + (seed & 7)));
        }
        break;
    case PaqContent::Noise:
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint64_t x = i % width, y = i / width;
            out.push_back(static_cast<std::uint8_t>(x + y + r.next() % 24));
        }
        break;
    case PaqContent::Photo:
        // Smooth shapes with soft noise: a neighbour predicts each byte well.
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint64_t x = i % width, y = i / width;
            // Without noise the value is at most 199, so adding up to 5 can't wrap the byte. For x
            // = 7 and y = 2 it is 7 + 10 + 1 = 18. The seed affects only the noise, so two images
            // of the same width show the same shapes.
            std::uint32_t v = static_cast<std::uint32_t>((x * x / 7 + y * 5 + (x ^ y) / 3) % 200);
            out.push_back(static_cast<std::uint8_t>(v + r.next() % 6));
        }
        break;
    case PaqContent::English: appendPieces(out, kEnglish, length, r); break;
    case PaqContent::French: appendPieces(out, kFrench, length, r); break;
    case PaqContent::German: appendPieces(out, kGerman, length, r); break;
    case PaqContent::Html: appendPieces(out, kHtml, length, r); break;
    case PaqContent::Xml: appendPieces(out, kXml, length, r); break;
    case PaqContent::Pdf: appendPieces(out, kPdf, length, r); break;
    case PaqContent::Source: appendPieces(out, kSource, length, r); break;
    case PaqContent::Hostile:
        while (out.size() < length) appendString(out, hostilePiece(r), length);
        break;
    // These three return their own buffer and use the raw seed, leaving out and r untouched.
    // Records has a fixed width of 40 here, whatever the width argument says.
    case PaqContent::Records: return makeRecords(40, length, seed);
    case PaqContent::Periodic: return makePeriodic(7, length, seed);
    case PaqContent::Code: return makeInstructionStream(length, seed);
    case PaqContent::PaletteArt:
        for (std::uint64_t i = 0; i < length; ++i) {
            // mx is the distance to the nearer side edge, which makes each row a mirror image of
            // itself.
            std::uint64_t x = i % width, y = i / width, mx = std::min(x, width - 1 - x);
            // One image uses a bank of five values chosen by the seed, plus 15 for the slanted
            // lines. With width 41, seed 1, x = 38 and y = 8, mx is 2, so v = (0 ^ 2) % 5 + 5 = 7.
            std::uint64_t v = ((mx / 3) ^ (y / 4)) % 5 + (seed % 3) * 5;
            out.push_back(static_cast<std::uint8_t>((mx + y) % 7 == 0 ? 15 : v));
        }
        break;
    case PaqContent::Extremes:
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint64_t x = i % width, y = i / width;
            std::uint8_t v;
            // The pattern changes every five rows and the seed picks the first one, so an image
            // needs 20 rows to show all four.
            switch ((y / 5 + seed) % 4) {
            case 0: v = ((x + y) & 1) ? 255 : 0; break;                  // checkerboard
            case 1: v = 255; break;                                      // a flat run
            case 2: v = r.next() % 97 == 0 ? 255 : 0; break;             // lone spikes
            default: v = static_cast<std::uint8_t>((x / 2) & 1 ? 0 : 255); // stripes
            }
            out.push_back(v);
        }
        break;
    case PaqContent::Ramp: {
        // Steps run from 1 to 5: seed 3 gives step 4 and the bytes 3, 7, 11 and so on, wrapping at
        // 256.
        const std::uint32_t step = 1 + seed % 5;
        for (std::uint64_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(i * step + seed));
        break;
    }
    case PaqContent::Wave: {
        // Integer resonators y[n] = 2c y[n-1] - y[n-2] (c in 1/2^14), so the
        // bytes are the same on every platform.
        std::int64_t a1 = 0, a2 = -200, b1 = 0, b2 = -100;
        // ca stays below 2 * 2^14 = 32768 for every seed; from there on the recurrence would grow
        // instead of swinging. A larger ca gives a slower and wider wave.
        const std::int64_t ca = 32500 + seed % 200, cb = 31000;
        for (std::uint64_t i = 0; i < length; ++i) {
            // The first step gives a = 200 and b = 100, so v is 128 + 18 plus noise of -2 to 2.
            // The older values must be shifted along before a and b are stored.
            const std::int64_t a = (ca * a1 >> 14) - a2, b = (cb * b1 >> 14) - b2;
            a2 = a1;
            a1 = a;
            b2 = b1;
            b1 = b;
            const std::int64_t v = 128 + (a + b) / 16 + static_cast<std::int64_t>(r.next() % 5) - 2;
            // Wide waves can leave the byte range; clamping flattens their peaks, where a plain
            // cast would wrap them to the other end.
            out.push_back(static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)));
        }
        break;
    }
    case PaqContent::Square:
        for (std::uint64_t i = 0; i < length; ++i) {
            // Each level lasts 3 to 9 bytes: seed 2 gives five zeros, then five 255s. About one
            // byte in 97 is then replaced by a random one.
            std::uint8_t v = (i / (3 + seed % 7)) % 2 ? 255 : 0;
            if (r.next() % 97 == 0) v = static_cast<std::uint8_t>(r.next());
            out.push_back(v);
        }
        break;
    case PaqContent::AllBytes:
        // 167 is odd, so each block of 256 bytes holds every value once. Adding i >> 8 raises each
        // block by 1, so that neighbouring blocks are not identical.
        for (std::uint64_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>((i * 167 + (i >> 8) + seed) & 0xFF));
        break;
    case PaqContent::Runs:
        while (out.size() < length) {
            const std::uint8_t v = static_cast<std::uint8_t>(r.next() % 3 == 0 ? 0 : r.next());
            // Runs are 200 to 3199 bytes long; the last is cut to what remains, which keeps the
            // total exact.
            const std::uint64_t n = std::min<std::uint64_t>(length - out.size(), 200 + r.next() % 3000);
            out.insert(out.end(), n, v);
        }
        break;
    }
    return out;
}

// Keeps segments and data in step: the bytes follow the order of parts, and the segment lengths
// add up to the size of data.
PaqCase makePaqCase(std::string name, int level, const std::vector<std::pair<PaqSegment, PaqContent>>& parts, std::uint32_t seed)
{
    PaqCase c;
    c.name = std::move(name);
    c.level = level;
    for (const auto& [segment, content] : parts) {
        c.segments.push_back(segment);
        // The seed moves on with each part, so two parts of the same kind differ in their random
        // bytes.
        auto bytes = makePaqContent(content, segment.length, segment.width, seed++);
        c.data.insert(c.data.end(), bytes.begin(), bytes.end());
    }
    return c;
}

// Gives 38 cases: eight kinds at each of the four levels, then six mixed ones at level 1. The
// calls leave the seed at its default, so a kind has the same data at every level and only the
// level differs.
std::vector<PaqCase> paqManifestCases()
{
    std::vector<PaqCase> cases;
    // The fields are type, width and length. Image widths are in bytes, so the rgb row is 33
    // pixels of 3 bytes, and each image has 40 full rows.
    const PaqSegment plain{0, 0, 6000}, text{1, 0, 6000}, palette{2, 97, 97 * 40}, grey{3, 101, 101 * 40}, rgb{4, 3 * 33, 3 * 33 * 40},
        rgba{5, 4 * 31, 4 * 31 * 40};
    for (int level = 1; level <= 4; ++level) {
        std::string l = "L" + std::to_string(level) + "-";
        cases.push_back(makePaqCase(l + "plain-csv", level, {{plain, PaqContent::Csv}}));
        cases.push_back(makePaqCase(l + "text", level, {{text, PaqContent::Text}}));
        cases.push_back(makePaqCase(l + "palette", level, {{palette, PaqContent::Noise}}));
        cases.push_back(makePaqCase(l + "grey", level, {{grey, PaqContent::Photo}}));
        cases.push_back(makePaqCase(l + "rgb", level, {{rgb, PaqContent::Gradient}}));
        cases.push_back(makePaqCase(l + "rgba", level, {{rgba, PaqContent::Photo}}));
        // 2400 bytes are 60 whole records of 40, so the periodic part starts right after a
        // newline.
        cases.push_back(makePaqCase(l + "structured", level,
                                    {{PaqSegment{0, 0, 2400}, PaqContent::Records},
                                     {PaqSegment{0, 0, 1500}, PaqContent::Periodic},
                                     {PaqSegment{0, 0, 3000}, PaqContent::Code}}));
        cases.push_back(makePaqCase(l + "signals", level, {{PaqSegment{0, 0, 1200}, PaqContent::Ramp}, {PaqSegment{0, 0, 1200}, PaqContent::Wave}}));
    }
    cases.push_back(makePaqCase("L1-mixed", 1,
                                {{PaqSegment{1, 0, 3000}, PaqContent::Text},
                                 {PaqSegment{4, 3 * 21, 3 * 21 * 20}, PaqContent::Photo},
                                 {PaqSegment{0, 0, 2000}, PaqContent::Random},
                                 {PaqSegment{3, 50, 50 * 20}, PaqContent::Gradient}}));
    // The text families, as text and as plain segments.
    cases.push_back(makePaqCase("L1-prose", 1,
                                {{PaqSegment{1, 0, 2500}, PaqContent::English},
                                 {PaqSegment{1, 0, 2500}, PaqContent::French},
                                 {PaqSegment{0, 0, 2500}, PaqContent::German}}));
    cases.push_back(makePaqCase("L1-markup", 1,
                                {{PaqSegment{1, 0, 2500}, PaqContent::Html},
                                 {PaqSegment{0, 0, 2500}, PaqContent::Xml},
                                 {PaqSegment{0, 0, 2500}, PaqContent::Pdf},
                                 {PaqSegment{1, 0, 2500}, PaqContent::Source}}));
    // 8-bit images after text, two of each width in a row (the second leans
    // on the first, through the least-squares predictor on the grey path),
    // and extremes for the least-squares predictors.
    cases.push_back(makePaqCase("L1-image8-pairs", 1,
                                {{PaqSegment{1, 0, 300}, PaqContent::Text},
                                 {PaqSegment{3, 40, 40 * 15}, PaqContent::Photo},
                                 {PaqSegment{3, 40, 40 * 15}, PaqContent::Photo},
                                 {PaqSegment{2, 41, 41 * 15}, PaqContent::PaletteArt},
                                 {PaqSegment{2, 41, 41 * 15}, PaqContent::PaletteArt},
                                 {PaqSegment{3, 45, 45 * 10}, PaqContent::Extremes}}));
    cases.push_back(makePaqCase("L1-bytes", 1,
                                {{PaqSegment{0, 0, 500}, PaqContent::Square},
                                 {PaqSegment{0, 0, 500}, PaqContent::AllBytes},
                                 {PaqSegment{0, 0, 1500}, PaqContent::Runs}}));
    // The same kind goes through a text segment and a plain one, so both paths meet the awkward
    // input.
    cases.push_back(makePaqCase("L1-hostile", 1, {{PaqSegment{1, 0, 4000}, PaqContent::Hostile}, {PaqSegment{0, 0, 3000}, PaqContent::Hostile}}));
    return cases;
}

// Gives the SHA-256 of the bytes as 64 lower-case hex digits, the high half of each byte first.
std::string hexDigest(const std::vector<std::uint8_t>& bytes)
{
    Digest d = sha256(bytes.data(), bytes.size());
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : d) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

}  // namespace dova
