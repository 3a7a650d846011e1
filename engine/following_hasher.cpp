/*
 * Computes a SHA-256 over a buffer that is still being filled. decoded() publishes how many
 * leading bytes are ready and starts the thread at the first accepted report, follow() hashes up
 * to that mark, and finish() joins the thread and hashes the rest.
 */
#include "engine/following_hasher.h"

#include <algorithm>

namespace dova {

namespace {

constexpr std::uint64_t kHashPiece = 4194304;  // 4 MiB between looks at the flags

} // namespace

FollowingHasher::~FollowingHasher()
{
    stopThread(true);
}

void FollowingHasher::decoded(const std::uint8_t* data, std::uint64_t prefix)
{
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (threadFailed_ || ending_ || (data_ != nullptr && data != data_)) {
            return;
        }
        data_ = data;
        available_ = std::max(available_, prefix);
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { follow(); });
        }
        wake_.notify_one();
    } catch (...) {
        // No thread: finish hashes the whole output itself.
        threadFailed_ = true;
    }
}

void FollowingHasher::follow()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return abandoned_ || ending_ || available_ > hashed_; });
        // ending_ alone does not stop the loop while published bytes remain; abandoned_ leaves
        // them unhashed.
        if (abandoned_ || available_ == hashed_) {
            return;
        }
        const std::uint8_t* from = data_ + hashed_;
        std::uint64_t length = std::min(available_ - hashed_, kHashPiece);
        // Hashing runs unlocked so that decoded() need not wait for it. With 10 MiB ready, the
        // pieces are 4, 4 and 2 MiB.
        lock.unlock();
        hasher_.update(from, static_cast<std::size_t>(length));
        lock.lock();
        hashed_ += length;
    }
}

void FollowingHasher::stopThread(bool abandon)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        abandoned_ = abandoned_ || abandon;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

Digest FollowingHasher::finish(const std::uint8_t* data, std::uint64_t size)
{
    stopThread(false);
    // Bytes already fed to hasher_ cannot be taken back, so another buffer or a shorter size needs
    // a fresh hash.
    if (hashed_ > 0 && (data != data_ || hashed_ > size)) {
        return sha256(data, static_cast<std::size_t>(size));
    }
    hasher_.update(data + hashed_, static_cast<std::size_t>(size - hashed_));
    hashed_ = size;
    return hasher_.finish();
}

} // namespace dova
