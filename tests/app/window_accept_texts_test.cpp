/*
 * Pins down two kinds of logic that work on plain values and need no window: what a new set of
 * paths does to the window's state, and which sentences a finished or running job shows. The first
 * part sends paths through classifyInputs and then decideAccept, and compares the returned
 * decision with a table. The second part builds results by hand and compares whole strings, so a
 * changed word, blank or rounding in the user's texts fails here.
 */
#include "app/accept_paths.h"
#include "app/pack_steps.h"
#include "app/window_texts.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

// Chains the two steps: classifyInputs returns the kind and fills the message, and decideAccept
// gets both. The summary callback only echoes its path, so an expected "summary of ..." proves
// that the decision asked for the summary of exactly that path, with no real archive needed.
AcceptDecision decide(UiState current, const std::vector<std::wstring>& paths, bool testMode = false)
{
    std::wstring message;
    int kind = classifyInputs(paths, message);
    return decideAccept(current, testMode, paths, kind, message,
                        [](const std::wstring& path) { return L"summary of " + path; });
}

TEST(AcceptPaths, Decisions)
{
    // Two archives get this text as well as an archive with a folder: an archive is accepted only
    // when it is the single path.
    const std::wstring mixed = L"Drop one .rkarc to unpack, or files/folders to pack \u2014 not both.";
    struct Case {
        const char* what;
        UiState current;
        std::vector<std::wstring> paths;
        UiState next;
        // An unset status or result differs from an empty text: nullopt means that the decision
        // carries no text for that field.
        std::optional<std::wstring> status;
        std::optional<std::wstring> result;
        EstimateAction estimate;
    };
    // The archive case is in capitals because the extension must match in any letter case. With
    // several inputs the status names the first and counts the others: three paths give "maps and
    // 2 more".
    const Case cases[] = {
        {"two archives", UiState::ReadyToPack, {L"C:\\a.rkarc", L"C:\\b.rkarc"}, UiState::Idle, {}, mixed,
         EstimateAction::Cancel},
        {"archive and folder", UiState::Idle, {L"C:\\a.rkarc", L"C:\\maps"}, UiState::Idle, {}, mixed,
         EstimateAction::Cancel},
        {"one archive", UiState::ReadyToPack, {L"C:\\games\\A.RKARC"}, UiState::ReadyToUnpack,
         L"Ready to unpack: A.RKARC", L"summary of C:\\games\\A.RKARC", EstimateAction::Cancel},
        {"one folder", UiState::Idle, {L"C:\\games\\maps"}, UiState::ReadyToPack, L"Ready to pack: maps",
         kEstimateWorkingText, EstimateAction::Start},
        {"three folders", UiState::ReadyToUnpack, {L"C:\\a\\maps", L"C:\\a\\cars", L"/x/y"}, UiState::ReadyToPack,
         L"Ready to pack: maps and 2 more", kEstimateWorkingText, EstimateAction::Start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AcceptDecision d = decide(c.current, c.paths);
        EXPECT_FALSE(d.ignored);
        EXPECT_EQ(d.next, c.next);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.estimate, c.estimate);
        EXPECT_TRUE(d.clearOpenFolder);
        // Refused input ends in Idle and must not stay behind as pending. The mode is reset only
        // for a new set to pack, since an archive has no mode to choose.
        EXPECT_EQ(d.keepInputs, c.next != UiState::Idle);
        EXPECT_EQ(d.resetMode, c.next == UiState::ReadyToPack);
    }
}

TEST(AcceptPaths, BusyAndEmptyChangeNothing)
{
    // While a job runs, a drop must leave both the state and the estimate alone; the user only
    // gets a box.
    for (UiState busy : {UiState::Working, UiState::Stopping}) {
        AcceptDecision d = decide(busy, {L"C:\\maps"});
        EXPECT_TRUE(d.ignored);
        EXPECT_TRUE(d.showBusyBox);
        EXPECT_EQ(d.next, busy);
        EXPECT_EQ(d.estimate, EstimateAction::None);
        EXPECT_FALSE(decide(busy, {L"C:\\maps"}, true).showBusyBox); // test mode: no box
    }
    // An empty set is ignored without a box, and the earlier ReadyToPack survives it.
    AcceptDecision none = decide(UiState::ReadyToPack, {});
    EXPECT_TRUE(none.ignored);
    EXPECT_FALSE(none.showBusyBox);
    EXPECT_EQ(none.next, UiState::ReadyToPack);
}

// The 2.25 seconds are exact in binary and lie midway between 2.2 and 2.3; the texts below expect
// 2.2.
JobResult packed(std::uint64_t files, std::uint64_t in, std::uint64_t out)
{
    JobResult r;
    r.ok = true;
    r.files = files;
    r.bytesIn = in;
    r.bytesOut = out;
    r.archive = L"C:\\games\\maps.rkarc";
    r.seconds = 2.25;
    return r;
}

