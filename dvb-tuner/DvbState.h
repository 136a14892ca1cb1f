// The library's state between calls: the frontends found, the one open,
// the channel being tuned, the settings, and what the device and the band
// have shown so far. One process uses one library instance from one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DvbCalibration.h"
#include "DvbHints.h"
#include "DvbPlan.h"
#include "DvbSettings.h"
#include "common/Text.h"
#include "tuner/TransponderInfo.h"

namespace tressel {
namespace dvb {

constexpr uint32_t kMaxDevices = 64;

struct Device {
    uint32_t Adapter;
    uint32_t Frontend;
};

struct OpenFrontend {
    int Fd;
    uint32_t Index;
    uint32_t Systems[kMaxSystems];
    uint32_t SystemCount;
};

// The channel that SetChannel2Ex (or the sweep) tuned and SignalInfo2 reads.
struct Channel {
    uint32_t Valid;
    uint32_t FrequencyKHz;
    uint32_t BandwidthKHz;
    PlanContext Context;     // what the band said of the channel when it was planned
    TunePlan Plan;
    int FirstTune;      // outcome of the plan's first tune
    uint32_t TunedAtMs; // when it was made
    ChannelStrength Strength;
};

struct LibraryState {
    Device Devices[kMaxDevices];
    uint32_t DeviceCount;
    OpenFrontend Open;
    Channel Tuned;
    DvbSettings Settings;
    Calibration Learned; // of the open device
    BandHints Band;      // of the pass over the band
    uint32_t Measured;   // SignalMeasured: of the record handed out last
};

extern LibraryState gState;

// One line on standard error, "dvb tuner: ...".
void Complain(const char* format, ...) TRESSEL_PRINTF(1, 2);

void FrontendPath(const Device& device, char* out, size_t cap);
void DemuxPath(const Device& device, char* out, size_t cap);

// Lists the frontends under /dev/dvb into gState.Devices, adapter by adapter.
void FindDevices();

// DTV_API_VERSION and DTV_ENUM_DELSYS of an open frontend; false when the
// frontend does not answer them.
bool ReadSystems(int fd, uint32_t* apiVersion, uint32_t* systems, uint32_t* count);

void PermissionHint(const char* path);

void CloseFrontend();

// A device failure ends the run: says what happened, lets go of the device
// and returns 0, the failed call's result.
int DeviceFailed(const char* during);

// Plans the channel from what the band has told and makes its first tune,
// so that the caller's settle time overlaps the frontend's.
int StartChannel(uint32_t frequencyKHz, uint32_t bandwidthKHz, uint32_t standard);

// Runs the tuned channel's plan to its first lock and fills *record;
// *measured tells which of its statistics were measured (none without a
// lock). Returns kTuneLocked, kTuneNothing or kTuneFailed.
int FinishChannel(TransponderInfo* record, uint32_t* measured);

} // namespace dvb
} // namespace tressel
