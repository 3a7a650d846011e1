#pragma once

#include "util/log.h"

#include <cstdint>
#include <string>

namespace dova {

// Where the archive reader hands verified entries, in entry order. Names are
// stored names (UTF-8, "/" between components) that passed the reader's
// checks. False means the entry was refused; the sink has logged why.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool folder(const std::string& name) = 0;
    virtual bool file(const std::string& name, const std::uint8_t* data, std::uint64_t length) = 0;
};

// Logs text as one line and returns false.
bool failWith(Log& log, const std::wstring& text);

} // namespace dova
