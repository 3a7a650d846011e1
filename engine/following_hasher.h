#pragma once

#include "coders/decode_observer.h"
#include "util/bytes.h"
#include "util/sha256.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace dova {

// Hashes a decode's output on a thread of its own while the decode goes on,
// so that when it ends only the last step is left to hash. Without reports
// (or without a thread) finish hashes everything itself.
class FollowingHasher : public DecodeObserver {
public:
    FollowingHasher() = default;
    FollowingHasher(const FollowingHasher&) = delete;
    FollowingHasher& operator=(const FollowingHasher&) = delete;
    ~FollowingHasher() override;

    void decoded(const std::uint8_t* data, std::uint64_t prefix) override;
    // The digest of the size bytes at data, the whole output of the decode.
    Digest finish(const std::uint8_t* data, std::uint64_t size);

private:
    void follow();
    void stopThread(bool abandon);

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::uint8_t* data_ = nullptr;
    std::uint64_t available_ = 0;
    std::uint64_t hashed_ = 0;
    bool ending_ = false;
    bool abandoned_ = false;
    bool threadFailed_ = false;
    std::thread thread_;
    Sha256 hasher_;
};

} // namespace dova
