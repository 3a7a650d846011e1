#pragma once

#include "engine/sink.h"
#include "util/log.h"

#include <string>
#include <unordered_set>

namespace dova {

// Writes nothing; refuses names that would be one file on a case-insensitive
// disk (two files, or a file and a folder, whose names fold to the same key).
class NameSink : public Sink {
public:
    explicit NameSink(Log& log) : log_(&log) {}

    bool folder(const std::string& name) override;
    bool file(const std::string& name, const std::uint8_t* data, std::uint64_t length) override;

private:
    bool addPrefixes(const std::string& name, bool includeLast);
    bool reportCollision(const std::string& name);

    Log* log_;
    std::unordered_set<std::wstring> files_;
    std::unordered_set<std::wstring> folders_;
};

} // namespace dova
