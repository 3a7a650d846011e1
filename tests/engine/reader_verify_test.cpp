// Verify mode: the reader over a new archive with a NameSink. Names are not
// tested for safety or duplicates there; the NameSink refuses names that would
// be one file on a case-insensitive disk.

#include "unpack_test_support.h"

#include "engine/archive_reader.h"
#include "engine/name_sink.h"

#include <gtest/gtest.h>

using testsupport::CraftArchive;
using namespace unpacktest;

namespace {

const std::wstring kCollision =
    L"Two names in this archive would be the same file on a Windows disk (they differ only in case): ";

bool verify(const CraftArchive& a, RecordingLog& log)
{
    NameSink sink(log);
    return readArchive(testsupport::buildArchive(a), log, sink, kReadVerify);
}

TEST(ReaderVerify, FileAndFolderOfOneFoldedNameAreRefusedInBothOrders)
{
    {
        CraftArchive a;
        a.file("Data", textBytes("file"));
        a.file("data/inner.txt", textBytes("inner"));
        RecordingLog log;
        EXPECT_FALSE(verify(a, log));
        EXPECT_EQ(log.lastLine(), kCollision + L"data/inner.txt");
    }
    {
        CraftArchive a;
        a.file("data/inner.txt", textBytes("inner"));
        a.file("Data", textBytes("file"));
        RecordingLog log;
        EXPECT_FALSE(verify(a, log));
        EXPECT_EQ(log.lastLine(), kCollision + L"Data");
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
        EXPECT_EQ(log.lastLine(), kCollision + (upperFirst ? L"Read.me" : L"READ.ME"));
    }
}

TEST(ReaderVerify, NamesAreNotTestedForSafetyAndNoProgressIsReported)
{
    CraftArchive a = baseArchive();
    a.file("CON.txt", textBytes("device name"));
    RecordingLog log;
    EXPECT_TRUE(verify(a, log));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(log.fractions().empty());
}

TEST(ReaderVerify, DamageIsFoundWithoutWritingAnything)
{
    CraftArchive a = baseArchive();
    a.catalogTail = Bytes{0};
    RecordingLog log;
    EXPECT_FALSE(verify(a, log));
    EXPECT_EQ(log.lastLine(), kDamaged);
}

} // namespace
