/*
 * Predicts each bit by running a set of models into a mixer and returning the mixer's result.
 * BlockModelSelector chooses the variant at the start of a block by its type, creates it on first
 * use and keeps it for later blocks. The models come from the registry and are shared between
 * variants, while each variant has mixers of its own. Every variant runs the order-N and
 * long-match models before those specific to its kind of data.
 */
#include "paq/block_models.h"

#include "paq/core/coder_tables.h"

namespace dova {

Mixer& BlockModel::addMixer(std::uint64_t n, std::uint32_t w, std::uint32_t s, int scales[3], int minRates[3])
{
    mixers_.push_back(registry_.mixerFactory().createMixer(n, w, s, 0));
    // The reference is to the mixer itself, not to the vector's element, so it outlives a later
    // growth of mixers_.
    Mixer& m = *mixers_.back();
    m.setScales(scales[0], scales[1], scales[2]);
    // Null leaves the mixer's minimum rates untouched; scales has no such test and must point to
    // three values.
    if (minRates) m.setMinRates(minRates[0], minRates[1], minRates[2]);
    return m;
}

// The generic and text variants set both flags, the 8-bit image variant just constantInput, and
// the 24-bit one neither. The order-N model sets its mixer contexts after its own mix, so keep
// that order.
void BlockModel::mixFirstModels(Mixer& m, bool constantInput, bool orderNSelections)
{
    if (constantInput) {
        m.markModel("constant");
        m.add(256);
    }
    m.markModel("orderN");
    OrderNModel& orderN = registry_.orderNModel();
    orderN.mix(m);
    if (orderNSelections) orderN.setMixerContexts(m);
    m.markModel("longMatch");
    registry_.longMatchModel().mix(m);
}

int BlockModel::mixModels(Mixer& m, bool constantInput, bool orderNSelections)
{
    mixFirstModels(m, constantInput, orderNSelections);
    m.markModel(nullptr);
    return m.p();
}

GenericBlockModel::GenericBlockModel(ModelRegistry& registry) : BlockModel(registry)
{
    int scales[3] = {980, 130, 90}, rates[3] = {7, 3, 2};
    addMixer(2057, 74112, 35, scales, rates);
}

int GenericBlockModel::predict()
{
    Mixer& m = *mixers_[0];
    mixFirstModels(m, true, true);
    // Each mark names the model whose mix call follows. A model added to the list needs its own
    // mark, or it runs under the name of the one before it.
    m.markModel("gappedMatch");
    registry_.gappedMatchModel().mix(m);
    m.markModel("bitMask");
    registry_.bitMaskModel().mix(m);
    m.markModel("skipContext");
    registry_.skipContextModel().mix(m);
    m.markModel("bitField");
    registry_.bitFieldIndirectModel().mix(m);
    m.markModel("recordLength");
    registry_.recordLengthModel().mix(m);
    m.markModel("charClass");
    registry_.charClassModel().mix(m);
    m.markModel("stemmedText");
    registry_.stemmedTextModel().mix(m);
    m.markModel("word");
    registry_.wordContextModel().mix(m);
    m.markModel("byteHistory");
    registry_.byteHistoryModel().mix(m);
    m.markModel("dmc");
    registry_.dmcEnsemble().mix(m);
    m.markModel("nesting");
    registry_.nestingModel().mix(m);
    m.markModel("xml");
    registry_.xmlModel().mix(m);
    m.markModel("lpc");
    registry_.lpcModel().mix(m);
    m.markModel("distanceScan");
    registry_.distanceScanModel().mix(m);
    m.markModel("x86");
    registry_.x86CodeModel().mix(m);
    // Clears the last model's mark before the final prediction is taken.
    m.markModel(nullptr);
    return m.p();
}

TextBlockModel::TextBlockModel(ModelRegistry& registry) : BlockModel(registry)
{
    int scales[3] = {940, 130, 60}, rates[3] = {5, 3, 1};
    addMixer(1322, 45236, 24, scales, rates);
}

// Runs the generic list without the lpc, distanceScan and x86 models, and with some of the others
// in a different order.
int TextBlockModel::predict()
{
    Mixer& m = *mixers_[0];
    mixFirstModels(m, true, true);
    m.markModel("gappedMatch");
    registry_.gappedMatchModel().mix(m);
    m.markModel("bitMask");
    registry_.bitMaskModel().mix(m);
    // Blocks of type 26 also go without these three models; the other text types run them.
    if (state_.blockType != 26) {
        m.markModel("skipContext");
        registry_.skipContextModel().mix(m);
        m.markModel("xml");
        registry_.xmlModel().mix(m);
        m.markModel("nesting");
        registry_.nestingModel().mix(m);
    }
    m.markModel("bitField");
    registry_.bitFieldIndirectModel().mix(m);
    m.markModel("recordLength");
    registry_.recordLengthModel().mix(m);
    m.markModel("charClass");
    registry_.charClassModel().mix(m);
    m.markModel("stemmedText");
    registry_.stemmedTextModel().mix(m);
    m.markModel("word");
    registry_.wordContextModel().mix(m);
    m.markModel("byteHistory");
    registry_.byteHistoryModel().mix(m);
    m.markModel("dmc");
    registry_.dmcEnsemble().mix(m);
    m.markModel(nullptr);
    return m.p();
}

Image8BlockModel::Image8BlockModel(ModelRegistry& registry) : BlockModel(registry)
{
    // The zeros are placeholders: startBlock() calls setType() each time it selects this variant,
    // which sets the real scales before the first prediction.
    int scales[3] = {0, 0, 0};
    addMixer(834, 2371, 10, scales, nullptr);
}

// Types 5 and 6 share this variant and its mixer, so the scales must be set again at every block
// start.
void Image8BlockModel::setType(int blockType)
{
    scalesType_ = blockType;
    if (blockType == 6)
        mixers_[0]->setScales(1300, 150, 100);
    else
        mixers_[0]->setScales(1600, 160, 110);
}

int Image8BlockModel::predict()
{
    // The order-N model keeps its one selection here too: the variant's
    // weight sets count it.
    Mixer& m = *mixers_[0];
    mixFirstModels(m, true, false);
    m.markModel("image8");
    registry_.image8Model().mix(m);
    m.markModel(nullptr);
    return m.p();
}

Image24BlockModel::Image24BlockModel(ModelRegistry& registry) : BlockModel(registry)
{
    // Three mixers of equal size, one per colour plane, differ in their scales and minimum rates
    // and learn separately.
    int scales0[3] = {490, 180, 130}, rates0[3] = {7, 2, 1};
    int scales1[3] = {620, 170, 135}, rates1[3] = {6, 2, 1};
    int scales2[3] = {770, 160, 140}, rates2[3] = {8, 2, 2};
    addMixer(1126, 6325, 22, scales0, rates0);
    addMixer(1126, 6325, 22, scales1, rates1);
    addMixer(1126, 6325, 22, scales2, rates2);
}

int Image24BlockModel::predict()
{
    // The image model runs first: it finds the byte's plane, which picks the
    // mixer, and publishes the plane the order-N hashes take.
    Image24Model& image = registry_.image24Model();
    image.update();
    const int plane = image.plane();
    // Any plane other than 0 and 1 takes the third mixer, so the index stays within the three that
    // exist.
    Mixer& m = *mixers_[plane == 0 ? 0 : plane == 1 ? 1 : 2];
    mixFirstModels(m, false, false);
    m.markModel("image24");
    image.mix(m);
    m.markModel(nullptr);
    return m.p();
}

template <typename T>
T& BlockModelSelector::variant(std::unique_ptr<T>& slot)
{
    // setProbe() reaches just the variants that exist when it is called, so one created later must
    // receive the stored probe here.
    if (!slot) {
        slot = std::make_unique<T>(registry_);
        for (auto& m : slot->mixers()) m->setProbe(probe_);
    }
    return *slot;
}

void BlockModelSelector::setProbe(MixerProbe* probe)
{
    probe_ = probe;
    BlockModel* all[4] = {generic_.get(), text_.get(), image8_.get(), image24_.get()};
    for (BlockModel* b : all)
        if (b)
            for (auto& m : b->mixers()) m->setProbe(probe);
}

// Prepares the shared models for the new block and selects its variant. It reads blockType and
// blockInfo, so both must be set before the first bit of the block is predicted.
void BlockModelSelector::startBlock()
{
    const int type = state_.blockType;
    // The record-length model exists from the first block on and finds the
    // length itself in every block. Then both text maps take the text scale,
    // stemmed text first: each model has its own setter (the two maps are not
    // assumed to share a layout).
    registry_.recordLengthModel().setRecordLength(0);
    const int textScale = isTextBlock(type) ? 74 : 64;
    registry_.stemmedTextModel().setScale(textScale);
    WordContextModel& word = registry_.wordContextModel();
    word.setScale(textScale);
    word.setLineWidth(0);
    if (type == 5 || type == 6) {
        Image8BlockModel& v = variant(image8_);
        // The low 24 bits of blockInfo go to the image model; the flag tells type 6 from type 5,
        // as it does type 8 from type 7 below.
        registry_.image8Model().setup(static_cast<std::uint32_t>(state_.blockInfo) & 0xFFFFFF, type == 6);
        v.setType(type);
        current_ = &v;
    } else if (type == 7 || type == 8) {
        current_ = &variant(image24_);
        registry_.image24Model().setup(static_cast<std::uint32_t>(state_.blockInfo) & 0xFFFFFF, type == 8);
    } else if (isTextBlock(type)) {
        current_ = &variant(text_);
    } else {
        // Types of the dormant models take the generic variant for now.
        current_ = &variant(generic_);
    }
}

int BlockModelSelector::predict()
{
    if (state_.bitPosition == 0) {
        // A position of -1 marks a block that has not started. The test sees the old value, so the
        // first byte moves it from -1 to 0 and runs startBlock() once; the next byte moves it to 1
        // and does not. Whoever begins a block must therefore set -1 again.
        if (state_.blockPosition++ == -1) startBlock();
    }
    // Still null if coding began without a position of -1 at a byte boundary, since no variant was
    // then selected.
    if (!current_) fatalError("No block type set before coding.");
    return current_->predict();
}

}  // namespace dova
