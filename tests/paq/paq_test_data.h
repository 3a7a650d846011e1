#pragma once

#include "paq/paq_request.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// Content families of the round-trip and manifest cases, built in code.
// English, French and German prose, HTML, XML, PDF content streams and source
// code feed the text models; Hostile mixes what could trip them: words longer
// than 45 and 64 letters, deep and unbalanced brackets, tag soup, PDF strings
// with escapes and '+' line-feed joins.
// Signals for the linear-prediction model: Ramp rises by a constant step,
// Wave is an audio-like sum of two integer oscillators with a little noise,
// Square jumps between 0 and 255 with impulses (hard on least squares),
// AllBytes walks every byte value, Runs holds long runs of a few values.
enum class PaqContent {
    Zeros, Random, Text, Csv, Gradient, Noise, Photo, English, French, German, Html, Xml, Pdf, Source, Hostile,
    Ramp, Wave, Square, AllBytes, Runs
};

// The text families above, for tables of cases.
inline constexpr PaqContent kPaqTextContents[] = {PaqContent::English, PaqContent::French, PaqContent::German, PaqContent::Html,
                                                  PaqContent::Xml,     PaqContent::Pdf,    PaqContent::Source, PaqContent::Hostile};

// A letter run of the given length followed by repeated '+' line-feed joins.
std::vector<std::uint8_t> makeJoinAfterLongRun(std::uint64_t runLength, int joins);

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
