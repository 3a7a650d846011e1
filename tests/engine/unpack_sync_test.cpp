// The unpacked files reach the disk before the folder gets its final name,
// and the name itself after; a failure at either point fails the unpack and
// leaves nothing.

#include "unpack_test_support.h"

#include "engine/dova.h"
#include "support/fake_file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dova {

using namespace unpacktest;

namespace {

// The real output tree and file system, recording the order of the steps at
// the end and failing the one a test names.
class SyncFileSystem : public testsupport::ForwardingFileSystem {
public:
    std::unique_ptr<OutputTree> createOutputTree(const std::wstring& path) override
    {
        // A null tree is passed on unwrapped, so the caller sees the real failure and not a
        // wrapper that would crash on its first call.
        auto inner = realFileSystem().createOutputTree(path);
        if (!inner) {
            return inner;
        }
        return std::make_unique<Tree>(std::move(inner), *this);
    }
    // The step is noted before the call, so an attempt counts even when the rename fails.
    bool renameNoReplace(const std::wstring& from, const std::wstring& to) override
    {
        steps.push_back("rename");
        return ForwardingFileSystem::renameNoReplace(from, to);
    }
    bool flushFolder(const std::wstring& path) override
    {
        steps.push_back("flush parent");
        // When this step is to fail, the real flush is skipped. The rename has already happened by
        // then, so the folder stands under its final name.
        return failing != "flush parent" && ForwardingFileSystem::flushFolder(path);
    }
    std::vector<std::string> steps;
    // Holds one of the names recorded in steps. While it is unset, no step is made to fail.
    std::string failing;

private:
    // Passes each call to the real tree and interferes with finish alone. It keeps a reference to
    // the file system that made it, so that object must outlive the tree.
    struct Tree : OutputTree {
        Tree(std::unique_ptr<OutputTree> inner, SyncFileSystem& owner) : inner(std::move(inner)), owner(owner) {}
        CreateOutcome createFolder(std::uint32_t parent, const std::wstring& name, std::uint32_t& id) override
        {
            return inner->createFolder(parent, name, id);
        }
        CreateOutcome createFile(std::uint32_t parent, const std::wstring& name,
                                       std::unique_ptr<DiskFile>& file) override
        {
            return inner->createFile(parent, name, file);
        }
        bool flushesEachFile() const override { return inner->flushesEachFile(); }
        bool finish(const FolderAccess* access) override
        {
            owner.steps.push_back("finish");
            // The real finish runs even when a failure is wanted, and just its answer is
            // overruled. The unpack then has to clean up a tree that is really complete.
            bool ok = inner->finish(access);
            return owner.failing != "finish" && ok;
        }
        void release() override { inner->release(); }
        std::unique_ptr<OutputTree> inner;
        SyncFileSystem& owner;
    };
};

TEST(UnpackSync, FilesReachTheDiskBeforeTheRenameAndTheNameAfterIt)
{
    SyncFileSystem fs;
    // Declared after fs and therefore destroyed before it, so fs is alive for as long as scoped
    // exists.
    testsupport::ScopedFileSystem scoped(fs);
    RecordingLog log;
    UnpackRun run = unpackBytes(testsupport::buildArchive(baseArchive()), log);
    EXPECT_EQ(run.result, UnpackResult::Ok) << run.lastLine;
    EXPECT_TRUE(run.outputExists);
    // The whole list is compared, so a missing, repeated or swapped step fails the test.
    EXPECT_EQ(fs.steps, (std::vector<std::string>{"finish", "rename", "flush parent"}));
}

// The two failures fall on either side of the rename. After a failed finish it is the partial
// folder that must go; after a failed flush of the parent it is the output folder, already
// renamed. Both end with the same single line.
TEST(UnpackSync, FailureToReachTheDiskFailsTheUnpackAndLeavesNothing)
{
    for (const char* failing : {"finish", "flush parent"}) {
        SCOPED_TRACE(failing);
        SyncFileSystem fs;
        fs.failing = failing;
        testsupport::ScopedFileSystem scoped(fs);
        RecordingLog log;
        UnpackRun run = unpackBytes(testsupport::buildArchive(baseArchive()), log);
        EXPECT_EQ(run.result, UnpackResult::Failed);
        EXPECT_EQ(log.lines(),
                  std::vector<std::wstring>{L"Cannot put the unpacked files on the disk (disk full or access denied?)."});
        EXPECT_FALSE(run.outputExists);
        EXPECT_FALSE(run.partialExists);
    }
}

} // namespace

} // namespace dova
