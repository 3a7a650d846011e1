/*
 * Generates game-like assets in memory and writes them below a root folder. The builders for
 * images, sound, models, tables and text return bytes or strings; the two public functions pick
 * sizes, seeds and paths and hand the results to the write helpers. The text and table builders
 * share the caller's generator by reference, so each draw advances the state for whatever is built
 * next. Adding or removing one draw therefore changes all random content after it, while images
 * take a seed of their own.
 */
#include "testdata/sample_content.h"

#include "testdata/game_files.h"
#include "testdata/png_chunk.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace dova {

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// A linear congruential generator whose unsigned arithmetic wraps modulo 2^64, so one seed gives
// the same sequence on any platform.
struct Rng {
    std::uint64_t state;
    std::uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the high bits, since the low bits of such a generator repeat after short periods.
        // The result has 31 bits and is below 2^31.
        return static_cast<std::uint32_t>(state >> 33);
    }
};

void writeFile(const fs::path& path, const Bytes& bytes)
{
    // Opening a stream creates no folders, so the parents have to exist first.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const fs::path& path, const std::string& text)
{
    writeFile(path, Bytes(text.begin(), text.end()));
}

void putBe32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// Writes the low `bytes` bytes of v, lowest first, and drops the rest: 22050 (0x5622) in 4 bytes
// becomes 22 56 00 00.
void putLe(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// An RGB or RGBA texture with gradients and noise, the way zlib writes it.
Bytes makePng(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t seed)
{
    Rng rng{seed};
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each PNG row starts with a filter type, here 0 (None) on every fifth row and 1 (Sub) on
        // the others. Without this byte a decoder would take the first sample for it.
        raw.push_back(y % 5 == 0 ? 0 : 1);
        for (std::uint32_t x = 0; x < width; ++x) {
            double wave = std::sin((x + seed) * 0.07) * std::cos(y * 0.05);
            for (int c = 0; c < channels; ++c) {
                // The noise adds 0 to 8. The third channel can pass 255 at the crest of the wave,
                // and the mask then wraps it: 128 + 90 + 40 + 8 = 266 is stored as 10. Alpha
                // ignores v but still uses up a draw.
                int v = static_cast<int>(128 + 90 * wave + 20 * c) + static_cast<int>(rng.next() % 9);
                raw.push_back(static_cast<std::uint8_t>(c == 3 ? 255 : (v & 0xFF)));
            }
        }
    }
    // The worst-case size, so compress2 has room for any input. The variable goes in as the
    // capacity and comes back as the real length, to which the buffer is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    putBe32(ihdr, width);
    putBe32(ihdr, height);
    // Bit depth 8, then colour type 6 (RGBA) or 2 (RGB), which must agree with the samples written
    // per pixel above. The zeros select deflate, the standard filters and no interlacing.
    ihdr.push_back(8);
    ihdr.push_back(channels == 4 ? 6 : 2);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    appendPngChunk(png, "IHDR", ihdr);
    appendPngChunk(png, "IDAT", packed);
    appendPngChunk(png, "IEND", {});
    return png;
}

// A short engine sound: a decaying chord as 16-bit mono WAV.
Bytes makeWav(std::uint32_t samples)
{
    Bytes wav = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8 leading bytes: 44100 samples give 36 + 88200 = 88236 in a
    // file of 88244 bytes.
    putLe(wav, 36 + samples * 2, 4);
    const char* fmt = "WAVEfmt ";
    wav.insert(wav.end(), fmt, fmt + 8);
    // A 16-byte PCM format block for one channel. Its fields depend on each other: 22050 samples a
    // second at 2 bytes each make 44100 bytes a second and a block size of 2.
    putLe(wav, 16, 4);
    putLe(wav, 1, 2);
    putLe(wav, 1, 2);
    putLe(wav, 22050, 4);
    putLe(wav, 44100, 4);
    putLe(wav, 2, 2);
    putLe(wav, 16, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    putLe(wav, samples * 2, 4);
    for (std::uint32_t i = 0; i < samples; ++i) {
        double t = i / 22050.0;
        double v = (std::sin(t * 2 * 3.14159 * 110) + 0.5 * std::sin(t * 2 * 3.14159 * 165)) * std::exp(-t * 1.5);
        // The two sines sum to at most 1.5, so the peak stays within 18000 and fits 16 bits. Going
        // through int16_t keeps negative samples in two's complement.
        putLe(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 12000)), 2);
    }
    return wav;
}

std::string makeConfig(int car)
{
    std::string text = "[car]\nname = Rockfield " + std::to_string(car) + "\n";
    const char* keys[] = {"mass", "drag", "grip_front", "grip_rear", "gear_ratio", "suspension", "brake_bias"};
    for (int i = 0; i < 40; ++i) {
        // No generator is involved, so the text depends on car alone. For car 1 and i = 20 the
        // line is brake_bias_20 = 56.0, from 13 + 140 % 97 and 20 % 10.
        text += std::string(keys[i % 7]) + "_" + std::to_string(i) + " = " + std::to_string(car * 13 + i * 7 % 97) + "." +
                std::to_string(i % 10) + "\n";
    }
    return text;
}

