// Fuzz entry of the archive reader and the record lister. An input is a
// whole .rkarc file. It is read as the verify step reads a new archive, read
// again as an unpack reads it (with a sink that writes nothing), and listed
// by the record lister. Nothing may crash, hang or allocate without bound;
// a refusal is exactly one line; an archive the reader accepts is listed
// too, with the same entries (names, kinds, sizes) the reader hands the sink.
//
// Plain flips and truncations rarely get past the trailer digest and the
// packed catalog, so the mutator knows the layout: it decodes the catalog
// and the Normal streams, changes a count, size, offset, kind or name field
// it found by walking the catalog (or bytes of a stream, the file list or the
// header), then writes the archive again with the stream sizes and digests,
// the header sizes, the file list and the trailer made to agree, so that the
// mutant reaches the entry, record and rebuild code.
//
// Built with libFuzzer (-DDOVA_LIBFUZZER, clang -fsanitize=fuzzer) it is a
// fuzz target with that mutator. Otherwise its main replays a seed corpus
// made in code (valid archives of every record type) and deterministic
// mutants of each; "--write-corpus DIR" writes the seeds for a libFuzzer run.
#include "coders/backend.h"
#include "engine/archive_reader.h"
#include "engine/dova.h"
#include "engine/name_sink.h"
#include "format/archive_format.h"
#include "format/stream_ids.h"
#include "tools/archive_records.h"
#include "util/sha256.h"
#include "workers/paq_worker_main.h"

#include "support/archive_writer.h"
#include "support/random.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "testdata/game_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace dova {
namespace {

using testsupport::CraftArchive;
using testsupport::Random;
using testsupport::recordHead;

// Nothing larger is decoded by the mutator: mutants of larger inputs are
// plain byte changes only.
constexpr std::uint64_t kMaxModelBytes = 16u << 20;

class QuietLog : public Log {
public:
    void line(const std::wstring&) override { ++lines; }
    void progress(double) override {}
    int lines = 0;
};

// Takes every entry and writes nothing: the unpack read without a disk. Keeps
// what it was handed, to compare with the lister.
class KeepingSink : public Sink {
public:
    struct Entry {
        std::string name;
        bool isFolder = false;
        std::uint64_t length = 0;
    };
    bool folder(const std::string& name) override
    {
        entries.push_back({name, true, 0});
        return true;
    }
    bool file(const std::string& name, const std::uint8_t*, std::uint64_t length) override
    {
        entries.push_back({name, false, length});
        return true;
    }
    std::vector<Entry> entries;
};

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "archive fuzz: %s\n", what);
        std::abort();
    }
}

void runOne(const std::uint8_t* data, std::size_t size)
{
    const Bytes archive(data, data + size);

    QuietLog verifyLog;
    NameSink names(verifyLog);
    const bool verified = readArchive(archive, verifyLog, names, ReadMode::Verify);
    check(verified ? verifyLog.lines == 0 : verifyLog.lines == 1, "a verify read did not end in one line");

    QuietLog unpackLog;
    KeepingSink sink;
    const bool unpacked = readArchive(archive, unpackLog, sink, ReadMode::Unpack);
    check(unpacked ? unpackLog.lines == 0 : unpackLog.lines == 1, "an unpack read did not end in one line");

    ArchiveListing listing;
    std::string error;
    const bool listed = listArchiveRecords(data, size, listing, error);
    formatArchiveRecords(listing);
    check(listed || !error.empty(), "the lister refused without a reason");
    if (unpacked) {
        check(listed, "the lister refused an archive the reader accepts");
        check(listing.entries.size() == sink.entries.size(), "the lister and the reader count different entries");
        for (std::size_t k = 0; k < sink.entries.size() && k < listing.entries.size(); ++k) {
            const ListedEntry& entry = listing.entries[k];
            check(entry.file.name == sink.entries[k].name && entry.isFolder == sink.entries[k].isFolder &&
                      (entry.isFolder || entry.file.size == sink.entries[k].length),
                  "the lister and the reader see an entry differently");
        }
    }
}

// ---- The archive as parts the mutator can change ------------------------------

std::uint64_t readLe(const std::uint8_t* p, int width)
{
    std::uint64_t value = 0;
    for (int k = width - 1; k >= 0; --k) {
        value = (value << 8) | p[k];
    }
    return value;
}

