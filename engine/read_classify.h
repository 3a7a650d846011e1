#pragma once

#include "engine/input_entry.h"
#include "splitters/file_parts.h"
#include "format/pack_mode.h"
#include "util/bytes.h"
#include "format/pack_mode.h"
#include "util/memory_budget.h"
#include "format/pack_mode.h"
#include "util/stop.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dova {

struct PodParts;

// What the read phase learns about one entry. Folder entries keep the defaults.
struct EntryInfo {
    Digest sha256{};
    FileParts parts;
};

// The first failure of a parallel phase; later messages are dropped.
struct FirstError {
    std::mutex mutex;
    std::wstring message;
    std::atomic<bool> stop{false};
    MemoryBudget* budget = nullptr;
};

// Shared by the reader threads of one pack run; owned by the pack engine.
struct ReadContext {
    std::atomic<std::uint64_t> nextJob{0};
    const std::vector<InputEntry>& entries;
    SafeLog& log;
    FirstError& firstError;
    MemoryBudget& budget;
    std::vector<EntryInfo>& infos;
    PackMode mode = PackMode::Normal;
    std::atomic<std::uint64_t> done{0};

    ReadContext(const std::vector<InputEntry>& entries, SafeLog& log, FirstError& firstError,
                MemoryBudget& budget, std::vector<EntryInfo>& infos, PackMode mode)
        : entries(entries), log(log), firstError(firstError), budget(budget), infos(infos), mode(mode)
    {
    }
};

// Reader thread body: reads, hashes and classifies the entries it takes,
// except folders and POD files, which the pack engine handles itself.
void readInputsWorker(ReadContext& context);

// Keeps the first non-empty message, sets the stop flag and aborts the budget.
void reportFirstError(FirstError& firstError, const std::wstring& message);

// FileType of a file from its upper-cased base name and its bytes (never BinSplit).
std::uint8_t detectFileType(const std::string& upperName, const Bytes& data);

// Fills out with the file's type and parts; a split is kept only when it
// rebuilds the file exactly. Throws std::bad_alloc when the members of a POD
// could not be classified.
void classifyFile(const std::string& upperName, Bytes data, PackMode mode, bool topLevel,
                  FileParts& out);

// Classifies every member of a split POD on threads of their own; failed is
// set on a stop or a failure.
void classifyPodMembers(PodParts& pod, PackMode mode, std::vector<FileParts>& members,
                        std::atomic<bool>& failed);

// Reads an input file whole (path in long form) and confirms that it ended
// where its size said, so a file that grows or shrinks while it is read is
// never stored as a prefix.
enum class ReadOutcome { Ok, Failed, Changed };
ReadOutcome readInputFile(const std::wstring& longPath, Bytes& out);
// Size of a file (path in long form); 0 when it cannot be had.
std::uint64_t inputFileSize(const std::wstring& longPath);

} // namespace dova
