#include "deflate/correction_model.h"

#include <vector>

namespace {

struct ModelShape {
    int symbols;
    int defaultSymbol;
    // Counters summed for each symbol; an empty list stands for a zero count.
    std::vector<std::vector<int>> counters;
};

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

const std::vector<ModelShape>& modelShapes() {
    static const std::vector<ModelShape> table = {
        {3, 1, {{0}, {1}, {2}}},                                  // blockType
        {2, 0, {{3}, {4}}},                                       // blockEndMiss
        {2, 0, {{5}, {6}}},                                       // paddingNonZero
        {2, 0, {{7}, {8}}},                                       // hclenMiss
        {2, 0, {{16}, {17}}},                                     // hlitMiss
        {2, 0, {{18}, {19}}},                                     // hdistMiss
        {2, 0, {{20}, {21}}},                                     // typeMiss[0]
        {2, 0, {{22}, {23}}},                                     // typeMiss[1]
        {2, 0, {{24}, {25}}},                                     // typeMiss[2]
        {2, 0, {{26}, {27}}},                                     // typeMiss[3]
        {4, 0, {{28}, {29}, {30}, {31}}},                         // missType
        {3, 0, {{12}, {13, 14, 15}, {9, 10, 11}}},                // clclKind
        {3, 2, {{13}, {14}, {15}}},                               // clclUp
        {3, 2, {{11}, {10}, {9}}},                                // clclDown
        {3, 0, {{39}, {40, 41, 42, 43}, {35, 36, 37, 38}}},       // codeLenKind
        {4, 3, {{40}, {41}, {42}, {43}}},                         // codeLenUp
        {4, 3, {{38}, {37}, {36}, {35}}},                         // codeLenDown
        {3, 0, {{33}, {34}, {32}}},                               // repeatKind
        {1, 0, {{34}}},                                           // repeatUp
        {1, 0, {{32}}},                                           // repeatDown
        {2, 0, {{44}, {45}}},                                     // literalMiss
        {2, 0, {{46}, {47}}},                                     // matchMiss
        {3, 0, {{54}, range(55, 60), range(48, 53)}},             // matchLenKind
        {6, 5, {{55}, {56}, {57}, {58}, {59}, {60}}},             // matchLenUp
        {6, 5, {{53}, {52}, {51}, {50}, {49}, {48}}},             // matchLenDown
        {3, 0, {{63}, {64, 65, 66}, {}}},                         // distAfterLenKind
        {3, 2, {{64}, {65}, {66}}},                               // distAfterLenMore
        {3, 0, {{67}, {68, 69, 70}, {}}},                         // distKind
        {3, 2, {{68}, {69}, {70}}},                               // distMore
        {2, 0, {{61}, {62}}},                                     // irregular258
        {4, 0, {}}, {4, 1, {}}, {4, 2, {}}, {4, 3, {}},           // typeGiven[t]
    };
    return table;
}

struct EntryRule {
    ModelEntry entry;
    int firstCounter;
    int lastCounter;
    int defaultCounter;  // -1: the entry is default only when all its counters are 0
};

const EntryRule kEntries[kEntryCount] = {
    {{kBlockGroup, kBlockType, 1}, 0, 2, 1},
    {{kBlockGroup, kBlockEndMiss, 1}, 3, 4, 3},
    {{kBlockGroup, kPaddingNonZero, 1}, 5, 6, 5},
    {{kTreeGroup, kHclenMiss, 1}, 7, 8, 7},
    {{kTreeGroup, kHlitMiss, 1}, 16, 17, 16},
    {{kTreeGroup, kHdistMiss, 1}, 18, 19, 18},
    {{kTreeGroup, kTypeMiss0, 1}, 20, 21, 20},
    {{kTreeGroup, kTypeMiss1, 1}, 22, 23, 22},
    {{kTreeGroup, kTypeMiss2, 1}, 24, 25, 24},
    {{kTreeGroup, kTypeMiss3, 1}, 26, 27, 26},
    {{kTreeGroup, kMissType, 1}, 28, 31, -1},
    {{kTreeGroup, kClclKind, 3}, 9, 15, 12},
    {{kTreeGroup, kCodeLenKind, 3}, 35, 43, 39},
    {{kTreeGroup, kRepeatKind, 3}, 32, 34, 33},
    {{kTokenGroup, kLiteralMiss, 1}, 44, 45, 44},
    {{kTokenGroup, kMatchMiss, 1}, 46, 47, 46},
    {{kTokenGroup, kMatchLenKind, 3}, 48, 60, 54},
    {{kTokenGroup, kDistAfterLenKind, 2}, 63, 66, 63},
    {{kTokenGroup, kDistKind, 2}, 67, 70, 67},
    {{kTokenGroup, kIrregular258, 1}, 61, 62, 61},
};

void buildOne(int id, const CorrectionCounters& counters, CorrectionModel& model) {
    const ModelShape& shape = modelShapes()[static_cast<std::size_t>(id)];
    std::uint32_t counts[SymbolModel::kMaxSymbols] = {};
    for (int s = 0; s < shape.symbols; ++s)
        for (int c : shape.counters[static_cast<std::size_t>(s)]) counts[s] += counters[static_cast<std::size_t>(c)];
    model[id].build(counts, shape.symbols, shape.defaultSymbol);
}

}  // namespace

