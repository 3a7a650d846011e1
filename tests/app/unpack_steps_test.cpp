/*
 * Checks where unpacked files end up and what the JobResult says about it, for unpacking next to
 * the archive, under a chosen parent and into an exact folder. FakeEngine takes the place of the
 * real unpacking: a test sets the tree to create or the failure to report, and can look at the
 * recorded calls afterwards. It is not passed to the functions under test, so it is constructed
 * before they are called. Results are compared as listings of temporary folders, where a folder's
 * name ends in a slash.
 */
#include "app/platform_paths.h"
#include "app/unpack_steps.h"
#include "app_test_support.h"
#include "support/temp_dir.h"
#include "util/paths.h"

#include <gtest/gtest.h>

namespace dova {

using apptest::FakeEngine;
using apptest::listing;
using apptest::RecordingLog;
using apptest::widePath;
using apptest::writeFile;

namespace {

using Names = std::vector<std::string>;

// The platform's separator as a string, so that expected paths can be joined with +.
std::wstring sep()
{
    return std::wstring(1, pathSeparator());
}

// Spells an expected path the way results do, by sending it through the same two conversions.
std::wstring full(const std::filesystem::path& path)
{
    return displayPath(toLongPath(widePath(path)));
}

// One situation and its expected outcome. The expected lists are in byte order with the final
// slash counted, so "maps (2)/" comes before "maps.rkarc", and that before "maps/".
struct HoistCase {
    const char* what;
    Names before;      // entries next to the archive before the unpack
    Names tree;        // what the archive holds
    Names after;       // entries next to the archive afterwards
    const char* final; // the result's folder, by name
    Names inside;      // the final folder's entries
};

// An archive whose only top entry is a folder gives that folder instead of one named after the
// archive. A name counts as taken when it or its .partial exists, and then " (2)" is added. An
// existing maps.hoist leaves the unpacked folder as it is.
TEST(UnpackNextToArchive, FreeNamesAndHoisting)
{
    // In the third case the tree is unpacked into "maps", its single folder "game" is to move up,
    // "game" is taken, and so it becomes "game (2)" and "maps" disappears.
    const HoistCase cases[] = {
        {"one folder of the same name moves up", {}, {"maps/", "maps/a.txt", "maps/b/"},
         {"maps.rkarc", "maps/"}, "maps", {"a.txt", "b/"}},
        {"one folder of another name replaces the output folder", {}, {"game/", "game/x.bin"},
         {"game/", "maps.rkarc"}, "game", {"x.bin"}},
        {"that name taken: a free one", {"game/"}, {"game/", "game/x.bin"},
         {"game (2)/", "game/", "maps.rkarc"}, "game (2)", {"x.bin"}},
        {"that name's .partial taken", {"game.partial/"}, {"game/", "game/x.bin"},
         {"game (2)/", "game.partial/", "maps.rkarc"}, "game (2)", {"x.bin"}},
        {"one file is not hoisted", {}, {"a.txt"}, {"maps.rkarc", "maps/"}, "maps", {"a.txt"}},
        {"two entries are not hoisted", {}, {"game/", "a.txt"}, {"maps.rkarc", "maps/"}, "maps", {"a.txt", "game/"}},
        {"an empty archive gives an empty folder", {}, {}, {"maps.rkarc", "maps/"}, "maps", {}},
        {"a leftover .hoist prevents hoisting", {"maps.hoist/"}, {"game/", "game/x"},
         {"maps.hoist/", "maps.rkarc", "maps/"}, "maps", {"game/"}},
        {"output folder taken", {"maps/"}, {"a.txt"}, {"maps (2)/", "maps.rkarc", "maps/"}, "maps (2)", {"a.txt"}},
        {"output .partial taken", {"maps.partial/"}, {"a.txt"}, {"maps (2)/", "maps.partial/", "maps.rkarc"},
         "maps (2)", {"a.txt"}},
        {"taken name and hoisting of the same name", {"maps/"}, {"maps/", "maps/a.txt"},
         {"maps (2)/", "maps.rkarc", "maps/"}, "maps (2)", {"a.txt"}},
    };
    for (const HoistCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        writeFile(dir / "maps.rkarc", "archive");
        for (const std::string& name : c.before) {
            // Cuts off the final slash. The names in before must therefore all be folders written
            // with one.
            std::filesystem::create_directory(dir / name.substr(0, name.size() - 1));
        }
        FakeEngine engine;
        engine.unpackTree = c.tree;
        RecordingLog log;
        std::vector<std::wstring> announced;
        JobResult result;
        unpackNextToArchive(result, widePath(dir / "maps.rkarc"), log,
                            [&](const std::wstring& line) { announced.push_back(line); });
        ASSERT_TRUE(result.ok) << result.error;
        // Announced once and by file name alone, also when the folder gets another name in the
        // end.
        EXPECT_EQ(announced, (std::vector<std::wstring>{L"Unpacking maps.rkarc ..."}));
        EXPECT_EQ(listing(dir.path()), c.after);
        EXPECT_EQ(result.folder, full(dir.path()) + sep() + apptest::widePath(c.final));
        EXPECT_EQ(listing(apptest::fsPath(result.folder)), c.inside);
        EXPECT_TRUE(result.archive.empty());
        EXPECT_EQ(result.bytesOut, 0u);
    }
}

// Calls the moving step directly. A folder that does not exist is returned unchanged; for "out"
// with the single folder "inner", the new path is returned and "out" is gone.
TEST(HoistSingleFolder, NothingToMoveKeepsTheFolder)
{
    testsupport::TempDir dir;
    std::wstring parent = toLongPath(widePath(dir.path()));
    std::wstring missing = toLongPath(widePath(dir / "missing"));
    EXPECT_EQ(hoistSingleFolder(parent, missing), missing);
    std::filesystem::create_directories(dir / "out/inner");
    std::wstring out = toLongPath(widePath(dir / "out"));
    std::wstring moved = hoistSingleFolder(parent, out);
    EXPECT_EQ(moved, toLongPath(widePath(dir / "inner")));
    EXPECT_EQ(listing(dir.path()), (Names{"inner/"}));
}

TEST(UnpackNextToArchive, CountsTheFinalFolder)
{
    testsupport::TempDir dir;
    writeFile(dir / "maps.rkarc", "archive");
    FakeEngine engine;
    engine.unpackTree = {"game/", "game/a", "game/sub/", "game/sub/b"};
    RecordingLog log;
    JobResult result;
    unpackNextToArchive(result, widePath(dir / "maps.rkarc"), log, {});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.files, 2u);
    // The fake engine writes "data of " and the entry's name into each file, so this is 14 + 18 =
    // 32 bytes. Folders count neither as files nor as bytes.
    EXPECT_EQ(result.bytesIn, std::string("data of game/a").size() + std::string("data of game/sub/b").size());
    ASSERT_EQ(engine.unpackCalls.size(), 1u);
    EXPECT_EQ(engine.unpackCalls[0].archive, toLongPath(widePath(dir / "maps.rkarc")));
    // The engine was given "maps", although the files end up in "game": the move happens after the
    // unpack.
    EXPECT_EQ(displayPath(engine.unpackCalls[0].folder), full(dir.path()) + sep() + L"maps");
}

// The first three calls are refused before the engine is reached; the last one fails inside it.
// They share one result, so each call has to replace the error of the one before.
TEST(UnpackNextToArchive, Failures)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "folder.rkarc");
    writeFile(dir / "maps.rkarc", "archive");
    FakeEngine engine;
    RecordingLog log;
    JobResult result;
    unpackNextToArchive(result, widePath(dir / "missing.rkarc"), log, {});
    EXPECT_EQ(result.error, L"Cannot find the archive " + widePath(dir / "missing.rkarc"));
    // A folder with an archive's name is treated like a missing archive.
    unpackNextToArchive(result, widePath(dir / "folder.rkarc"), log, {});
    EXPECT_EQ(result.error, L"Cannot find the archive " + widePath(dir / "folder.rkarc"));
    unpackIntoFolder(result, widePath(dir / "maps.rkarc"), widePath(dir / "nowhere"), log, {});
    EXPECT_EQ(result.error, L"Cannot find the folder " + widePath(dir / "nowhere"));
    EXPECT_TRUE(engine.unpackCalls.empty());

    engine.result = 1;
    engine.linesToLog = {L"The archive is damaged (incomplete download?). Nothing was written."};
    unpackNextToArchive(result, widePath(dir / "maps.rkarc"), log, {});
    EXPECT_FALSE(result.ok);
    // The last line the engine logged becomes the error shown to the user.
    EXPECT_EQ(result.error, engine.linesToLog.back());
    // Neither "maps" nor a .partial folder may remain after the failure.
    EXPECT_EQ(listing(dir.path()), (Names{"folder.rkarc/", "maps.rkarc"}));
}

