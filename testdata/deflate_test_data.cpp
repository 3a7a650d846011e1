/*
 * Generates repeatable test data of differing compressibility and runs it through zlib as raw
 * deflate streams. Each generator seeds its own Rng, so the same size and seed give the same
 * bytes, and mixed chains four of the generators. zlibDeflate is a single-piece call of
 * zlibDeflateFlushed, and zlibInflate turns such a stream back into bytes. The last two functions
 * look only at the build and the environment.
 */
#include "testdata/deflate_test_data.h"

#include <cstdlib>
#include <zlib.h>

namespace dova {

namespace deflate_test {

namespace {

// A xorshift generator whose state is its last output. Adding, removing or reordering a next()
// call in a generator changes the bytes that follow it.
struct Rng {
    std::uint32_t s;
    explicit Rng(std::uint32_t seed) : s(seed * 2654435761u + 12345u) {}
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// textLike picks a word with % 20, so that number must change together with this list.
const char* const kWords[] = {"the", "deflate", "stream", "texture", "archive", "of", "and", "pixel", "block", "window",
                              "match", "length", "distance", "huffman", "tree", "game", "content", "level", "map", "sound"};

}  // namespace

Bytes textLike(std::size_t size, std::uint32_t seed) {
    Rng r(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const char* w = kWords[r.next() % 20];
        for (const char* c = w; *c && out.size() < size; ++c) out.push_back(static_cast<std::uint8_t>(*c));
        if (out.size() < size) out.push_back(r.next() % 11 == 0 ? '\n' : ' ');
        // About one word in 97 is followed by up to four digits, with no separator before the next
        // word.
        if (r.next() % 97 == 0)
            for (int i = 0; i < 4 && out.size() < size; ++i) out.push_back(static_cast<std::uint8_t>('0' + r.next() % 10));
    }
    return out;
}

Bytes imageRows(std::size_t size, std::uint32_t seed) {
    Rng r(seed);
    Bytes out;
    out.reserve(size);
    // Rows are 192 to 789 bytes long, always whole groups of three channels.
    const std::size_t width = 3 * (64 + r.next() % 200);
    // Braces evaluate left to right, so the three draws reach the same channels with every
    // compiler.
    std::uint8_t v[3] = {static_cast<std::uint8_t>(r.next()), static_cast<std::uint8_t>(r.next()), static_cast<std::uint8_t>(r.next())};
    while (out.size() < size) {
        out.push_back(r.next() % 5 == 0 ? 1 : 0);  // a filter byte
        for (std::size_t x = 0; x < width && out.size() < size; ++x) {
            std::uint8_t& c = v[x % 3];
            // Each channel drifts by -2 to +2, wrapping at 8 bits, and carries its value on into
            // the next row.
            if (r.next() % 4 == 0) c = static_cast<std::uint8_t>(c + static_cast<int>(r.next() % 5) - 2);
            // A row is width + 1 bytes with its filter byte, so the same column lies that far
            // back. At width 192, position 194 looks at position 1. The first row has nothing
            // above it and uses c.
            std::size_t above = out.size() >= width + 1 ? out[out.size() - width - 1] : c;
            out.push_back(r.next() % 3 == 0 ? static_cast<std::uint8_t>(above) : c);
        }
    }
    out.resize(size);
    return out;
}

Bytes runsAndNoise(std::size_t size, std::uint32_t seed) {
    Rng r(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        std::uint32_t k = r.next() % 4;
        std::size_t len = 1 + r.next() % (k == 0 ? 600 : 40);
        std::uint8_t b = static_cast<std::uint8_t>(r.next() % 4 == 0 ? 0 : r.next());
        // Kind 3 draws a new byte for every position, giving noise; the other kinds repeat b.
        for (std::size_t i = 0; i < len && out.size() < size; ++i) out.push_back(k == 3 ? static_cast<std::uint8_t>(r.next()) : b);
    }
    return out;
}

Bytes longRuns(std::size_t size, std::uint32_t seed) {
    Rng r(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        std::uint32_t k = r.next() % 100;
        std::size_t len;
        std::uint8_t b;
        if (k == 0) {
            len = 20000 + r.next() % 50000;  // as long as a slide, so some runs straddle one
            b = 0;
        } else if (k < 60) {
            len = 3 + r.next() % 38;
            b = r.next() % 4 == 0 ? 255 : 0;
        } else {
            // Values 1 to 254 differ from both run fills, 0 and 255, so these bytes can never
            // lengthen a neighbouring run.
            for (std::uint32_t i = 1 + r.next() % 6; i > 0 && out.size() < size; --i) out.push_back(static_cast<std::uint8_t>(1 + r.next() % 254));
            continue;
        }
        for (std::size_t i = 0; i < len && out.size() < size; ++i) out.push_back(b);
    }
    return out;
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    Rng r(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(r.next() >> 7);
    return out;
}

Bytes mixed(std::size_t size, std::uint32_t seed) {
    Bytes out;
    out.reserve(size);
    std::uint32_t part = 0;
    while (out.size() < size) {
        std::size_t chunk = std::min<std::size_t>(size - out.size(), 20000 + (seed * 7919u + part * 104729u) % 60000);
        Bytes piece;
        switch (part % 4) {
            case 0: piece = textLike(chunk, seed + part); break;
            case 1: piece = imageRows(chunk, seed + part); break;
            case 2: piece = runsAndNoise(chunk, seed + part); break;
            // Noise gets only an eighth of the chunk. With fewer than 8 bytes left the piece is
            // empty, and the next round's text fills the remainder.
            default: piece = randomBytes(chunk / 8, seed + part); break;
        }
        out.insert(out.end(), piece.begin(), piece.end());
        ++part;
    }
    out.resize(size);
    return out;
}

// A piece longer than the input makes the first call the finishing one, and the + 1 keeps the
// divisor in the buffer estimate from being zero for empty input.
Bytes zlibDeflate(const Bytes& input, const ZlibSettings& s) { return zlibDeflateFlushed(input, s, input.size() + 1, Z_NO_FLUSH); }

Bytes zlibDeflateFlushed(const Bytes& input, const ZlibSettings& s, std::size_t piece, int flush, int secondLevel) {
    z_stream z{};
    // Negative window bits make zlib write raw deflate, without zlib header or checksum.
    if (deflateInit2(&z, s.level, Z_DEFLATED, -s.windowBits, s.memLevel, s.strategy) != Z_OK) return {};
    // Only a starting size, with room for flush markers after each piece; the loop doubles it when
    // it fills up.
    Bytes out(deflateBound(&z, static_cast<uLong>(input.size())) + 64 + input.size() / piece * 16);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    std::size_t at = 0;
    bool switched = false;
    while (at < input.size()) {
        std::size_t n = std::min(piece, input.size() - at);
        // The level changes once, at the first piece boundary at or past the middle: 100 bytes in
        // pieces of 30 switch at 60.
        if (secondLevel >= 0 && !switched && at >= input.size() / 2) {
            deflateParams(&z, secondLevel, s.strategy);
            switched = true;
        }
        z.next_in = const_cast<Bytef*>(input.data() + at);
        z.avail_in = static_cast<uInt>(n);
        at += n;
        int mode = at == input.size() ? Z_FINISH : flush;
        int rc;
        do {
            if (z.avail_out == 0) {
                std::size_t used = out.size();
                out.resize(out.size() * 2);
                // Resizing may move the buffer, so the output pointer is derived again.
                z.next_out = out.data() + used;
                z.avail_out = static_cast<uInt>(out.size() - used);
            }
            // Repeats while input remains, until the stream ends when finishing, and after a flush
            // that filled the output, since zlib may still hold bytes.
            rc = deflate(&z, mode);
        } while (z.avail_in > 0 || (mode == Z_FINISH && rc != Z_STREAM_END) || (mode != Z_NO_FLUSH && mode != Z_FINISH && z.avail_out == 0));
    }
    // The loop above never runs for empty input, so the stream is finished here.
    if (input.empty()) {
        z.next_in = nullptr;
        z.avail_in = 0;
        while (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool zlibInflate(const Bytes& stream, Bytes& out) {
    z_stream z{};
    // Raw deflate with the largest window, which also accepts streams made with smaller ones.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out.assign(stream.size() * 4 + 1024, 0);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int rc;
    for (;;) {
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        rc = inflate(&z, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_BUF_ERROR && rc != Z_OK) break;
        // Room left in the output means the input ran out before the stream ended, so growing
        // would not help. The function then returns false, with the bytes decoded so far in out.
        if (z.avail_out != 0) break;
        out.resize(out.size() * 2);
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool sanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

bool quickMode() {
    if (sanitizerBuild()) return true;  // many times slower
    // Only presence counts, so a value of 0 switches quick mode on as well.
    if (std::getenv("DOVA_TEST_QUICK")) return true;
    if (std::getenv("WINELOADERNOEXEC") || std::getenv("WINEPREFIX") || std::getenv("WINELOADER")) return true;
    return false;
}

}  // namespace deflate_test

} // namespace dova
