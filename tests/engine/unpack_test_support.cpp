/*
 * Runs an unpack on archive bytes held in memory and builds the archives that the tests feed to
 * it. The bytes go to a file in a temporary folder, unpackArchive runs on it, and the result, the
 * last log line and the folders found afterwards come back in an UnpackRun. baseArchive gives a
 * small sound archive to use or damage. For pods, a PodPlan filled by pod and adjusted by the test
 * goes to podArchive, which writes the same layout into the record, the streams and the expected
 * file.
 */
#include "unpack_test_support.h"

#include "engine/dova.h"

#include <fstream>
#include <iterator>

namespace dova {

namespace unpacktest {

void writeBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves that
// the file is there.
Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

UnpackRun unpackBytes(const Bytes& archive, RecordingLog& log)
{
    testsupport::TempDir dir;
    writeBytes(dir / "in.rkarc", archive);
    UnpackRun run;
    run.result = unpackArchive(widePath(dir / "in.rkarc"), widePath(dir / "out"), log);
    run.lastLine = log.lastLine();
    // Both names are checked while dir is still in scope, and the answers are kept as plain
    // values.
    run.outputExists = std::filesystem::exists(dir / "out");
    run.partialExists = std::filesystem::exists(dir / "out.partial");
    return run;
}

UnpackRun unpackBytes(const Bytes& archive)
{
    RecordingLog log;
    return unpackBytes(archive, log);
}

// The order matters: tests damage the hash of entries.back() and expect dir/b.bin to be named. Its
// folder dir has no entry of its own, while empty exists just as an entry.
testsupport::CraftArchive baseArchive()
{
    testsupport::CraftArchive a;
    a.folder("empty");
    a.file("a.txt", textBytes("hello, archive\n"), 6);
    a.file("dir/b.bin", textBytes("\x01\x02\x03 some plain bytes"), 0);
    return a;
}

} // namespace unpacktest

namespace unpacktest {

// Each member is a pair of size and offset, in that order. The optional fields stay unset, so
// podArchive fills in matching values unless a test overrides them.
PodPlan pod(std::uint64_t size, std::vector<std::pair<std::uint32_t, std::uint32_t>> members, std::uint64_t gapsSize)
{
    PodPlan plan;
    plan.size = size;
    plan.members = std::move(members);
    plan.gapsSize = gapsSize;
    return plan;
}

testsupport::CraftArchive podArchive(const PodPlan& plan, Bytes* file)
{
    testsupport::CraftArchive a;
    std::uint64_t headSize = 84 + 40 * plan.members.size();
    Bytes head(headSize, 0);
    // An override changes the count in the head alone; the record below still carries the real
    // number of members.
    std::uint32_t count = plan.headCount.value_or(static_cast<std::uint32_t>(plan.members.size()));
    for (int k = 0; k < 4; ++k) {
        head[k] = static_cast<std::uint8_t>(count >> (8 * k));
    }
    // The file as the reader should rebuild it (sized for sound plans only).
    const bool small = plan.size <= (64u << 20);
    // A plan above 64 MiB gets an empty file here, so a huge declared size costs no memory.
    // Otherwise all bytes start as gap bytes, and the head and members are laid over them.
    Bytes whole(small ? plan.size : 0, 'g');
    std::copy(head.begin(), head.begin() + std::min<std::uint64_t>(headSize, whole.size()), whole.begin());

    Bytes record;
    appendU8(record, 1);
    appendU64(record, plan.size);
    appendU64(record, plan.sizeAgain.value_or(plan.size));
    appendU64(record, plan.headSize.value_or(headSize));
    appendU64(record, plan.gapsSize);
    appendU32(record, static_cast<std::uint32_t>(plan.members.size()));
    for (std::size_t j = 0; j < plan.members.size(); ++j) {
        auto [size, offset] = plan.members[j];
        for (int k = 0; k < 4; ++k) {
            // Low byte first. For the second member the two fields fill bytes 156 to 163, the last
            // ones of a head of 84 + 2 * 40 = 164 bytes.
            head[116 + 40 * j + k] = static_cast<std::uint8_t>(size >> (8 * k));
            head[120 + 40 * j + k] = static_cast<std::uint8_t>(offset >> (8 * k));
            if (120 + 40 * j + k < whole.size()) {
                whole[116 + 40 * j + k] = head[116 + 40 * j + k];
                whole[120 + 40 * j + k] = head[120 + 40 * j + k];
            }
        }
        Bytes member = testsupport::recordHead(0, size);
        record.insert(record.end(), member.begin(), member.end());
        Bytes& other = a.stream(2).raw;
        other.insert(other.end(), size, static_cast<std::uint8_t>('m' + j));
        // The sum is taken in 64 bits: offset 4294967290 plus size 10 would wrap to 4 in 32 bits
        // and pass the check.
        if (size != 0 && std::uint64_t{offset} + size <= whole.size()) {
            std::fill(whole.begin() + offset, whole.begin() + offset + size, static_cast<std::uint8_t>('m' + j));
        }
    }
    // This waits until the loop has put the sizes and offsets into head. In a sound plan gapsSize
    // is what head and members leave over: 200 bytes with one member of 50 leave 200 - 124 - 50 =
    // 26.
    Bytes& meta = a.stream(3).raw;
    meta.insert(meta.end(), head.begin(), head.end());
    meta.insert(meta.end(), plan.gapsSize, static_cast<std::uint8_t>('g'));
    a.fileWithRecord("game.pod", whole, record);
    if (file) {
        *file = whole;
    }
    return a;
}

} // namespace unpacktest

} // namespace dova
