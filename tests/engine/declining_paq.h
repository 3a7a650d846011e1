#pragma once

#include "coders/backend.h"
#include "util/scoped_override.h"

namespace dova {

// A PAQ coder that declines every stream, put in place for as long as the
// guard lives. Whether a real PAQ child succeeds depends on the machine's
// free memory and load at the time, so tests that pin archive bytes or the
// image coder's choice keep it out.
struct DecliningPaq : Backend {
    CoderId id() const override { return CoderId::Paq; }
    void encode(Bytes& out, const Bytes&, const std::vector<StreamSegment>&, unsigned) override { out.clear(); }
    bool decode(const std::uint8_t*, std::uint64_t, std::uint64_t, DecodeBuffer&) override { return false; }
};

class WithoutPaq {
public:
    WithoutPaq() : guard_([](Backend* b) { return setBackendOverride(CoderId::Paq, b); }, &declining_) {}

private:
    DecliningPaq declining_;
    ScopedOverride guard_;
};

} // namespace dova
