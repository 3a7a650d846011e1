#pragma once

#include "engine/sink.h"
#include "util/log.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

// Writes entries under an output root, which it creates once. Folders it
// created are remembered by the case-folded form of their full path, so that
// names differing only in letter case land in one folder on every disk, and a
// name that meets something this sink did not create is a collision.
class DiskSink : public Sink {
public:
    DiskSink(const std::wstring& root, Log& log);

    bool ensureRoot();
    bool rootCreated() const { return rootCreated_; }
    bool folder(const std::string& name) override;
    bool file(const std::string& name, const std::uint8_t* data, std::uint64_t length) override;
    // Long-form root + separator + the name with "/" as the platform separator.
    std::wstring fullPath(const std::string& name) const;

private:
    bool createParents(const std::string& name, bool includeLast, std::wstring& parent);
    bool writeFile(const std::string& name, const std::wstring& path, const std::uint8_t* data, std::uint64_t length);
    bool reportCollision(const std::string& name);

    std::wstring root_;
    std::wstring longRoot_;
    Log* log_;
    bool rootCreated_ = false;
    // Case-folded full path -> the path as this sink created it.
    std::unordered_map<std::wstring, std::wstring> createdFolders_;
    std::unordered_set<std::wstring> createdFiles_;
};
