#pragma once

#include <array>
#include <cstdint>

#include "deflate/arith_coder.h"
#include "deflate/symbol_model.h"

namespace dova {

// How often each correction symbol occurred in one meta block.
constexpr int kCorrectionCounterCount = 71;
using CorrectionCounters = std::array<std::uint32_t, kCorrectionCounterCount>;

// Every SymbolModel of one meta block. The order of the ids inside each
// group is the storing order of the recipe.
enum ModelId : int {
    // block group
    kBlockType,
    kBlockEndMiss,
    kPaddingNonZero,
    // tree group
    kHclenMiss,
    kHlitMiss,
    kHdistMiss,
    kTypeMiss0,
    kTypeMiss1,
    kTypeMiss2,
    kTypeMiss3,
    kMissType,
    kClclKind,
    kClclUp,
    kClclDown,
    kCodeLenKind,
    kCodeLenUp,
    kCodeLenDown,
    kRepeatKind,
    kRepeatUp,
    kRepeatDown,
    // token group
    kLiteralMiss,
    kMatchMiss,
    kMatchLenKind,
    kMatchLenUp,
    kMatchLenDown,
    kDistAfterLenKind,
    kDistAfterLenMore,
    kDistKind,
    kDistMore,
    kIrregular258,
    // derived from the stored tree models, never stored
    kTypeGiven0,
    kTypeGiven1,
    kTypeGiven2,
    kTypeGiven3,
    kModelCount
};

enum ModelGroup : int { kBlockGroup = 0, kTreeGroup = 1, kTokenGroup = 2 };

struct CorrectionModel {
    std::array<SymbolModel, kModelCount> models;
    SymbolModel& operator[](int id) { return models[static_cast<std::size_t>(id)]; }
    const SymbolModel& operator[](int id) const { return models[static_cast<std::size_t>(id)]; }
};

// One stored entry: a model, or several models stored together.
struct ModelEntry {
    int group;
    int firstModel;
    int modelCount;
};
constexpr int kEntryCount = 20;
const ModelEntry& modelEntry(int index);
int groupEntryCount(int group);

// Symbol count and default symbol of a model.
int modelSymbolCount(int id);
int modelDefaultSymbol(int id);

// Builds every stored model from the counters, then the derived ones.
void buildCorrectionModel(const CorrectionCounters& counters, CorrectionModel& model);
void buildBlockModels(const CorrectionCounters& counters, CorrectionModel& model);
void buildTreeModels(const CorrectionCounters& counters, CorrectionModel& model);
void buildTokenModels(const CorrectionCounters& counters, CorrectionModel& model);
void deriveTypeModels(CorrectionModel& model);
// Gives every model of an entry its default model.
void makeDefaultEntry(int entryIndex, CorrectionModel& model);

// Whether an entry counts as default by its counters.
bool entryCountsAsDefault(int entryIndex, const CorrectionCounters& counters);
// Per group, the number of entries that count as default.
std::array<int, 3> countDefaultEntries(const CorrectionCounters& counters);

} // namespace dova
