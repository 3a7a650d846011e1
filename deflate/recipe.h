#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "deflate/arith_coder.h"
#include "deflate/correction_model.h"
#include "deflate/param_estimator.h"
#include "deflate/streams.h"

namespace dova {

// The split side's coder of one meta block's corrections.
struct PayloadWriter {
    CorrectionModel model;
    DeflateParams params;
    std::uint32_t modelIndex = 0;
    std::unique_ptr<MemStream> stream;
    std::unique_ptr<BitWriter> bits;
    std::unique_ptr<ArithWriter> coder;

    void symbol(int modelId, int s) { model[modelId].encode(*coder, s); }
    void uniform(std::uint32_t v, int n) { coder->encodeUniform(v, n); }
};

// The rebuild side's decoder of one meta block's corrections.
struct PayloadReader {
    CorrectionModel model;
    DeflateParams params;
    std::uint32_t modelIndex = 0;
    std::unique_ptr<MemStream> stream;
    std::unique_ptr<BitReader> bits;
    std::unique_ptr<ArithReader> coder;

    int symbol(int modelId) { return model[modelId].decode(*coder); }
    std::uint32_t uniform(int n) { return coder->decodeUniform(n); }
    bool corrupt() const { return coder->corrupt(); }
    // Well past the payload's end: the arithmetic decoder reads at most 31
    // bits ahead, so anything beyond a margin means the recipe is damaged.
    bool pastEnd() const { return bits->totalBits() > stream->data().size() * 8 + 128; }
};

// Collects the meta blocks' models and payloads, then serialises the recipe.
class RecipeWriter {
public:
    std::uint32_t addModel(const CorrectionCounters& counters, const DeflateParams& params);
    bool openPayload(PayloadWriter& payload, std::uint32_t modelIndex);
    bool closePayload(PayloadWriter& payload, std::uint64_t plainSize);
    std::vector<std::uint8_t> finish();
    // Set when a model could not be stored in a form that reads back.
    bool failed() const { return failed_; }

private:
    struct ModelRecord {
        CorrectionCounters counters;
        DeflateParams params;
        std::array<bool, 3> groupDefault;
        bool customModel;
        std::vector<std::uint8_t> section; // the model section (empty without customModel)
        CorrectionModel model;             // the models exactly as the reader rebuilds them
    };
    struct Entry {
        std::uint32_t modelIndex;
        std::uint64_t payloadSize;
        std::uint64_t plainSize;
    };

    std::vector<ModelRecord> models_;
    std::vector<Entry> entries_;
    std::vector<std::uint8_t> payloads_;
    bool failed_ = false;
};

struct MetaBlockEntry {
    std::uint32_t modelIndex = 0;
    std::uint64_t payloadOffset = 0;
    std::uint64_t payloadSize = 0;
    std::uint64_t plainOffset = 0;
    std::uint64_t plainSize = 0;
};

// Parses a recipe against the total plain size and serves each meta block's
// models and payload.
class RecipeReader {
public:
    RecipeReader(const std::vector<std::uint8_t>& recipe, std::uint64_t plainSize);
    bool failed() const { return failed_; }
    std::size_t metaBlockCount() const { return entries_.size(); }
    const MetaBlockEntry& metaBlock(std::size_t i) const { return entries_[i]; }
    bool openPayload(PayloadReader& payload, std::size_t metaBlockIndex, DeflateParams& params) const;
    bool closePayload(PayloadReader& payload) const;

private:
    // A meta block's parameters and where its model section lies; the
    // models are checked while parsing and built again when a payload opens,
    // so a recipe of many meta blocks costs little memory.
    struct ModelRecord {
        DeflateParams params;
        bool custom = false;
        std::uint64_t sectionOffset = 0;
        std::uint64_t sectionSize = 0;
        // A recipe of one meta block keeps the models checked while parsing
        // (most streams are small: building them twice would cost a lot).
        std::shared_ptr<const CorrectionModel> parsed;
    };
    bool buildModel(const ModelRecord& r, CorrectionModel& model) const;

    bool failed_ = false;
    const std::vector<std::uint8_t>& recipe_;
    std::uint64_t plainSize_;
    std::vector<ModelRecord> models_;
    std::vector<MetaBlockEntry> entries_;
};

// Reads a model section (three group flags, D, then the entries) into a
// CorrectionModel; false for a section no writer produces.
bool readModelSection(ArithReader& in, CorrectionModel& model);

} // namespace dova
