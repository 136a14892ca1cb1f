// The calibration as tables: the windows an attempt gets from the locks the
// band has shown (never shorter than a lock needed, within the safe minimum
// and the configured maximum), and what the signal strength has taught
// about the driver and the noise floor.
#include <gtest/gtest.h>

#include <vector>

#include "DvbCalibration.h"
#include "DvbKernel.h"

namespace {

using namespace tressel::dvb;

struct Lock {
    uint32_t System;
    Observation Seen;
};

struct WindowCase {
    const char* Name;
    std::vector<Lock> Locks;
    uint32_t System;    // of the attempt
    uint32_t CarrierMs; // TRESSEL_DVB_CARRIER_MS
    uint32_t Calibrate;
    Windows Expected;
    bool KnownHere = false; // a NIT names the system there, or it locked there before
};

TEST(DvbCalibration, WindowsFollowTheSlowestLockOfTheSystemWithinTheirBounds)
{
    const uint32_t none = kNoTime;
    const Observation sync = {0x1f, 400, 400, 500};      // first bits just before the lock
    const Observation slowSync = {0x1f, 1400, 1400, 1500}; // DVB-T2
    const Observation energy = {0x1f, 150, 150, 500};
    const Observation lockOnly = {0x10, none, none, 300}; // a driver that sets the lock bit alone
    // Defaults: 10 % margin and 20 ms on top, at least 150 ms; DVB-T at most 1500, DVB-T2 3000.
    const WindowCase cases[] = {
        {"nothing found yet: the maximum", {}, SYS_DVBT, 0, 1, {1500, 1500, 1500, false}},
        {"nothing found yet, a carrier bound set", {}, SYS_DVBT, 600, 1, {600, 1500, 1500, false}},
        {"a lock of another system teaches nothing", {{SYS_DVBT, sync}}, SYS_DVBT2, 0, 1,
         {3000, 3000, 3000, false}},
        {"one sync lock", {{SYS_DVBT, sync}}, SYS_DVBT, 0, 1, {460, 460, 570, true}},
        {"the slowest of several", {{SYS_DVBT, energy}, {SYS_DVBT, sync}, {SYS_DVBT, energy}}, SYS_DVBT, 0, 1,
         {460, 460, 570, true}},
        {"the minimum", {{SYS_DVBT, {0x1f, 0, 0, 10}}}, SYS_DVBT, 0, 1, {150, 150, 150, true}},
        {"a carrier bound below the minimum wins", {{SYS_DVBT, {0x1f, 0, 0, 10}}}, SYS_DVBT, 100, 1,
         {100, 150, 150, true}},
        {"never above the maximum", {{SYS_DVBT2, {0x1f, 2900, 2900, 3000}}}, SYS_DVBT2, 0, 1,
         {3000, 3000, 3000, true}},
        {"a DVB-T2 lock", {{SYS_DVBT2, slowSync}}, SYS_DVBT2, 0, 1, {1560, 1560, 1670, true}},
        {"the lock bit alone counts as the first bit", {{SYS_DVBT, lockOnly}}, SYS_DVBT, 0, 1,
         {350, 350, 350, true}},
        {"calibration off", {{SYS_DVBT, sync}}, SYS_DVBT, 0, 0, {1500, 1500, 1500, false}},
        {"where a multiplex of the system is known: the maximum", {{SYS_DVBT, sync}}, SYS_DVBT, 0, 1,
         {1500, 1500, 1500, false}, true},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        DvbSettings settings = DefaultDvbSettings();
        settings.CarrierMs = c.CarrierMs;
        settings.Calibrate = c.Calibrate;
        Calibration calibration;
        ForgetCalibration(&calibration);
        for (const Lock& lock : c.Locks)
            LearnLock(&calibration, lock.System, lock.Seen);
        TuneAttempt attempt = {c.System, 0, 0, c.System == SYS_DVBT2 ? settings.LockMsDvbT2 : settings.LockMsDvbT};
        Windows w = WindowsFor(calibration, settings, attempt, c.KnownHere);
        EXPECT_EQ(w.FirstBitMs, c.Expected.FirstBitMs);
        EXPECT_EQ(w.CarrierMs, c.Expected.CarrierMs);
        EXPECT_EQ(w.LockMs, c.Expected.LockMs);
        EXPECT_EQ(w.Calibrated, c.Expected.Calibrated);
        // Never shorter than what a lock of the band needed.
        for (const Lock& lock : c.Locks) {
            if (lock.System == c.System && c.Calibrate != 0 && lock.Seen.LockMs <= attempt.MaxMs) {
                EXPECT_GE(w.LockMs, lock.Seen.LockMs);
            }
        }
    }
}

// A channel as the strength saw it: readings (milli dBm), and how it ended.
struct ChannelReadings {
    std::vector<int32_t> Readings;
    bool Locked;
    bool WholePlanEmpty;
};

struct StrengthCase {
    const char* Name;
    std::vector<ChannelReadings> Channels;
    uint32_t AtOnce, Stale, FloorChannels;
    int32_t Floor;
    // A last channel read once at this level: judged at the floor?
    int32_t Probe;
    bool AtFloor;
};

TEST(DvbCalibration, TheStrengthTeachesTheFloorOnlyFromFreshReadingsOfEmptyChannels)
{
    const ChannelReadings mux = {{-55000}, true, false};
    const ChannelReadings empty = {{-95000, -95000}, false, true};
    const StrengthCase cases[] = {
        {"nothing seen", {}, 0, 0, 0, 0, -95000, false},
        {"two empty channels after multiplexes: the floor", {mux, empty, mux, empty}, 1, 0, 2, -95000, -60000,
         false},
        {"the floor, and a driver that measured at once on two locks",
         {mux, empty, mux, empty, mux},
         2,
         0,
         2,
         -95000,
         -93000,
         true},
        {"above the floor's margin", {mux, empty, mux, empty, mux}, 2, 0, 2, -95000, -91000, false},
        {"an empty channel after an empty one: its reading may be the one before's",
         {mux, empty, empty},
         0,
         0,
         1,
         -95000,
         -95000,
         false},
        {"a channel not wholly tried teaches no floor", {mux, {{-95000}, false, false}}, 0, 0, 0, 0, -95000, false},
        {"the lowest empty channel is the floor", {mux, empty, mux, {{-97000, -97000}, false, true}, mux}, 2, 0, 2,
         -97000, -95000, true},
        {"an empty channel read once is no floor sample", {mux, {{-95000}, false, true}}, 0, 0, 0, 0, -95000, false},
        // A driver's garbage before the lock: levels that jump within a
        // channel are never judged again.
        {"a driver whose readings of a channel jump",
         {mux, empty, mux, empty, {{-60000, -90000}, false, true}, mux},
         2,
         0,
         2,
         -95000,
         -95000,
         false},
        {"interference is no floor",
         {mux, {{-70000, -70000}, false, true}, mux, {{-72000, -72000}, false, true}, mux},
         2,
         0,
         2,
         -72000,
         -71000,
         false},
        // A driver that measures now and then (every 2 s): the first reading
        // of a lock is still the channel before's.
        {"a stale first reading on a lock", {empty, {{-95000, -95000, -55000}, true, false}}, 0, 1, 0, 0, -95000,
         false},
    };
    for (const StrengthCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Calibration calibration;
        ForgetCalibration(&calibration);
        StrengthMemory& memory = calibration.Strength;
        for (const ChannelReadings& ch : c.Channels) {
            ChannelStrength channel = {};
            for (int32_t milli : ch.Readings)
                AddReading(&channel, memory, 100, milli);
            EndChannelStrength(&memory, channel, ch.Locked, ch.WholePlanEmpty);
        }
        EXPECT_EQ(memory.AtOnce, c.AtOnce);
        EXPECT_EQ(memory.Stale, c.Stale);
        EXPECT_EQ(memory.FloorChannels, c.FloorChannels);
        if (c.FloorChannels > 0) {
            EXPECT_EQ(memory.FloorMilliDbm, c.Floor);
        }
        ChannelStrength probe = {};
        AddReading(&probe, memory, 100, c.Probe);
        EXPECT_EQ(AtNoiseFloor(probe, memory, DefaultDvbSettings()), c.AtFloor);
    }
}

} // namespace