TEST(JobTexts, Success)
{
    const std::wstring verified = L" \u2014 Verified: identical.";
    EXPECT_EQ(successText(packed(1, 2000000, 1000000), false, {}),
              L"Packed 1 file into maps.rkarc (1.0 MB, 50% of the original)" + verified + L"  (2.2 s)");
    EXPECT_EQ(successText(packed(3, 1000000, 1000000), false, {}),
              L"Packed 3 files into maps.rkarc (1.0 MB, about the same size as the original - this data does not "
              L"compress)" + verified + L"  (2.2 s)");
    // An archive that grew, here to 120 % of the input, gets the same wording as one of equal size
    // instead of a percentage above 100.
    EXPECT_NE(successText(packed(2, 1000000, 1200000), false, {}).find(L"(1.2 MB, about the same size"),
              std::wstring::npos);
    // 99.7 % rounds to 100 but stays below the threshold.
    EXPECT_NE(successText(packed(2, 1000000, 997000), false, {}).find(L"(1.0 MB, 100% of the original)"),
              std::wstring::npos);
    // Nothing read: counted as 100 %.
    EXPECT_NE(successText(packed(0, 0, 120), false, {}).find(L"0 files into maps.rkarc (0.0 MB, about the same"),
              std::wstring::npos);

    // Unpacking names the target folder and gives no sizes, so the byte counts can stay unset.
    // 0.04 seconds show as 0.0.
    JobResult unpacked;
    unpacked.ok = true;
    unpacked.files = 1;
    unpacked.folder = L"C:\\games\\maps";
    unpacked.seconds = 0.04;
    EXPECT_EQ(successText(unpacked, true, {}), L"Unpacked 1 file to C:\\games\\maps" + verified + L"  (0.0 s)");
    unpacked.files = 12;
    EXPECT_EQ(successText(unpacked, true, {L"Note one", L"Note two"}),
              L"Unpacked 12 files to C:\\games\\maps" + verified + L"  (0.0 s)\r\nNote one\r\nNote two");
}

TEST(JobTexts, Failure)
{
    EXPECT_EQ(failureText(L"Stopped."), L"Stopped. Nothing was written.");
    // Only the exact text "Stopped." gets the added sentence; one trailing blank is enough for the
    // message to pass through unchanged.
    EXPECT_EQ(failureText(L"Stopped. "), L"Stopped. ");
    EXPECT_EQ(failureText(L""), L"Something went wrong. Nothing was written.");
    // A message containing "is damaged" is replaced as a whole, so details such as the stream
    // number do not reach the user.
    EXPECT_EQ(failureText(L"The archive is damaged (stream 3)."),
              L"This download is damaged \u2014 please download it again.");
    EXPECT_EQ(failureText(L"x.rkarc is damaged"), L"This download is damaged \u2014 please download it again.");
    EXPECT_EQ(failureText(L"Cannot read a.pod"), L"Cannot read a.pod");
}

TEST(JobTexts, PhaseCountNamesAndEnding)
{
    // Progress counts in thousandths and the percentage is cut off, not rounded: 399 shows 39%.
    // When packing, the phase changes exactly at 400 and 900.
    EXPECT_EQ(progressStatusText(false, 0), L"Reading and checking the files\u2026  0%");
    EXPECT_EQ(progressStatusText(false, 399), L"Reading and checking the files\u2026  39%");
    EXPECT_EQ(progressStatusText(false, 400), L"Compressing\u2026  40%");
    EXPECT_EQ(progressStatusText(false, 899), L"Compressing\u2026  89%");
    EXPECT_EQ(progressStatusText(false, 900), L"Checking the new archive\u2026  90%");
    EXPECT_EQ(progressStatusText(true, 1000), L"Unpacking and checking every file\u2026  100%");
    EXPECT_EQ(formatCount(1, L"file", L"files"), L"1 file");
    EXPECT_EQ(formatCount(0, L"file", L"files"), L"0 files");
    EXPECT_EQ(formatCount(21, L"file", L"files"), L"21 files");
    EXPECT_EQ(fileNameOf(L"C:\\a\\b.rkarc"), L"b.rkarc");
    EXPECT_EQ(fileNameOf(L"/x/y/z"), L"z");
    EXPECT_EQ(fileNameOf(L"plain"), L"plain");
    EXPECT_EQ(folderOf(L"C:\\a\\b.rkarc"), L"C:\\a");
    EXPECT_EQ(folderOf(L"plain"), L"");
    EXPECT_EQ(withArchiveExtension(L"C:\\x.RKARC"), L"C:\\x.RKARC");
    // Only the end of the name counts, and it must include the dot: "x.rkarc.bar" and a bare
    // "rkarc" both get the extension appended.
    EXPECT_EQ(withArchiveExtension(L"C:\\x.rkarc.bar"), L"C:\\x.rkarc.bar.rkarc");
    EXPECT_EQ(withArchiveExtension(L"rkarc"), L"rkarc.rkarc");
}

TEST(JobTexts, EstimateText)
{
    // A default result is not ok and gives no text at all.
    EXPECT_EQ(estimateText(EstimateResult{}), L"");
    EstimateResult ok;
    ok.ok = true;
    // The expected mode lines come from formatModeLine itself, so this checks their order, the
    // line breaks and the closing note, not the figures inside the lines.
    EXPECT_EQ(estimateText(ok), formatModeLine(ok, PackMode::Normal) + L"\r\n" + formatModeLine(ok, PackMode::Best) +
                                    L"\r\n(Estimates for this PC. Players unpack: Best's unpack time is what they wait "
                                    L"for.)");
}

} // namespace
} // namespace dova
