// Archives whose names and counts, not their bytes, ask for memory: the
// unpack ends as before, within a stated bound of peak memory. Each unpack
// runs in a child process so that its peak is its own.

#include "unpack_test_support.h"

#include "engine/display_name.h"
#include "engine/dova.h"
#include "testdata/test_mode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dova {

using namespace unpacktest;

namespace {

struct ChildRun {
    int result = -1;
    std::wstring lastLine;
    double peakMiB = 0;
    double seconds = 0;
};

// Unpacks archive (a file) to out in a child; its result, last line and peak.
ChildRun unpackInChild(const std::filesystem::path& archive, const std::filesystem::path& out)
{
    ::malloc_trim(0);  // the child starts from what the parent holds
    int channel[2];
    if (::pipe(channel) != 0) {
        return {};
    }
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        RecordingLog log;
        int result = static_cast<int>(unpackArchive(widePath(archive), widePath(out), log));
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::string report = std::to_string(result) + "\n" + std::to_string(usage.ru_maxrss) + "\n" +
                             toUtf8(log.lastLine());
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[65536];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t first = report.find('\n');
    std::size_t second = first == std::string::npos ? first : report.find('\n', first + 1);
    if (second == std::string::npos) {
        return run;
    }
    run.result = std::stoi(report.substr(0, first));
    run.peakMiB = std::stod(report.substr(first + 1, second - first - 1)) / 1024.0;
    run.lastLine = fromUtf8(report.substr(second + 1));
    return run;
}

TEST(UnpackMemory, LongNamesOfEmptyFilesStayWithinTheBound)
{
    // 8,500 empty files, each a single name of 30,000 bytes (the longest a
    // stored name may be); no disk takes such a name, so the first file fails.
    const int count = testsupport::quickMode() ? 850 : 8500;
    testsupport::TempDir dir;
    std::string first;
    {
        testsupport::CraftArchive a;
        a.version = 1;
        for (int k = 0; k < count; ++k) {
            std::string index = std::to_string(k);
            a.file(std::string(30000 - index.size(), 'n') + index, Bytes());
        }
        first = a.entries.front().name;
        writeBytes(dir / "in.rkarc", testsupport::buildArchive(a));
    }
    std::printf("archive: %ju bytes\n", static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "in.rkarc")));
    ChildRun run = unpackInChild(dir / "in.rkarc", dir / "out");
    std::printf("peak %.0f MiB in %.2f s; last line starts: %ls\n", run.peakMiB, run.seconds,
                run.lastLine.substr(0, 40).c_str());
    EXPECT_EQ(run.result, static_cast<int>(UnpackResult::Failed));
    EXPECT_EQ(run.lastLine, L"Cannot write " + displayName(first) + L" (disk full or access denied?).");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.partial"));
    if (!testsupport::sanitizerBuild()) {
        // The decoded catalog (255 MB of names) and one batch (64 MiB).
        EXPECT_LT(run.peakMiB, 450.0);
    }
}

TEST(UnpackMemory, MillionEmptyFilesStayWithinTheBound)
{
    // Two batches and more natively; the full million with DOVA_TEST_FULL.
    const int count = std::getenv("DOVA_TEST_FULL") ? 1000000 : testsupport::quickMode() ? 50000 : 200000;
    testsupport::TempDir dir;
    {
        testsupport::CraftArchive a;
        a.version = 1;
        char name[32];
        for (int k = 0; k < count; ++k) {
            std::snprintf(name, sizeof name, "d%03d/f%07d", k % 1000, k);
            a.file(name, Bytes());
        }
        writeBytes(dir / "in.rkarc", testsupport::buildArchive(a));
    }
    std::printf("archive: %ju bytes\n", static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "in.rkarc")));
    ChildRun run = unpackInChild(dir / "in.rkarc", dir / "out");
    std::printf("peak %.0f MiB in %.2f s\n", run.peakMiB, run.seconds);
    EXPECT_EQ(run.result, static_cast<int>(UnpackResult::Ok)) << run.lastLine;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "d999"));
    if (!testsupport::sanitizerBuild()) {
        EXPECT_LT(run.peakMiB, 400.0);
    }
}

} // namespace

} // namespace dova
