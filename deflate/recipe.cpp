#include "deflate/recipe.h"

#include "deflate/bit_reader.h"
#include "deflate/bit_utils.h"
#include "deflate/bit_writer.h"

namespace dova {

namespace {

int entriesOfGroups(const std::array<bool, 3>& groupDefault)
{
    int t = 0;
    for (int g = 0; g < 3; ++g)
        if (!groupDefault[static_cast<std::size_t>(g)])
            t += groupEntryCount(g);
    return t;
}

void buildDefaultFlagModel(SymbolModel& m, int t, int d)
{
    std::uint32_t counts[2] = {static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(t - d)};
    m.build(counts, 2, 0);
}

std::vector<std::uint8_t> writeModelSection(const CorrectionCounters& counters, const CorrectionModel& built,
                                            const std::array<bool, 3>& groupDefault, bool& bad)
{
    MemStream ms;
    BitWriter bw(ms);
    ArithWriter aw(bw);
    for (int g = 0; g < 3; ++g)
        aw.encodeUniform(groupDefault[static_cast<std::size_t>(g)] ? 1u : 0u, 1);
    const int t = entriesOfGroups(groupDefault);
    int d = 0;
    for (int i = 0; i < kEntryCount; ++i)
        if (!groupDefault[static_cast<std::size_t>(modelEntry(i).group)] && entryCountsAsDefault(i, counters))
            ++d;
    aw.encodeUniform(static_cast<std::uint32_t>(d), bitLength(static_cast<std::uint64_t>(t)));
    SymbolModel flagModel;
    if (t != 0)
        buildDefaultFlagModel(flagModel, t, d);
    for (int i = 0; i < kEntryCount; ++i) {
        const ModelEntry& e = modelEntry(i);
        if (groupDefault[static_cast<std::size_t>(e.group)])
            continue;
        bool isDefault = true;
        for (int id = e.firstModel; id < e.firstModel + e.modelCount; ++id)
            isDefault = isDefault && built[id].isDefault();
        int flag = isDefault ? 0 : 1;
        // A model that is default only by its own rule (all counts on the
        // default symbol, not counted in D) can meet a flag model that has no
        // room for "default"; storing its body then says the same thing.
        if (flag == 0 && flagModel.frequency(0) == 0)
            flag = 1;
        flagModel.encode(aw, flag);
        if (flag == 1)
            for (int id = e.firstModel; id < e.firstModel + e.modelCount; ++id)
                built[id].write(aw);
    }
    aw.finish();
    bw.flush();
    bad = aw.bad();
    return std::move(ms.data());
}

// Every entry default: the same for every stream, so it is built once.
const CorrectionModel& defaultCorrectionModel()
{
    static const CorrectionModel model = [] {
        CorrectionModel m;
        for (int e = 0; e < kEntryCount; ++e)
            makeDefaultEntry(e, m);
        deriveTypeModels(m);
        return m;
    }();
    return model;
}

} // namespace

bool readModelSection(ArithReader& in, CorrectionModel& model)
{
    std::array<bool, 3> groupDefault;
    for (int g = 0; g < 3; ++g)
        groupDefault[static_cast<std::size_t>(g)] = in.decodeUniform(1) != 0;
    const int t = entriesOfGroups(groupDefault);
    const int d = static_cast<int>(in.decodeUniform(bitLength(static_cast<std::uint64_t>(t))));
    if (d > t)
        return false;
    SymbolModel flagModel;
    if (t != 0)
        buildDefaultFlagModel(flagModel, t, d);
    for (int i = 0; i < kEntryCount; ++i) {
        const ModelEntry& e = modelEntry(i);
        if (groupDefault[static_cast<std::size_t>(e.group)] || flagModel.decode(in) == 0) {
            makeDefaultEntry(i, model);
            continue;
        }
        for (int id = e.firstModel; id < e.firstModel + e.modelCount; ++id)
            if (!model[id].read(in, modelSymbolCount(id)))
                return false;
    }
    deriveTypeModels(model);
    return !in.corrupt();
}

std::uint32_t RecipeWriter::addModel(const CorrectionCounters& counters, const DeflateParams& params)
{
    ModelRecord r;
    r.counters = counters;
    r.params = params;
    std::array<int, 3> defaults = countDefaultEntries(counters);
    for (int g = 0; g < 3; ++g)
        r.groupDefault[static_cast<std::size_t>(g)] = defaults[static_cast<std::size_t>(g)] == groupEntryCount(g);
    r.customModel = !(r.groupDefault[0] && r.groupDefault[1] && r.groupDefault[2] && params.usesLevelTable == 1);
    CorrectionModel built;
    buildCorrectionModel(counters, built);
    bool bad = false;
    std::vector<std::uint8_t> section = writeModelSection(counters, built, r.groupDefault, bad);
    // Code the payload with the models as the reader will have them, so that
    // both sides agree by construction.
    MemStream ms = MemStream::fromVector(section);
    BitReader br(ms);
    ArithReader ar(br);
    if (bad || !readModelSection(ar, r.model))
        failed_ = true;
    if (r.customModel)
        r.section = std::move(section);
    models_.push_back(std::move(r));
    return static_cast<std::uint32_t>(models_.size() - 1);
}

bool RecipeWriter::openPayload(PayloadWriter& payload, std::uint32_t modelIndex)
{
    if (modelIndex >= models_.size())
        return false;
    const ModelRecord& r = models_[modelIndex];
    payload.model = r.model;
    payload.params = r.params;
    payload.modelIndex = modelIndex;
    payload.stream = std::make_unique<MemStream>();
    payload.bits = std::make_unique<BitWriter>(*payload.stream);
    payload.coder = std::make_unique<ArithWriter>(*payload.bits);
    return true;
}

bool RecipeWriter::closePayload(PayloadWriter& payload, std::uint64_t plainSize)
{
    if (payload.modelIndex >= models_.size() || !payload.coder)
        return false;
    payload.coder->finish();
    payload.bits->flush();
    bool bad = payload.coder->bad();
    const std::vector<std::uint8_t>& bytes = payload.stream->data();
    entries_.push_back(Entry{payload.modelIndex, bytes.size(), plainSize});
    payloads_.insert(payloads_.end(), bytes.begin(), bytes.end());
    payload.coder.reset();
    payload.bits.reset();
    payload.stream.reset();
    if (bad)
        failed_ = true;
    return !bad;
}

std::vector<std::uint8_t> RecipeWriter::finish()
{
    MemStream ms;
    BitWriter bw(ms);
    bw.putBits(0, 1);
    const std::size_t count = entries_.size();
    bw.putBits(count >= 2 ? 1u : 0u, 1);
    if (count >= 2)
        bw.putVarCount(count - 2);
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& e = entries_[i];
        const ModelRecord& r = models_[e.modelIndex];
        if (i > 0)
            bw.putBits(3, 2);
        bw.putBits(r.customModel ? 1u : 0u, 1);
        bw.putBits(r.params.compLevel & 15u, 4);
        bw.putBits(r.params.memLevel & 15u, 4);
        bw.putBits(static_cast<std::uint32_t>(r.params.windowBits - 8) & 7u, 3);
        if (r.customModel) {
            bw.putBits(r.params.usesLevelTable & 1u, 1);
            if (!r.params.usesLevelTable) {
                bw.putBits(r.params.fullWindowMatches & 1u, 1);
                bw.putBits(r.params.matchesFromStart & 1u, 1);
            }
            bw.putBits(r.params.chainDepthLog2 & 15u, 4);
            bw.putVarCount(r.section.size());
            bw.putBytes(r.section.data(), r.section.size());
        }
        if (i + 1 < count) {
            bw.putVarCount(e.payloadSize);
            bw.putVarCount(e.plainSize);
        }
    }
    bw.flush();
    std::vector<std::uint8_t> out = std::move(ms.data());
    out.insert(out.end(), payloads_.begin(), payloads_.end());
    return out;
}

