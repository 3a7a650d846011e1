// Runs the real program and compares its standard output and exit code with
// the golden expectations in golden/, then checks the disk.
#include "app/platform_paths.h"
#include "app_test_support.h"
#include "child_process.h"
#include "support/archive_coders.h"
#include "support/paq_samples.h"
#include "support/png_builder.h"
#include "support/temp_dir.h"
#include "util/paths.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

namespace dova {

using apptest::listing;
using apptest::readFile;
using apptest::runChild;
using apptest::widePath;
using apptest::writeFile;

namespace {

using Names = std::vector<std::string>;
using Values = std::map<std::string, std::string>;

// The macro holds the program's path in UTF-8 and is set when the tests are built.
const std::wstring kProgram = fromUtf8(VARIDIRI_EXE);

// Text that compresses somewhat, the same on every run.
std::string sampleText(std::size_t size, unsigned seed)
{
    static const char* const words[] = {"pod", "track", "kings", "rock", "field", "tga", "model", "wheel",
                                        "engine", "lap", "corner", "grid", "pit", "tyre", "sky", "dust"};
    std::string text;
    unsigned state = seed;
    while (text.size() < size) {
        // A linear congruential generator whose unsigned arithmetic wraps by definition, so a seed
        // gives the same text on every run. The word comes from higher bits because the lowest
        // bits of such a generator repeat after a few steps. About one word in nine ends a line.
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 16];
        text += (state >> 8) % 9 == 0 ? '\n' : ' ';
    }
    // Cuts the last word so that the size is exact; the tests rely on it for their input totals.
    text.resize(size);
    return text;
}

std::string regexEscape(const std::string& text)
{
    // Paths and free names contain characters that a pattern would read as operators. In "maps
    // (2).rkarc" both brackets and the point get a backslash, so they match just themselves.
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string oneDecimal(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string noDecimals(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

class EndToEnd : public ::testing::Test {
protected:
    // Two inputs of known size: maps holds 1000000 + 500000 bytes and notes.txt holds 1000000. The
    // tests pass these sums to archiveValues, so a change here must be carried over to them.
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "maps/sub");
        writeFile(dir / "maps/a.txt", sampleText(1000000, 1));
        writeFile(dir / "maps/sub/b.bin", std::string(500000, '\0'));
        writeFile(dir / "notes.txt", sampleText(1000000, 2));
        // The folder as the program sees it when it runs there.
        values["DIR"] = toUtf8(displayPath(toLongPath(widePath(std::filesystem::canonical(dir.path())))));
        // Golden files write {/} where the output has the separator of the platform.
        values["/"] = std::string(1, static_cast<char>(pathSeparator()));
    }

    apptest::ChildRun run(const std::vector<std::wstring>& arguments)
    {
        // The child starts in the temp folder, so the tests can use relative names and find its
        // files there.
        return runChild(kProgram, arguments, widePath(dir.path()));
    }

    // Sizes of a pack summary, from the archive on the disk.
    void archiveValues(const std::string& archive, std::uint64_t bytesIn)
    {
        // Call this after the run and before expectGolden, which reads the two values. An archive
        // of 300000 bytes from 1500000 gives "0.3" and "20". file_size throws when the archive is
        // missing, which ends the test at this point.
        auto size = static_cast<double>(std::filesystem::file_size(dir / archive));
        values["MB_OUT"] = oneDecimal(size / 1000000.0);
        // An empty input counts as 100 percent, which also avoids a division by zero.
        values["PERCENT"] = noDecimals(bytesIn == 0 ? 100.0 : size * 100.0 / static_cast<double>(bytesIn));
    }

    // Golden file: "exit N" on the first line, then the output. {NAME}
    // stands for values[NAME], {SECONDS} for the run time, and a line
    // {PROGRESS} for any number of PROGRESS lines (checked apart).
    void expectGolden(const std::string& name, const apptest::ChildRun& result)
    {
        std::string golden = readFile(std::filesystem::path(DOVA_APP_GOLDEN_DIR) / (name + ".txt"));
        // Without this check the parsing below would throw on an empty text and hide which file
        // was missing. The assertion leaves just this function, so the calling test goes on.
        ASSERT_FALSE(golden.empty()) << "missing golden file " << name;
        std::size_t firstEnd = golden.find('\n');
        // Skips the five characters of "exit ". For "exit 1" the line end is at 6, so one
        // character is taken and the code is 1.
        int expectedCode = std::stoi(golden.substr(5, firstEnd - 5));
        std::string pattern;
        std::istringstream lines(golden.substr(firstEnd + 1));
        std::string line;
        while (std::getline(lines, line)) {
            if (line == "{PROGRESS}") {
                // The group holds its own line end, and continue skips the one added below. It
                // also matches no lines at all, so a test that needs progress must look for it
                // separately.
                pattern += "(PROGRESS [0-9]+ 1000\n)*";
                continue;
            }
            std::size_t at = 0;
            while (at < line.size()) {
                // Copies the text before a token, adds the token's value and goes on behind the
                // closing brace. In "to {DIR}{/}maps" the first token spans 3 to 7, the second 8
                // to 10, and the rest starts at 11. A brace that is not closed is taken as plain
                // text. The second search is skipped when no opening brace was found.
                std::size_t open = line.find('{', at);
                std::size_t close = open == std::string::npos ? open : line.find('}', open);
                if (close == std::string::npos) {
                    pattern += regexEscape(line.substr(at));
                    break;
                }
                pattern += regexEscape(line.substr(at, open - at));
                std::string token = line.substr(open + 1, close - open - 1);
                if (token == "SECONDS") {
                    pattern += "[0-9]+\\.[0-9]";
                } else {
                    auto value = values.find(token);
                    if (value == values.end()) {
                        ADD_FAILURE() << "golden " << name << " uses unknown {" << token << "}";
                        return;
                    }
                    // Escaped as well, since a folder name or a Windows separator could act as an
                    // operator in the pattern.
                    pattern += regexEscape(value->second);
                }
                at = close + 1;
            }
            pattern += "\n";
        }
        EXPECT_EQ(result.exitCode, expectedCode) << name;
        // regex_match must cover the whole output, so an extra or missing line fails too.
        EXPECT_TRUE(std::regex_match(result.output, std::regex(pattern))) << name << ": output was\n"
                                                                           << result.output << "\nexpected\n"
                                                                           << golden;
        checkProgress(result, expectedCode == 0);
    }

    // PROGRESS lines only rise; on success the last is 1000 1000 and stands
    // right before the summary line; on failure there is no such line.
    void checkProgress(const apptest::ChildRun& result, bool success)
    {
        std::istringstream lines(result.output);
        std::string line;
        // Starts below 0 so that a first report of 0 counts as rising.
        int last = -1;
        bool lastWasFull = false;
        bool sawFull = false;
        while (std::getline(lines, line)) {
            int value = 0;
            if (std::sscanf(line.c_str(), "PROGRESS %d 1000", &value) == 1) {
                EXPECT_GT(value, last) << line;
                last = value;
                lastWasFull = value == 1000;
                sawFull = sawFull || value == 1000;
                continue;
            }
            // Looks just at the line right after a full one. The continue above keeps the flag set
            // for it, and the line below clears it, so later lines are free.
            if (lastWasFull) {
                EXPECT_TRUE(line.rfind("Packed ", 0) == 0 || line.rfind("Unpacked ", 0) == 0) << line;
            }
            lastWasFull = false;
        }
        // Runs without progress lines, such as the help, also end with code 0 and have no full
        // line to ask for.
        if (last >= 0) {
            EXPECT_EQ(sawFull, success);
        }
    }

    testsupport::TempDir dir;
    Values values;
};

TEST_F(EndToEnd, PackAFolder)
{
    auto result = run({L"--normal", L"maps"});
    archiveValues("maps.rkarc", 1500000);
    expectGolden("pack_folder", result);
    // listing shows one level, marks folders with a final slash and is compared in order. The
    // point sorts before the slash, so "maps.rkarc" comes before "maps/", and a name with a space
    // after maps comes before both.
    EXPECT_EQ(listing(dir.path()), (Names{"maps.rkarc", "maps/", "notes.txt"}));
}

TEST_F(EndToEnd, PackAFileInAnyOptionCase)
{
    auto result = run({L"--NoRmAl", L"notes.txt"});
    archiveValues("notes.rkarc", 1000000);
    expectGolden("pack_file", result);
    EXPECT_EQ(listing(dir.path()), (Names{"maps/", "notes.rkarc", "notes.txt"}));
}

TEST_F(EndToEnd, PackSeveralInputsWithBest)
{
    auto result = run({L"--best", L"notes.txt", L"maps"});
    // 1000000 bytes of notes.txt and 1500000 of maps. The archive takes its name from the first
    // input.
    archiveValues("notes.rkarc", 2500000);
    expectGolden("pack_several_best", result);
}

TEST_F(EndToEnd, PackTakesAFreeNameWhenTheArchiveOrItsTmpExists)
{
    writeFile(dir / "maps.rkarc", "someone else's");
    writeFile(dir / "maps (2).rkarc.tmp", "leftover");
    // The first name is taken by an archive and the second by a leftover .tmp, so the third is
    // used. The slash after maps must not end up in the archive's name.
    auto result = run({L"--normal", L"maps/"});
    archiveValues("maps (3).rkarc", 1500000);
    expectGolden("pack_free_name", result);
    EXPECT_EQ(readFile(dir / "maps.rkarc"), "someone else's");
    EXPECT_EQ(readFile(dir / "maps (2).rkarc.tmp"), "leftover");
    EXPECT_EQ(listing(dir.path()), (Names{"maps (2).rkarc.tmp", "maps (3).rkarc", "maps.rkarc", "maps/", "notes.txt"}));
}

TEST_F(EndToEnd, ProgressLinesOnAPack)
{
    auto result = run({L"--progress", L"--normal", L"maps"});
    archiveValues("maps.rkarc", 1500000);
    expectGolden("pack_progress", result);
    // The golden pattern would accept an output without progress lines, so their presence is
    // checked here.
    EXPECT_NE(result.output.find("PROGRESS 1000 1000\nPacked "), std::string::npos);
}

TEST_F(EndToEnd, NamesOutsideAsciiPassThrough)
{
    std::filesystem::create_directory(dir.path() / std::filesystem::u8path("Caf\xc3\xa9 \xe2\x9c\x93"));
    writeFile(dir.path() / std::filesystem::u8path("Caf\xc3\xa9 \xe2\x9c\x93") / "x.txt", "x");
    auto result = run({fromUtf8("--normal"), fromUtf8("Caf\xc3\xa9 \xe2\x9c\x93")});
    // The input is a single byte, so the percent is 100 times the archive's size in bytes.
    archiveValues("Caf\xc3\xa9 \xe2\x9c\x93.rkarc", 1);
    expectGolden("pack_unicode", result);
}

TEST_F(EndToEnd, MissingInputsAreNamedInTheirDisplayForm)
{
    expectGolden("pack_missing", run({L"--normal", L"missing.txt"}));
    expectGolden("unpack_missing", run({L"--normal", L"missing.rkarc"}));
    EXPECT_EQ(listing(dir.path()), (Names{"maps/", "notes.txt"}));
}

// Packs inputs into archive (named after the first input) and moves the
// originals to "<name>.orig" so that the unpack can be compared.
class Unpack : public EndToEnd {
protected:
    // Leaves the inputs where they are; a test that needs their name free renames them itself. A
    // failed assertion returns from this helper alone, so the test runs on and its later checks
    // fail as well.
    void pack(const std::vector<std::wstring>& inputs)
    {
        ASSERT_EQ(run(inputs).exitCode, 0);
    }
    // Compares one level, then calls itself for names that end in a slash, with the slash removed.
    // Names must agree in both directions, so an extra file fails too. File contents are compared
    // inside EXPECT_TRUE, which keeps megabytes of data out of a failure message.
    void expectSameTree(const std::filesystem::path& a, const std::filesystem::path& b)
    {
        ASSERT_EQ(listing(a), listing(b)) << a.string();
        for (const std::string& name : listing(a)) {
            if (name.back() == '/') {
                expectSameTree(a / name.substr(0, name.size() - 1), b / name.substr(0, name.size() - 1));
            } else {
                EXPECT_TRUE(readFile(a / name) == readFile(b / name)) << name;
            }
        }
    }
};

TEST_F(Unpack, NextToTheArchiveHoistsAFolderOfTheSameName)
{
    pack({L"--normal", L"maps"});
    // Frees the name maps. The archive's own maps folder must then become the result, not a second
    // level inside another maps.
    std::filesystem::rename(dir / "maps", dir / "maps.orig");
    auto result = run({L"--normal", L"maps.rkarc"});
    expectGolden("unpack_hoist_same_name", result);
    EXPECT_EQ(listing(dir.path()), (Names{"maps.orig/", "maps.rkarc", "maps/", "notes.txt"}));
    expectSameTree(dir / "maps", dir / "maps.orig");
}

TEST_F(Unpack, AFolderOfAnotherNameMovesUpUnderAFreeName)
{
    pack({L"--normal", L"maps"});
    // The result is named after the folder inside the archive and not after the archive. The
    // original maps is still there, so the free name is "maps (2)".
    std::filesystem::rename(dir / "maps.rkarc", dir / "other.rkarc");
    auto result = run({L"--normal", L"other.rkarc"});
    expectGolden("unpack_hoist_other_name", result);
    EXPECT_EQ(listing(dir.path()), (Names{"maps (2)/", "maps/", "notes.txt", "other.rkarc"}));
    expectSameTree(dir / "maps (2)", dir / "maps");
}

TEST_F(Unpack, TwoTopEntriesStayInAFreeFolder)
{
    pack({L"--normal", L"notes.txt", L"maps"});
    // No folder called notes exists, but a leftover notes.partial is enough to make that name
    // count as taken. The unpack must use "notes (2)" and leave the leftover alone.
    std::filesystem::create_directory(dir / "notes.partial");
    auto result = run({L"--normal", L"notes.rkarc"});
    expectGolden("unpack_two_entries", result);
    EXPECT_EQ(listing(dir.path()), (Names{"maps/", "notes (2)/", "notes.partial/", "notes.rkarc", "notes.txt"}));
    EXPECT_EQ(listing(dir / "notes (2)"), (Names{"maps/", "notes.txt"}));
    expectSameTree(dir / "notes (2)" / "maps", dir / "maps");
}

TEST_F(Unpack, OneFileIsNotHoisted)
{
    pack({L"--normal", L"notes.txt"});
    // A single file keeps a folder around it, and since notes is taken that folder becomes "notes
    // (2)".
    std::filesystem::create_directory(dir / "notes");
    auto result = run({L"--normal", L"notes.rkarc"});
    expectGolden("unpack_one_file", result);
    EXPECT_EQ(listing(dir / "notes (2)"), (Names{"notes.txt"}));
    EXPECT_TRUE(readFile(dir / "notes (2)" / "notes.txt") == readFile(dir / "notes.txt"));
}

TEST_F(Unpack, OutIntoAnAbsentFolderWithProgress)
{
    pack({L"--normal", L"maps"});
    auto result = run({L"--progress", L"--out", L"dest", L"maps.rkarc"});
    expectGolden("unpack_out_absent", result);
    // With --out the archive's top folder stays inside the given one; nothing is moved up as it is
    // next to the archive.
    EXPECT_EQ(listing(dir / "dest"), (Names{"maps/"}));
    expectSameTree(dir / "dest" / "maps", dir / "maps");
}

TEST_F(Unpack, OutIntoAnEmptyFolder)
{
    pack({L"--normal", L"maps"});
    std::filesystem::create_directory(dir / "dest");
    auto result = run({L"--out", L"dest", L"maps.rkarc"});
    expectGolden("unpack_out_empty", result);
    expectSameTree(dir / "dest" / "maps", dir / "maps");
}

TEST_F(Unpack, OutFollowedByBestTakesItAsTheFolder)
{
    pack({L"--normal", L"maps"});
    // The word after --out is the folder even when it looks like an option, so no mode is set
    // here.
    auto result = run({L"--out", L"--best", L"maps.rkarc"});
    expectGolden("unpack_out_best", result);
    expectSameTree(dir / "--best" / "maps", dir / "maps");
}

TEST_F(Unpack, OutRefusesANonEmptyFolderAndAFile)
{
    pack({L"--normal", L"maps"});
    std::filesystem::create_directory(dir / "dest");
    writeFile(dir / "dest" / "keep.txt", "keep");
    writeFile(dir / "file", "file");
    expectGolden("unpack_out_not_empty", run({L"--normal", L"--out", L"dest", L"maps.rkarc"}));
    expectGolden("unpack_out_file", run({L"--normal", L"--out", L"file", L"maps.rkarc"}));
    // A refusal must come before anything is written: the folder, the file and the list of names
    // stay as they were.
    EXPECT_EQ(listing(dir / "dest"), (Names{"keep.txt"}));
    EXPECT_EQ(readFile(dir / "file"), "file");
    EXPECT_EQ(listing(dir.path()), (Names{"dest/", "file", "maps.rkarc", "maps/", "notes.txt"}));
}

// Adds an archive with one wrong bit to the usual inputs. The base SetUp has to run first because
// pack needs maps. The good archive is removed afterwards, so the tests can list exactly what a
// failed unpack leaves behind.
class Damaged : public Unpack {
protected:
    void SetUp() override
    {
        Unpack::SetUp();
        pack({L"--normal", L"maps"});
        std::string bytes = readFile(dir / "maps.rkarc");
        // Flipping a bit with XOR changes the byte whatever its value was, and the size of the
        // archive stays the same.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
        writeFile(dir / "damaged.rkarc", bytes);
        std::filesystem::remove(dir / "maps.rkarc");
    }
};

TEST_F(Damaged, FailsAndLeavesNothing)
{
    auto result = run({L"--normal", L"damaged.rkarc"});
    expectGolden("unpack_damaged", result);
    EXPECT_EQ(listing(dir.path()), (Names{"damaged.rkarc", "maps/", "notes.txt"}));
}

TEST_F(Damaged, ProgressNeverReachesTheEnd)
{
    auto result = run({L"--progress", L"--normal", L"damaged.rkarc"});
    expectGolden("unpack_damaged_progress", result);
    // The golden pattern accepts 1000 as a value like the others, so the full line is ruled out by
    // name.
    EXPECT_EQ(result.output.find("PROGRESS 1000 1000"), std::string::npos);
    EXPECT_EQ(listing(dir.path()), (Names{"damaged.rkarc", "maps/", "notes.txt"}));
}

TEST_F(Damaged, AnEmptyOutFolderIsPutBack)
{
    std::filesystem::create_directory(dir / "dest");
    auto result = run({L"--out", L"dest", L"damaged.rkarc"});
    expectGolden("unpack_out_damaged", result);
    // The folder was there before the run, so cleaning up after the failure must not take it away,
    // and nothing unpacked may remain in it.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "dest"));
    EXPECT_TRUE(listing(dir / "dest").empty());
    EXPECT_EQ(listing(dir.path()), (Names{"damaged.rkarc", "dest/", "maps/", "notes.txt"}));
}

TEST_F(EndToEnd, UsageErrors)
{
    writeFile(dir / "x.rkarc", "x");
    // The upper-case ending shows that archives are recognized in either case: together with
    // x.rkarc it gives the message for mixed inputs.
    writeFile(dir / "y.RKARC", "y");
    const struct {
        const char* golden;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {"help", {L"--help"}},
        {"help", {L"-H"}},
        {"help", {L"/?"}},
        {"help", {L"--best"}},
        {"help", {L"notes.txt", L"--help"}},
        {"usage_out_needs_folder", {L"--normal", L"x.rkarc", L"--out"}},
        {"usage_unknown_option", {L"--fast", L"notes.txt"}},
        {"usage_unknown_before_help", {L"--Fast", L"--help"}},
        {"usage_unknown_worker_case", {L"--PNG-WORKER"}},
        {"usage_worker_not_first", {L"notes.txt", L"--paq-worker"}},
        {"usage_mixed", {L"--normal", L"x.rkarc", L"y.RKARC"}},
        {"usage_mixed", {L"--normal", L"x.rkarc", L"notes.txt"}},
        {"usage_estimate_archive", {L"--estimate", L"x.rkarc"}},
        {"usage_estimate", {L"--estimate", L"notes.txt", L"--out", L"somewhere"}},
        {"usage_out_with_pack", {L"--out", L"somewhere", L"notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        expectGolden(c.golden, run(c.arguments));
    }
    // One look at the end covers the whole table: no row may create an archive or the folder
    // somewhere.
    EXPECT_EQ(listing(dir.path()), (Names{"maps/", "notes.txt", "x.rkarc", "y.RKARC"}));
}

// A worker switch with handles that are no pipe ends: the worker ends at
// once, silently, without reading the console.
TEST_F(EndToEnd, WorkerSwitchesWithBadHandlesEndAtOnce)
{
    struct Case {
        const wchar_t* worker;
        int exitCode;
    };
    // The switch stands first, so --help after it is not treated as an option and prints nothing.
    // Each worker has its own exit code for this failure.
    for (const Case& c : {Case{L"--png-worker", 2}, Case{L"--paq-worker", 10}}) {
        auto result = run({c.worker, L"--help", L"1", L"2"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output, "");
    }
}

// Bytes that do not compress, so that coding them takes a while.
std::string noise(std::size_t size)
{
    std::string bytes(size, '\0');
    // The start value must not be 0, since shifts and XOR would then give 0 for ever. Being fixed,
    // it yields the same bytes on every run.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST_F(EndToEnd, CtrlCStopsTheJobAndLeavesNothing)
{
    if (!apptest::canInterruptChildren()) {
        GTEST_SKIP() << "no way to send this build's program a Ctrl+C from a test";
    }
    // 48 MiB of noise keep the program busy, so that the interrupt arrives while the pack is still
    // running. It is sent once the first progress text appears, which is why the run needs
    // --progress.
    writeFile(dir / "big.bin", noise(48u << 20));
    apptest::ChildOptions options;
    options.interruptAfter = "PROGRESS ";
    auto result = runChild(kProgram, {L"--progress", L"--normal", L"big.bin"}, widePath(dir.path()), options);
    expectGolden("pack_stopped", result);
    EXPECT_EQ(listing(dir.path()), (Names{"big.bin", "maps/", "notes.txt"}));
}

TEST_F(EndToEnd, AReaderThatWentAwayChangesNothing)
{
    apptest::ChildOptions options;
    options.closedOutput = true;
    // The exit code must tell how the job went, not whether its text could be delivered: help and
    // a pack still end with 0, a missing input with 1.
    EXPECT_EQ(runChild(kProgram, {L"--help"}, widePath(dir.path()), options).exitCode, 0);
    EXPECT_EQ(runChild(kProgram, {L"--normal", L"maps"}, widePath(dir.path()), options).exitCode, 0);
    EXPECT_EQ(listing(dir.path()), (Names{"maps.rkarc", "maps/", "notes.txt"}));
    EXPECT_EQ(runChild(kProgram, {L"--normal", L"missing.txt"}, widePath(dir.path()), options).exitCode, 1);
}

TEST_F(EndToEnd, WithoutOptionsTheLinuxBuildPointsToTheWindowsBuild)
{
    if (apptest::windowModeOpensAWindow()) {
        GTEST_SKIP() << "this build opens a window without options";
    }
    // A plain file name does not select the command line, so both calls take the path of a start
    // without options. Nothing may be packed by them.
    expectGolden("no_window", run({}));
    expectGolden("no_window", run({L"notes.txt"}));
    EXPECT_EQ(listing(dir.path()), (Names{"maps/", "notes.txt"}));
}

TEST_F(Unpack, ArchivesArePortableBetweenTheBuilds)
{
    std::vector<std::wstring> other = apptest::otherBuildLauncher(fromUtf8(DOVA_SOURCE_DIR));
    if (other.empty()) {
        GTEST_SKIP() << "runs from the Linux build, with the Windows build in build/windows or DOVA_WINDOWS_VARIDIRI";
    }
    auto runOther = [&](std::vector<std::wstring> arguments) {
        // The first element is the program to start, and the others are arguments that must come
        // before those of the test.
        std::vector<std::wstring> all(other.begin() + 1, other.end());
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runChild(other.front(), all, widePath(dir.path()));
    };
    // This build packs, the other unpacks.
    pack({L"--normal", L"maps"});
    auto unpacked = runOther({L"--out", L"by-other", L"maps.rkarc"});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    expectSameTree(dir / "by-other" / "maps", dir / "maps");
    // The other packs, this one unpacks.
    auto packed = runOther({L"--normal", L"notes.txt"});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    ASSERT_EQ(run({L"--out", L"by-this", L"notes.rkarc"}).exitCode, 0);
    EXPECT_TRUE(readFile(dir / "by-this" / "notes.txt") == readFile(dir / "notes.txt"));
    // The same input gives the same archive in both builds.
    auto again = runOther({L"--normal", L"maps"});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    // maps.rkarc from this build still exists, so the other build wrote "maps (2).rkarc".
    // Comparing all bytes means that nothing specific to a build may enter an archive.
    EXPECT_TRUE(readFile(dir / "maps.rkarc") == readFile(dir / "maps (2).rkarc"));
}

// PNG textures and a file the context-mixing coder wins on, through the real
// program in both modes: PNG files are rebuilt in "--png-worker" children of
// the program itself, the PAQ stream is coded and decoded in "--paq-worker"
// children, and each build unpacks the other's archive.
TEST_F(Unpack, PngTexturesInBothModesAndAcrossTheBuilds)
{
    std::filesystem::create_directories(dir / "textures");
    // These are all the color types that PNG defines: gray, RGB, palette, gray with alpha and RGB
    // with alpha.
    for (std::uint8_t type : {0, 2, 3, 4, 6}) {
        testsupport::PngSpec spec;
        spec.colorType = type;
        spec.width = 40;
        spec.height = 30;
        spec.constantAlpha = type == 6;
        const std::vector<std::uint8_t> png = testsupport::buildPng(spec);
        writeFile(dir / "textures" / ("t" + std::to_string(type) + ".png"), std::string(png.begin(), png.end()));
    }
    const Bytes walk = testsupport::smallStepWalk(testsupport::smallStepWalkSize());
    writeFile(dir / "textures" / "walk.bin", std::string(walk.begin(), walk.end()));
    pack({L"--normal", L"textures"});
    ASSERT_EQ(run({L"--out", L"normal-out", L"textures.rkarc"}).exitCode, 0);
    expectSameTree(dir / "normal-out" / "textures", dir / "textures");
    // Frees the name, so that the pack with --best writes textures.rkarc again and not "textures
    // (2).rkarc". The rename after that pack does the same for the other build.
    std::filesystem::rename(dir / "textures.rkarc", dir / "normal.rkarc");
    pack({L"--best", L"textures"});
    ASSERT_EQ(run({L"--out", L"best-out", L"textures.rkarc"}).exitCode, 0);
    expectSameTree(dir / "best-out" / "textures", dir / "textures");
    std::filesystem::rename(dir / "textures.rkarc", dir / "best.rkarc");
    // A round trip would also succeed with another coder, so the archive is checked for the one
    // this test is about.
    EXPECT_TRUE(testsupport::storesCoder(dir / "best.rkarc", CoderId::Paq));

    std::vector<std::wstring> other = apptest::otherBuildLauncher(fromUtf8(DOVA_SOURCE_DIR));
    // The round trips in this build are done by now, so a skip leaves out just the exchange
    // between the builds.
    if (other.empty()) {
        GTEST_SKIP() << "runs across the builds from the Linux build, with the Windows build in build/windows or "
                        "DOVA_WINDOWS_VARIDIRI";
    }
    auto runOther = [&](std::vector<std::wstring> arguments) {
        std::vector<std::wstring> all(other.begin() + 1, other.end());
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runChild(other.front(), all, widePath(dir.path()));
    };
    for (const wchar_t* archive : {L"normal.rkarc", L"best.rkarc"}) {
        // Each archive gets its own folder, such as other-normal.rkarc, since a folder that is not
        // empty would be refused.
        const std::wstring out = std::wstring(L"other-") + archive;
        auto unpacked = runOther({L"--out", out, archive});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
        expectSameTree(dir.path() / out / "textures", dir / "textures");
    }
    auto packed = runOther({L"--best", L"textures"});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    // The other build must choose the same coder before this one decodes its archive.
    EXPECT_TRUE(testsupport::storesCoder(dir / "textures.rkarc", CoderId::Paq));
    ASSERT_EQ(run({L"--out", L"this-out", L"textures.rkarc"}).exitCode, 0);
    expectSameTree(dir / "this-out" / "textures", dir / "textures");
}

} // namespace

} // namespace dova