void writeLe(std::uint8_t* p, int width, std::uint64_t value)
{
    for (int k = 0; k < width; ++k) {
        p[k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
}

struct ModelStream {
    Bytes raw;     // decoded; Normal streams only
    Bytes payload; // as stored
    bool normal = false;
    bool dirty = false; // raw changed: payload to be coded again
};

struct Model {
    std::uint16_t version = 2;
    std::uint8_t coderClass = 1;
    std::uint8_t unpackTimeClass = 1;
    Bytes fileList; // version 2
    Bytes catalog;  // raw
    std::vector<ModelStream> streams;
};

bool parseModel(const std::uint8_t* data, std::size_t size, Model& model)
{
    if (size < kMinArchiveSizeV2 || std::memcmp(data, kArchiveMagic, kArchiveMagicSize) != 0) {
        return false;
    }
    model.version = static_cast<std::uint16_t>(readLe(data + kVersionOffset, 2));
    if (model.version != 1 && model.version != 2) {
        return false;
    }
    model.coderClass = data[kCoderClassOffset];
    model.unpackTimeClass = data[kUnpackTimeClassOffset];
    const std::uint64_t rawSize = readLe(data + kCatalogRawSizeOffset, 8);
    const std::uint64_t packedSize = readLe(data + kCatalogPackedSizeOffset, 8);
    const std::uint64_t listSize = model.version == 2 ? readLe(data + kFileListSizeOffset, 8) : 0;
    const std::uint64_t headerSize = model.version == 2 ? kHeaderSizeV2 : kHeaderSizeV1;
    const std::uint64_t trailerStart = size - kTrailerSize;
    if (listSize > trailerStart - headerSize || packedSize > trailerStart - headerSize - listSize || rawSize == 0 ||
        rawSize > kMaxModelBytes) {
        return false;
    }
    model.fileList.assign(data + headerSize, data + headerSize + listSize);
    const std::uint64_t catalogStart = headerSize + listSize;
    DecodeBuffer catalog;
    if (!backendFor(CoderId::Normal)->decode(data + catalogStart, packedSize, rawSize, catalog)) {
        return false;
    }
    model.catalog.assign(catalog.data.get(), catalog.data.get() + catalog.size);
    ByteReader reader(model.catalog.data(), model.catalog.size());
    std::vector<StreamEntry> table;
    std::wstring message;
    if (!readStreamTable(reader, catalogStart + packedSize, trailerStart, table, message)) {
        return false;
    }
    for (const StreamEntry& entry : table) {
        ModelStream stream;
        stream.payload.assign(data + entry.payloadOffset, data + entry.payloadOffset + entry.packedSize);
        if (entry.coder == CoderId::Normal) {
            DecodeBuffer raw;
            if (entry.rawSize > kMaxModelBytes ||
                !backendFor(CoderId::Normal)
                     ->decode(stream.payload.data(), stream.payload.size(), entry.rawSize, raw)) {
                return false;
            }
            stream.raw.assign(raw.data.get(), raw.data.get() + raw.size);
            stream.normal = true;
        }
        model.streams.push_back(std::move(stream));
    }
    return true;
}

// A field of the raw catalog the walker found.
struct Field {
    std::size_t offset = 0;
    int width = 0;
};

// One catalog entry as the file list must restate it.
struct WalkedEntry {
    std::size_t nameOffset = 0;
    std::string name;
    std::uint8_t kind = 0;
    Digest sha256{};
    std::uint64_t size = 0;
};

// Walks the raw catalog as far as it can be read and notes its integer
// fields and entries; stops quietly at the first thing it does not know.
class CatalogWalk {
public:
    explicit CatalogWalk(const Bytes& catalog) : bytes_(catalog) { walk(); }

    std::vector<Field> fields;
    std::vector<WalkedEntry> entries;
    std::size_t streamCount = 0;

private:
    bool has(std::size_t n) const { return at_ <= bytes_.size() && bytes_.size() - at_ >= n; }

    bool field(int width, std::uint64_t* value = nullptr)
    {
        if (!has(static_cast<std::size_t>(width))) {
            return false;
        }
        fields.push_back({at_, width});
        if (value) {
            *value = readLe(bytes_.data() + at_, width);
        }
        at_ += static_cast<std::size_t>(width);
        return true;
    }

    bool record(bool topLevel, std::uint64_t* size)
    {
        std::uint64_t type = 0;
        if (!field(1, &type) || !field(8, size)) {
            return false;
        }
        int sizes = 0;
        switch (type) {
        case Pod: {
            std::uint64_t count = 0;
            if (!topLevel || !field(8) || !field(8) || !field(8) || !field(4, &count)) {
                return false;
            }
            for (std::uint64_t j = 0; j < count; ++j) {
                std::uint64_t memberSize = 0;
                if (!record(false, &memberSize)) {
                    return false;
                }
            }
            return true;
        }
        case Png:
            for (int width : {1, 1, 1, 4, 4, 1, 1, 1, 1, 1, 1, 1}) {
                if (!field(width)) {
                    return false;
                }
            }
            sizes = 4;
            break;
        case Tga:
            if (!field(1)) {
                return false;
            }
            sizes = 3;
            break;
        case BinSplit:
            sizes = 6;
            break;
        default:
            return type <= kMaxFileType;
        }
        for (int k = 0; k < sizes; ++k) {
            if (!field(8)) {
                return false;
            }
        }
        return true;
    }

    void walk()
    {
        std::uint64_t count = 0;
        if (!field(1, &count)) {
            return;
        }
        streamCount = static_cast<std::size_t>(count);
        for (std::uint64_t k = 0; k < count; ++k) {
            if (!field(1) || !field(1) || !field(8) || !field(8) || !has(32)) {
                return;
            }
            at_ += 32;
        }
        std::uint64_t entryCount = 0;
        if (!field(4, &entryCount)) {
            return;
        }
        for (std::uint64_t i = 0; i < entryCount; ++i) {
            WalkedEntry entry;
            std::uint64_t nameLength = 0;
            if (!field(4, &nameLength) || !has(static_cast<std::size_t>(nameLength)) || nameLength > bytes_.size()) {
                return;
            }
            entry.nameOffset = at_;
            entry.name.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                              bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + nameLength));
            at_ += static_cast<std::size_t>(nameLength);
            std::uint64_t kind = 0;
            if (!field(1, &kind)) {
                return;
            }
            entry.kind = static_cast<std::uint8_t>(kind);
            if (kind == kEntryFile) {
                if (!has(32)) {
                    return;
                }
                std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                          bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + 32), entry.sha256.begin());
                at_ += 32;
                if (!record(true, &entry.size)) {
                    entries.push_back(entry);
                    return;
                }
            }
            entries.push_back(entry);
        }
    }

    const Bytes& bytes_;
    std::size_t at_ = 0;
};

