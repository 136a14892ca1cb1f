// Waiting for a tune's lock, within the attempt's windows: what the status
// shows when, and what the signal strength reads meanwhile.
#pragma once

#include <cstdint>

#include "DvbCalibration.h"
#include "DvbSettings.h"

namespace tressel {
namespace dvb {

// Why a wait ended.
enum WaitEnd : int {
    kEndFailed = -1,   // the device failed
    kEndLock = 0,      // a lock
    kEndSilent,        // no status bit within the first-bit window
    kEndOtherSignal,   // only FE_HAS_SIGNAL within the carrier window: another system's energy
    kEndNoLock,        // no lock within the lock window
    kEndFloor,         // the signal strength reads at the noise floor: the channel is empty
};

// The channel's signal strength readings during a wait (Channel null: none).
struct StrengthWatch {
    ChannelStrength* Channel;
    const StrengthMemory* Memory;
    uint32_t ChannelStartMs; // the channel's first tune
};

// Readings of the strength are this far apart at least.
constexpr uint32_t kStrengthGapMs = 50;

// Waits for the lock of a tune made at tunedAtMs within the windows and
// fills *seen. It reads the status at least every 20 ms and at most every
// kMinLookGapMs, whatever poll and the status call answer, so that no
// driver can make it spin; it wakes at once on the frontend's events.
// From settings.StrengthMs after the channel's first tune it reads the
// strength every kStrengthGapMs into the watch's channel.
int WaitForLock(int fd, uint32_t tunedAtMs, const Windows& windows, const DvbSettings& settings,
                const StrengthWatch& watch, Observation* seen);

// DTV_STAT_SIGNAL_STRENGTH in 0.001 dBm: kTuneLocked with *milliDbm set
// when it is in the decibel scale and within physical bounds, kTuneNothing
// otherwise, kTuneFailed when the device failed.
int ReadStrength(int fd, int32_t* milliDbm);

} // namespace dvb
} // namespace tressel