TEST(UnpackIntoFolder, UnderAChosenParent)
{
    testsupport::TempDir dir;
    writeFile(dir / "maps.rkarc", "archive");
    std::filesystem::create_directory(dir / "target");
    FakeEngine engine;
    engine.unpackTree = {"a.txt"};
    RecordingLog log;
    JobResult result;
    // The separator at the end of the parent must not appear twice in the resulting path.
    unpackIntoFolder(result, widePath(dir / "maps.rkarc"), widePath(dir / "target") + sep(), log, {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.folder, full(dir / "target") + sep() + L"maps");
    EXPECT_EQ(listing(dir / "target"), (Names{"maps/"}));
}

// Goes through the states the given output path can be in. The engine, the result and the
// announced lines are shared, so the order of the steps matters.
TEST(UnpackExactly, AbsentEmptyNonEmptyAndFile)
{
    testsupport::TempDir dir;
    writeFile(dir / "maps.rkarc", "archive");
    std::filesystem::create_directory(dir / "empty");
    std::filesystem::create_directory(dir / "full");
    writeFile(dir / "full/keep.txt", "k");
    writeFile(dir / "file", "f");
    FakeEngine engine;
    engine.unpackTree = {"maps/", "maps/a.txt"};
    RecordingLog log;
    std::vector<std::wstring> announced;
    AnnounceCallback announce = [&](const std::wstring& line) { announced.push_back(line); };
    JobResult result;

    unpackExactly(result, widePath(dir / "maps.rkarc"), widePath(dir / "full"), log, announce);
    EXPECT_EQ(result.error, L"The output folder already exists and is not empty: " + full(dir / "full"));
    unpackExactly(result, widePath(dir / "maps.rkarc"), widePath(dir / "file"), log, announce);
    EXPECT_EQ(result.error, L"The output path exists and is not a folder: " + full(dir / "file"));
    unpackExactly(result, widePath(dir / "missing.rkarc"), widePath(dir / "new"), log, announce);
    EXPECT_EQ(result.error, L"Cannot find the archive " + widePath(dir / "missing.rkarc"));
    // These two checks have to come before the first successful unpack, since both lists keep
    // growing.
    EXPECT_TRUE(engine.unpackCalls.empty());
    EXPECT_TRUE(announced.empty());

    // Absent: created, nothing moved up.
    unpackExactly(result, widePath(dir / "maps.rkarc"), widePath(dir / "new") + sep(), log, announce);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.folder, full(dir / "new"));
    EXPECT_EQ(listing(dir / "new"), (Names{"maps/"}));
    // Here the full path of the archive is announced, while unpackNextToArchive gives just its
    // name.
    EXPECT_EQ(announced, (std::vector<std::wstring>{L"Unpacking " + full(dir / "maps.rkarc") + L" ..."}));
    EXPECT_EQ(result.files, 1u);

    // Empty: used.
    unpackExactly(result, widePath(dir / "maps.rkarc"), widePath(dir / "empty"), log, {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(listing(dir / "empty"), (Names{"maps/"}));

    // Empty, and the unpack fails: the empty folder is back.
    std::filesystem::create_directory(dir / "empty2");
    // The engine keeps failing from here on, so the last step needs no setup of its own.
    engine.result = 1;
    engine.linesToLog = {L"Stopped."};
    unpackExactly(result, widePath(dir / "maps.rkarc"), widePath(dir / "empty2"), log, {});
    EXPECT_EQ(result.error, L"Stopped.");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "empty2"));
    EXPECT_TRUE(listing(dir / "empty2").empty());

    // Absent, and the unpack fails: nothing is created.
    unpackExactly(result, widePath(dir / "maps.rkarc"), widePath(dir / "absent"), log, {});
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

} // namespace

} // namespace dova
