// The pace of a repeating run on the fake clock: PassInterval from the start
// of one pass to the start of the next, Passes ending the run, a pass that
// overruns its interval, and the user's abort during the wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/PassSchedule.h"
#include "driver/RunPasses.h"
#include "driver/ScanSettings.h"
#include "support/FakeServices.h"
#include "support/FakeTuner.h"
#include "support/TestSupport.h"

using namespace tressel;
using testsupport::LockedRecord;

namespace {

// The fake clock when each pass reached the output stage.
std::vector<uint32_t>* gPassEnds = nullptr;

int NoteEnd(TransponderInfo*, uint32_t, uint32_t, double, const ScanSettings*, const PassRecord*)
{
    gPassEnds->push_back(testsupport::FakeServicesNow().NowMs);
    return 0;
}

class PassScheduleTest : public ::testing::Test {
protected:
    testsupport::FakeServices services;
    testsupport::FakeTuner tuner;
    testsupport::ConsoleCapture console;
    testsupport::TempDir dir;
    std::string config = dir.File("Tressel.ini");
    ScanSettings settings = {};
    std::vector<uint32_t> ends;
    // The fake clock at each abort test.
    std::vector<uint32_t> abortTests;

    void SetUp() override
    {
        gPassEnds = &ends;
        testsupport::WriteFile(config, "[Scan0]\nStart=474000\nStop=786000\n");
        settings.FastScan = 1;
        settings.Loop = 2;
        tuner.State().Caps = kCapTressel | kCapFastScan;
        tuner.State().SweepFinds = {LockedRecord(474000, kStdDvbT, 30.0)};
        tuner.State().SweepMs = 1500;
        services.State().OnAbortTest = [this] { abortTests.push_back(services.State().NowMs); };
    }
    void TearDown() override { gPassEnds = nullptr; }

    RunOutcome Run(std::string* err)
    {
        ::testing::internal::CaptureStderr();
        RunOutcome outcome = RunPassesWithOutput(&settings, config.c_str(), NoteEnd);
        *err = ::testing::internal::GetCapturedStderr();
        return outcome;
    }

    // The largest gap between two abort tests during the waits: from a
    // pass's end to the next pass's start (its end less the sweep's time).
    uint32_t LongestGapBetweenAbortTests()
    {
        uint32_t longest = 0;
        for (size_t p = 0; p + 1 < ends.size(); ++p) {
            uint32_t from = ends[p];
            uint32_t to = ends[p + 1] - tuner.State().SweepMs;
            uint32_t last = from;
            for (uint32_t at : abortTests) {
                if (at >= from && at <= to) {
                    longest = std::max(longest, at - last);
                    last = at;
                }
            }
            longest = std::max(longest, to - last);
        }
        return longest;
    }
};

// Passes start every PassInterval seconds, the wait says when the next one
// starts and looks for the abort at least every 100 ms, and Passes ends the
// run after that many.
TEST_F(PassScheduleTest, PassesStartAtTheIntervalUntilPassesAreDone)
{
    settings.PassInterval = 10;
    settings.Passes = 3;
    std::string err;
    RunOutcome outcome = Run(&err);

    EXPECT_EQ(outcome.End, RunEnd::Finished);
    EXPECT_EQ(outcome.Passes, 3u);
    EXPECT_EQ(ends, (std::vector<uint32_t>{1500, 11500, 21500}));
    EXPECT_EQ(console.Text().find("Pass 4"), std::string::npos);
    EXPECT_LE(LongestGapBetweenAbortTests(), kWaitAbortTestMs);
    EXPECT_NE(err.find("tressel: pass 2 starts at "), std::string::npos) << err;
    EXPECT_NE(err.find(", in 8.5 s\n"), std::string::npos) << err;
    EXPECT_NE(err.find("tressel: pass 3 starts at "), std::string::npos) << err;
    EXPECT_EQ(err.find("pass 4"), std::string::npos) << err;
    // Nothing of the waiting reaches standard output.
    EXPECT_EQ(console.Text().find("starts"), std::string::npos);
}

// Without PassInterval the passes follow each other at once, as before.
TEST_F(PassScheduleTest, NoIntervalMeansBackToBack)
{
    settings.Passes = 4;
    std::string err;
    RunOutcome outcome = Run(&err);
    EXPECT_EQ(outcome.Passes, 4u);
    EXPECT_EQ(ends, (std::vector<uint32_t>{1500, 3000, 4500, 6000}));
    EXPECT_EQ(services.State().SleptMs, 0u);
    EXPECT_EQ(err, "");
}

// A pass that takes longer than the interval is followed at once, with a
// line that says so; the next waits its interval from its own start.
TEST_F(PassScheduleTest, APassLongerThanTheIntervalStartsTheNextAtOnce)
{
    settings.PassInterval = 1;
    settings.Passes = 3;
    tuner.State().SweepMs = 1500;
    std::string err;
    Run(&err);
    EXPECT_EQ(ends, (std::vector<uint32_t>{1500, 3000, 4500}));
    EXPECT_NE(err.find("tressel: pass 1 took 1.5 s, longer than PassInterval=1: pass 2 starts now\n"),
              std::string::npos)
        << err;
}

// The user's abort during the wait ends the run there: no further pass,
// seen within 100 ms.
TEST_F(PassScheduleTest, AnAbortDuringTheWaitEndsTheRun)
{
    settings.PassInterval = 600;
    services.State().AbortWhen = [this](uint32_t) { return services.State().NowMs >= 250000; };
    std::string err;
    RunOutcome outcome = Run(&err);

    EXPECT_EQ(outcome.End, RunEnd::Aborted);
    EXPECT_EQ(outcome.Passes, 1u);
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_GE(services.State().NowMs, 250000u);
    EXPECT_LE(services.State().NowMs, 250000u + kWaitAbortTestMs);
    EXPECT_EQ(console.Text().find("Pass 2"), std::string::npos);
    EXPECT_NE(err.find("tressel: stopped while waiting: pass 2 does not start\n"), std::string::npos) << err;
}

// Passes and PassInterval pace repeating runs only: Loop 0 is one pass.
TEST_F(PassScheduleTest, OnePassWithoutLoop)
{
    settings.Loop = 0;
    settings.PassInterval = 10;
    settings.Passes = 5;
    std::string err;
    RunOutcome outcome = Run(&err);
    EXPECT_EQ(outcome.Passes, 1u);
    EXPECT_EQ(services.State().SleptMs, 0u);
    EXPECT_EQ(err, "");
}

// The 32-bit millisecond clock wraps during the wait: the interval is
// still waited in full.
TEST_F(PassScheduleTest, TheClocksWrapDoesNotShortenTheWait)
{
    services.State().NowMs = 0xFFFFF000u;
    settings.PassInterval = 10;
    settings.Passes = 2;
    std::string err;
    Run(&err);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(ends[1] - ends[0]), 10000u);
}

} // namespace
