// The tuner library's seven exports over Linux DVB frontends, and the
// optional SetSweepProgress and SignalMeasured.
//
// Devices are the frontends under /dev/dvb, in the order adapter, then
// frontend. SetChannel2Ex starts the first tune of the channel's plan, so
// that the program's settle time overlaps the frontend's; SignalInfo2 waits
// for it and tries the rest of the plan. Errors go to standard error, one
// line each; nothing goes to standard output.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DvbIo.h"
#include "DvbKernel.h"
#include "DvbReadBack.h"
#include "DvbState.h"
#include "DvbTrace.h"
#include "DvbTune.h"
#include "tuner/TunerApi.h"

namespace tressel {
namespace dvb {
namespace {

// Told each channel of the fast sweep before it is tuned (SetSweepProgress).
SweepProgressCallback gSweepProgress = nullptr;

const char* Environment(const char* name)
{
    return getenv(name);
}

bool Near(uint32_t a, uint32_t b, uint32_t distance)
{
    return (a > b ? a - b : b - a) <= distance;
}

// A new pass over a band: what its NITs told and its noise floor are
// learned again (what the device showed of its timing and readings stays).
void BeginBand()
{
    ForgetHints(&gState.Band);
    ForgetFloor(&gState.Learned.Strength);
}

} // namespace
} // namespace dvb
} // namespace tressel

using namespace tressel;
using namespace tressel::dvb;

extern "C" {

TRESSEL_TUNER_EXPORT int32_t TRESSEL_CDECL CheckForDVBEx(DeviceFoundCallback onDevice)
{
    gState.Settings = ReadDvbSettings(Environment);
    StartTrace(gState.Settings.Trace != 0);
    FindDevices();
    if (gState.DeviceCount == 0) {
        Complain("no DVB frontend found: /dev/dvb holds no adapter (is the tuner plugged in and its driver "
                 "loaded?)");
        return 1;
    }
    for (uint32_t i = 0; i < gState.DeviceCount; ++i) {
        char path[64];
        FrontendPath(gState.Devices[i], path, sizeof(path));
        char name[sizeof(dvb_frontend_info::name) + 1] = "DVB frontend";
        int fd = gDvbIo.Open(path, O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
            dvb_frontend_info info;
            memset(&info, 0, sizeof(info));
            if (gDvbIo.Ioctl(fd, FE_GET_INFO, &info) == 0 && info.name[0] != '\0') {
                memcpy(name, info.name, sizeof(info.name));
                name[sizeof(info.name)] = '\0';
                size_t length = strlen(name);
                while (length > 0 && name[length - 1] == ' ')
                    name[--length] = '\0';
            }
            gDvbIo.Close(fd);
        } else if (errno == EACCES || errno == EPERM) {
            PermissionHint(path);
        }
        char label[sizeof(name) + 48];
        snprintf(label, sizeof(label), "%s (adapter%u/frontend%u)", name, gState.Devices[i].Adapter,
                 gState.Devices[i].Frontend);
        if (onDevice != nullptr)
            onDevice(static_cast<int32_t>(i), label);
    }
    return 1;
}

TRESSEL_TUNER_EXPORT int32_t TRESSEL_CDECL StartDVBEx(int32_t device)
{
    CloseFrontend();
    if (device < 0 || static_cast<uint32_t>(device) >= gState.DeviceCount) {
        Complain("there is no device %d", device);
        return 0;
    }
    char path[64];
    FrontendPath(gState.Devices[device], path, sizeof(path));
    int fd = gDvbIo.Open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        if (error == EBUSY)
            Complain("%s is busy: another program is using it; close that program and try again", path);
        else if (error == EACCES || error == EPERM)
            PermissionHint(path);
        else if (error == ENOENT || error == ENODEV || error == ENXIO)
            Complain("%s has gone (unplugged?)", path);
        else
            Complain("%s cannot be opened: %s", path, strerror(error));
        return 0;
    }
    uint32_t api = 0;
    OpenFrontend& open = gState.Open;
    if (!ReadSystems(fd, &api, open.Systems, &open.SystemCount)) {
        Complain("%s does not answer the DVBv5 property calls (%s)", path, strerror(errno));
        gDvbIo.Close(fd);
        return 0;
    }
    if (api < 0x0505) {
        Complain("%s speaks DVB API %u.%u; version 5.5 or later is needed", path, api >> 8, api & 0xff);
        gDvbIo.Close(fd);
        return 0;
    }
    open.Fd = fd;
    open.Index = static_cast<uint32_t>(device);
    // A new device: nothing learned of the last one holds for it.
    ForgetCalibration(&gState.Learned);
    ForgetHints(&gState.Band);
    ForgetDriverErrors();
    Trace("%s opened: %u delivery systems, API %u.%u", path, open.SystemCount, api >> 8, api & 0xff);
    SetOneShot(fd);
    if (!HasScannableSystem(open.Systems, open.SystemCount))
        Complain("%s has no terrestrial or cable delivery system that can be scanned", path);
    return 1;
}

TRESSEL_TUNER_EXPORT uint32_t TRESSEL_CDECL GetCaps(void)
{
    if (gState.Open.Fd < 0)
        return 0;
    uint32_t caps = kCapFastScan;
    if (HasScannableSystem(gState.Open.Systems, gState.Open.SystemCount))
        caps |= kCapTressel;
    return caps;
}

