#pragma once

#include <functional>
#include <utility>

namespace dova {

// Sets a process-wide seam (a test override, an observer, a sink) for one
// scope and puts back the value it had before, however the scope is left.
// `set` is the seam's setter: it takes the new value and returns the one it
// replaced, as setFileSystem, setBackendOverride and their kin do.
//
//   ScopedOverride files(setFileSystem, &fake);
//   ScopedOverride paq([](Backend* b) { return setBackendOverride(CoderId::Paq, b); }, &fake);
class ScopedOverride {
public:
    template <typename Set, typename Value>
    ScopedOverride(Set set, Value value)
        : restore_([set, previous = set(std::move(value))]() mutable { set(std::move(previous)); })
    {
    }
    ~ScopedOverride() { restore_(); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    std::function<void()> restore_;
};

} // namespace dova
