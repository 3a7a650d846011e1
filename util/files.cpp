/*
 * Loads or stores a file in one call by looping over bounded pieces, where success also requires
 * the final close to succeed and an early return leaves closing to the file object.
 */
#include "util/files.h"

#include "util/file_system.h"

#include <algorithm>
#include <limits>

namespace dova {

namespace {

// Reads and writes go in pieces no platform call refuses.
constexpr std::size_t kPiece = std::size_t{1} << 30;

} // namespace

bool readWholeFile(const std::wstring& path, Bytes& out)
{
    std::unique_ptr<DiskFile> file = fileSystem().openRead(path);
    if (!file) {
        return false;
    }
    std::uint64_t size = 0;
    // Keeps the cast below from cutting off a size that memory cannot address.
    if (!file->size(size) || size > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t got = 0;
        // Nothing read before the expected size means the file has shrunk; out then keeps its full
        // size with only the first done bytes filled.
        if (!file->read(out.data() + done, std::min(kPiece, out.size() - done), got) || got == 0) {
            return false;
        }
        done += got;
    }
    return file->close();
}

bool writeWholeFile(const std::wstring& path, const Bytes& bytes)
{
    std::unique_ptr<DiskFile> file = fileSystem().createOrTruncate(path);
    if (!file) {
        return false;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        std::size_t piece = std::min(kPiece, bytes.size() - done);
        if (!file->write(bytes.data() + done, piece)) {
            return false;
        }
        done += piece;
    }
    return file->close();
}

} // namespace dova