// A car body: a ring of vertices, normals, texture coordinates and faces.
Bytes makeModel(int detail)
{
    std::vector<std::array<std::int32_t, 3>> points;
    std::vector<std::int32_t> indices;
    for (int i = 0; i < detail * 16; ++i) {
        double a = i * 0.19;
        // The points climb 300 units each while circling at radius 40000, about 33 to a turn, so
        // they form a spiral.
        points.push_back({static_cast<std::int32_t>(std::cos(a) * 40000), static_cast<std::int32_t>(std::sin(a) * 40000),
                          static_cast<std::int32_t>(i * 300)});
        indices.push_back(i);
        // Wraps at the end so that no index passes the last point: with 16 points, the last
        // triangle is 15, 0, 1.
        indices.push_back((i + 1) % (detail * 16));
        indices.push_back((i + 2) % (detail * 16));
    }
    BinModelBuilder model;
    model.fixed(1, 16).vertices(points).normals(static_cast<std::uint32_t>(points.size()))
        .uvs(static_cast<std::uint32_t>(points.size())).faces(5, indices).end();
    return model.bytes();
}

Bytes makeTga(std::uint16_t width, std::uint16_t height, std::uint8_t imageType, std::uint32_t seed)
{
    TgaSpec spec;
    spec.imageType = imageType;
    spec.depth = 24;
    spec.width = width;
    spec.height = height;
    // Widening first keeps the product unsigned; two uint16_t values would multiply as int and
    // could overflow. The 3 bytes per pixel must match the depth of 24.
    spec.pixels = tgaTestPixels(static_cast<std::uint32_t>(width) * height, 3, seed);
    spec.tail = tgaFooter();
    return buildTga(spec);
}

const char* const kWords[] = {"player", "health", "armor", "speed", "weapon", "ammo", "spawn", "timer", "score",
                              "enemy", "target", "damage", "range", "sound", "effect", "texture", "model", "level",
                              "trigger", "door", "light", "vehicle", "engine", "wheel", "track", "lap", "boost",
                              "shield", "item", "quest", "dialog", "camera", "menu", "state", "value", "index"};

std::string word(Rng& rng)
{
    return kWords[rng.next() % (sizeof(kWords) / sizeof(kWords[0]))];
}

// Gives 0 to range - 1; range must not be 0, as it is the divisor.
std::string number(Rng& rng, std::uint32_t range)
{
    return std::to_string(rng.next() % range);
}

// Appends lines made by `line` until the text reaches size bytes.
template <typename Line>
std::string linesUpTo(std::size_t size, Line line)
{
    std::string text;
    // Lines stay whole, so the text can run past size by less than one line. A size of 0 gives an
    // empty text.
    while (text.size() < size) {
        text += line();
    }
    return text;
}

std::string makeScript(Rng& rng, std::size_t size)
{
    return linesUpTo(size, [&] {
        const std::string name = word(rng) + "_" + word(rng);
        return "function " + name + "(self, " + word(rng) + ")\n  local " + word(rng) + " = self." + word(rng) +
               " + " + number(rng, 100) + "\n  if self." + word(rng) + " > " + number(rng, 1000) + " then\n    self:" +
               word(rng) + "(\"" + word(rng) + "\")\n  end\nend\n\n";
    });
}

std::string makeSettings(Rng& rng, std::size_t size)
{
    std::string text = "[";
    text += word(rng);
    text += "]\n";
    // The section header comes on top of size, as linesUpTo counts only its own text.
    return text + linesUpTo(size, [&] {
               return word(rng) + "_" + word(rng) + " = " + number(rng, 5000) + "." + number(rng, 100) + "\n";
           });
}

std::string makeStrings(Rng& rng, std::size_t size)
{
    return linesUpTo(size, [&] {
        std::string line = "STR_";
        line += word(rng);
        line += '_';
        line += number(rng, 10000);
        line += "=The";
        // Draws the word count once, 3 to 10, before the words themselves.
        for (std::uint32_t w = 3 + rng.next() % 8; w > 0; --w) {
            line += ' ';
            line += word(rng);
        }
        return line + ".\n";
    });
}

