/*
 * Turns the given paths into one sorted entry list and hands it to runPack, and holds the rules
 * for whether a layout is within the reader's limits and which of two candidates is kept.
 * packArchive collects entries from files and folder walks, orders them by folded name, and packs
 * again in Normal mode when Best reports no PNG.
 */
#include "engine/pack_engine.h"

#include "engine/container_builder.h"
#include "engine/dova.h"
#include "engine/input_walk.h"
#include "engine/pack_run.h"
#include "format/archive_format.h"
#include "util/file_system.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/utf.h"

#include <algorithm>

namespace dova {

namespace {

std::wstring baseNameOfPath(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

// Sizes equal to a limit pass. The total is tested after each addition, so the sum stops growing
// as soon as it exceeds its limit.
bool fitsReaderLimits(const std::array<std::uint64_t, kStreamCount>& streamSizes, std::uint64_t catalogRawSize)
{
    if (catalogRawSize > kMaxCatalogRawSize) {
        return false;
    }
    std::uint64_t total = 0;
    for (const std::uint64_t size : streamSizes) {
        if (size > kMaxStreamRawSize) {
            return false;
        }
        total += size;
        if (total > kMaxTotalStreamRawSize) {
            return false;
        }
    }
    return true;
}

bool replacesChoice(const Bytes& candidate, const Bytes& current, bool plainLayout)
{
    return replacesChoice(candidate.size(), coderClassOf(candidate), current.size(), coderClassOf(current),
                          plainLayout);
}

bool replacesChoice(std::uint64_t candidateSize, std::uint8_t candidateClass, std::uint64_t currentSize,
                    std::uint8_t currentClass, bool plainLayout)
{
    if (candidateSize != currentSize) {
        return candidateSize < currentSize;
    }
    // Reached only on equal sizes. A plain layout then displaces nothing but a kCoderClassBest
    // choice; other candidates win when their class is not higher, so a full tie goes to the
    // newcomer. At 1000 bytes each, class 2 replaces class 2 or 3 but not 1.
    if (plainLayout) {
        return currentClass == kCoderClassBest;
    }
    return candidateClass <= currentClass;
}

PackResult packEntries(const std::vector<InputEntry>& entries, const std::wstring& archivePath, PackMode mode, Log& log,
                       bool& noPng)
{
    return runPack(entries, archivePath, mode, log, noPng);
}

PackResult packArchive(const std::vector<std::wstring>& inputs, const std::wstring& archivePath, PackMode mode, Log& log)
{
    std::vector<InputEntry> entries;
    bool walkOk = true;
    for (const std::wstring& input : inputs) {
        const std::wstring path = trimTrailingSeparators(input);
        const PathAttributes attributes = fileSystem().attributes(toLongPath(path));
        if (!attributes.exists) {
            log.line(L"Cannot find " + path);
            return PackResult::Failed;
        }
        const std::wstring base = baseNameOfPath(path);
        std::string baseUtf8;
        // A path ending in a separator leaves an empty base and a bare drive such as C: ends in a
        // colon; neither gives a name to store entries under.
        if (base.empty() || base.back() == L':' || !wideToUtf8(base, baseUtf8)) {
            log.line(L"Cannot pack " + path);
            return PackResult::Failed;
        }
        if (attributes.isFolder) {
            // The result can be ignored because an unlistable folder also clears walkOk; the loop
            // goes on so that later inputs get their lines too.
            walkFolder(path, baseUtf8, entries, log, walkOk);
        } else {
            entries.push_back(InputEntry{baseUtf8, path, InputKind::File});
        }
    }
    if (!walkOk) {
        return PackResult::Failed;
    }
    std::vector<std::pair<std::wstring, std::size_t>> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keyed.emplace_back(caseFoldKey(utf8ToWide(entries[i].name)), i);
    }
    // Names with equal keys, such as A.txt and a.txt, keep their input order. Sorting keys with
    // indices folds each name once.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return caseFoldKeyLess(a.first, b.first); });
    std::vector<InputEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& item : keyed) {
        sorted.push_back(std::move(entries[item.second]));
    }

    bool noPng = false;
    const PackResult result = packEntries(sorted, archivePath, mode, log, noPng);
    // The first attempt takes the list by const reference, so the same sorted entries serve the
    // second.
    if (result == PackResult::NoPng && noPng) {
        log.line(L"Note: Best gives no extra saving for these files (no PNG textures) - packing as Normal.");
        bool unused = false;
        return packEntries(sorted, archivePath, PackMode::Normal, log, unused);
    }
    return result;
}

} // namespace dova
