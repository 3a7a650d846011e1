/*
 * Builds each model on the first call to its accessor and hands out the same object on later
 * calls. Most sizes are a multiple or fraction of state_.memoryUnit, read at that first call, so
 * the unit has to be set before then; a later change does not resize a model that exists. Nothing
 * here resets a pointer, so a returned reference stays valid as long as the registry lives.
 */
#include "paq/model_registry.h"

#include <algorithm>

namespace dova {

OrderNModel& ModelRegistry::orderNModel()
{
    // Thirty-two units, capped at 2^32. The cap starts to bite above a unit of 2^27, since 2^27 *
    // 32 is exactly 2^32.
    if (!orderN_) orderN_ = std::make_unique<OrderNModel>(state_, std::min<std::uint64_t>(state_.memoryUnit * 32, std::uint64_t{1} << 32));
    return *orderN_;
}

LongMatchModel& ModelRegistry::longMatchModel()
{
    // Two sizes are passed, a quarter unit and a whole one: a unit of 4,194,304 gives 1,048,576
    // and 4,194,304.
    if (!longMatch_) longMatch_ = std::make_unique<LongMatchModel>(state_, state_.memoryUnit / 4, state_.memoryUnit);
    return *longMatch_;
}

Image8Model& ModelRegistry::image8Model()
{
    if (!image8_) image8_ = std::make_unique<Image8Model>(state_, state_.memoryUnit * 4);
    return *image8_;
}

StemmedTextModel& ModelRegistry::stemmedTextModel()
{
    if (!stemmedText_) stemmedText_ = std::make_unique<StemmedTextModel>(state_, state_.memoryUnit * 16);
    return *stemmedText_;
}

WordContextModel& ModelRegistry::wordContextModel()
{
    // Sized apart from the stemmed model, so a coder that calls both accessors asks for 16 + 16
    // units for them.
    if (!word_) word_ = std::make_unique<WordContextModel>(state_, state_.memoryUnit * 16);
    return *word_;
}

NestingModel& ModelRegistry::nestingModel()
{
    if (!nesting_) nesting_ = std::make_unique<NestingModel>(state_, state_.memoryUnit);
    return *nesting_;
}

// The one model behind the number-model slot of both variants: the XML model
// (same size, same places).
XmlModel& ModelRegistry::xmlModel()
{
    if (!xml_) xml_ = std::make_unique<XmlModel>(state_, state_.memoryUnit / 4);
    return *xml_;
}

GappedMatchModel& ModelRegistry::gappedMatchModel()
{
    if (!gappedMatch_) gappedMatch_ = std::make_unique<GappedMatchModel>(state_, state_.memoryUnit);
    return *gappedMatch_;
}

BitMaskModel& ModelRegistry::bitMaskModel()
{
    if (!bitMask_) bitMask_ = std::make_unique<BitMaskModel>(state_, state_.memoryUnit / 4);
    return *bitMask_;
}

SkipContextModel& ModelRegistry::skipContextModel()
{
    if (!skipContext_) skipContext_ = std::make_unique<SkipContextModel>(state_, state_.memoryUnit * 4);
    return *skipContext_;
}

BitFieldIndirectModel& ModelRegistry::bitFieldIndirectModel()
{
    if (!bitField_) bitField_ = std::make_unique<BitFieldIndirectModel>(state_, state_.memoryUnit * 4);
    return *bitField_;
}

CharClassModel& ModelRegistry::charClassModel()
{
    if (!charClass_) charClass_ = std::make_unique<CharClassModel>(state_, state_.memoryUnit / 2);
    return *charClass_;
}

ByteHistoryModel& ModelRegistry::byteHistoryModel()
{
    if (!byteHistory_) byteHistory_ = std::make_unique<ByteHistoryModel>(state_, state_.memoryUnit * 2);
    return *byteHistory_;
}

LpcModel& ModelRegistry::lpcModel()
{
    // No size is passed, so the registry does not scale this model with the unit.
    if (!lpc_) lpc_ = std::make_unique<LpcModel>(state_);
    return *lpc_;
}

RecordLengthModel& ModelRegistry::recordLengthModel()
{
    if (!recordLength_) recordLength_ = std::make_unique<RecordLengthModel>(state_, state_.memoryUnit * 2);
    return *recordLength_;
}

DmcEnsemble& ModelRegistry::dmcEnsemble()
{
    if (!dmc_) dmc_ = std::make_unique<DmcEnsemble>(state_, state_.memoryUnit);
    return *dmc_;
}

DistanceScanModel& ModelRegistry::distanceScanModel()
{
    if (!distanceScan_) distanceScan_ = std::make_unique<DistanceScanModel>(state_, state_.memoryUnit);
    return *distanceScan_;
}

X86CodeModel& ModelRegistry::x86CodeModel()
{
    if (!x86_) x86_ = std::make_unique<X86CodeModel>(state_);
    return *x86_;
}

Image24Model& ModelRegistry::image24Model()
{
    // Independent of image8_: a coder that meets both kinds of image holds both models, at four
    // units each.
    if (!image24_) image24_ = std::make_unique<Image24Model>(state_, state_.memoryUnit * 4);
    return *image24_;
}

}  // namespace dova