RecipeReader::RecipeReader(const std::vector<std::uint8_t>& recipe, std::uint64_t plainSize)
    : recipe_(recipe), plainSize_(plainSize)
{
    if (recipe.empty()) {
        failed_ = true;
        return;
    }
    MemStream ms = MemStream::fromVector(recipe);
    BitReader br(ms);
    if (br.getBits(1) != 0) {
        failed_ = true;
        return;
    }
    std::uint64_t count = 1;
    if (br.getBits(1)) {
        std::uint64_t extra = br.getVarCount();
        // Every meta block takes at least 14 header bits: more cannot fit.
        if (extra > recipe.size()) {
            failed_ = true;
            return;
        }
        count = extra + 2;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i > 0 && br.getBits(2) != 3) {
            failed_ = true;
            return;
        }
        ModelRecord r;
        bool custom = br.getBits(1) != 0;
        r.params.compLevel = static_cast<std::uint8_t>(br.getBits(4));
        r.params.memLevel = static_cast<std::uint8_t>(br.getBits(4));
        r.params.windowBits = static_cast<std::uint8_t>(br.getBits(3) + 8);
        if (r.params.memLevel < 1 || r.params.memLevel > 9 || r.params.windowBits < 9) {
            failed_ = true;
            return;
        }
        if (custom) {
            r.custom = true;
            r.params.usesLevelTable = static_cast<std::uint8_t>(br.getBits(1));
            if (!r.params.usesLevelTable) {
                r.params.fullWindowMatches = static_cast<std::uint8_t>(br.getBits(1));
                r.params.matchesFromStart = static_cast<std::uint8_t>(br.getBits(1));
            }
            r.params.chainDepthLog2 = static_cast<std::uint8_t>(br.getBits(4));
            std::uint64_t n = br.getVarCount();
            if (n > recipe.size()) {
                failed_ = true;
                return;
            }
            r.sectionOffset = br.totalBits() / 8; // the varcount ended on a byte boundary
            r.sectionSize = n;
            MemStream section;
            auto model = std::make_shared<CorrectionModel>();
            if (br.copyBytes(section, n) != n || !buildModel(r, *model)) {
                failed_ = true;
                return;
            }
            if (count == 1)
                r.parsed = std::move(model);
        } else {
            r.params.usesLevelTable = 1;
        }
        MetaBlockEntry entry;
        entry.modelIndex = static_cast<std::uint32_t>(models_.size());
        models_.push_back(std::move(r));
        if (i + 1 < count) {
            entry.payloadSize = br.getVarCount();
            entry.plainSize = br.getVarCount();
            // The split cuts meta blocks of 256 KiB or more; smaller ones,
            // or a header that ran past the recipe, only come from damage
            // (and would cost a rebuild per few bytes).
            if (entry.plainSize < 0x40000 || br.totalBits() > static_cast<std::uint64_t>(recipe.size()) * 8) {
                failed_ = true;
                return;
            }
        }
        entries_.push_back(entry);
    }
    std::uint64_t consumed = (br.totalBits() + 7) / 8;
    std::uint64_t payloadOffset = consumed;
    std::uint64_t plainOffset = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        MetaBlockEntry& e = entries_[i];
        e.payloadOffset = payloadOffset;
        e.plainOffset = plainOffset;
        if (payloadOffset > recipe.size()) {
            failed_ = true;
            return;
        }
        if (i + 1 == entries_.size()) {
            e.payloadSize = recipe.size() - payloadOffset;
            e.plainSize = plainSize - plainOffset;
            break;
        }
        if (e.payloadSize > recipe.size() - payloadOffset || e.plainSize > plainSize - plainOffset) {
            failed_ = true;
            return;
        }
        payloadOffset += e.payloadSize;
        plainOffset += e.plainSize;
    }
}

