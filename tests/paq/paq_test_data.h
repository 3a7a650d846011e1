#pragma once

#include "paq/paq_request.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// Content families of the round-trip and manifest cases, built in code.
enum class PaqContent { Zeros, Random, Text, Csv, Gradient, Noise, Photo };

std::vector<std::uint8_t> makePaqContent(PaqContent content, std::uint64_t length, std::uint32_t width, std::uint32_t seed);
const char* paqContentName(PaqContent content);

// A request: segments and their data back to back.
struct PaqCase {
    std::string name;
    int level = 1;
    std::vector<PaqSegment> segments;
    std::vector<std::uint8_t> data;
};

PaqCase makePaqCase(std::string name, int level, const std::vector<std::pair<PaqSegment, PaqContent>>& parts, std::uint32_t seed = 1);

// The fixed cases whose coded digests and sizes are pinned (every kind,
// levels 1 to 4); small enough for sanitizer and wine runs.
std::vector<PaqCase> paqManifestCases();

std::string hexDigest(const std::vector<std::uint8_t>& bytes);

}  // namespace dova
