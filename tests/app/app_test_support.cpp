/*
 * Replaces the engine in app tests and provides small file helpers. A FakeEngine installs two
 * plain functions and publishes itself through a file-wide pointer, which those functions use to
 * record the call, replay the scripted progress and then the lines. They write output only when
 * the result is 0. Objects must not overlap, since destroying one clears the pointer for both.
 */
#include "app_test_support.h"

#include "util/utf.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>

namespace dova {

namespace apptest {

namespace {

FakeEngine* active = nullptr;

PackResult fakePack(const std::vector<std::wstring>& inputs, const std::wstring& archive, PackMode mode, Log& log)
{
    active->packCalls.push_back({inputs, archive, mode});
    // Thrown once the call is recorded, but before progress, lines or an archive appear.
    if (active->throwOnPack) {
        throw std::bad_alloc();
    }
    for (double fraction : active->progressToReport) {
        log.progress(fraction);
    }
    for (const std::wstring& line : active->linesToLog) {
        log.line(line);
    }
    if (active->result == 0) {
        writeFile(fsPath(archive), "packed");
    }
    return active->result == 0 ? PackResult::Ok : PackResult::Failed;
}

UnpackResult fakeUnpack(const std::wstring& archive, const std::wstring& folder, Log& log)
{
    active->unpackCalls.push_back({archive, folder});
    for (double fraction : active->progressToReport) {
        log.progress(fraction);
    }
    for (const std::wstring& line : active->linesToLog) {
        log.line(line);
    }
    if (active->result == 0) {
        std::filesystem::path root = fsPath(folder);
        std::filesystem::create_directory(root);
        // A folder has to be listed before its files, as writeFile creates none: "a/" first, then
        // "a/b.txt".
        for (const std::string& entry : active->unpackTree) {
            // Native separators: a long-form root takes no "/".
            if (!entry.empty() && entry.back() == '/') {
                std::filesystem::create_directories(
                    root / std::filesystem::u8path(entry.substr(0, entry.size() - 1)).make_preferred());
            } else {
                writeFile(root / std::filesystem::u8path(entry).make_preferred(), "data of " + entry);
            }
        }
    }
    return active->result == 0 ? UnpackResult::Ok : UnpackResult::Failed;
}

} // namespace

std::filesystem::path fsPath(const std::wstring& path)
{
    std::string utf8 = toUtf8(path);
    // Paths built from char8_t are read as UTF-8, whatever the narrow code page is.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        auto u8 = entry.path().filename().u8string();
        std::string name(reinterpret_cast<const char*>(u8.data()), u8.size());
        // The slash is added before sorting and counts in the order: "a.txt" comes before "a/".
        names.push_back(entry.is_directory() ? name + "/" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

FakeEngine::FakeEngine() : entries_(setEngineEntries, EngineEntries{&fakePack, &fakeUnpack})
{
    active = this;
}

FakeEngine::~FakeEngine()
{
    // This runs before entries_ is destroyed, so no engine call may still be in progress.
    active = nullptr;
}

} // namespace apptest

} // namespace dova
