/*
 * Exercises linking .rkarc to the program and undoing it, against a registry held in memory, so
 * the user's real settings stay untouched. Linking fills the ProgID key, keeps the extension's
 * former default there as PreviousDefault and switches the extension last; unlinking puts that
 * default back and deletes the ProgID. The status is read from the same keys, which lets the tests
 * imitate other programs by writing to them directly. A registry that fails at a chosen write
 * shows what remains after a link or unlink breaks off.
 */
#include "app/association.h"
#include "app/memory_registry.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

const std::wstring kExt = L"Software\\Classes\\.rkarc";
const std::wstring kProgId = L"Software\\Classes\\VARIDiri.Archive";
const std::wstring kCommand = kProgId + L"\\shell\\open\\command";
const std::wstring kExe = L"C:\\Games\\Dova\\varidiri.exe";

// The in-memory registry with one write that fails: the n-th (1-based)
// writeString, counted from when failAtWrite was set.
class FakeRegistry : public MemoryRegistry {
public:
    // A failing write is counted but stores nothing. Setup writes count too, so a test sets writes
    // back to 0 before it chooses failAtWrite.
    bool writeString(const std::wstring& key, const std::wstring& name, const std::wstring& text) override
    {
        ++writes;
        if (writes == failAtWrite) {
            return false;
        }
        return MemoryRegistry::writeString(key, name, text);
    }
    int writes = 0;
    // 0 means that no write fails, since the counter is already at least 1 when it is compared.
    int failAtWrite = 0;
};

TEST(Association, LinkWritesEverythingAndUnlinkRestores)
{
    FakeRegistry r;
    r.writeString(kExt, L"", L"OtherApp.File");
    // The other program's own key is there to show, after the unlink, that only the ProgID of this
    // program is deleted.
    r.writeString(L"Software\\Classes\\OtherApp.File", L"", L"Other");
    EXPECT_FALSE(associationStatus(r, kExe).linked);

    ASSERT_TRUE(linkAssociation(r, kExe));
    EXPECT_EQ(r.readString(kExt, L""), L"VARIDiri.Archive");
    EXPECT_EQ(r.readString(kProgId, L""), L"RKFL Dova archive");
    EXPECT_EQ(r.readString(kProgId, L"PreviousDefault"), L"OtherApp.File");
    EXPECT_EQ(r.readString(kProgId + L"\\DefaultIcon", L""), L"\"" + kExe + L"\",0");
    // The quotes keep paths with blanks together as one argument; the shell puts the opened file
    // in place of %1.
    EXPECT_EQ(r.readString(kCommand, L""), L"\"" + kExe + L"\" \"%1\"");
    AssociationStatus s = associationStatus(r, kExe);
    EXPECT_TRUE(s.linked);
    EXPECT_TRUE(s.pointsHere);
    EXPECT_FALSE(s.halfFinished);
    // Letter case does not matter in the comparison.
    EXPECT_TRUE(associationStatus(r, L"c:\\games\\DOVA\\VARIDIRI.EXE").pointsHere);

    // Linking twice keeps the first PreviousDefault.
    ASSERT_TRUE(linkAssociation(r, kExe));
    // At the second link the extension's default is already this program's ProgID. Remembering
    // that would make a later unlink restore a name whose key it has just deleted.
    EXPECT_EQ(r.readString(kProgId, L"PreviousDefault"), L"OtherApp.File");

    ASSERT_TRUE(unlinkAssociation(r));
    EXPECT_EQ(r.readString(kExt, L""), L"OtherApp.File");
    EXPECT_FALSE(r.keyExists(kProgId));
    EXPECT_TRUE(r.keyExists(L"Software\\Classes\\OtherApp.File"));
    s = associationStatus(r, kExe);
    EXPECT_FALSE(s.linked || s.pointsHere || s.halfFinished);
}

TEST(Association, EmptyOrMissingFormerDefault)
{
    // An empty default and a missing key are treated alike: there is nothing worth remembering, so
    // PreviousDefault must not exist, not even as an empty text.
    for (bool emptyDefault : {true, false}) {
        FakeRegistry r;
        if (emptyDefault) {
            r.writeString(kExt, L"", L"");
        }
        ASSERT_TRUE(linkAssociation(r, kExe));
        EXPECT_FALSE(r.readString(kProgId, L"PreviousDefault"));
        ASSERT_TRUE(unlinkAssociation(r));
        // The default value is deleted and with it the then empty key.
        EXPECT_FALSE(r.keyExists(kExt)) << emptyDefault;
        EXPECT_FALSE(r.keyExists(kProgId));
    }
    // A key that holds something else stays.
    FakeRegistry r;
    // The extra value keeps the key alive: unlinking removes the default value but deletes the key
    // only when nothing else is in it.
    r.writeString(kExt, L"Content Type", L"application/x-rkarc");
    ASSERT_TRUE(linkAssociation(r, kExe));
    ASSERT_TRUE(unlinkAssociation(r));
    EXPECT_TRUE(r.keyExists(kExt));
    EXPECT_FALSE(r.readString(kExt, L""));
}

