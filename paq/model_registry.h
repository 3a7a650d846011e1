#pragma once

#include "paq/bit_field_indirect_model.h"
#include "paq/bit_mask_model.h"
#include "paq/byte_history_model.h"
#include "paq/char_class_model.h"
#include "paq/core/mixer.h"
#include "paq/distance_scan_model.h"
#include "paq/dmc_model.h"
#include "paq/gapped_match_model.h"
#include "paq/image24_model.h"
#include "paq/image8_model.h"
#include "paq/long_match_model.h"
#include "paq/lpc_model.h"
#include "paq/nesting_model.h"
#include "paq/order_n_model.h"
#include "paq/record_length_model.h"
#include "paq/skip_context_model.h"
#include "paq/stemmed_text_model.h"
#include "paq/word_context_model.h"
#include "paq/x86_code_model.h"
#include "paq/xml_model.h"

#include <memory>

namespace dova {

// The models of one coder, each built on its first use with a size derived
// from the memory unit. They belong to the coder instance (not the process):
// two coders in one process never share statistics, and a coder's memory is
// only that of the models its block types use.
class ModelRegistry {
public:
    ModelRegistry(CoderState& state, MixerFactory& factory) : state_(state), factory_(factory) {}

    OrderNModel& orderNModel();
    LongMatchModel& longMatchModel();
    Image8Model& image8Model();
    StemmedTextModel& stemmedTextModel();
    WordContextModel& wordContextModel();
    NestingModel& nestingModel();
    XmlModel& xmlModel();
    GappedMatchModel& gappedMatchModel();
    BitMaskModel& bitMaskModel();
    SkipContextModel& skipContextModel();
    BitFieldIndirectModel& bitFieldIndirectModel();
    CharClassModel& charClassModel();
    ByteHistoryModel& byteHistoryModel();
    LpcModel& lpcModel();
    RecordLengthModel& recordLengthModel();
    DmcEnsemble& dmcEnsemble();
    DistanceScanModel& distanceScanModel();
    X86CodeModel& x86CodeModel();
    Image24Model& image24Model();

    CoderState& state() { return state_; }
    MixerFactory& mixerFactory() { return factory_; }

private:
    CoderState& state_;
    MixerFactory& factory_;
    // Destroyed in reverse order of declaration.
    std::unique_ptr<OrderNModel> orderN_;
    std::unique_ptr<LongMatchModel> longMatch_;
    std::unique_ptr<Image8Model> image8_;
    std::unique_ptr<StemmedTextModel> stemmedText_;
    std::unique_ptr<WordContextModel> word_;
    std::unique_ptr<NestingModel> nesting_;
    std::unique_ptr<XmlModel> xml_;
    std::unique_ptr<GappedMatchModel> gappedMatch_;
    std::unique_ptr<BitMaskModel> bitMask_;
    std::unique_ptr<SkipContextModel> skipContext_;
    std::unique_ptr<BitFieldIndirectModel> bitField_;
    std::unique_ptr<CharClassModel> charClass_;
    std::unique_ptr<ByteHistoryModel> byteHistory_;
    std::unique_ptr<LpcModel> lpc_;
    std::unique_ptr<RecordLengthModel> recordLength_;
    std::unique_ptr<DmcEnsemble> dmc_;
    std::unique_ptr<DistanceScanModel> distanceScan_;
    std::unique_ptr<X86CodeModel> x86_;
    std::unique_ptr<Image24Model> image24_;
};

} // namespace dova
