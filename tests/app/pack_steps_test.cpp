/*
 * Tests the steps between the user's chosen paths and the pack engine: cleaning up and classifying
 * inputs, naming the archive, refusing bad targets, and filling in a JobResult. Tests that need
 * real paths build them in a TempDir and compare the results in display or long form. A FakeEngine
 * is declared but not handed to the pack calls; its result and linesToLog set the outcome
 * beforehand, and packCalls shows afterwards what reached it. It must therefore exist before the
 * pack step runs.
 */
#include "app/lower_case.h"
#include "app/pack_steps.h"
#include "app/path_tools.h"
#include "app/platform_paths.h"
#include "app_test_support.h"
#include "support/temp_dir.h"
#include "util/paths.h"

#include <gtest/gtest.h>

namespace dova {

using apptest::FakeEngine;
using apptest::RecordingLog;
using apptest::widePath;
using apptest::writeFile;

namespace {

std::wstring sep()
{
    return std::wstring(1, pathSeparator());
}

// Expected paths take the same round trip through the long form and back, so they can be compared
// as plain strings with the display forms that the pack steps return.
std::wstring full(const std::filesystem::path& path)
{
    return displayPath(toLongPath(widePath(path)));
}

// The path on the disk decides the form of the result: once the trailing quotes are gone, an
// existing file or folder gets its long form, while a missing path comes back otherwise as it was
// typed. A lone quote leaves an empty string, not an error.
TEST(NormalizeInputPath, QuotesStrippedExistingPathsLong)
{
    testsupport::TempDir dir;
    writeFile(dir / "file.txt", "x");
    std::filesystem::create_directory(dir / "folder");
    std::wstring file = widePath(dir / "file.txt");
    std::wstring folder = widePath(dir / "folder");
    EXPECT_EQ(normalizeInputPath(file), toLongPath(file));
    EXPECT_EQ(normalizeInputPath(file + L"\""), toLongPath(file));
    EXPECT_EQ(normalizeInputPath(folder + L"\"\""), toLongPath(folder));
    EXPECT_EQ(normalizeInputPath(widePath(dir / "missing.txt") + L"\""), widePath(dir / "missing.txt"));
    EXPECT_EQ(normalizeInputPath(L"relative-missing\""), L"relative-missing");
    EXPECT_EQ(normalizeInputPath(L"\""), L"");
}

// None of these paths is created, so the names alone must decide. Kind 0 is exactly one archive
// name, in upper or lower case and with or without a trailing separator. Kind 1 is input to pack
// and includes the empty list. Kind 2 is refused: an archive together with anything else, even a
// second archive.
TEST(ClassifyInputs, Table)
{
    const std::wstring mixed = L"Drop one .rkarc to unpack, or files/folders to pack \u2014 not both.";
    struct Case {
        std::vector<std::wstring> paths;
        int kind;
    } cases[] = {
        {{}, 1},
        {{L"a.txt"}, 1},
        {{L"a.txt", L"folder"}, 1},
        {{L"a.rkarc"}, 0},
        {{L"X.RKARC"}, 0},
        {{L"dir/maps.RkArc"}, 0},
        {{L"maps.rkarc/"}, 0},
        {{L".rkarc"}, 0},
        {{L"rkarc"}, 1},
        {{L"maps.rkarc.bak"}, 1},
        {{L"a.rkarc", L"b.rkarc"}, 2},
        {{L"a.rkarc", L"a.txt"}, 2},
        {{L"a.txt", L"a.rkarc"}, 2},
    };
    for (const Case& c : cases) {
        std::wstring message;
        // The label guards against the empty first case, because front() on an empty vector is
        // undefined.
        EXPECT_EQ(classifyInputs(c.paths, message), c.kind) << (c.paths.empty() ? L"" : c.paths.front());
        // Only kind 2 sets a message; the other kinds must leave it empty.
        EXPECT_EQ(message, c.kind == 2 ? mixed : L"");
    }
}

// An existing file loses only its last extension, so two.dots.txt becomes two.dots.rkarc. A folder
// keeps its whole name, so maps.old becomes maps.old.rkarc, and a leading dot does not start an
// extension, so .profile stays whole.
TEST(DefaultArchiveName, NamesNextToTheFirstInput)
{
    testsupport::TempDir dir;
    writeFile(dir / "notes.txt", "n");
    writeFile(dir / ".profile", "p");
    writeFile(dir / "readme", "r");
    writeFile(dir / "two.dots.txt", "t");
    std::filesystem::create_directory(dir / "maps.old");
    std::filesystem::create_directory(dir / "plain");
    struct Case {
        std::wstring input;
        std::wstring expectedName;
    } cases[] = {
        {widePath(dir / "notes.txt"), L"notes.rkarc"},
        {widePath(dir / "maps.old"), L"maps.old.rkarc"},
        {widePath(dir / "maps.old") + sep(), L"maps.old.rkarc"},
        {widePath(dir / ".profile"), L".profile.rkarc"},
        {widePath(dir / "readme"), L"readme.rkarc"},
        {widePath(dir / "two.dots.txt"), L"two.dots.rkarc"},
        {widePath(dir / "plain"), L"plain.rkarc"},
        // Only an existing file loses its extension.
        {widePath(dir / "ghost.txt"), L"ghost.txt.rkarc"},
    };
    for (const Case& c : cases) {
        std::wstring parent;
        std::wstring archive;
        std::wstring error;
        // The second input does not exist and must not matter: the name and the folder come from
        // the first input alone.
        ASSERT_TRUE(defaultArchiveName({c.input, L"ignored"}, parent, archive, error)) << c.input;
        // The two outputs differ in form: parent is a display path, while archive is a long path,
        // as the exact comparison below shows.
        EXPECT_EQ(parent, full(dir.path()));
        EXPECT_EQ(displayPath(archive), full(dir.path()) + sep() + c.expectedName) << c.input;
        EXPECT_EQ(archive, toLongPath(full(dir.path())) + sep() + c.expectedName);
        EXPECT_TRUE(error.empty());
    }
}

// A name counts as taken when either the archive or its .tmp companion exists. Here x.rkarc itself
// is absent, but x.rkarc.tmp rules it out, so numbering starts at (2). Once x (2).rkarc is there
// too, the next call gives (3).
TEST(DefaultArchiveName, LeftoversAndTakenNamesGiveTheNextFreeName)
{
    testsupport::TempDir dir;
    writeFile(dir / "x.txt", "x");
    writeFile(dir / "x.rkarc.tmp", "");
    std::wstring parent;
    std::wstring archive;
    std::wstring error;
    ASSERT_TRUE(defaultArchiveName({widePath(dir / "x.txt")}, parent, archive, error));
    EXPECT_EQ(displayPath(archive), full(dir.path()) + sep() + L"x (2).rkarc");
    writeFile(dir / "x (2).rkarc", "");
    ASSERT_TRUE(defaultArchiveName({widePath(dir / "x.txt")}, parent, archive, error));
    EXPECT_EQ(displayPath(archive), full(dir.path()) + sep() + L"x (3).rkarc");
    // defaultArchivePath picks the same name but returns it directly, in display form.
    EXPECT_EQ(defaultArchivePath({widePath(dir / "x.txt")}), full(dir.path()) + sep() + L"x (3).rkarc");
}

TEST(DefaultArchiveName, NoFreeNameIsAnError)
{
    testsupport::TempDir dir;
    writeFile(dir / "x.txt", "x");
    writeFile(dir / "x.rkarc", "");
    // Together with the plain x.rkarc this takes all 999 candidates, since numbering starts at 2
    // and ends at 999.
    for (int i = 2; i <= 999; ++i) {
        writeFile(dir / ("x (" + std::to_string(i) + ").rkarc"), "");
    }
    std::wstring parent;
    std::wstring archive;
    std::wstring error;
    EXPECT_FALSE(defaultArchiveName({widePath(dir / "x.txt")}, parent, archive, error));
    EXPECT_EQ(error, L"Could not find a free archive name (tried up to \"x (999).rkarc\").");
    // defaultArchivePath has no error output, so an empty string stands both for no free name and
    // for no inputs.
    EXPECT_EQ(defaultArchivePath({widePath(dir / "x.txt")}), L"");
    EXPECT_EQ(defaultArchivePath({}), L"");
}

// A root has no name of its own to build on, so the archive is called "archive" and is placed in
// the root itself.
TEST(DefaultArchiveName, ARootIsNamedArchive)
{
    testsupport::TempDir dir;
    std::wstring root = full(dir.path());
    std::wstring name;
    // Climbs from the temporary folder one parent at a time. A root is recognised by being its own
    // parent; the limit of 100 keeps the loop finite if that never happens.
    for (int i = 0; i < 100; ++i) {
        std::wstring parent;
        splitPath(root, parent, name);
        if (parent == root) {
            break;
        }
        root = parent;
    }
    std::wstring parent;
    std::wstring archive;
    std::wstring error;
    ASSERT_TRUE(defaultArchiveName({root}, parent, archive, error)) << error;
    EXPECT_EQ(parent, root);
    std::wstring folder;
    splitPath(displayPath(archive), folder, name);
    EXPECT_EQ(folder, root);
    // Only the start and the end are compared, because the real root may already hold an
    // archive.rkarc, in which case a numbered name such as "archive (2).rkarc" is right.
    EXPECT_EQ(name.substr(0, 7), L"archive");
    EXPECT_EQ(name.substr(name.size() - 6), L".rkarc");
}

// Different spellings of one place must give equal keys: letter case, trailing separators, a ".."
// step and the long form all disappear. The whole path is lowered, including the part above the
// test folder, so keys are for comparing and not for showing.
TEST(CanonicalPathKey, OnePlaceOneKey)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "Folder/Sub");
    writeFile(dir / "Folder/File.TXT", "x");
    std::wstring base = full(dir.path());
    std::wstring key = canonicalPathKey(widePath(dir / "Folder"));
    EXPECT_EQ(key, toLowerCopy(base + sep() + L"Folder"));
    EXPECT_EQ(canonicalPathKey(widePath(dir / "Folder") + sep() + sep()), key);
    EXPECT_EQ(canonicalPathKey(widePath(dir / "Folder" / "Sub" / "..")), key);
    EXPECT_EQ(canonicalPathKey(toLongPath(widePath(dir / "Folder"))), key);
    // A name not yet on the disk under an existing folder.
    EXPECT_EQ(canonicalPathKey(widePath(dir / "Folder" / "New.rkarc")), key + sep() + L"new.rkarc");
    EXPECT_EQ(canonicalPathKey(widePath(dir / "Folder" / "File.TXT")), key + sep() + L"file.txt");
}

