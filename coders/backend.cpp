/*
 * Maps a coder id to its process-wide backend: a table of atomic override slots is consulted
 * first, then the built-in instances, so replacing a coder affects later lookups on every thread.
 */
#include "coders/backend.h"

#include "coders/img_backend.h"
#include "coders/lzma2_backend.h"
#include "coders/paq_backend.h"

#include <array>
#include <atomic>

namespace dova {

namespace {

std::array<std::atomic<Backend*>, 4> overrides{};

Backend& lzma2Instance()
{
    static Lzma2Backend instance;
    return instance;
}

} // namespace

Backend* backendFor(CoderId id)
{
    if (Backend* replaced = overrides[coderByte(id)].load()) {
        return replaced;
    }
    switch (id) {
    case CoderId::Normal:
        return &lzma2Instance();
    case CoderId::Paq:
        return &getPaqBackend();
    case CoderId::Image:
        return &getImgBackend();
    }
    return nullptr;
}

Backend* backendForStored(std::uint8_t stored)
{
    // The byte is checked before the cast because backendFor uses the id as an index into the
    // override table.
    return isKnownCoder(stored) ? backendFor(static_cast<CoderId>(stored)) : nullptr;
}

Backend* setBackendOverride(CoderId id, Backend* backend)
{
    return overrides[coderByte(id)].exchange(backend);
}

} // namespace dova
