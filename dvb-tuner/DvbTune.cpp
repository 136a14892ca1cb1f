#include "DvbTune.h"

#include <cerrno>
#include <cstring>

#include "DvbIo.h"
#include "DvbKernel.h"
#include "DvbState.h"
#include "DvbTrace.h"

namespace tressel {
namespace dvb {

namespace {

bool gDriverErrorTold = false;

// What a driver answers for parameters or a system it does not take.
bool IsRefusal(int error)
{
    return error == EINVAL || error == EOPNOTSUPP || error == ERANGE || error == ENOTTY;
}

int SetProperties(int fd, dtv_property* properties, uint32_t count)
{
    dtv_properties list = {count, properties};
    return gDvbIo.Ioctl(fd, FE_SET_PROPERTY, &list);
}

dtv_property Property(uint32_t command, uint32_t data)
{
    dtv_property property;
    memset(&property, 0, sizeof(property));
    property.cmd = command;
    property.u.data = data;
    return property;
}

// A refusal of the parameters is no lock; anything else fails the call.
int Refused(const char* what)
{
    int error = errno;
    Trace("%s refused: %s", what, strerror(error));
    if (IsDeviceFailure(error))
        return kTuneFailed;
    NoteDriverError(what, error);
    return kTuneNothing;
}

} // namespace

bool IsDeviceFailure(int error)
{
    switch (error) {
    case ENODEV:
    case ENXIO:
    case EIO:
    case EBADF:
    case ENOENT:
    case ESHUTDOWN:
        return true;
    default:
        return false;
    }
}

void NoteDriverError(const char* during, int error)
{
    if (IsRefusal(error) || IsDeviceFailure(error) || gDriverErrorTold)
        return;
    gDriverErrorTold = true;
    Complain("the driver failed %s (%s); it may fail again, and its channels then show as empty", during,
             strerror(error));
}

void ForgetDriverErrors()
{
    gDriverErrorTold = false;
}

int StartTune(int fd, const TuneAttempt& attempt, uint32_t frequencyKHz, uint32_t bandwidthKHz)
{
    // The kernel takes the frequency in Hz in 32 bits.
    if (frequencyKHz > UINT32_MAX / 1000u) {
        Trace("%u kHz cannot be tuned", frequencyKHz);
        return kTuneNothing;
    }
    // The system first: the frequency range that FE_GET_INFO reports
    // depends on it.
    dtv_property first[2] = {Property(DTV_CLEAR, 0), Property(DTV_DELIVERY_SYSTEM, attempt.DeliverySystem)};
    if (SetProperties(fd, first, 2) < 0)
        return Refused(SystemName(attempt.DeliverySystem));
    dvb_frontend_info info;
    memset(&info, 0, sizeof(info));
    if (gDvbIo.Ioctl(fd, FE_GET_INFO, &info) < 0) {
        if (IsDeviceFailure(errno))
            return kTuneFailed;
    } else {
        uint64_t hz = static_cast<uint64_t>(frequencyKHz) * 1000u;
        if ((info.frequency_min != 0 && hz < info.frequency_min) ||
            (info.frequency_max != 0 && hz > info.frequency_max)) {
            Trace("%u kHz is outside the frontend's %s range %u-%u kHz", frequencyKHz,
                  SystemName(attempt.DeliverySystem), info.frequency_min / 1000u, info.frequency_max / 1000u);
            return kTuneNothing;
        }
    }

    dtv_property properties[16];
    uint32_t count = 0;
    properties[count++] = Property(DTV_FREQUENCY, frequencyKHz * 1000u);
    properties[count++] = Property(DTV_MODULATION, attempt.Modulation);
    properties[count++] = Property(DTV_INVERSION, INVERSION_AUTO);
    if (IsTerrestrialSystem(attempt.DeliverySystem)) {
        // ISDB-T channels are 6 MHz wherever it is on air, whatever the
        // raster of the scan: the driver's default is right.
        if (attempt.DeliverySystem != SYS_ISDBT)
            properties[count++] = Property(DTV_BANDWIDTH_HZ, bandwidthKHz * 1000u);
        properties[count++] = Property(DTV_CODE_RATE_HP, FEC_AUTO);
        properties[count++] = Property(DTV_CODE_RATE_LP, FEC_AUTO);
        properties[count++] = Property(DTV_GUARD_INTERVAL, GUARD_INTERVAL_AUTO);
        properties[count++] = Property(DTV_TRANSMISSION_MODE, TRANSMISSION_MODE_AUTO);
        if (attempt.DeliverySystem == SYS_DVBT)
            properties[count++] = Property(DTV_HIERARCHY, HIERARCHY_AUTO);
        if (attempt.DeliverySystem == SYS_DVBT2)
            properties[count++] = Property(DTV_STREAM_ID, NO_STREAM_ID_FILTER);
    }
    if (attempt.DeliverySystem == SYS_DVBC_ANNEX_A || attempt.DeliverySystem == SYS_DVBC_ANNEX_C) {
        properties[count++] = Property(DTV_SYMBOL_RATE, attempt.SymbolRate);
        properties[count++] = Property(DTV_INNER_FEC, FEC_AUTO);
    }
    properties[count++] = Property(DTV_TUNE, 0);
    if (SetProperties(fd, properties, count) < 0)
        return Refused("the tune");
    if (attempt.SymbolRate != 0)
        Trace("tune %u kHz %s %u kS/s", frequencyKHz, SystemName(attempt.DeliverySystem), attempt.SymbolRate / 1000u);
    else
        Trace("tune %u kHz %s bandwidth %u kHz", frequencyKHz, SystemName(attempt.DeliverySystem), bandwidthKHz);
    return kTuneLocked;
}

bool SetOneShot(int fd)
{
    unsigned long flags = FE_TUNE_MODE_ONESHOT;
    // The kernel takes the flags as the argument's value, not a pointer.
    if (gDvbIo.Ioctl(fd, FE_SET_FRONTEND_TUNE_MODE, reinterpret_cast<void*>(flags)) < 0) {
        Trace("one-shot tuning refused (%s): the kernel may tune again while unlocked", strerror(errno));
        return false;
    }
    Trace("one-shot tuning: the kernel tunes once per tune");
    return true;
}

} // namespace dvb
} // namespace tressel
