/*
 * Makes a uniquely named folder per object from a clock stamp and a counter shared by the whole
 * process, and deletes it with its contents on destruction.
 */
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>

namespace dova {

namespace testsupport {

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path root;
    if (const char* env = std::getenv("DOVA_TEST_TMP"); env && *env) {
        root = env;
    } else {
        root = std::filesystem::temp_directory_path() / "dova-tests";
    }
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
        // Appended piece by piece: the chained operator+ trips a false
        // -Wrestrict warning in GCC 12.
        std::string name = "t";
        name += std::to_string(stamp);
        name += '-';
        name += std::to_string(counter++);
        path_ = root / name;
        std::filesystem::create_directories(root);
        // False when the folder already exists, for instance from another process; the next round
        // tries a higher counter.
        if (std::filesystem::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir()
{
    // Errors land in ec and are dropped, so cleanup does not throw from the destructor.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

} // namespace testsupport

} // namespace dova
