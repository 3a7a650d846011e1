/*
 * Turns a set of event counters into the symbol models of a CorrectionModel. Two tables drive it:
 * kShapes says which counters add up to each symbol of a model, and kEntries bundles models into
 * entries and says when an entry's counters amount to its default. The build functions cover one
 * group each, over a run of consecutive model ids. The type-given models have no counters of their
 * own; deriveTypeModels computes them from other tree models, which must be built first.
 */
#include "deflate/correction_model.h"

namespace dova {

namespace {

// Counters summed for one symbol: first..last, none when first > last.
struct CounterRange {
    int first;
    int last;
};
// An empty range: the summing loop in buildOne does not run, so the symbol's count stays 0.
constexpr CounterRange kNone = {1, 0};
constexpr CounterRange one(int c)
{
    return {c, c};
}

// Only the first `symbols` ranges of a row are read. The rest are zero-filled, which would
// otherwise mean counter 0.
struct ModelShape {
    int symbols;
    int defaultSymbol;
    CounterRange counters[SymbolModel::kMaxSymbols];
};

// Indexed by model id, so the rows must keep the order of the ids. A Kind model counts a whole
// range as one symbol, and its Up and Down models split that same range: clclKind adds counters
// 13..15 for symbol 1, and clclUp tells them apart. Down rows list their counters in descending
// order.
constexpr ModelShape kShapes[kModelCount] = {
    {3, 1, {one(0), one(1), one(2)}},                               // blockType
    {2, 0, {one(3), one(4)}},                                       // blockEndMiss
    {2, 0, {one(5), one(6)}},                                       // paddingNonZero
    {2, 0, {one(7), one(8)}},                                       // hclenMiss
    {2, 0, {one(16), one(17)}},                                     // hlitMiss
    {2, 0, {one(18), one(19)}},                                     // hdistMiss
    {2, 0, {one(20), one(21)}},                                     // typeMiss[0]
    {2, 0, {one(22), one(23)}},                                     // typeMiss[1]
    {2, 0, {one(24), one(25)}},                                     // typeMiss[2]
    {2, 0, {one(26), one(27)}},                                     // typeMiss[3]
    {4, 0, {one(28), one(29), one(30), one(31)}},                   // missType
    {3, 0, {one(12), {13, 15}, {9, 11}}},                           // clclKind
    {3, 2, {one(13), one(14), one(15)}},                            // clclUp
    {3, 2, {one(11), one(10), one(9)}},                             // clclDown
    {3, 0, {one(39), {40, 43}, {35, 38}}},                          // codeLenKind
    {4, 3, {one(40), one(41), one(42), one(43)}},                   // codeLenUp
    {4, 3, {one(38), one(37), one(36), one(35)}},                   // codeLenDown
    {3, 0, {one(33), one(34), one(32)}},                            // repeatKind
    {1, 0, {one(34)}},                                              // repeatUp
    {1, 0, {one(32)}},                                              // repeatDown
    {2, 0, {one(44), one(45)}},                                     // literalMiss
    {2, 0, {one(46), one(47)}},                                     // matchMiss
    {3, 0, {one(54), {55, 60}, {48, 53}}},                          // matchLenKind
    {6, 5, {one(55), one(56), one(57), one(58), one(59), one(60)}}, // matchLenUp
    {6, 5, {one(53), one(52), one(51), one(50), one(49), one(48)}}, // matchLenDown
    {3, 0, {one(63), {64, 66}, kNone}},                             // distAfterLenKind
    {3, 2, {one(64), one(65), one(66)}},                            // distAfterLenMore
    {3, 0, {one(67), {68, 70}, kNone}},                             // distKind
    {3, 2, {one(68), one(69), one(70)}},                            // distMore
    {2, 0, {one(61), one(62)}},                                     // irregular258
    {4, 0, {kNone, kNone, kNone, kNone}},                           // typeGiven[0]
    {4, 1, {kNone, kNone, kNone, kNone}},                           // typeGiven[1]
    {4, 2, {kNone, kNone, kNone, kNone}},                           // typeGiven[2]
    {4, 3, {kNone, kNone, kNone, kNone}},                           // typeGiven[3]
};

// An entry covers modelCount consecutive models from firstModel on, and the counter range spans
// the counters those models use.
struct EntryRule {
    ModelEntry entry;
    int firstCounter;
    int lastCounter;
    int defaultCounter; // -1: the entry is default only when all its counters are 0
};

// Sorted by group, 3 block, 11 tree and 6 token entries; groupEntryCount repeats these numbers and
// has to change with the table.
const EntryRule kEntries[kEntryCount] = {
    {{kBlockGroup, kBlockType, 1}, 0, 2, 1},       {{kBlockGroup, kBlockEndMiss, 1}, 3, 4, 3},
    {{kBlockGroup, kPaddingNonZero, 1}, 5, 6, 5},  {{kTreeGroup, kHclenMiss, 1}, 7, 8, 7},
    {{kTreeGroup, kHlitMiss, 1}, 16, 17, 16},      {{kTreeGroup, kHdistMiss, 1}, 18, 19, 18},
    {{kTreeGroup, kTypeMiss0, 1}, 20, 21, 20},     {{kTreeGroup, kTypeMiss1, 1}, 22, 23, 22},
    {{kTreeGroup, kTypeMiss2, 1}, 24, 25, 24},     {{kTreeGroup, kTypeMiss3, 1}, 26, 27, 26},
    {{kTreeGroup, kMissType, 1}, 28, 31, -1},      {{kTreeGroup, kClclKind, 3}, 9, 15, 12},
    {{kTreeGroup, kCodeLenKind, 3}, 35, 43, 39},   {{kTreeGroup, kRepeatKind, 3}, 32, 34, 33},
    {{kTokenGroup, kLiteralMiss, 1}, 44, 45, 44},  {{kTokenGroup, kMatchMiss, 1}, 46, 47, 46},
    {{kTokenGroup, kMatchLenKind, 3}, 48, 60, 54}, {{kTokenGroup, kDistAfterLenKind, 2}, 63, 66, 63},
    {{kTokenGroup, kDistKind, 2}, 67, 70, 67},     {{kTokenGroup, kIrregular258, 1}, 61, 62, 61},
};

// Adds up the counters behind each symbol and builds the model from the sums. The default symbol
// is passed along from the shape.
void buildOne(int id, const CorrectionCounters& counters, CorrectionModel& model)
{
    const ModelShape& shape = kShapes[id];
    std::uint32_t counts[SymbolModel::kMaxSymbols] = {};
    for (int s = 0; s < shape.symbols; ++s)
        for (int c = shape.counters[s].first; c <= shape.counters[s].last; ++c)
            counts[s] += counters[static_cast<std::size_t>(c)];
    model[id].build(counts, shape.symbols, shape.defaultSymbol);
}

} // namespace

// The index is not checked; it must lie in 0..kEntryCount - 1.
const ModelEntry& modelEntry(int index)
{
    return kEntries[index].entry;
}

int groupEntryCount(int group)
{
    return group == kBlockGroup ? 3 : (group == kTreeGroup ? 11 : 6);
}

int modelSymbolCount(int id)
{
    return kShapes[id].symbols;
}
int modelDefaultSymbol(int id)
{
    return kShapes[id].defaultSymbol;
}

void buildBlockModels(const CorrectionCounters& counters, CorrectionModel& model)
{
    for (int id = kBlockType; id <= kPaddingNonZero; ++id)
        buildOne(id, counters, model);
}

void buildTreeModels(const CorrectionCounters& counters, CorrectionModel& model)
{
    for (int id = kHclenMiss; id <= kRepeatDown; ++id)
        buildOne(id, counters, model);
    // Comes after the loop because it reads the missType and typeMiss models just built.
    deriveTypeModels(model);
}

void buildTokenModels(const CorrectionCounters& counters, CorrectionModel& model)
{
    for (int id = kLiteralMiss; id <= kIrregular258; ++id)
        buildOne(id, counters, model);
}

void buildCorrectionModel(const CorrectionCounters& counters, CorrectionModel& model)
{
    buildBlockModels(counters, model);
    buildTreeModels(counters, model);
    buildTokenModels(counters, model);
}

// For each predicted type t, merges "was the prediction missed" with "which type came instead"
// into one model over the four types. Type t weighs g * (sum - f[t]) and another type s weighs w *
// f[s], so hits and misses keep the ratio g : w. With g = 12, w = 4 and all f = 4, type 0 gets 12
// * 12 = 144 and the others 16 each, which scale to 9, 1, 1, 1, or 3 to 1. Run it again whenever
// the missType or typeMiss models change.
void deriveTypeModels(CorrectionModel& model)
{
    const SymbolModel& missType = model[kMissType];
    std::uint32_t f[4];
    std::uint32_t sum = 0;
    for (int s = 0; s < 4; ++s) {
        f[s] = missType.frequency(s);
        sum += f[s];
    }
    for (int t = 0; t < 4; ++t) {
        const SymbolModel& typeMiss = model[kTypeMiss0 + t];
        std::uint32_t w = typeMiss.frequency(1);
        std::uint32_t g = typeMiss.frequency(0);
        SymbolModel& given = model[kTypeGiven0 + t];
        // Without misses only t can occur, so the model becomes the default one for t.
        if (w == 0) {
            given.makeDefault(4, t);
            continue;
        }
        // With g = 0 type t weighs nothing and w would be a factor common to the rest, so it is
        // left out.
        std::uint32_t u = g == 0 ? 1 : w;
        std::uint32_t c[4];
        for (int s = 0; s < 4; ++s)
            c[s] = s == t ? g * (sum - f[t]) : u * f[s];
        // Scales down by 16 but keeps 1..15 at 1, so that a type that can occur does not drop to
        // 0. A true 0 stays 0.
        for (int s = 0; s < 4; ++s)
            c[s] = (c[s] >= 1 && c[s] <= 15) ? 1 : (c[s] >> 4);
        given.build(c, 4, t);
    }
}

// Resets every model of the entry, so the Up and Down models follow their Kind model. The
// type-given models belong to no entry and are not touched.
void makeDefaultEntry(int entryIndex, CorrectionModel& model)
{
    const ModelEntry& e = kEntries[entryIndex].entry;
    for (int id = e.firstModel; id < e.firstModel + e.modelCount; ++id)
        model[id].makeDefault(modelSymbolCount(id), modelDefaultSymbol(id));
}

// True when nothing was counted outside the default counter, which includes the case where nothing
// was counted at all. For hclenMiss, counters 7 and 8 holding 9 and 0 qualify, while 9 and 1 do
// not. The sum is 64 bits wide so that adding counters cannot wrap it into a false match.
bool entryCountsAsDefault(int entryIndex, const CorrectionCounters& counters)
{
    const EntryRule& r = kEntries[entryIndex];
    std::uint64_t sum = 0;
    for (int c = r.firstCounter; c <= r.lastCounter; ++c)
        sum += counters[static_cast<std::size_t>(c)];
    std::uint64_t onDefault = r.defaultCounter < 0 ? 0 : counters[static_cast<std::size_t>(r.defaultCounter)];
    return sum == onDefault;
}

// Counts the default entries per group; the group value serves as the index and so must stay
// within 0..2.
std::array<int, 3> countDefaultEntries(const CorrectionCounters& counters)
{
    std::array<int, 3> d = {0, 0, 0};
    for (int i = 0; i < kEntryCount; ++i)
        if (entryCountsAsDefault(i, counters))
            ++d[static_cast<std::size_t>(kEntries[i].entry.group)];
    return d;
}

} // namespace dova
