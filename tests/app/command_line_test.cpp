/*
 * Runs the command-line entry points inside the test process against a fake engine and a fake
 * output, then compares the exact text and the exit code. The fixture turns scripted console mode
 * on for a test and off again after it. Each call of run starts with an empty output, while the
 * engine keeps its settings and its recorded calls until the test changes them. The last table
 * checks which arguments select the command line in the first place.
 */
#include "app/command_line.h"
#include "app/help_text.h"
#include "app/platform_paths.h"
#include "app/process_entry.h"
#include "app_test_support.h"
#include "support/temp_dir.h"
#include "util/paths.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <regex>

namespace dova {

using apptest::FakeEngine;
using apptest::FakeOutput;
using apptest::widePath;
using apptest::writeFile;

namespace {

std::string helpText()
{
    std::string text;
    for (const std::wstring& line : helpLines()) {
        text += toUtf8(line) + "\n";
    }
    return text;
}

std::string u8(const std::wstring& text)
{
    return toUtf8(text);
}

std::string sep()
{
    return std::string(1, static_cast<char>(pathSeparator()));
}

// The run's wall time is the one thing that varies.
std::string withoutSeconds(const std::string& text)
{
    // The pattern wants one digit after the point and the words that follow it, so a time of 12.3
    // is replaced by the placeholder. Text without such a time comes back unchanged.
    return std::regex_replace(text, std::regex(" in [0-9]+\\.[0-9] s\\. Verified"), " in <s> s. Verified");
}

class CommandLine : public ::testing::Test {
protected:
    // The setting is made through a free function and outlives the fixture, so TearDown must take
    // it back for the tests that follow.
    void SetUp() override { setConsoleScripted(true); }
    void TearDown() override { setConsoleScripted(false); }

    // A new FakeOutput drops the text of the run before. It is made with false for redirected
    // output, so text arrives as UTF-8 in byteText. The log ends with the call, but out is a
    // member and can still be read.
    int run(const std::vector<std::wstring>& arguments)
    {
        out = FakeOutput(false);
        ConsoleLog log(out);
        return runCommandLine(arguments, log);
    }

