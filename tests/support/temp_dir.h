#pragma once

#include <filesystem>
#include <string>

namespace dova {

namespace testsupport {

// A fresh folder for one test, removed again when the object goes.
// Lives under DOVA_TEST_TMP when set (ctest sets it inside the build folder).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / std::filesystem::u8path(name); }

private:
    std::filesystem::path path_;
};

} // namespace testsupport

} // namespace dova