// What serialize makes agree with the mutated parts.
struct Fixes {
    bool streamTable = true; // raw and packed sizes and digests of the stream entries
    bool headerSizes = true; // catalog sizes and file list size in the header
    bool fileList = true;    // the file list restated from the catalog's entries
    bool trailer = true;
};

Bytes serialize(Model& model, const Fixes& fixes)
{
    Bytes catalog = model.catalog;
    for (std::size_t k = 0; k < model.streams.size(); ++k) {
        ModelStream& stream = model.streams[k];
        if (stream.normal && stream.dirty) {
            stream.payload = testsupport::normalPayload(stream.raw);
            stream.dirty = false;
        }
        const std::size_t at = 1 + kStreamEntrySize * k;
        if (fixes.streamTable && at + kStreamEntrySize <= catalog.size() && stream.normal) {
            writeLe(&catalog[at + 2], 8, stream.raw.size());
            writeLe(&catalog[at + 10], 8, stream.payload.size());
            const Digest digest = sha256(stream.raw);
            std::copy(digest.begin(), digest.end(), catalog.begin() + static_cast<std::ptrdiff_t>(at + 18));
        } else if (fixes.streamTable && at + kStreamEntrySize <= catalog.size()) {
            writeLe(&catalog[at + 10], 8, stream.payload.size());
        }
    }
    if (fixes.fileList && model.version == 2) {
        CatalogWalk walk(catalog);
        Bytes list;
        appendFileListCount(list, static_cast<std::uint32_t>(walk.entries.size()));
        for (const WalkedEntry& entry : walk.entries) {
            const bool folder = entry.kind == kEntryFolder;
            appendFileListEntry(list, entry.kind, folder ? 0 : entry.size, folder ? Digest{} : entry.sha256,
                                entry.name.substr(0, kMaxFileListNameLength));
        }
        model.fileList = list;
    }
    const Bytes packed = testsupport::normalPayload(catalog);
    Bytes out;
    ArchiveHeader header;
    header.version = model.version;
    header.coderClass = model.coderClass;
    header.unpackTimeClass = model.unpackTimeClass;
    header.catalogRawSize = catalog.size();
    header.catalogPackedSize = packed.size();
    header.fileListSize = model.fileList.size();
    appendArchiveHeader(out, header);
    if (!fixes.headerSizes) {
        writeLe(&out[kCatalogRawSizeOffset], 8, catalog.size() + 1);
    }
    if (model.version != 1) {
        out.insert(out.end(), model.fileList.begin(), model.fileList.end());
    }
    out.insert(out.end(), packed.begin(), packed.end());
    for (const ModelStream& stream : model.streams) {
        out.insert(out.end(), stream.payload.begin(), stream.payload.end());
    }
    Digest trailer = sha256(out);
    if (!fixes.trailer) {
        trailer[0] ^= 1;
    }
    appendHash(out, trailer);
    return out;
}

