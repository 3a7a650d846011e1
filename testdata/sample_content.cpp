#include "testdata/sample_content.h"

#include "testdata/game_files.h"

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

struct Rng {
    std::uint64_t state;
    std::uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

void writeFile(const fs::path& path, const Bytes& bytes)
{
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

void putLe(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void pngChunk(Bytes& out, const char* type, const Bytes& data)
{
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    putBe32(out, static_cast<std::uint32_t>(crc));
}

// An RGB or RGBA texture with gradients and noise, the way zlib writes it.
Bytes makePng(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t seed)
{
    Rng rng{seed};
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(y % 5 == 0 ? 0 : 1);
        for (std::uint32_t x = 0; x < width; ++x) {
            double wave = std::sin((x + seed) * 0.07) * std::cos(y * 0.05);
            for (int c = 0; c < channels; ++c) {
                int v = static_cast<int>(128 + 90 * wave + 20 * c) + static_cast<int>(rng.next() % 9);
                raw.push_back(static_cast<std::uint8_t>(c == 3 ? 255 : (v & 0xFF)));
            }
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    putBe32(ihdr, width);
    putBe32(ihdr, height);
    ihdr.push_back(8);
    ihdr.push_back(channels == 4 ? 6 : 2);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    pngChunk(png, "IHDR", ihdr);
    pngChunk(png, "IDAT", packed);
    pngChunk(png, "IEND", {});
    return png;
}

// A short engine sound: a decaying chord as 16-bit mono WAV.
Bytes makeWav(std::uint32_t samples)
{
    Bytes wav = {'R', 'I', 'F', 'F'};
    putLe(wav, 36 + samples * 2, 4);
    const char* fmt = "WAVEfmt ";
    wav.insert(wav.end(), fmt, fmt + 8);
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
        putLe(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 12000)), 2);
    }
    return wav;
}

std::string makeConfig(int car)
{
    std::string text = "[car]\nname = Rockfield " + std::to_string(car) + "\n";
    const char* keys[] = {"mass", "drag", "grip_front", "grip_rear", "gear_ratio", "suspension", "brake_bias"};
    for (int i = 0; i < 40; ++i) {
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
        points.push_back({static_cast<std::int32_t>(std::cos(a) * 40000), static_cast<std::int32_t>(std::sin(a) * 40000),
                          static_cast<std::int32_t>(i * 300)});
        indices.push_back(i);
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
    spec.pixels = tgaTestPixels(static_cast<std::uint32_t>(width) * height, 3, seed);
    spec.tail = tgaFooter();
    return buildTga(spec);
}

} // namespace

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
        table[i] = static_cast<std::uint8_t>((i / 64) ^ (rng.next() & 3));
    }
    writeFile(root / "data" / "physics.tbl", table);
    for (int car = 1; car <= 3; ++car) {
        writeFile(root / "models" / ("CAR" + std::to_string(car) + ".BIN"), makeModel(car * 60));
    }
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
    fs::create_directories(root / "saves");
}

} // namespace testsupport

} // namespace dova
