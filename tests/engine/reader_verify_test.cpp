// Verify mode: the reader over a new archive with a NameSink. Names are not
// tested for safety or duplicates there; the NameSink refuses names that would
// be one file on a case-insensitive disk.

#include "unpack_test_support.h"

#include "engine/archive_reader.h"
#include "engine/name_sink.h"
#include "util/utf.h"

#include <gtest/gtest.h>

namespace dova {

using testsupport::CraftArchive;
using namespace unpacktest;

namespace {

// The refused name follows this text directly, and the tests compare the whole line, so a change
// of wording in the sink must be made here too.
const std::wstring kCollision =
    L"Two names in this archive would be the same file on a Windows disk (they differ only in case): ";

// Reader and sink write to the same log, so its last line may come from either. A new sink for
// each call keeps names of one archive from clashing with another's.
bool verify(const CraftArchive& a, RecordingLog& log)
{
    NameSink sink(log);
    return readArchive(testsupport::buildArchive(a), log, sink, ReadMode::Verify);
}

TEST(ReaderVerify, FileAndFolderOfOneFoldedNameAreRefusedInBothOrders)
{
    struct Case {
        std::string first;
        std::string second;  // the name the refusal gives
    };
    const Case cases[] = {
        {"Data", "data/inner.txt"},
        {"data/inner.txt", "Data"},
    };
    // The path "data/inner.txt" implies a folder "data", which folds to the same name as the file
    // "Data". Whichever entry comes second is refused and reported with its full path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        CraftArchive a;
        a.file(c.first, textBytes(c.first));
        a.file(c.second, textBytes(c.second));
        RecordingLog log;
        EXPECT_FALSE(verify(a, log));
        EXPECT_EQ(log.lastLine(), kCollision + fromUtf8(c.second));
    }
}

TEST(ReaderVerify, TwoFilesDifferingOnlyInCaseAreRefusedInBothOrders)
{
    for (bool upperFirst : {false, true}) {
        CraftArchive a;
        a.file(upperFirst ? "READ.ME" : "Read.me", textBytes("one"));
        a.file(upperFirst ? "Read.me" : "READ.ME", textBytes("two"));
        RecordingLog log;
        EXPECT_FALSE(verify(a, log));
        // The report keeps the second file's own spelling, not its folded form.
        EXPECT_EQ(log.lastLine(), kCollision + (upperFirst ? L"Read.me" : L"READ.ME"));
    }
}

TEST(ReaderVerify, NamesAreNotTestedForSafetyAndNoProgressIsReported)
{
    CraftArchive a = baseArchive();
    // CON is a reserved device name on Windows even with an extension, yet verify mode must accept
    // it.
    a.file("CON.txt", textBytes("device name"));
    RecordingLog log;
    EXPECT_TRUE(verify(a, log));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(log.fractions().empty());
}

TEST(ReaderVerify, DamageIsFoundWithoutWritingAnything)
{
    CraftArchive a = baseArchive();
    // One surplus byte behind the catalog is enough to count as damage.
    a.catalogTail = Bytes{0};
    RecordingLog log;
    EXPECT_FALSE(verify(a, log));
    EXPECT_EQ(log.lastLine(), kDamaged);
}

} // namespace

} // namespace dova