TRESSEL_TUNER_EXPORT int32_t TRESSEL_CDECL SetChannel2Ex(uint32_t frequencyKHz, uint32_t bandwidthKHz,
                                                         uint32_t standard, uint32_t)
{
    if (gState.Open.Fd < 0) {
        Complain("no device is open");
        return 0;
    }
    // A stepped scan that goes back down begins a new interval or pass:
    // what the band told of the channels above may not hold there.
    if (frequencyKHz <= gState.Band.LastTunedKHz)
        BeginBand();
    if (StartChannel(frequencyKHz, bandwidthKHz, standard) == kTuneFailed)
        return DeviceFailed("tuning");
    return 1;
}

TRESSEL_TUNER_EXPORT int32_t TRESSEL_CDECL SignalInfo2(TransponderInfo* record)
{
    if (gState.Open.Fd < 0 || record == nullptr) {
        Complain("no device is open");
        return 0;
    }
    gState.Measured = 0;
    if (!gState.Tuned.Valid) {
        ClearRecord(record, 0);
        return 1;
    }
    if (FinishChannel(record, &gState.Measured) == kTuneFailed)
        return DeviceFailed("the signal reading");
    return 1;
}

TRESSEL_TUNER_EXPORT int32_t TRESSEL_CDECL Tressel(uint32_t startKHz, uint32_t stopKHz, uint32_t stepKHz,
                                                   uint32_t bandwidthKHz, uint32_t standard, TransponderInfo* first,
                                                   uint32_t* countWord, FastScanResultCallback onResult)
{
    if (gState.Open.Fd < 0 || first == nullptr || countWord == nullptr) {
        Complain("no device is open");
        return 0;
    }
    uint32_t already = *countWord;
    uint32_t room = already >= kTableCapacity ? 0 : kTableCapacity - already;
    // The channel raster gives the channel's bandwidth (7 MHz in VHF).
    uint32_t tuneBandwidth = (stepKHz >= 5000 && stepKHz <= 10000) ? stepKHz : bandwidthKHz;
    uint32_t stored = 0;
    static TransponderInfo found;
    uint64_t frequency = startKHz;
    // The channels of the grid, told to the caller's progress callback.
    uint64_t grid = startKHz > stopKHz ? 0 : stepKHz == 0 ? 1 : (stopKHz - startKHz) / stepKHz + 1;
    uint32_t channels = grid < UINT32_MAX ? static_cast<uint32_t>(grid) : UINT32_MAX;
    uint32_t channel = 0;
    // A sweep is a new pass over its band.
    BeginBand();
    Trace("sweep %u-%u kHz, step %u kHz, standard %u", startKHz, stopKHz, stepKHz, standard);
    while (frequency <= stopKHz && stored < room) {
        uint32_t f = static_cast<uint32_t>(frequency);
        if (channel < UINT32_MAX)
            ++channel;
        // Told before the channel is tuned; a nonzero answer ends the sweep
        // here, with what it has found.
        if (gSweepProgress != nullptr && gSweepProgress(f, channel, channels) != 0)
            break;
        // A channel within half the find's channel of a find is that
        // transponder again. Its channel is no wider than the sweep tuned:
        // a wrong read-back must not cover the rest of the band. It may be
        // narrower, as ATSC's 6 MHz in a sweep of 8 MHz (the record holds
        // only a bandwidth that the system has).
        bool covered = false;
        for (uint32_t i = 0; i < stored && !covered; ++i) {
            uint32_t width = first[i].Bandwidth != 0 && first[i].Bandwidth < tuneBandwidth ? first[i].Bandwidth
                                                                                          : tuneBandwidth;
            covered = Near(f, first[i].Frequency, width / 2);
        }
        if (!covered) {
            if (StartChannel(f, tuneBandwidth, standard) == kTuneFailed) {
                *countWord = stored;
                return DeviceFailed("the sweep");
            }
            uint32_t measured = 0;
            int outcome = FinishChannel(&found, &measured);
            if (outcome == kTuneFailed) {
                *countWord = stored;
                return DeviceFailed("the sweep");
            }
            if (outcome == kTuneLocked) {
                first[stored] = found;
                first[stored].Locked = 1;
                gState.Measured = measured;
                if (onResult != nullptr)
                    onResult(&first[stored]);
                ++stored;
            }
        }
        if (stepKHz == 0)
            break;
        frequency += stepKHz;
    }
    *countWord = stored;
    Trace("sweep done: %u found", stored);
    return 1;
}

// Optional export: the callback told each channel of the following sweeps
// (null: none).
TRESSEL_TUNER_EXPORT int32_t TRESSEL_CDECL SetSweepProgress(SweepProgressCallback onChannel)
{
    gSweepProgress = onChannel;
    return 1;
}

TRESSEL_TUNER_EXPORT int32_t TRESSEL_CDECL StopDVB(void)
{
    CloseFrontend();
    return 1;
}

// The optional export: which statistics of the record handed out last (by
// SignalInfo2, or to the sweep's callback) were measured. A driver with
// relative statistics only measures neither in dB.
TRESSEL_TUNER_EXPORT uint32_t TRESSEL_CDECL SignalMeasured(void)
{
    return gState.Measured;
}

} // extern "C"
