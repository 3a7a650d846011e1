#pragma once

#include "util/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dova {

// Builders of small synthetic game files (POD archives, TGA images, model
// files) for tests and the demo sample. They write the formats from their own
// description, independently of the splitters, and can write malformed files
// on purpose.
namespace testsupport {

// Deterministic filler: n bytes that differ from position to position and
// from seed to seed.
Bytes patternBytes(std::size_t n, std::uint32_t seed);

// ---- POD archives --------------------------------------------------------

struct PodMemberSpec {
    std::string name{};                          // at most 32 bytes are stored; NUL-padded
    Bytes data{};
    std::optional<std::uint64_t> offset{};       // fixed file offset; none: stored in storage order
    std::optional<std::uint32_t> sizeField{};    // directory size; none: data.size()
    std::optional<std::uint32_t> offsetField{};  // directory offset; none: where the data was stored
    std::size_t gapBefore = 0;                 // filler bytes before a member stored in order
};

struct PodSpec {
    std::string comment{};                       // at most 80 bytes
    std::vector<PodMemberSpec> members{};        // directory order
    std::vector<std::size_t> storageOrder{};     // order of the members stored in order; empty: directory order
    Bytes tail{};                            // bytes after everything else
    std::optional<std::uint32_t> countField{};   // member count in the header; none: members.size()
};

// The head (count, comment, directory), then the members without a fixed
// offset one after another in storage order (each after its gapBefore filler
// bytes), then members with a fixed offset written there (the file grows with
// filler to reach them), then the tail.
Bytes buildPod(const PodSpec& spec);

// A POD of the given members stored in directory order without gaps.
Bytes simplePod(const std::vector<std::pair<std::string, Bytes>>& members);

// ---- TGA images ----------------------------------------------------------

// How run-length packets are written.
enum class TgaPacketRule {
    Canonical,      // runs of 2+ equal pixels, literals stop before any equal pair; across rows
    RowBreaks,      // the same, but no packet crosses a row end
    PairsAsLiterals // runs only from 3 equal pixels; equal pairs stay inside literal packets
};

struct TgaSpec {
    std::uint8_t imageType = 2;     // 1, 2, 3 raw; 9, 10, 11 run-length coded
    std::uint8_t depth = 24;        // bits per pixel
    std::uint16_t width = 4;
    std::uint16_t height = 3;
    Bytes imageId{};
    std::uint8_t colorMapType = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntryBits = 0;
    std::uint8_t descriptor = 0x20; // header byte 17 (top-left origin)
    Bytes pixels{};               // decoded, width x height x ((depth + 7) / 8) bytes
    TgaPacketRule rule = TgaPacketRule::Canonical;
    std::optional<Bytes> pixelData{}; // written as it is instead of the (coded) pixels
    Bytes tail{};                 // after the pixel data (see tgaFooter)
};

Bytes buildTga(const TgaSpec& spec);

// Run-length packets of the pixels by the given rule.
Bytes tgaRlePackets(const Bytes& pixels, std::uint32_t bytesPerPixel, std::uint32_t width,
                        TgaPacketRule rule);

// Pixels with runs of equal neighbours and stretches that change every pixel.
Bytes tgaTestPixels(std::uint32_t pixelCount, std::uint32_t bytesPerPixel, std::uint32_t seed);

// A TGA 2.0 footer: extension and developer offsets 0 and the signature.
Bytes tgaFooter();

// ---- Model files -----------------------------------------------------------

// Writes model-file records one by one. Header and filler bytes are pattern
// bytes, so every record is distinct.
class BinModelBuilder {
public:
    // Any fixed record: the opcode and totalSize - 4 bytes.
    BinModelBuilder& fixed(std::uint32_t opcode, std::uint32_t totalSize);
    // Opcode 2: 4 header bytes, the count, three i32 per vertex.
    BinModelBuilder& vertices(const std::vector<std::array<std::int32_t, 3>>& points);
    // Opcode 3 (12-byte elements) and 4 (8-byte elements).
    BinModelBuilder& normals(std::uint32_t count);
    BinModelBuilder& uvs(std::uint32_t count);
    // Face list (opcode 5 and its kin): count, 16 header bytes, one i32 per index.
    BinModelBuilder& faces(std::uint32_t opcode, const std::vector<std::int32_t>& indices);
    // Textured face list (opcode 14 and its kin): count, 16 bytes, per element
    // an i32 index and 8 bytes of texture coordinates.
    BinModelBuilder& texturedFaces(std::uint32_t opcode, const std::vector<std::int32_t>& indices);
    // Any list record: a fixed part of recordSize bytes (opcode included) with
    // the count at countOffset from the record start, then count elements of
    // elementSize bytes.
    BinModelBuilder& list(std::uint32_t opcode, std::uint32_t recordSize, std::uint32_t countOffset,
                          std::uint32_t count, std::uint32_t elementSize);
    BinModelBuilder& end();
    BinModelBuilder& u32(std::uint32_t value);
    BinModelBuilder& raw(const Bytes& bytes);

    const Bytes& bytes() const { return bytes_; }

private:
    Bytes filler(std::size_t n);

    Bytes bytes_;
    std::uint32_t seed_ = 1;
};

// A model file with one record of every kind, an end record and a short tail.
Bytes sampleBinModel();

// A model of 3000 vertices and faces that packs far better split than whole,
// so a pack keeps its split layout over the plain one.
Bytes splitFriendlyModel();

} // namespace testsupport

} // namespace dova
