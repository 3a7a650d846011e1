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
// Records, Periodic and Code are the fixed-shape versions of the three
// makers below: 40-byte records, period 7, and a generated x86 stream.
// PaletteArt: a few colour indices in flat shapes, every row mirrored about
// its middle. Extremes: 0 and 255 in checkerboards, runs and lone spikes, to
// push the image models' least-squares predictors to their limits.
enum class PaqContent {
    Zeros, Random, Text, Csv, Gradient, Noise, Photo, English, French, German, Html, Xml, Pdf, Source, Hostile,
    Records, Periodic, Code, PaletteArt, Extremes, Ramp, Wave, Square, AllBytes, Runs
};

// The text families above, for tables of cases.
inline constexpr PaqContent kPaqTextContents[] = {PaqContent::English, PaqContent::French, PaqContent::German, PaqContent::Html,
                                                  PaqContent::Xml,     PaqContent::Pdf,    PaqContent::Source, PaqContent::Hostile};

// A letter run of the given length followed by repeated '+' line-feed joins.
std::vector<std::uint8_t> makeJoinAfterLongRun(std::uint64_t runLength, int joins);

// Fixed-width records: a counter, a name padded with spaces, a number,
// zero padding and a line feed; width at least 16.
std::vector<std::uint8_t> makeRecords(std::uint32_t width, std::uint64_t length, std::uint32_t seed);
// A wave of the given period with every value repeated exactly, so the
// stream is perfectly periodic.
std::vector<std::uint8_t> makePeriodic(std::uint32_t period, std::uint64_t length, std::uint32_t seed);
// Plausible x86-64 machine code: prologues, moves with ModRM, SIB and
// displacements, calls, jumps, immediates and REX prefixes, picked at random.
std::vector<std::uint8_t> makeInstructionStream(std::uint64_t length, std::uint32_t seed);

// Up to limit bytes of the code section of the system's /bin/ls when it is
// an ELF executable, else nothing. For round trips only: its bytes differ
// from system to system.
std::vector<std::uint8_t> readSystemCodeSection(std::size_t limit);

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