// Records of ids, counts and fixed-point values, as game tables hold them.
Bytes makeTable(Rng& rng, std::size_t size)
{
    Bytes table;
    std::uint32_t id = rng.next() % 1000;
    while (table.size() < size) {
        // Ids rise by 1 to 3, so they are strictly increasing within a table. A record takes 12
        // bytes and is never cut, so a size of 301 yields 26 records, or 312 bytes.
        id += 1 + rng.next() % 3;
        putLe(table, id, 4);
        putLe(table, rng.next() % 16, 2);
        putLe(table, 1000 + rng.next() % 200, 2);
        putLe(table, (id * 37) & 0xFFFF, 4);
    }
    return table;
}

} // namespace

void writeSmallFilesTree(const std::filesystem::path& root, int count)
{
    Rng rng{77};
    for (int i = 0; i < count; ++i) {
        const fs::path mod = root / "mods" / ("mod" + std::to_string(i / 200));
        // The running index keeps names unique although the words repeat. Each mod folder takes
        // 200 files, so file 399 lands in mod1.
        const std::string stem = word(rng) + "_" + std::to_string(i);
        const std::size_t size = 300 + rng.next() % 4000;
        const std::uint32_t kind = rng.next() % 100;
        // The limits are cumulative percentages: 30 scripts, 20 settings, 10 string tables, 8
        // models, 6 TGA, 4 PNG, 6 sounds and the remaining 16 binary tables.
        if (kind < 30) {
            writeText(mod / "scripts" / (stem + ".lua"), makeScript(rng, size));
        } else if (kind < 50) {
            writeText(mod / "config" / (stem + ".ini"), makeSettings(rng, size / 2));
        } else if (kind < 60) {
            writeText(mod / "locale" / (stem + ".txt"), makeStrings(rng, size));
        } else if (kind < 68) {
            writeFile(mod / "models" / (stem + ".bin"), makeModel(1 + static_cast<int>(rng.next() % 6)));
        } else if (kind < 74) {
            const auto side = static_cast<std::uint16_t>(16 + 8 * (rng.next() % 5));
            writeFile(mod / "textures" / (stem + ".tga"), makeTga(side, side, rng.next() % 2 ? 2 : 10, rng.next()));
        } else if (kind < 78) {
            const std::uint32_t side = 16 + 8 * (rng.next() % 7);
            writeFile(mod / "textures" / (stem + ".png"), makePng(side, side, rng.next() % 2 ? 3 : 4, rng.next()));
        } else if (kind < 84) {
            // Samples take 2 bytes each, so a size of 300 gives 650 samples and a file of 1344
            // bytes.
            writeFile(mod / "sounds" / (stem + ".wav"), makeWav(500 + static_cast<std::uint32_t>(size / 2)));
        } else {
            writeFile(mod / "data" / (stem + ".dat"), makeTable(rng, size));
        }
    }
}

void writeSampleContent(const std::filesystem::path& root)
{
    writeText(root / "readme.txt",
              "Rockfield Kings sample content\n\nGenerated for the RKFL Dova demo: cars, tracks, textures and sounds.\n");
    for (int car = 1; car <= 6; ++car) {
        writeText(root / "cars" / ("car" + std::to_string(car) + ".ini"), makeConfig(car));
        writeFile(root / "cars" / ("car" + std::to_string(car) + ".png"), makePng(128, 128, car % 2 ? 3 : 4, car));
    }
    writeFile(root / "textures" / "sky.png", makePng(512, 256, 3, 99));
    writeFile(root / "textures" / "asphalt.png", makePng(256, 256, 3, 7));
    writeFile(root / "sounds" / "engine.wav", makeWav(44100));
    Rng rng{2024};
    Bytes table(200000);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Runs of 64 bytes share their upper six bits and differ in the lower two: around i = 640
        // the base is 10 and the values are 8 to 11. The cast makes the base repeat every 16384
        // bytes.
        table[i] = static_cast<std::uint8_t>((i / 64) ^ (rng.next() & 3));
    }
    writeFile(root / "data" / "physics.tbl", table);
    for (int car = 1; car <= 3; ++car) {
        writeFile(root / "models" / ("CAR" + std::to_string(car) + ".BIN"), makeModel(car * 60));
    }
    // Type 2 is uncompressed true colour and type 10 its run-length form, so the tree holds both.
    writeFile(root / "textures" / "grass.tga", makeTga(128, 64, 2, 5));
    writeFile(root / "textures" / "kerb.tga", makeTga(64, 64, 10, 6));
    std::string trackConfig = makeConfig(42);
    std::vector<std::pair<std::string, Bytes>> members = {
        {"TRACK.BIN", makeModel(200)},
        {"TRACK.TGA", makeTga(96, 96, 2, 11)},
        {"TRACK.INI", Bytes(trackConfig.begin(), trackConfig.end())},
        {"PIT.BIN", makeModel(3)},
    };
    writeFile(root / "tracks" / "ROCKFIELD.POD", testsupport::simplePod(members));
    // Stays empty, so the tree also has a folder without files.
    fs::create_directories(root / "saves");
}

} // namespace testsupport

} // namespace dova
