// Best packs with the PAQ coder in worker children of this test program, and
// how a worker that fails reaches the user: an unpack ends with the reader's
// message and writes nothing, a pack falls back to the Normal coder.
#include "engine/dova.h"
#include "format/archive_format.h"
#include "support/archive_coders.h"
#include "support/paq_misbehaviour.h"
#include "support/paq_samples.h"
#include "support/png_builder.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "tools/archive_records.h"
#include "util/files.h"
#include "util/scoped_override.h"
#include "workers/paq_launcher.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

using testsupport::RecordingLog;
using testsupport::widePath;

// Compared whole with the log's last line, so any change to the engine's wording, punctuation
// included, has to be made here too.
const std::wstring kTookTooLong = L"Unpacking took too long on this PC and was stopped (it is far slower than RKFL "
                                  L"Dova planned for). Nothing was written.";
const std::wstring kNoMemory = L"There is not enough memory to unpack this archive (Best mode needs several "
                               L"gigabytes free). Close other programs and try again. Nothing was written.";
// Counted over the log rather than compared with its last line, so it does not matter what the
// pack logs after it.
const std::wstring kFallbackNote = L"Note: the Best coder could not run on part of the input (not enough "
                                   L"memory?); that part was packed with the Normal coder.";

// A PNG (Best reaches its coders only beside one) and a few KB that the
// context-mixing coder wins.
void writeInput(const std::filesystem::path& root)
{
    testsupport::PngSpec spec;
    spec.width = 16;
    spec.height = 8;
    testsupport::writeTreeFile(root, "t.png", testsupport::buildPng(spec));
    // If this sample stopped being won by the PAQ coder, unpacking it would start no PAQ worker
    // and the failure cases would have nothing to break. The storesPaq check in the first test
    // guards against that.
    testsupport::writeTreeFile(root, "walk.bin", testsupport::smallStepWalk(testsupport::smallStepWalkSize()));
}

bool storesPaq(const std::filesystem::path& archive)
{
    return testsupport::storesCoder(archive, CoderId::Paq);
}

// Misbehaving PAQ workers, with a short watchdog for the hanging one.
struct Misbehaving {
    // Members are built in declaration order, so the watchdog floor is passed on before the
    // misbehaviour starts, and they are destroyed in reverse. The object has to live as long as
    // the pack or unpack it is meant to disturb.
    explicit Misbehaving(const testsupport::PaqMisbehaviour& how)
        : floor(setPaqWatchdogFloorForTest, how.watchdogFloor()), misbehaviour(how)
    {
    }
    ScopedOverride floor;
    testsupport::ScopedPaqMisbehaviour misbehaviour;
};

// One Best archive is packed for the whole suite, before any misbehaviour is in force, and the
// unpack tests share it. Tests write under names of their own inside the shared folder, so their
// order does not matter.
class PaqBest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer so that the folder is made and destroyed with the suite and not with the
        // program's statics.
        dir = new testsupport::TempDir;
        writeInput(*dir / "in");
        RecordingLog log;
        ASSERT_EQ(packArchive({widePath(*dir / "in")}, widePath(*dir / "best.rkarc"), PackMode::Best, log),
                  PackResult::Ok);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        // Leaves no dangling pointer behind; when the suite is repeated in one run, SetUpTestSuite
        // fills it again.
        dir = nullptr;
    }
    static testsupport::TempDir* dir;
};

testsupport::TempDir* PaqBest::dir = nullptr;

TEST_F(PaqBest, StoresThePaqCoderAndUnpacksIdentical)
{
    // Checked first because an archive without the PAQ coder would also unpack identical and prove
    // nothing about the workers.
    ASSERT_TRUE(storesPaq(*dir / "best.rkarc"));
    RecordingLog log;
    const auto out = *dir / "out";
    ASSERT_EQ(unpackArchive(widePath(*dir / "best.rkarc"), widePath(out), log), UnpackResult::Ok);
    for (const char* name : {"t.png", "walk.bin"}) {
        Bytes original, unpacked;
        ASSERT_TRUE(readWholeFile(widePath(*dir / "in" / name), original));
        // The packed folder's own name is part of the stored paths, so the files come out under
        // out/in and not directly under out.
        ASSERT_TRUE(readWholeFile(widePath(out / "in" / name), unpacked));
        EXPECT_EQ(unpacked, original) << name;
    }
}

