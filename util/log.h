#pragma once

#include <string>

namespace dova {

// The one sink through which every long operation reports: message lines,
// the fraction done, and whether a stop was asked.
struct Log {
    virtual ~Log() = default;
    // One finished message line, without a line end.
    virtual void line(const std::wstring& text) = 0;
    // Overall fraction done, 0 to 1.
    virtual void progress(double fraction) = 0;
    // True once a stop was asked.
    virtual bool cancelled() { return false; }
};

} // namespace dova
