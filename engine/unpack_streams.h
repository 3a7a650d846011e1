#pragma once

#include "engine/unpack_records.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace dova {

// How far each stream of an archive has decoded, for readers that work on
// the decoded bytes while the decode goes on: they wait for the bytes they
// need rather than for every stream to end.
class StreamBoard {
public:
    // sizes: every stream's full decoded size, in stream table order;
    // packed: its stored size (none: the decoded one).
    explicit StreamBoard(const std::vector<std::uint64_t>& sizes, const std::vector<std::uint64_t>& packed = {});

    // From the decode of stream k: the first prefix bytes at data are final.
    // data must be the buffer the decode ends in (readers keep pointers into
    // it); a report with another buffer is ignored.
    void publish(std::size_t k, const std::uint8_t* data, std::uint64_t prefix);
    // From the decode of stream k: it ended, all size bytes at data final.
    void complete(std::size_t k, const std::uint8_t* data, std::uint64_t size);
    // A decode failed or the readers gave up: the bytes not yet published
    // never come, and waits for them end at once.
    void stop();

    // Where stream k's bytes are once its decode has begun; null when they
    // never come.
    const std::uint8_t* waitForStart(std::size_t k);
    // Until the slice's bytes are final; false when they never come. Empty
    // slices and bytes outside every started stream do not wait.
    bool waitFor(const Slice& slice);
    // About when the slice's bytes are decoded, on a scale shared by all
    // streams (their stored bytes read by then, as they decode side by side):
    // for doing first what can be done first. 0 outside every started stream.
    std::uint64_t arrival(const Slice& slice);

private:
    struct Stream {
        const std::uint8_t* data = nullptr;
        std::uint64_t ready = 0;
        std::uint64_t size = 0;
        std::uint64_t packed = 0;
        bool started = false;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Stream> streams_;
    bool stopped_ = false;

    // The started stream whose buffer holds at; null for none. Under the lock.
    const Stream* ownerOf(std::uintptr_t at) const;
};

} // namespace dova
