#pragma once

#include "engine/sink.h"
#include "util/bytes.h"
#include "util/log.h"

#include <cstdint>

namespace dova {

enum class ReadMode : std::uint8_t {
    Verify,  // a new archive, with a NameSink
    Unpack,  // with a DiskSink; checks names, reports progress
};

// The one reader of archives: checks every rule of the format, decodes every
// stream, rebuilds every file in memory-bounded batches, checks each file's
// digest and hands folders and verified files to the sink in entry order.
// False after exactly one line through the log (the reader's or the sink's).
bool readArchive(const Bytes& archive, Log& log, Sink& sink, ReadMode mode);

} // namespace dova