// ---- Mutations ----------------------------------------------------------------

std::uint64_t interestingValue(Random& random, std::uint64_t current, int width)
{
    // Limits of the format and the values on either side of them.
    // clang-format off
    static const std::uint64_t values[] = {0, 1, 2, 7, 8, 9, 17, 18, 40, 84, 124, 255, 256, 32767, 32768, 65535,
                                           1000000, 1000001, 268435456, 268435457, 2147483648ull, 2147483649ull,
                                           4294967295ull, 4294967296ull, 8589934592ull, ~std::uint64_t{0}};
    // clang-format on
    switch (random.below(4)) {
    case 0:
        return current + 1 + random.below(8);
    case 1:
        return current - 1 - random.below(8);
    case 2:
        return values[random.below(std::size(values))];
    default: {
        const std::uint64_t top = width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
        return random.oneIn(2) ? top : random.next();
    }
    }
}

void mutateField(Bytes& bytes, const Field& field, Random& random)
{
    const std::uint64_t current = readLe(&bytes[field.offset], field.width);
    writeLe(&bytes[field.offset], field.width, interestingValue(random, current, field.width));
}

void mutateBytes(Bytes& bytes, Random& random, std::size_t maxSize)
{
    switch (random.below(6)) {
    case 0:
    case 1:
        if (!bytes.empty()) {
            for (std::size_t n = 1 + random.below(3); n > 0; --n) {
                bytes[random.below(bytes.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
            }
        }
        break;
    case 2:
        if (!bytes.empty()) {
            bytes.resize(random.below(bytes.size()));
        }
        break;
    case 3:
        if (bytes.size() < maxSize) {
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(random.below(bytes.size() + 1)),
                         std::min<std::size_t>(1 + random.below(8), maxSize - bytes.size()),
                         static_cast<std::uint8_t>(random.next()));
        }
        break;
    case 4:
        if (!bytes.empty()) {
            const std::size_t at = random.below(bytes.size());
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(
                                            at + std::min<std::size_t>(1 + random.below(8), bytes.size() - at)));
        }
        break;
    default:
        if (bytes.size() >= 4) {
            mutateField(bytes, {random.below(bytes.size() - 3), 1 + static_cast<int>(random.below(2)) * 3}, random);
        }
        break;
    }
}

// Counts, sizes and offsets of the first POD head at the front of PodMeta.
void mutatePodHead(Bytes& podMeta, Random& random)
{
    if (podMeta.size() < 4) {
        return;
    }
    const std::uint64_t room = podMeta.size() < 84 ? 0 : (podMeta.size() - 84) / 40;
    const std::uint64_t count = std::min<std::uint64_t>(readLe(podMeta.data(), 4), room);
    if (count == 0 || random.oneIn(4)) {
        mutateField(podMeta, {0, 4}, random);
        return;
    }
    const std::size_t member = random.below(static_cast<std::size_t>(count));
    mutateField(podMeta, {116 + 40 * member + (random.oneIn(2) ? 4 : 0), 4}, random);
}

