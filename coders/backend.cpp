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

Backend* backendFor(std::uint8_t id)
{
    if (id < 1 || id > 3) {
        return nullptr;
    }
    if (Backend* replaced = overrides[id].load()) {
        return replaced;
    }
    switch (id) {
    case 1:
        return &lzma2Instance();
    case 2:
        return &getPaqBackend();
    default:
        return &getImgBackend();
    }
}

Backend* setBackendOverride(std::uint8_t id, Backend* backend)
{
    if (id < 1 || id > 3) {
        return nullptr;
    }
    return overrides[id].exchange(backend);
}

} // namespace dova