TEST_F(PaqBest, FailingWorkerEndsTheUnpackWithTheReadersMessage)
{
    struct Case {
        testsupport::PaqMisbehaviour how;
        std::wstring message;
    };
    // A case sets one of the two fields of the misbehaviour and leaves the other null. The exit
    // code matters: 21 has to be told as a lack of memory, while 13 reads as a damaged archive, as
    // do a crash and replies of the wrong length or content.
    const Case cases[] = {
        {{"crash", nullptr}, kMsgDamaged},
        {{"exit:13", nullptr}, kMsgDamaged},
        {{nullptr, "short"}, kMsgDamaged},
        {{nullptr, "long"}, kMsgDamaged},
        {{"garbage", nullptr}, kMsgDamaged},
        {{"exit:21", nullptr}, kNoMemory},
        {{"hang", nullptr}, kTookTooLong},
    };
    // Numbers the output folders out0, out1 and so on, so a folder left by one case cannot make
    // the next case's existence checks fail.
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how.name());
        Misbehaving misbehaving(c.how);
        RecordingLog log;
        const auto out = *dir / ("out" + std::to_string(k++));
        EXPECT_EQ(unpackArchive(widePath(*dir / "best.rkarc"), widePath(out), log), UnpackResult::Failed);
        EXPECT_EQ(log.lastLine(), c.message);
        EXPECT_FALSE(std::filesystem::exists(out));
        // Appended to the string because the ".partial" path is a sibling of the output folder;
        // the path operator / would name something inside it.
        EXPECT_FALSE(std::filesystem::exists(out.string() + ".partial"));
    }
}

TEST_F(PaqBest, FailingWorkerMakesThePackFallBackToNormal)
{
    // While packing, a crash, exit code 21 and a hang all lead to the same note, unlike the
    // unpack, where they have three different messages.
    const testsupport::PaqMisbehaviour behaviours[] = {
        {"crash", nullptr}, {"exit:21", nullptr}, {"hang", nullptr}, {nullptr, "rc"}};
    int k = 0;
    for (const testsupport::PaqMisbehaviour& b : behaviours) {
        SCOPED_TRACE(b.name());
        Misbehaving misbehaving(b);
        RecordingLog log;
        const auto archive = *dir / ("fallback" + std::to_string(k++) + ".rkarc");
        // The pack still has to succeed: losing the PAQ coder costs compression, not the archive.
        ASSERT_EQ(packArchive({widePath(*dir / "in")}, widePath(archive), PackMode::Best, log), PackResult::Ok);
        // Exactly one note per pack, and below no PAQ stream in the finished archive, so the note
        // and the stored coder agree.
        EXPECT_EQ(log.count(kFallbackNote), 1u);
        EXPECT_FALSE(storesPaq(archive));
    }
}

// A worker that answers garbage with exit code 0: the pack's read-back finds
// it, and the pack fails cleanly, leaving no archive.
TEST_F(PaqBest, GarbageFromAWorkerFailsThePacksCheck)
{
    // Stays in force until the pack returns, its read-back included. Unlike the behaviours above,
    // this one is not noticed when the worker ends, so there is no fallback to Normal.
    Misbehaving misbehaving({"garbage", nullptr});
    RecordingLog log;
    const auto archive = *dir / "garbage.rkarc";
    EXPECT_EQ(packArchive({widePath(*dir / "in")}, widePath(archive), PackMode::Best, log), PackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"The archive failed its own verification and was deleted.");
    EXPECT_FALSE(std::filesystem::exists(archive));
}

} // namespace
} // namespace dova
