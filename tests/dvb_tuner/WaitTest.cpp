// Waiting for a lock against the scripted frontend: the first-bit, carrier
// and lock windows, what the wait saw and when, the noise-floor verdict of
// the signal strength, and waits that no misbehaving driver can make spin.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "DvbIo.h"
#include "DvbTune.h"
#include "DvbWait.h"
#include "FakeFrontend.h"

namespace {

using namespace tressel::dvb;

constexpr uint32_t kLockBits = FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC | FE_HAS_LOCK;
constexpr uint32_t kCarrier = FE_HAS_SIGNAL | FE_HAS_CARRIER;

const StrengthWatch kNoWatch = {nullptr, nullptr, 0};

struct WaitCase {
    const char* Name;
    std::vector<dvbtest::StatusStep> Timeline;
    bool Events;
    int Expected;
    uint32_t ElapsedMs;  // from the tune until WaitForLock returns
    Observation Seen;    // times from the tune
};

// First-bit window 600 ms, carrier window 800 ms, lock window 3000 ms.
TEST(DvbWait, EachWindowEndsTheWaitForWhatItWaitsFor)
{
    const uint32_t none = kNoTime;
    const WaitCase cases[] = {
        {"nothing on the channel", {}, true, kEndSilent, 600, {0, none, none, none}},
        {"a carrier that never locks", {{200, kCarrier}}, true, kEndNoLock, 3000, {kCarrier, 200, 200, none}},
        {"another system's energy: a signal, no carrier",
         {{100, FE_HAS_SIGNAL}},
         true,
         kEndOtherSignal,
         800,
         {FE_HAS_SIGNAL, 100, none, none}},
        {"a signal, then the carrier within its window",
         {{100, FE_HAS_SIGNAL}, {700, kCarrier}, {2400, kLockBits}},
         true,
         kEndLock,
         2400,
         {kLockBits, 100, 700, 2400}},
        {"slow DVB-T2 lock", {{300, kCarrier}, {2400, kLockBits}}, true, kEndLock, 2400, {kLockBits, 300, 300, 2400}},
        {"lock at once", {{0, kLockBits}}, true, kEndLock, 0, {kLockBits, 0, 0, 0}},
        {"first bit just after the window", {{650, kCarrier}, {700, kLockBits}}, true, kEndSilent, 600,
         {0, none, none, none}},
        {"a driver without events", {{300, kCarrier}, {1234, kLockBits}}, false, kEndLock, 1240,
         {kLockBits, 300, 300, 1240}},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        dvbtest::FakeFrontend fake;
        auto& s = fake.State();
        s.Timeline = c.Timeline;
        s.SendsEvents = c.Events;
        ASSERT_EQ(StartTune(3, TuneAttempt{SYS_DVBT2, 0, QAM_AUTO, 3000}, 490000, 8000), kTuneLocked);
        uint32_t tunedAt = s.NowMs;
        Observation seen = {};
        EXPECT_EQ(WaitForLock(3, tunedAt, Windows{600, 800, 3000, true}, DefaultDvbSettings(), kNoWatch, &seen),
                  c.Expected);
        EXPECT_EQ(s.NowMs - tunedAt, c.ElapsedMs);
        EXPECT_EQ(seen.Bits, c.Seen.Bits);
        EXPECT_EQ(seen.FirstBitMs, c.Seen.FirstBitMs);
        EXPECT_EQ(seen.CarrierMs, c.Seen.CarrierMs);
        EXPECT_EQ(seen.LockMs, c.Seen.LockMs);
    }
}

// With events the wait sleeps until the status changes rather than reading
// the status over and over.
TEST(DvbWait, EventsWakeTheWaitWithoutBusyPolling)
{
    dvbtest::FakeFrontend fake;
    auto& s = fake.State();
    s.Timeline = {{100, FE_HAS_SIGNAL}, {2000, kLockBits}};
    ASSERT_EQ(StartTune(3, TuneAttempt{SYS_DVBT2, 0, QAM_AUTO, 3000}, 490000, 8000), kTuneLocked);
    Observation seen = {};
    EXPECT_EQ(WaitForLock(3, s.NowMs, Windows{3000, 3000, 3000, false}, DefaultDvbSettings(), kNoWatch, &seen),
              kEndLock);
    // One look every 20 ms at most, never more.
    EXPECT_LE(s.StatusReads, 2000u / 20u + 3u);
}

TEST(DvbWait, AVanishedFrontendFailsTheWait)
{
    dvbtest::FakeFrontend fake;
    fake.State().Fails[FE_READ_STATUS] = ENODEV;
    Observation seen = {};
    EXPECT_EQ(WaitForLock(3, fake.State().NowMs, Windows{600, 600, 3000, false}, DefaultDvbSettings(), kNoWatch,
                          &seen),
              kEndFailed);
}

// A frontend that misbehaves on purpose: poll failing or returning at once,
// a status call that is interrupted every time. The wait still ends with
// its window and looks at the status at a bounded rate.
TEST(DvbWait, AMisbehavingPollOrStatusCallCannotMakeTheWaitSpin)
{
    struct SpinCase {
        const char* Name;
        int WaitEventResult;
        int StatusError; // errno of every FE_READ_STATUS (0: answers)
    };
    for (SpinCase c : {SpinCase{"poll fails at once", -1, 0}, SpinCase{"poll returns at once with nothing", 1, 0},
                       SpinCase{"poll times out at once", 0, 0},
                       SpinCase{"status call interrupted every time", 0, EINTR},
                       SpinCase{"status call timing out on the bus every time", 0, ETIMEDOUT}}) {
        SCOPED_TRACE(c.Name);
        dvbtest::FakeFrontend fake;
        auto& s = fake.State();
        s.WaitEventAtOnce = c.WaitEventResult;
        s.Fails[FE_READ_STATUS] = c.StatusError;
        uint32_t tunedAt = s.NowMs;
        Observation seen = {};
        ForgetDriverErrors();
        testing::internal::CaptureStderr();
        EXPECT_EQ(WaitForLock(3, tunedAt, Windows{600, 600, 3000, false}, DefaultDvbSettings(), kNoWatch, &seen),
                  kEndSilent);
        std::string err = testing::internal::GetCapturedStderr();
        // A driver error is said once; an interrupted call is no error.
        EXPECT_EQ(err.find("the driver failed reading the status") != std::string::npos, c.StatusError == ETIMEDOUT)
            << err;
        EXPECT_EQ(err.find("the driver failed", err.find("the driver failed") + 1), std::string::npos) << err;
        EXPECT_GE(s.NowMs - tunedAt, 600u);
        EXPECT_LT(s.NowMs - tunedAt, 600u + kMinLookGapMs);
        EXPECT_LE(s.Calls[FE_READ_STATUS], 600u / kMinLookGapMs + 1u);
    }
}

// The strength during a wait: read from StrengthMs after the channel's
// tune, every kStrengthGapMs; two fresh readings in a row at the learned
// floor end the wait, a reading that may be the channel before's does not.
TEST(DvbWait, AFreshStrengthAtTheNoiseFloorEndsTheWait)
{
    struct FloorCase {
        const char* Name;
        uint32_t AtOnce;              // locks that showed the driver measures at every read
        int64_t HeldMilliDbm;         // what the driver held at the tune
        std::vector<dvbtest::StrengthStep> Strength;
        int Expected;
        uint32_t ElapsedMs;
    };
    const FloorCase cases[] = {
        // Read at 100 and 160 ms (looks come every 20 ms): two at the floor.
        {"a driver known to measure at once, at the floor", 2, -95000, {{0, FE_SCALE_DECIBEL, -94000}}, kEndFloor,
         160},
        {"the same, with a signal", 2, -95000, {{0, FE_SCALE_DECIBEL, -60000}}, kEndSilent, 600},
        {"not known to measure at once: the floor may be the channel before's", 1, -95000,
         {{0, FE_SCALE_DECIBEL, -95000}}, kEndSilent, 600},
        // Read at 100, 160, 220, 280, 340 and 400 ms.
        {"not known, but the reading changed since the channel before", 0, -60000,
         {{300, FE_SCALE_DECIBEL, -96000}}, kEndFloor, 400},
        // Read at 100 (floor), 160 (above), 220 and 280 (floor twice).
        {"a reading above the floor starts the count again", 2, -95000,
         {{0, FE_SCALE_DECIBEL, -94000}, {130, FE_SCALE_DECIBEL, -80000}, {190, FE_SCALE_DECIBEL, -94000}},
         kEndFloor, 280},
        {"a relative strength says nothing", 2, -95000, {{0, FE_SCALE_RELATIVE, 1000}}, kEndSilent, 600},
    };
    for (const FloorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        dvbtest::FakeFrontend fake;
        auto& s = fake.State();
        s.StrengthValue = c.HeldMilliDbm;
        s.StrengthTimeline = c.Strength;
        ASSERT_EQ(StartTune(3, TuneAttempt{SYS_DVBT, 0, QAM_AUTO, 1500}, 490000, 8000), kTuneLocked);
        uint32_t tunedAt = s.NowMs;
        StrengthMemory memory = {c.AtOnce, 0, 0, 2, -96000, true, static_cast<int32_t>(c.HeldMilliDbm)};
        ChannelStrength channel = {};
        StrengthWatch watch = {&channel, &memory, tunedAt};
        Observation seen = {};
        EXPECT_EQ(WaitForLock(3, tunedAt, Windows{600, 600, 1500, true}, DefaultDvbSettings(), watch, &seen),
                  c.Expected);
        EXPECT_EQ(s.NowMs - tunedAt, c.ElapsedMs);
        // From 100 ms on, one reading per 50 ms at most.
        EXPECT_LE(s.Calls[FE_GET_PROPERTY], (s.NowMs - tunedAt - 100) / kStrengthGapMs + 1);
    }
}

} // namespace
