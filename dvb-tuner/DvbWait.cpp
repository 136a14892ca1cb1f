#include "DvbWait.h"

#include <cerrno>
#include <cstring>

#include "DvbIo.h"
#include "DvbKernel.h"
#include "DvbReadBack.h"
#include "DvbTrace.h"
#include "DvbTune.h"

namespace tressel {
namespace dvb {

namespace {

constexpr uint32_t kCarrierBits = FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC | FE_HAS_LOCK;
constexpr uint32_t kLookMs = 20;

// Takes the frontend's queued events, which only wake the wait; false when
// the events cannot be read (the wait then looks by time only), with
// *failed set when the device failed.
bool DrainEvents(int fd, bool* failed)
{
    dvb_frontend_event event;
    int drained = 0;
    while (drained < 16 && gDvbIo.Ioctl(fd, FE_GET_EVENT, &event) == 0)
        ++drained;
    if (drained > 0 || errno == EWOULDBLOCK || errno == EAGAIN || errno == EOVERFLOW)
        return true;
    *failed = IsDeviceFailure(errno);
    return false;
}

const char* EndName(int end)
{
    switch (end) {
    case kEndSilent: return "no status bit";
    case kEndOtherSignal: return "a signal but no carrier of this system";
    case kEndNoLock: return "no lock";
    case kEndFloor: return "the strength at the noise floor";
    default: return "?";
    }
}

// Reads the strength into the watch's channel when it is time to.
int WatchStrength(int fd, const DvbSettings& settings, const StrengthWatch& watch, uint32_t now,
                  uint32_t* lastReadMs)
{
    if (watch.Channel == nullptr)
        return kTuneNothing;
    uint32_t sinceChannel = now - watch.ChannelStartMs;
    if (sinceChannel < settings.StrengthMs || (*lastReadMs != kNoTime && now - *lastReadMs < kStrengthGapMs))
        return kTuneNothing;
    *lastReadMs = now;
    int32_t milli = 0;
    int read = ReadStrength(fd, &milli);
    if (read != kTuneLocked)
        return read;
    AddReading(watch.Channel, *watch.Memory, sinceChannel, milli);
    Trace("strength %d.%03d dBm after %u ms%s", milli / 1000, (milli < 0 ? -milli : milli) % 1000, sinceChannel,
          ReadingIsFresh(*watch.Channel, *watch.Memory) ? "" : " (maybe the channel before's)");
    return kTuneLocked;
}

} // namespace

int ReadStrength(int fd, int32_t* milliDbm)
{
    dtv_property property;
    memset(&property, 0, sizeof(property));
    property.cmd = DTV_STAT_SIGNAL_STRENGTH;
    dtv_properties list = {1, &property};
    if (gDvbIo.Ioctl(fd, FE_GET_PROPERTY, &list) < 0)
        return IsDeviceFailure(errno) ? kTuneFailed : kTuneNothing;
    int64_t milli = 0;
    if (!DecibelStatistic(property.u.st, kLowestMilliDbm, kHighestMilliDbm, &milli))
        return kTuneNothing;
    *milliDbm = static_cast<int32_t>(milli);
    return kTuneLocked;
}

int WaitForLock(int fd, uint32_t tunedAtMs, const Windows& windows, const DvbSettings& settings,
                const StrengthWatch& watch, Observation* seen)
{
    *seen = Observation{0, kNoTime, kNoTime, kNoTime};
    bool eventsWork = true;
    uint32_t lastStatus = 0;
    uint32_t lastStrength = kNoTime;
    uint32_t floorReadings = 0; // in a row
    uint32_t silentAt = kNoTime; // the first-bit window over, the floor's verdict pending
    uint32_t lastLook = gDvbIo.NowMs();
    for (bool first = true;; first = false) {
        if (!first)
            PaceLook(&lastLook);
        // A window ends by the time before the read, which answers for a
        // moment no earlier; what was seen counts from the time after it,
        // no earlier than the driver had it. A read that blocks (a driver
        // busy with its tune) or comes late can then neither end a window
        // early nor make a lock look faster than it was.
        uint32_t before = gDvbIo.NowMs();
        fe_status_t status = static_cast<fe_status_t>(0);
        if (gDvbIo.Ioctl(fd, FE_READ_STATUS, &status) < 0) {
            if (IsDeviceFailure(errno))
                return kEndFailed;
            if (errno != EINTR && errno != EAGAIN)
                NoteDriverError("reading the status", errno);
            status = static_cast<fe_status_t>(0);
        }
        uint32_t now = gDvbIo.NowMs();
        uint32_t elapsed = before - tunedAtMs;
        uint32_t seenAt = now - tunedAtMs;
        uint32_t bits = static_cast<uint32_t>(status) & 0x1f;
        if (bits != lastStatus)
            Trace("status 0x%02x after %u ms", bits, seenAt);
        lastStatus = bits;
        seen->Bits |= bits;
        if (bits != 0 && seen->FirstBitMs == kNoTime)
            seen->FirstBitMs = seenAt;
        if ((bits & kCarrierBits) != 0 && seen->CarrierMs == kNoTime)
            seen->CarrierMs = seenAt;
        if ((bits & FE_HAS_LOCK) != 0) {
            seen->LockMs = seenAt;
            return kEndLock;
        }
        int strength = WatchStrength(fd, settings, watch, now, &lastStrength);
        if (strength == kTuneFailed)
            return kEndFailed;
        if (strength == kTuneLocked)
            floorReadings = AtNoiseFloor(*watch.Channel, *watch.Memory, settings) ? floorReadings + 1 : 0;
        // A reading at the floor when the first-bit window is over waits for
        // the second one (a strength gap or two): a driver whose tune holds
        // the frontend answers its first read only at its own timeout, long
        // after the window, and without the verdict the channel's other
        // attempts would each cost that timeout again.
        bool verdictPending = seen->Bits == 0 && floorReadings > 0 &&
                              (silentAt == kNoTime || elapsed - silentAt < 2 * kStrengthGapMs);
        int end = kEndLock;
        if (seen->Bits == 0 && floorReadings >= kFloorReadings)
            end = kEndFloor;
        else if (seen->Bits == 0 && elapsed >= windows.FirstBitMs && verdictPending)
            silentAt = silentAt == kNoTime ? elapsed : silentAt;
        else if (seen->Bits == 0 && elapsed >= windows.FirstBitMs)
            end = kEndSilent;
        else if ((seen->Bits & kCarrierBits) == 0 && seen->Bits != 0 && elapsed >= windows.CarrierMs)
            end = kEndOtherSignal;
        else if (elapsed >= windows.LockMs)
            end = kEndNoLock;
        if (end != kEndLock) {
            Trace("%s after %u ms (windows %u/%u/%u ms%s)", EndName(end), elapsed, windows.FirstBitMs,
                  windows.CarrierMs, windows.LockMs, windows.Calibrated ? ", calibrated" : "");
            return end;
        }
        // Sleep until the frontend reports a status change, but look again
        // at least every 20 ms: not every driver sends events.
        uint32_t limit = seen->Bits == 0                    ? windows.FirstBitMs
                         : (seen->Bits & kCarrierBits) == 0 ? windows.CarrierMs
                                                            : windows.LockMs;
        uint32_t wait = limit > elapsed ? limit - elapsed : silentAt != kNoTime ? kLookMs : 1;
        if (wait > kLookMs)
            wait = kLookMs;
        int ready = gDvbIo.WaitEvent(eventsWork ? fd : -1, static_cast<int>(wait));
        if (ready > 0 && eventsWork) {
            bool failed = false;
            eventsWork = DrainEvents(fd, &failed);
            if (failed)
                return kEndFailed;
        }
    }
}

} // namespace dvb
} // namespace tressel
