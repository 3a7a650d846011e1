#pragma once

#include "engine/dova.h"

#include "app/console.h"
#include "app/engine_entries.h"
#include "support/recording_log.h"
#include "support/wide_path.h"
#include "util/log.h"
#include "util/scoped_override.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dova {

namespace apptest {

using testsupport::widePath;
// The filesystem path of a wide string the program uses.
std::filesystem::path fsPath(const std::wstring& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);
// Names in a folder, sorted ("name/" for folders).
std::vector<std::string> listing(const std::filesystem::path& folder);

// Records what the program writes; a console or a redirected output.
class FakeOutput : public ConsoleOutput {
public:
    explicit FakeOutput(bool console) : console_(console) {}
    bool usable() const override { return true; }
    bool isConsole() const override { return console_; }
    void writeWide(const std::wstring& text) override { wideText += text; }
    void writeBytes(const std::string& bytes) override { byteText += bytes; }
    std::wstring wideText;
    std::string byteText;

private:
    bool console_;
};

using testsupport::RecordingLog;

// Replaces the engine for the lifetime of the object. By default a pack
// writes "packed" into the archive path and an unpack creates the output
// folder with the entries of unpackTree ("dir/" for a folder).
class FakeEngine {
public:
    FakeEngine();
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    struct PackCall {
        std::vector<std::wstring> inputs;
        std::wstring archive;
        PackMode mode;
    };
    struct UnpackCall {
        std::wstring archive;
        std::wstring folder;
    };
    std::vector<PackCall> packCalls;
    std::vector<UnpackCall> unpackCalls;
    std::vector<std::string> unpackTree;
    // Lines the engine logs before its result; a failing run's last line is its error.
    std::vector<std::wstring> linesToLog;
    std::vector<double> progressToReport;
    int result = 0;
    // A pack that throws instead of returning.
    bool throwOnPack = false;

private:
    ScopedOverride entries_;
};

} // namespace apptest

} // namespace dova
