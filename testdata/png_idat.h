#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace dova {

// The raw deflate stream inside a PNG file's IDAT chunks (the zlib header
// and checksum removed), for the real-data test and the benchmark.
namespace png_idat {

struct Stream {
    std::vector<std::uint8_t> raw;
    int level = 6;  // from the zlib header's level field
};

inline bool read(const std::filesystem::path& path, Stream& out) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (png.size() < 8 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    std::vector<std::uint8_t> z;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::uint32_t len = (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
        if (len > png.size() - at - 12) return false;
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
            z.insert(z.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8), png.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
        at += 12 + len;
    }
    // A zlib stream without a preset dictionary.
    if (z.size() < 6 || (z[0] & 0x0F) != 8 || (z[1] & 0x20) != 0 || ((z[0] << 8) | z[1]) % 31 != 0) return false;
    const int flevel = z[1] >> 6;
    out.level = flevel == 0 ? 1 : flevel == 1 ? 3 : flevel == 2 ? 6 : 9;
    out.raw.assign(z.begin() + 2, z.end() - 4);
    return true;
}

// PNG files under the folders, in path order.
inline std::vector<std::filesystem::path> listPngFiles(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) continue;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file(ec) && it->path().extension() == ".png") files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace png_idat

} // namespace dova
