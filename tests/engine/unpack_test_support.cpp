#include "unpack_test_support.h"

#include "engine/dova.h"
#include "util/utf.h"

#include <fstream>
#include <iterator>

namespace unpacktest {

std::wstring widePath(const std::filesystem::path& path)
{
    std::u8string u8 = path.u8string();
    return fromUtf8(std::string(u8.begin(), u8.end()));
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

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
    run.outputExists = std::filesystem::exists(dir / "out");
    run.partialExists = std::filesystem::exists(dir / "out.partial");
    return run;
}

UnpackRun unpackBytes(const Bytes& archive)
{
    RecordingLog log;
    return unpackBytes(archive, log);
}

testsupport::CraftArchive baseArchive()
{
    testsupport::CraftArchive a;
    a.folder("empty");
    a.file("a.txt", textBytes("hello, archive\n"), 6);
    a.file("dir/b.bin", textBytes("\x01\x02\x03 some plain bytes"), 0);
    return a;
}

} // namespace unpacktest
