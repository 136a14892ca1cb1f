// What the band has shown of the device, and the windows it allows.
//
// Times: for each delivery system, the slowest time from the tune to the
// first status bit, to the carrier and to the lock among the multiplexes
// already found. A window is the slowest time seen plus a margin, between
// the safe minimum and the system's configured maximum; until a multiplex
// of the system is found it is that maximum, so a window is never shorter
// than what a multiplex found so far needed. Where a multiplex of the system
// is known to be (a NIT names it, or the device locked it there before) the
// window stays at the maximum: a slower multiplex is not cut short there.
//
// Signal strength: where the driver reports a strength in dBm before a lock,
// a channel that reads at the noise floor holds no multiplex of any system.
// The floor is the lowest reading of channels that every attempt of a plan
// of every system of its kind found empty, learned afresh for each band (at least
// kFloorChannels of them, and never above
// kHighestFloorMilliDbm: interference is no floor). A reading counts only
// when it is the channel's own: it changed after the tune from the channel
// before's, or the driver has shown on kAtOnceLocks locks (and never
// otherwise) that it measures at every read. A floor sample needs steady
// readings, the verdict kFloorReadings of them in a row, and a driver whose
// own readings of one channel jump (a driver's garbage before the lock) is
// never believed again.
#pragma once

#include <cstdint>

#include "DvbPlan.h"
#include "DvbSettings.h"

namespace tressel {
namespace dvb {

constexpr uint32_t kNoTime = UINT32_MAX;

struct SystemTimes {
    uint32_t Locks; // multiplexes of the system found
    uint32_t FirstBitMs;
    uint32_t CarrierMs;
    uint32_t LockMs;
};

// What one attempt saw, in ms from its tune (kNoTime: never).
struct Observation {
    uint32_t Bits; // every status bit seen
    uint32_t FirstBitMs;
    uint32_t CarrierMs; // FE_HAS_CARRIER or more
    uint32_t LockMs;
};

struct Windows {
    uint32_t FirstBitMs; // no status bit by then: nothing of this system here
    uint32_t CarrierMs;  // only FE_HAS_SIGNAL by then: another system's energy
    uint32_t LockMs;     // no lock by then: nothing to lock
    bool Calibrated;
};

constexpr uint32_t kFloorChannels = 2;
constexpr uint32_t kFloorReadings = 2;
constexpr uint32_t kAtOnceLocks = 2;
constexpr int32_t kHighestFloorMilliDbm = -80000;
// A reading this far from the channel before's is a new measurement.
constexpr int32_t kChangedMilliDb = 2000;
// A lock whose first reading was this far from the channel before's shows
// whether the driver measured at once.
constexpr int32_t kDistinctMilliDb = 6000;

struct StrengthMemory {
    uint32_t AtOnce;    // locks whose first reading was already their own level
    uint32_t Stale;     // locks whose first reading was still the channel before's
    uint32_t Erratic;   // a channel's own readings jumped: the driver's levels are not believed
    uint32_t FloorChannels;
    int32_t FloorMilliDbm;
    bool HavePrevious;  // the last reading of the channel before
    int32_t PreviousMilliDbm;
};

// Where this device has locked a system (a later pass finds it there
// again even when its lock has become slower than the band's windows).
constexpr uint32_t kMaxLockedChannels = 256;

struct LockedChannel {
    uint32_t KHz;
    uint32_t System;
};

struct Calibration {
    SystemTimes Times[kMaxSystems];
    StrengthMemory Strength;
    LockedChannel Locked[kMaxLockedChannels];
    uint32_t LockedCount; // the first kMaxLockedChannels places are kept
};

// The strength readings of the channel being tuned.
struct ChannelStrength {
    uint32_t Readings;
    uint32_t FirstAtMs;   // from the channel's first tune
    int32_t FirstMilliDbm;
    int32_t LastMilliDbm;
    bool Changed;         // a reading differed from the channel before's
    uint32_t Fresh;       // readings known to be the channel's own
    int32_t FreshLowest;
    int32_t FreshHighest;
};

void ForgetCalibration(Calibration* calibration);

// The windows of an attempt of this system. Where the band says that a
// multiplex of the system is there (expected: a NIT names it, or this
// device has locked it there before) they are never calibrated: the band's
// windows come from the multiplexes found so far, and a slower one must not
// be cut short where it is known to be.
Windows WindowsFor(const Calibration& calibration, const DvbSettings& settings, const TuneAttempt& attempt,
                   bool expected);

// Remembers a lock of the system at kHz, and whether one was made within
// 250 kHz of kHz before.
void RememberLock(Calibration* calibration, uint32_t system, uint32_t kHz);
bool LockedBefore(const Calibration& calibration, uint32_t system, uint32_t kHz);

// A new band (a sweep, or a stepped scan going back down): its noise floor
// is learned afresh, since another band's need not hold there (what the
// driver's readings are like is kept).
void ForgetFloor(StrengthMemory* memory);

// A lock of the system, with what its attempt saw.
void LearnLock(Calibration* calibration, uint32_t system, const Observation& seen);

// Adds a reading of the channel, taken atMs after the channel's first tune.
void AddReading(ChannelStrength* channel, const StrengthMemory& memory, uint32_t atMs, int32_t milliDbm);

// Whether the channel's last reading is its own measurement.
bool ReadingIsFresh(const ChannelStrength& channel, const StrengthMemory& memory);

// Whether the channel's last reading is at the noise floor (a wait ends
// after kFloorReadings such readings in a row).
bool AtNoiseFloor(const ChannelStrength& channel, const StrengthMemory& memory, const DvbSettings& settings);

// The channel is done: locked (its multiplex's level tells how the driver
// measures), or empty after every attempt of a whole plan (its reading
// joins the floor); its last reading becomes the channel before's.
void EndChannelStrength(StrengthMemory* memory, const ChannelStrength& channel, bool locked, bool wholePlanEmpty);

} // namespace dvb
} // namespace tressel