// Each refusal has to come before the engine is called, so packCalls stays empty and the input
// keeps its bytes. The same JobResult is used throughout, so each call must replace the error of
// the one before, and the last call must turn ok back to true.
TEST(PackToChosenPath, RefusesAnArchiveOnOrInsideAnInput)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "maps/sub");
    std::filesystem::create_directories(dir / "maps2");
    writeFile(dir / "maps/a.txt", "a");
    writeFile(dir / "b.rkarc", "not really");
    FakeEngine engine;
    RecordingLog log;
    JobResult result;
    packToChosenPath(result, {widePath(dir / "b.rkarc")}, widePath(dir / "b.rkarc"), PackMode::Normal, log, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              L"The archive cannot be saved over one of the files you are packing. Nothing was written.");
    packToChosenPath(result, {widePath(dir / "maps")}, widePath(dir / "maps" / "sub" / "x.rkarc"), PackMode::Normal, log, {});
    EXPECT_EQ(result.error, L"The archive cannot be saved inside a folder you are packing (" + widePath(dir / "maps") +
                                L"). Choose another place. Nothing was written.");
    packToChosenPath(result, {}, widePath(dir / "x.rkarc"), PackMode::Normal, log, {});
    EXPECT_EQ(result.error, L"Nothing to pack.");
    EXPECT_TRUE(engine.packCalls.empty());
    EXPECT_EQ(apptest::readFile(dir / "b.rkarc"), "not really");
    // A sibling whose name merely starts like the input is fine.
    packToChosenPath(result, {widePath(dir / "maps")}, widePath(dir / "maps2" / "x.rkarc"), PackMode::Normal, log, {});
    EXPECT_TRUE(result.ok) << result.error;
}