TEST(Association, AnotherProgramTookTheExtension)
{
    FakeRegistry r;
    ASSERT_TRUE(linkAssociation(r, kExe));
    // The ProgID is still there but the extension no longer names it, which is the half finished
    // state. Unlinking must then leave the extension alone, because its default now belongs to the
    // newer program.
    r.writeString(kExt, L"", L"Newer.App");
    AssociationStatus s = associationStatus(r, kExe);
    EXPECT_FALSE(s.linked);
    EXPECT_TRUE(s.halfFinished);
    ASSERT_TRUE(unlinkAssociation(r));
    EXPECT_EQ(r.readString(kExt, L""), L"Newer.App");
    EXPECT_FALSE(r.keyExists(kProgId));
}

TEST(Association, AnotherCopyIsLinkedButNotHere)
{
    FakeRegistry r;
    // Linked only says that the extension leads to a ProgID with a command; pointsHere also
    // compares the program path in that command.
    ASSERT_TRUE(linkAssociation(r, L"D:\\Old\\varidiri.exe"));
    AssociationStatus s = associationStatus(r, kExe);
    EXPECT_TRUE(s.linked);
    EXPECT_FALSE(s.pointsHere);
    // A ProgID whose command is gone counts as half finished.
    r.deleteTree(kProgId + L"\\shell");
    s = associationStatus(r, kExe);
    EXPECT_FALSE(s.linked);
    EXPECT_TRUE(s.halfFinished);
}

TEST(Association, FailedWriteRollsBack)
{
    // Writes of a link over another program's default: ProgID default,
    // PreviousDefault, DefaultIcon, command, extension.
    for (int failing = 1; failing <= 5; ++failing) {
        // Rolling back may delete the ProgID key only if this link created it, so each failing
        // write is tried with and without an earlier key.
        for (bool progIdBefore : {false, true}) {
            SCOPED_TRACE(testing::Message() << "write " << failing << (progIdBefore ? " over an old ProgID" : ""));
            FakeRegistry r;
            r.writeString(kExt, L"", L"OtherApp.File");
            if (progIdBefore) {
                r.writeString(kProgId, L"", L"old");
            }
            // Drops the setup writes from the count, so that failing = 1 means the first write of
            // the link itself.
            r.writes = 0;
            r.failAtWrite = failing;
            EXPECT_FALSE(linkAssociation(r, kExe));
            EXPECT_EQ(r.readString(kExt, L""), L"OtherApp.File");
            EXPECT_EQ(r.keyExists(kProgId), progIdBefore);
            EXPECT_FALSE(associationStatus(r, kExe).linked);
        }
    }
    // Linked already: nothing remembered, nothing restored on failure.
    FakeRegistry r;
    r.writeString(kExt, L"", L"OtherApp.File");
    ASSERT_TRUE(linkAssociation(r, kExe));
    r.writes = 0;
    // The command is the fourth write in the list above, but here PreviousDefault is not written
    // again, so it moves up to third.
    r.failAtWrite = 3; // the command
    EXPECT_FALSE(linkAssociation(r, kExe));
    EXPECT_EQ(r.readString(kExt, L""), L"VARIDiri.Archive");
    EXPECT_EQ(r.readString(kProgId, L"PreviousDefault"), L"OtherApp.File");
}

TEST(Association, UnlinkFailsWhenRestoringFails)
{
    FakeRegistry r;
    r.writeString(kExt, L"", L"OtherApp.File");
    ASSERT_TRUE(linkAssociation(r, kExe));
    r.writes = 0;
    // The first write of an unlink puts back the former default; deletions do not go through
    // writeString and are not counted.
    r.failAtWrite = 1;
    EXPECT_FALSE(unlinkAssociation(r));
    EXPECT_FALSE(r.keyExists(kProgId)); // the ProgID goes regardless
}

TEST(Association, ProgramPathForms)
{
    // The long path prefix is removed: "\\?\UNC\" becomes the two backslashes of a share, and a
    // plain "\\?\" before a drive is dropped.
    EXPECT_EQ(associationExePath(L"\\\\?\\UNC\\server\\share\\x.exe"), L"\\\\server\\share\\x.exe");
    EXPECT_EQ(associationExePath(L"\\\\?\\C:\\Games\\x.exe"), L"C:\\Games\\x.exe");
    EXPECT_EQ(associationExePath(L"C:\\Games\\x.exe"), L"C:\\Games\\x.exe");
    EXPECT_EQ(openCommandLine(L"C:\\a b\\x.exe"), L"\"C:\\a b\\x.exe\" \"%1\"");
    EXPECT_EQ(classesKeyPath(L".rkarc"), kExt);

    FakeRegistry r;
    ASSERT_TRUE(linkAssociation(r, L"\\\\?\\UNC\\server\\share\\x.exe"));
    EXPECT_EQ(r.readString(kCommand, L""), L"\"\\\\server\\share\\x.exe\" \"%1\"");
    // The status is asked with the prefixed path while the stored command has the short form, so
    // both must be brought to the same form before comparing.
    EXPECT_TRUE(associationStatus(r, L"\\\\?\\UNC\\server\\share\\x.exe").pointsHere);
}

} // namespace
} // namespace dova