void mutateModel(Model& model, Random& random)
{
    const CatalogWalk walk(model.catalog);
    switch (random.below(10)) {
    case 0:
    case 1:
    case 2: // a known field of the catalog: count, size, offset, kind, type
        if (!walk.fields.empty()) {
            mutateField(model.catalog, walk.fields[random.below(walk.fields.size())], random);
        }
        break;
    case 3: // a name: unsafe, the same as another, empty, or bytes changed
        if (!walk.entries.empty()) {
            const WalkedEntry& entry = walk.entries[random.below(walk.entries.size())];
            static const char* const names[] = {"..", "a/../b", "CON", "x.", "a:b", "", "A.TXT", "dir//x", "\xff\xfe"};
            std::string name = random.oneIn(3) ? walk.entries[random.below(walk.entries.size())].name
                                               : names[random.below(std::size(names))];
            if (random.oneIn(4) && !entry.name.empty()) {
                name = entry.name;
                name[random.below(name.size())] ^= 0x20;
            }
            Bytes& c = model.catalog;
            const auto at = c.begin() + static_cast<std::ptrdiff_t>(entry.nameOffset);
            c.erase(at, at + static_cast<std::ptrdiff_t>(entry.name.size()));
            c.insert(c.begin() + static_cast<std::ptrdiff_t>(entry.nameOffset), name.begin(), name.end());
            writeLe(&c[entry.nameOffset - 4], 4, name.size());
        }
        break;
    case 4:
        mutateBytes(model.catalog, random, kMaxModelBytes);
        break;
    case 5:
    case 6: { // the bytes of a stream
        if (model.streams.empty()) {
            break;
        }
        const std::size_t k = random.below(model.streams.size());
        ModelStream& stream = model.streams[k];
        const bool podMeta = k < walk.streamCount && 1 + kStreamEntrySize * k < model.catalog.size() &&
                             model.catalog[1 + kStreamEntrySize * k] == PodMeta;
        if (stream.normal) {
            if (podMeta && random.oneIn(2)) {
                mutatePodHead(stream.raw, random);
            } else {
                mutateBytes(stream.raw, random, kMaxModelBytes);
            }
            stream.dirty = true;
        } else {
            mutateBytes(stream.payload, random, kMaxModelBytes);
        }
        break;
    }
    case 7: // a stream dropped or repeated, with its table entry
        if (!model.streams.empty() && walk.streamCount == model.streams.size() &&
            model.catalog.size() >= 1 + kStreamEntrySize * model.streams.size()) {
            const std::size_t k = random.below(model.streams.size());
            const auto entry = model.catalog.begin() + static_cast<std::ptrdiff_t>(1 + kStreamEntrySize * k);
            if (random.oneIn(2)) {
                model.catalog.erase(entry, entry + kStreamEntrySize);
                model.streams.erase(model.streams.begin() + static_cast<std::ptrdiff_t>(k));
                --model.catalog[0];
            } else {
                const Bytes copy(entry, entry + kStreamEntrySize);
                model.catalog.insert(entry, copy.begin(), copy.end());
                const ModelStream again = model.streams[k];
                model.streams.insert(model.streams.begin() + static_cast<std::ptrdiff_t>(k), again);
                ++model.catalog[0];
            }
        }
        break;
    case 8: // the file list
        if (!model.fileList.empty()) {
            mutateBytes(model.fileList, random, kMaxModelBytes);
        }
        break;
    default: // header fields
        switch (random.below(3)) {
        case 0:
            model.version = static_cast<std::uint16_t>(random.below(4));
            break;
        case 1:
            model.coderClass = static_cast<std::uint8_t>(random.below(4));
            break;
        default:
            model.unpackTimeClass = static_cast<std::uint8_t>(random.next());
            break;
        }
        break;
    }
}