    FakeOutput out{false};
    FakeEngine engine;
    testsupport::TempDir dir;
};

TEST_F(CommandLine, UsageErrorsAndHelp)
{
    writeFile(dir / "a.txt", "a");
    writeFile(dir / "x.rkarc", "x");
    std::wstring file = widePath(dir / "a.txt");
    std::wstring archive = widePath(dir / "x.rkarc");
    const std::string mixed = "Drop one .rkarc to unpack, or files/folders to pack \xe2\x80\x94 not both.\n";
    // Order decides between help and an error: --help before --bogus gives the help and code 0,
    // --bogus before --help gives the error, the help and code 1. A mode option without an input
    // also brings the help. A worker switch is an unknown option when its case differs or when it
    // does not come first.
    struct Case {
        std::vector<std::wstring> arguments;
        std::string output;
        int code;
    } cases[] = {
        {{L"--best"}, helpText(), 0},
        {{L"--help"}, helpText(), 0},
        {{L"-h"}, helpText(), 0},
        {{L"-H"}, helpText(), 0},
        {{L"--HeLp"}, helpText(), 0},
        {{L"/?"}, helpText(), 0},
        {{file, L"--help"}, helpText(), 0},
        {{L"--help", L"--bogus"}, helpText(), 0},
        {{L"--out"}, "--out needs a folder.\n", 1},
        {{file, L"--best", L"--out"}, "--out needs a folder.\n", 1},
        {{L"--bogus", L"--help"}, "Unknown option: --bogus\n" + helpText(), 1},
        {{L"--"}, "Unknown option: --\n" + helpText(), 1},
        {{L"--PNG-WORKER"}, "Unknown option: --PNG-WORKER\n" + helpText(), 1},
        {{file, L"--paq-worker"}, "Unknown option: --paq-worker\n" + helpText(), 1},
        {{archive, archive}, mixed, 1},
        {{L"--normal", archive, file}, mixed, 1},
        {{L"--best", file, archive}, mixed, 1},
        {{L"--estimate", archive}, "--estimate is for files or folders to pack, not for a .rkarc.\n", 1},
        {{L"--estimate", file}, "Estimate: not available.\n", 1},
        {{L"--ESTIMATE", L"--out", widePath(dir / "o"), file}, "Estimate: not available.\n", 1},
        {{L"--out", widePath(dir / "o"), file},
         "--out is for unpacking a .rkarc (a pack writes its archive next to the input).\n", 1},
    };
    for (const Case& c : cases) {
        std::wstring joined;
        for (const std::wstring& argument : c.arguments) {
            joined += argument + L" ";
        }
        EXPECT_EQ(run(c.arguments), c.code) << u8(joined);
        EXPECT_EQ(out.byteText, c.output) << u8(joined);
    }
    // Calls add up over the whole table, so one check shows that no row reached the engine.
    EXPECT_TRUE(engine.packCalls.empty());
    EXPECT_TRUE(engine.unpackCalls.empty());
    EXPECT_EQ(apptest::listing(dir.path()), (std::vector<std::string>{"a.txt", "x.rkarc"}));
}

TEST_F(CommandLine, ModeOptionsInAnyCaseTheLastWins)
{
    writeFile(dir / "a.txt", "a");
    std::wstring file = widePath(dir / "a.txt");
    struct Case {
        std::vector<std::wstring> arguments;
        PackMode mode;
    } cases[] = {
        {{L"--normal", file}, PackMode::Normal},
        {{L"--best", file}, PackMode::Best},
        {{L"--Best", file}, PackMode::Best},
        {{L"--NORMAL", L"--best", file}, PackMode::Best},
        {{L"--best", L"--normal", file}, PackMode::Normal},
        {{file, L"--BEST"}, PackMode::Best},
    };
    for (const Case& c : cases) {
        // A successful run leaves a.rkarc behind, which would push the next row to "a (2).rkarc".
        // Removing a file that is not there is no error, so the first row needs no special case.
        std::filesystem::remove(dir / "a.rkarc");
        engine.packCalls.clear();
        EXPECT_EQ(run(c.arguments), 0);
        ASSERT_EQ(engine.packCalls.size(), 1u);
        EXPECT_EQ(engine.packCalls[0].mode, c.mode);
    }
}

TEST_F(CommandLine, PackSuccessAndFailureLines)
{
    writeFile(dir / "a.txt", "abc");
    writeFile(dir / "empty", "");
    std::string folder = u8(displayPath(toLongPath(widePath(dir.path()))));
    engine.linesToLog = {L"Note: one"};
    // 200% fits 6 bytes out for 3 bytes in, and both round to 0.0 MB.
    EXPECT_EQ(run({L"--normal", widePath(dir / "a.txt")}), 0);
    EXPECT_EQ(withoutSeconds(out.byteText), "Packing (normal) to " + folder + sep() +
                                                 "a.rkarc ...\nNote: one\nPacked 1 files: 0.0 MB -> 0.0 MB (200%) in "
                                                 "<s> s. Verified: identical.\n");
    // No input bytes: 100 percent.
    EXPECT_EQ(run({L"--best", widePath(dir / "empty")}), 0);
    EXPECT_EQ(withoutSeconds(out.byteText), "Packing (best) to " + folder + sep() +
                                                 "empty.rkarc ...\nNote: one\nPacked 1 files: 0.0 MB -> 0.0 MB (100%) in "
                                                 "<s> s. Verified: identical.\n");
    // The archive of the first run is still there, so this one is announced as "a (2).rkarc". The
    // last line the engine logged comes again after FAILED as the reason.
    engine.result = 1;
    engine.linesToLog = {L"Cannot find " + widePath(dir / "a.txt")};
    EXPECT_EQ(run({L"--normal", widePath(dir / "a.txt")}), 1);
    EXPECT_EQ(out.byteText, "Packing (normal) to " + folder + sep() + "a (2).rkarc ...\nCannot find " +
                                u8(widePath(dir / "a.txt")) + "\nFAILED: Cannot find " + u8(widePath(dir / "a.txt")) + "\n");
}

TEST_F(CommandLine, ProgressLinesEndWithTheFullLineOnlyOnSuccess)
{
    writeFile(dir / "a.txt", "abc");
    std::string folder = u8(displayPath(toLongPath(widePath(dir.path()))));
    // The engine reports just the start, so the 1000 line must come from the command-line code
    // once the job has succeeded. The failing run below keeps this setting and shows the start
    // line alone.
    engine.progressToReport = {0.0};
    EXPECT_EQ(run({L"--progress", L"--normal", widePath(dir / "a.txt")}), 0);
    EXPECT_EQ(withoutSeconds(out.byteText),
              "Packing (normal) to " + folder + sep() +
                  "a.rkarc ...\nPROGRESS 0 1000\nPROGRESS 1000 1000\nPacked 1 files: 0.0 MB -> 0.0 MB (200%) in <s> "
                  "s. Verified: identical.\n");
    engine.result = 1;
    engine.linesToLog = {L"Stopped."};
    EXPECT_EQ(run({L"--PROGRESS", L"--normal", widePath(dir / "a.txt")}), 1);
    EXPECT_EQ(out.byteText,
              "Packing (normal) to " + folder + sep() + "a (2).rkarc ...\nPROGRESS 0 1000\nStopped.\nFAILED: Stopped.\n");
}

TEST_F(CommandLine, UnpackNextToTheArchiveAndExactly)
{
    writeFile(dir / "x.rkarc", "x");
    std::string folder = u8(displayPath(toLongPath(widePath(dir.path()))));
    // One of the two entries is a folder, and the summary counts just the file. The folder x
    // inside the archive becomes the result itself, so the printed path ends in x and not in x/x.
    engine.unpackTree = {"x/", "x/a.txt"};
    EXPECT_EQ(run({L"--normal", widePath(dir / "x.rkarc")}), 0);
    EXPECT_EQ(withoutSeconds(out.byteText), "Unpacking x.rkarc ...\nUnpacked 1 files (0.0 MB) to \"" + folder +
                                                 sep() + "x\" in <s> s. Verified: identical.\n");
    // --out takes the next argument whatever it is; trailing quotes go.
    engine.result = 1;
    engine.linesToLog = {L"The archive is damaged (incomplete download?). Nothing was written."};
    EXPECT_EQ(run({L"--OUT", L"--best", widePath(dir / "x.rkarc")}), 1);
    ASSERT_EQ(engine.unpackCalls.size(), 2u);
    EXPECT_EQ(engine.unpackCalls[1].folder, toLongPath(L"--best"));
    // On Windows a quoted path that ends in a backslash arrives with a stray quote, because the
    // backslash escapes the closing one. The folder handed to the engine must not contain it.
    EXPECT_EQ(run({L"--out", widePath(dir / "dest") + L"\"", widePath(dir / "x.rkarc")}), 1);
    ASSERT_EQ(engine.unpackCalls.size(), 3u);
    EXPECT_EQ(engine.unpackCalls[2].folder, toLongPath(widePath(dir / "dest")));
    EXPECT_EQ(out.byteText, "Unpacking " + folder + sep() + "x.rkarc ...\n" +
                                u8(engine.linesToLog.back()) + "\nFAILED: " + u8(engine.linesToLog.back()) + "\n");
}

TEST_F(CommandLine, AnEscapingExceptionIsAFailureLine)
{
    writeFile(dir / "a.txt", "abc");
    engine.throwOnPack = true;
    // run calls the function without the guard, so this test sets up its output and log itself.
    out = FakeOutput(false);
    ConsoleLog log(out);
    EXPECT_EQ(runCommandLineGuarded({L"--normal", widePath(dir / "a.txt")}, log), 1);
    EXPECT_TRUE(out.byteText.ends_with("...\nFAILED: unexpected error\n")) << out.byteText;
}

TEST(IsCommandLine, Table)
{
    // Two leading dashes in any position select the command line, whether the option is known or
    // not. --PNG-WORKER does so too, although the run then refuses it. A single dash counts just
    // for -h in either case.
    struct Case {
        std::vector<std::wstring> arguments;
        bool expected;
    } cases[] = {
        {{}, false},
        {{L"file.txt"}, false},
        {{L"-x"}, false},
        {{L"-"}, false},
        {{L"a", L"b.rkarc"}, false},
        {{L"--"}, true},
        {{L"a", L"--best"}, true},
        {{L"-h"}, true},
        {{L"-H"}, true},
        {{L"/?"}, true},
        {{L"/h"}, false},
        {{L"--PNG-WORKER"}, true},
    };
    for (const Case& c : cases) {
        // The first row is empty, and reading its element 0 would be undefined.
        EXPECT_EQ(isCommandLine(c.arguments), c.expected) << (c.arguments.empty() ? "" : u8(c.arguments[0]));
    }
}

} // namespace

} // namespace dova