const ModelEntry& modelEntry(int index) { return kEntries[index].entry; }

int groupEntryCount(int group) { return group == kBlockGroup ? 3 : (group == kTreeGroup ? 11 : 6); }

int modelSymbolCount(int id) { return modelShapes()[static_cast<std::size_t>(id)].symbols; }
int modelDefaultSymbol(int id) { return modelShapes()[static_cast<std::size_t>(id)].defaultSymbol; }

void buildBlockModels(const CorrectionCounters& counters, CorrectionModel& model) {
    for (int id = kBlockType; id <= kPaddingNonZero; ++id) buildOne(id, counters, model);
}

void buildTreeModels(const CorrectionCounters& counters, CorrectionModel& model) {
    for (int id = kHclenMiss; id <= kRepeatDown; ++id) buildOne(id, counters, model);
    deriveTypeModels(model);
}

void buildTokenModels(const CorrectionCounters& counters, CorrectionModel& model) {
    for (int id = kLiteralMiss; id <= kIrregular258; ++id) buildOne(id, counters, model);
}

void buildCorrectionModel(const CorrectionCounters& counters, CorrectionModel& model) {
    buildBlockModels(counters, model);
    buildTreeModels(counters, model);
    buildTokenModels(counters, model);
}

void deriveTypeModels(CorrectionModel& model) {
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
        if (w == 0) {
            given.makeDefault(4, t);
            continue;
        }
        std::uint32_t u = g == 0 ? 1 : w;
        std::uint32_t c[4];
        for (int s = 0; s < 4; ++s) c[s] = s == t ? g * (sum - f[t]) : u * f[s];
        for (int s = 0; s < 4; ++s) c[s] = (c[s] >= 1 && c[s] <= 15) ? 1 : (c[s] >> 4);
        given.build(c, 4, t);
    }
}

void makeDefaultEntry(int entryIndex, CorrectionModel& model) {
    const ModelEntry& e = kEntries[entryIndex].entry;
    for (int id = e.firstModel; id < e.firstModel + e.modelCount; ++id)
        model[id].makeDefault(modelSymbolCount(id), modelDefaultSymbol(id));
}

bool entryCountsAsDefault(int entryIndex, const CorrectionCounters& counters) {
    const EntryRule& r = kEntries[entryIndex];
    std::uint64_t sum = 0;
    for (int c = r.firstCounter; c <= r.lastCounter; ++c) sum += counters[static_cast<std::size_t>(c)];
    std::uint64_t onDefault = r.defaultCounter < 0 ? 0 : counters[static_cast<std::size_t>(r.defaultCounter)];
    return sum == onDefault;
}

std::array<int, 3> countDefaultEntries(const CorrectionCounters& counters) {
    std::array<int, 3> d = {0, 0, 0};
    for (int i = 0; i < kEntryCount; ++i)
        if (entryCountsAsDefault(i, counters)) ++d[static_cast<std::size_t>(kEntries[i].entry.group)];
    return d;
}
