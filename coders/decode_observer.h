#pragma once

#include <cstdint>

namespace dova {

// Lets the thread that asks for a decode work on the output while it grows:
// a backend that decodes in steps tells the observer of its thread how much
// of the output is final after each step. Backends that do not report leave
// the observer unused.
struct DecodeObserver {
    virtual ~DecodeObserver() = default;
    // The first prefix bytes at data are final: the decode never writes them again.
    virtual void decoded(const std::uint8_t* data, std::uint64_t prefix) = 0;
};

// Sets the calling thread's observer (null for none); returns the previous one.
DecodeObserver* setDecodeObserver(DecodeObserver* observer);
// The calling thread's observer, or null.
DecodeObserver* decodeObserver();

} // namespace dova
