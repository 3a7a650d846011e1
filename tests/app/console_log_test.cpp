/*
 * Drives ConsoleLog with a fake output and, where timing matters, a clock moved by hand, so that
 * throttling is checked without waiting. Progress goes one of two ways: numbered lines in machine
 * mode, or a percent redrawn in place on a console. Comparing all the text collected so far also
 * proves that a dropped report wrote nothing.
 */
#include "app/console_log.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

namespace dova {

using apptest::FakeOutput;

namespace {

// A clock the test moves by hand.
struct ManualClock {
    std::uint64_t now = 1000;
    // The lambda keeps a pointer to this object, so the clock must outlive the log and stay where
    // it is. The tests declare it before the log for that reason.
    ConsoleLog::Clock function()
    {
        return [this] { return now; };
    }
};

TEST(ConsoleLogMachine, FirstReportAlwaysThenOnlyRisingAndThrottled)
{
    FakeOutput out(false);
    ManualClock clock;
    ConsoleLog log(out, clock.function());
    log.setMachineProgress(true);
    log.progress(0.0);
    EXPECT_EQ(out.byteText, "PROGRESS 0 1000\n");
    clock.now += 50;
    log.progress(0.3); // within 100 ms
    clock.now += 100;
    log.progress(0.6);
    clock.now += 100;
    log.progress(0.5); // falls back
    log.progress(0.6);
    clock.now += 100;
    log.progress(0.6); // same
    // Dropped reports do not restart the 100 ms window, so this one goes out at once after the
    // dropped 0.6. It shows as 999 because 1000 is kept for finishProgress.
    log.progress(1.0);
    EXPECT_EQ(out.byteText, "PROGRESS 0 1000\nPROGRESS 600 1000\nPROGRESS 999 1000\n");
    log.finishProgress();
    log.finishProgress();
    // Even long after the window, nothing may follow the final line.
    clock.now += 1000;
    log.progress(1.0);
    EXPECT_EQ(out.byteText, "PROGRESS 0 1000\nPROGRESS 600 1000\nPROGRESS 999 1000\nPROGRESS 1000 1000\n");
}

TEST(ConsoleLogMachine, ClampsAndWritesEvenOnAConsole)
{
    FakeOutput out(true);
    ManualClock clock;
    ConsoleLog log(out, clock.function());
    log.setMachineProgress(true);
    log.progress(-0.5);
    clock.now += 200;
    // Half a step of 1000 comes to 0, which is not above the last value, so no line appears.
    log.progress(0.0005);
    clock.now += 200;
    log.progress(7.0);
    EXPECT_EQ(out.wideText, L"PROGRESS 0 1000\nPROGRESS 999 1000\n");
}

TEST(ConsoleLogMachine, NoFinalLineWithoutMachineProgress)
{
    FakeOutput out(false);
    ConsoleLog log(out);
    log.finishProgress();
    EXPECT_TRUE(out.byteText.empty());
}

TEST(ConsoleLogHuman, PercentDisplayRules)
{
    FakeOutput out(true);
    ManualClock clock;
    ConsoleLog log(out, clock.function());
    // The spaces after the percent cover what a longer text may have left on the line.
    log.progress(0.5);
    EXPECT_EQ(out.wideText, L"\r50%   ");
    clock.now += 10;
    log.progress(0.6); // throttled
    log.progress(0.996); // 100 is shown at once
    EXPECT_EQ(out.wideText, L"\r50%   \r100%   ");
    clock.now += 500;
    log.progress(0.999); // the same percent again
    EXPECT_EQ(out.wideText, L"\r50%   \r100%   ");
    out.wideText.clear();
    log.line(L"a note");
    EXPECT_EQ(out.wideText, L"\r                    \ra note\n");
    out.wideText.clear();
    log.progress(0.999); // drawn again after a line, at once
    EXPECT_EQ(out.wideText, L"\r100%   ");
    out.wideText.clear();
    // The second call finds nothing drawn and writes nothing.
    log.clearProgressLine();
    log.clearProgressLine();
    EXPECT_EQ(out.wideText, L"\r                    \r");
}

TEST(ConsoleLogHuman, RedirectedOutputGetsUtf8LinesAndNoPercent)
{
    FakeOutput out(false);
    ConsoleLog log(out);
    log.progress(0.5);
    log.line(L"Caf\u00e9 \u2014 \u2713");
    log.writeLine(L"");
    log.writeRaw(L"raw");
    EXPECT_EQ(out.byteText, "Caf\xc3\xa9 \xe2\x80\x94 \xe2\x9c\x93\n\nraw");
    EXPECT_TRUE(out.wideText.empty());
}

TEST(ConsoleLogHuman, TextThatIsNotUnicodeIsDroppedFromARedirection)
{
    FakeOutput out(false);
    ConsoleLog log(out);
    // C++ does not allow a surrogate as a universal character name in a literal, so it is added by
    // a cast. The valid x is lost with it: the text is dropped as a whole.
    std::wstring broken = L"x";
    broken += static_cast<wchar_t>(0xD800);
    log.writeText(broken);
    EXPECT_TRUE(out.byteText.empty());
}

TEST(ConsoleLog, CancelledReportsTheStopFlag)
{
    FakeOutput out(false);
    ConsoleLog log(out);
    EXPECT_FALSE(log.cancelled());
    std::atomic<bool> stop{false};
    log.setStopFlag(&stop);
    EXPECT_FALSE(log.cancelled());
    stop = true;
    EXPECT_TRUE(log.cancelled());
}

TEST(FinishConsole, ScriptedRunsNeverWait)
{
    FakeOutput out(false);
    ConsoleLog log(out);
    setConsoleScripted(true);
    EXPECT_EQ(finishConsole(log, 1), 1);
    EXPECT_EQ(finishConsole(log, 0), 0);
    EXPECT_TRUE(out.byteText.empty());
    setConsoleScripted(false);
}

} // namespace

} // namespace dova