bool RecipeReader::openPayload(PayloadReader& payload, std::size_t metaBlockIndex, DeflateParams& params) const
{
    if (failed_ || metaBlockIndex >= entries_.size())
        return false;
    const MetaBlockEntry& e = entries_[metaBlockIndex];
    if (e.modelIndex >= models_.size())
        return false;
    const ModelRecord& r = models_[e.modelIndex];
    if (r.parsed)
        payload.model = *r.parsed;
    else if (!buildModel(r, payload.model))
        return false;
    payload.params = r.params;
    payload.modelIndex = e.modelIndex;
    params = r.params;
    payload.stream = std::make_unique<MemStream>(MemStream::fromRange(recipe_, e.payloadOffset, e.payloadSize));
    payload.bits = std::make_unique<BitReader>(*payload.stream);
    payload.coder = std::make_unique<ArithReader>(*payload.bits);
    return true;
}

bool RecipeReader::buildModel(const ModelRecord& r, CorrectionModel& model) const
{
    if (!r.custom) {
        model = defaultCorrectionModel();
        return true;
    }
    MemStream section = MemStream::fromRange(recipe_, r.sectionOffset, r.sectionSize);
    if (section.data().size() != r.sectionSize)
        return false;
    BitReader sr(section);
    ArithReader ar(sr);
    return readModelSection(ar, model);
}

bool RecipeReader::closePayload(PayloadReader& payload) const
{
    payload.coder.reset();
    payload.bits.reset();
    payload.stream.reset();
    return true;
}

} // namespace dova