// One mutant of an archive. Layout-aware most of the time; otherwise (and
// for inputs the model cannot read) plain flips and truncations of the
// archive, with the trailer made to agree half of the time.
Bytes mutateArchive(const Bytes& archive, Random& random, std::size_t maxSize)
{
    Model model;
    if (!random.oneIn(5) && parseModel(archive.data(), archive.size(), model)) {
        for (std::size_t n = 1 + random.below(3); n > 0; --n) {
            mutateModel(model, random);
        }
        Fixes fixes;
        if (random.oneIn(8)) {
            switch (random.below(4)) {
            case 0:
                fixes.streamTable = false;
                break;
            case 1:
                fixes.headerSizes = false;
                break;
            case 2:
                fixes.fileList = false;
                break;
            default:
                fixes.trailer = false;
                break;
            }
        }
        Bytes out = serialize(model, fixes);
        if (out.size() <= maxSize) {
            return out;
        }
    }
    Bytes out = archive;
    mutateBytes(out, random, maxSize);
    if (random.oneIn(2) && out.size() >= kTrailerSize) {
        const Digest digest = sha256(out.data(), out.size() - kTrailerSize);
        std::copy(digest.begin(), digest.end(), out.end() - static_cast<std::ptrdiff_t>(kTrailerSize));
    }
    return out;
}

} // namespace
} // namespace dova

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dova::runOne(data, size);
    return 0;
}

#ifdef DOVA_LIBFUZZER

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed)
{
    dova::testsupport::Random random(seed);
    if (random.oneIn(4)) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    const std::vector<std::uint8_t> mutant = dova::mutateArchive(std::vector<std::uint8_t>(data, data + size), random,
                                                                 maxSize);
    std::copy(mutant.begin(), mutant.end(), data);
    return mutant.size();
}

#else