// The engine writes to out.rkarc.new, and that file takes the place of out.rkarc only when the
// engine returns 0. A failed run therefore leaves the old archive as it was.
TEST(PackToChosenPath, ReplacesAnExistingArchiveOnlyAfterSuccess)
{
    testsupport::TempDir dir;
    writeFile(dir / "in.txt", "input");
    writeFile(dir / "out.rkarc", "old archive");
    FakeEngine engine;
    RecordingLog log;
    JobResult result;
    engine.result = 1;
    engine.linesToLog = {L"Compression failed (not enough memory? close other programs and try again)."};
    packToChosenPath(result, {widePath(dir / "in.txt")}, widePath(dir / "out.rkarc"), PackMode::Best, log, {});
    EXPECT_FALSE(result.ok);
    // The user sees the last line the engine logged as the reason for the failure.
    EXPECT_EQ(result.error, engine.linesToLog.back());
    EXPECT_EQ(apptest::readFile(dir / "out.rkarc"), "old archive");
    ASSERT_EQ(engine.packCalls.size(), 1u);
    EXPECT_EQ(displayPath(engine.packCalls[0].archive), full(dir.path()) + sep() + L"out.rkarc.new");
    EXPECT_EQ(engine.packCalls[0].mode, PackMode::Best);

    engine.result = 0;
    engine.linesToLog.clear();
    packToChosenPath(result, {widePath(dir / "in.txt")}, widePath(dir / "out.rkarc"), PackMode::Normal, log, {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(apptest::readFile(dir / "out.rkarc"), "packed");
    // The listing has no out.rkarc.new, which shows that the new file was moved and not copied.
    EXPECT_EQ(apptest::listing(dir.path()), (std::vector<std::string>{"in.txt", "out.rkarc"}));
    EXPECT_EQ(result.archive, full(dir.path()) + sep() + L"out.rkarc");
    EXPECT_EQ(result.folder, full(dir.path()));
    // The size of the finished archive: the fake engine's "packed" is 6 bytes.
    EXPECT_EQ(result.bytesOut, 6u);
}

TEST(PackNextToInputs, AnnouncesCountsAndHandsDisplayFormsToTheEngine)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "maps/sub");
    writeFile(dir / "maps/a", "1234567890");
    writeFile(dir / "maps/sub/b", "12345678901234567890");
    writeFile(dir / "extra.txt", "123");
    FakeEngine engine;
    RecordingLog log;
    std::vector<std::wstring> announced;
    JobResult result;
    // The first input arrives in long form with a trailing separator. The engine must get it in
    // display form without one, and the archive takes its name from it: maps.rkarc, next to the
    // folder.
    packNextToInputs(result, {toLongPath(widePath(dir / "maps")) + sep(), widePath(dir / "extra.txt")}, PackMode::Best, log,
                     [&](const std::wstring& line) { announced.push_back(line); });
    ASSERT_TRUE(result.ok) << result.error;
    std::wstring archive = full(dir.path()) + sep() + L"maps.rkarc";
    EXPECT_EQ(announced, (std::vector<std::wstring>{L"Packing (best) to " + archive + L" ..."}));
    ASSERT_EQ(engine.packCalls.size(), 1u);
    EXPECT_EQ(engine.packCalls[0].inputs,
              (std::vector<std::wstring>{full(dir.path()) + sep() + L"maps", full(dir.path()) + sep() + L"extra.txt"}));
    EXPECT_EQ(displayPath(engine.packCalls[0].archive), archive);
    // Folders are walked but not counted: two files under maps and extra.txt make 3, and 10 + 20 +
    // 3 bytes make 33.
    EXPECT_EQ(result.files, 3u);
    EXPECT_EQ(result.bytesIn, 33u);
    EXPECT_EQ(result.bytesOut, 6u);
    EXPECT_EQ(result.archive, archive);
    EXPECT_EQ(result.folder, full(dir.path()));
    // Zero is allowed, since the fake engine may finish within one tick of the clock.
    EXPECT_GE(result.seconds, 0.0);
}

TEST(PackNextToInputs, EngineFailureIsItsLastLineAndNoAnnounceWhenNoCallback)
{
    testsupport::TempDir dir;
    writeFile(dir / "a.txt", "x");
    FakeEngine engine;
    engine.result = 1;
    engine.linesToLog = {L"Note: something", L"Cannot read " + widePath(dir / "a.txt")};
    RecordingLog log;
    JobResult result;
    // The empty callback must be skipped, because calling an empty std::function throws.
    packNextToInputs(result, {widePath(dir / "a.txt")}, PackMode::Normal, log, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, L"Cannot read " + widePath(dir / "a.txt"));
    // The log receives every engine line in order, while the result keeps only the last.
    EXPECT_EQ(log.lines(), engine.linesToLog);
    EXPECT_EQ(engine.packCalls.at(0).mode, PackMode::Normal);
}

} // namespace

} // namespace dova