namespace dova {
namespace {

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Archives the packer writes from game-like files: a POD whose members are a
// TGA, a model file and text; TGA images raw and run-length coded; model
// files split and whole; text, plain and empty files; an empty folder.
Bytes packedSeed(bool withModels)
{
    using namespace testsupport;
    TempDir dir;
    const auto source = dir / "game";
    TgaSpec raw;
    raw.width = 16;
    raw.height = 8;
    raw.pixels = tgaTestPixels(16 * 8, 3, 1);
    TgaSpec rle = raw;
    rle.imageType = 10;
    rle.pixels = tgaTestPixels(16 * 8, 3, 2);
    rle.tail = tgaFooter();
    writeTreeFile(source, "tex/raw.tga", buildTga(raw));
    writeTreeFile(source, "tex/rle.tga", buildTga(rle));
    writeTreeFile(source, "readme.txt", std::string("Rockfield Kings\r\nrace data\r\n"));
    writeTreeFile(source, "data.dat", patternBytes(300, 3));
    writeTreeFile(source, "empty.dat", Bytes{});
    makeTreeFolder(source, "saves");
    writeTreeFile(
        source, "cars.pod",
        simplePod(
            {{"car.tga", buildTga(raw)}, {"notes.txt", textBytes("fast car\n")}, {"blob.raw", patternBytes(64, 4)}}));
    if (withModels) {
        writeTreeFile(source, "model.bin", sampleBinModel());
        const Bytes model = splitFriendlyModel();
        writeTreeFile(source, "track.bin", model);
        writeTreeFile(source, "cars2.pod", simplePod({{"wheel.bin", sampleBinModel()}, {"body.bin", model}}));
    }
    QuietLog log;
    const auto archive = dir / "game.rkarc";
    if (packArchive({widePath(source)}, widePath(archive), PackMode::Normal, log) != PackResult::Ok) {
        return Bytes{};
    }
    std::ifstream in(archive, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The seeds, and how many of them at the front this build reads whole (the
// PNG seed comes last: this build refuses PNG records).
std::vector<Bytes> seedCorpus(std::size_t* readable = nullptr)
{
    std::vector<Bytes> seeds;
    for (bool models : {false, true}) {
        Bytes packed = packedSeed(models);
        if (!packed.empty()) {
            seeds.push_back(std::move(packed));
        }
    }
    // Whole-stored records of every type, and a folder.
    CraftArchive whole;
    whole.folder("empty");
    whole.file("a.txt", textBytes("hello, archive\n"), Txt);
    whole.file("dir/b.bin", textBytes("\x01\x02\x03 some plain bytes"), Plain);
    whole.file("m.bin", textBytes("model bytes"), BinWhole);
    whole.file("p.jpg", textBytes("\xff\xd8\xff jpeg"), Jpeg);
    whole.file("zero", Bytes{}, Plain);
    seeds.push_back(testsupport::buildArchive(whole));
    // The same in the version-1 layout (no file list).
    whole.version = 1;
    seeds.push_back(testsupport::buildArchive(whole));
    if (readable) {
        *readable = seeds.size();
    }
    // A PNG record (refused by this build, but read up to that point).
    CraftArchive png;
    Bytes record = recordHead(Png, 100);
    for (std::uint8_t b : {3, 8, 2}) {
        appendU8(record, b);
    }
    appendU32(record, 2);
    appendU32(record, 2);
    for (int k = 0; k < 6; ++k) {
        appendU8(record, 0);
    }
    appendU8(record, PngPix24);
    for (std::uint64_t size : {50, 2, 12, 36}) {
        appendU64(record, size);
    }
    png.stream(PngSkeleton).raw = Bytes(50, 1);
    png.stream(PngFilters).raw = Bytes(2, 0);
    png.stream(PngPix24).raw = Bytes(12, 7);
    png.stream(PngRecipe).raw = Bytes(36, 3);
    png.fileWithRecord("t.png", Bytes(100, 0), record);
    seeds.push_back(testsupport::buildArchive(png));
    return seeds;
}

// Ends the process when one input runs far longer than any should: a hang.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              while (!done_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  const auto started = started_.load();
                  if (started != 0 && std::chrono::steady_clock::now().time_since_epoch().count() - started >
                                          std::chrono::steady_clock::duration(std::chrono::seconds(seconds)).count()) {
                      std::fprintf(stderr, "archive fuzz: input %lld ran longer than %d s\n", current_.load(), seconds);
                      std::abort();
                  }
              }
          })
    {
    }
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }
    void start(long long input)
    {
        current_ = input;
        started_ = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    void stop() { started_ = 0; }

private:
    std::atomic<bool> done_{false};
    std::atomic<long long> current_{0};
    std::atomic<std::chrono::steady_clock::rep> started_{0};
    std::thread thread_;
};

constexpr int kInputSeconds = 300;

int replay(int rounds)
{
    std::size_t readable = 0;
    const std::vector<Bytes> seeds = seedCorpus(&readable);
    if (readable < 4) {
        std::fprintf(stderr, "archive fuzz: only %zu seeds were made\n", readable);
        return 1;
    }
    Watchdog watchdog(kInputSeconds);
    long long runs = 0;
    Random random(11);
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        const Bytes& seed = seeds[s];
        // A seed the reader refuses would test nothing past its first rule.
        QuietLog log;
        KeepingSink sink;
        if (s < readable && !readArchive(seed, log, sink, ReadMode::Unpack)) {
            std::fprintf(stderr, "archive fuzz: seed %zu is refused\n", s);
            return 1;
        }
        watchdog.start(runs);
        runOne(seed.data(), seed.size());
        ++runs;
        Bytes mutant = seed;
        for (int k = 0; k < rounds; ++k) {
            // Mostly one step from the seed, sometimes a further step from the last mutant.
            mutant = mutateArchive(random.oneIn(4) ? mutant : seed, random, seed.size() * 2 + 4096);
            watchdog.start(runs);
            runOne(mutant.data(), mutant.size());
            ++runs;
        }
        watchdog.stop();
    }
    std::printf("%zu seeds, %lld runs: no fault\n", seeds.size(), runs);
    return 0;
}

} // namespace
} // namespace dova

int main(int argc, char** argv)
{
    // An input that reaches a PNG rebuild or a PAQ decode runs it in worker
    // children of this program.
    const int worker = dova::workerMainIfAsked(argc, argv);
    if (worker >= 0)
        return worker;
    if (argc == 3 && std::string(argv[1]) == "--write-corpus") {
        int i = 0;
        for (const std::vector<std::uint8_t>& s : dova::seedCorpus()) {
            std::ofstream f(std::string(argv[2]) + "/seed" + std::to_string(i++) + ".rkarc", std::ios::binary);
            f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
        }
        return 0;
    }
    const int rounds = argc == 3 && std::string(argv[1]) == "--rounds" ? std::atoi(argv[2]) : 200;
    return dova::replay(rounds);
}

#endif
