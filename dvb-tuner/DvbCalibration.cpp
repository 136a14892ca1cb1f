#include "DvbCalibration.h"

#include <cstring>

namespace tressel {
namespace dvb {

namespace {

// Two tunes this close reach the same multiplex (a demodulator's capture
// range).
constexpr uint32_t kNearbyKHz = 250;

// value within [low, high]; a high below low wins (the user's bound).
uint32_t Clamp(uint32_t value, uint32_t low, uint32_t high)
{
    if (low > high)
        low = high;
    return value < low ? low : value > high ? high : value;
}

// The slowest time seen, a margin on top, within [minimum, maximum].
uint32_t Calibrated(uint32_t seenMs, uint32_t maximum, const DvbSettings& settings)
{
    uint64_t window = static_cast<uint64_t>(seenMs) + static_cast<uint64_t>(seenMs) * settings.MarginPercent / 100u +
                      kCalibrationSlackMs;
    return Clamp(window > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(window), settings.MinWindowMs, maximum);
}

uint32_t Slower(uint32_t a, uint32_t b)
{
    if (a == kNoTime)
        return b;
    if (b == kNoTime)
        return a;
    return a > b ? a : b;
}

int32_t Distance(int32_t a, int32_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

void ForgetCalibration(Calibration* calibration)
{
    memset(calibration, 0, sizeof(*calibration));
    for (SystemTimes& t : calibration->Times)
        t = SystemTimes{0, kNoTime, kNoTime, kNoTime};
}

Windows WindowsFor(const Calibration& calibration, const DvbSettings& settings, const TuneAttempt& attempt,
                   bool expected)
{
    uint32_t maximum = attempt.MaxMs;
    uint32_t firstMax = settings.CarrierMs != 0 && settings.CarrierMs < maximum ? settings.CarrierMs : maximum;
    const SystemTimes* t =
        attempt.DeliverySystem < kMaxSystems ? &calibration.Times[attempt.DeliverySystem] : nullptr;
    if (settings.Calibrate == 0 || t == nullptr || t->Locks == 0 || expected)
        return Windows{firstMax, maximum, maximum, false};
    Windows w = {};
    w.Calibrated = true;
    w.FirstBitMs = Calibrated(t->FirstBitMs, firstMax, settings);
    uint32_t carrier = Calibrated(t->CarrierMs, maximum, settings);
    w.CarrierMs = carrier > w.FirstBitMs ? carrier : w.FirstBitMs;
    uint32_t lock = Calibrated(t->LockMs, maximum, settings);
    w.LockMs = lock > w.CarrierMs ? lock : w.CarrierMs;
    return w;
}

void LearnLock(Calibration* calibration, uint32_t system, const Observation& seen)
{
    if (system >= kMaxSystems || seen.LockMs == kNoTime)
        return;
    SystemTimes& t = calibration->Times[system];
    // A driver that sets the lock bit alone still had its carrier by then.
    uint32_t carrier = seen.CarrierMs != kNoTime ? seen.CarrierMs : seen.LockMs;
    uint32_t first = seen.FirstBitMs != kNoTime ? seen.FirstBitMs : carrier;
    t.FirstBitMs = Slower(t.FirstBitMs, first);
    t.CarrierMs = Slower(t.CarrierMs, carrier);
    t.LockMs = Slower(t.LockMs, seen.LockMs);
    ++t.Locks;
}

void RememberLock(Calibration* calibration, uint32_t system, uint32_t kHz)
{
    if (LockedBefore(*calibration, system, kHz) || calibration->LockedCount >= kMaxLockedChannels)
        return;
    calibration->Locked[calibration->LockedCount++] = LockedChannel{kHz, system};
}

bool LockedBefore(const Calibration& calibration, uint32_t system, uint32_t kHz)
{
    for (uint32_t i = 0; i < calibration.LockedCount; ++i) {
        const LockedChannel& c = calibration.Locked[i];
        uint32_t distance = c.KHz > kHz ? c.KHz - kHz : kHz - c.KHz;
        if (c.System == system && distance <= kNearbyKHz)
            return true;
    }
    return false;
}

void ForgetFloor(StrengthMemory* memory)
{
    memory->FloorChannels = 0;
    memory->FloorMilliDbm = 0;
}

void AddReading(ChannelStrength* channel, const StrengthMemory& memory, uint32_t atMs, int32_t milliDbm)
{
    if (channel->Readings == 0) {
        channel->FirstAtMs = atMs;
        channel->FirstMilliDbm = milliDbm;
    }
    ++channel->Readings;
    channel->LastMilliDbm = milliDbm;
    if (memory.HavePrevious && Distance(milliDbm, memory.PreviousMilliDbm) >= kChangedMilliDb)
        channel->Changed = true;
    if (ReadingIsFresh(*channel, memory)) {
        if (channel->Fresh == 0 || milliDbm < channel->FreshLowest)
            channel->FreshLowest = milliDbm;
        if (channel->Fresh == 0 || milliDbm > channel->FreshHighest)
            channel->FreshHighest = milliDbm;
        ++channel->Fresh;
    }
}

bool ReadingIsFresh(const ChannelStrength& channel, const StrengthMemory& memory)
{
    if (channel.Readings == 0)
        return false;
    return channel.Changed || (memory.AtOnce >= kAtOnceLocks && memory.Stale == 0);
}

bool AtNoiseFloor(const ChannelStrength& channel, const StrengthMemory& memory, const DvbSettings& settings)
{
    if (memory.Erratic != 0 || memory.FloorChannels < kFloorChannels ||
        memory.FloorMilliDbm > kHighestFloorMilliDbm || !ReadingIsFresh(channel, memory))
        return false;
    return channel.LastMilliDbm <= memory.FloorMilliDbm + static_cast<int32_t>(settings.FloorDb) * 1000;
}

void EndChannelStrength(StrengthMemory* memory, const ChannelStrength& channel, bool locked, bool wholePlanEmpty)
{
    if (channel.Readings == 0) {
        memory->HavePrevious = false;
        return;
    }
    if (locked && memory->HavePrevious) {
        int32_t moved = Distance(channel.FirstMilliDbm, memory->PreviousMilliDbm);
        int32_t settled = Distance(channel.LastMilliDbm, channel.FirstMilliDbm);
        if (moved >= kDistinctMilliDb && settled < kChangedMilliDb)
            ++memory->AtOnce;
        else if (moved < kChangedMilliDb && Distance(channel.LastMilliDbm, memory->PreviousMilliDbm) >= kDistinctMilliDb)
            ++memory->Stale;
    }
    // A signal's level steadies within a channel: a driver whose own
    // readings jump reports no level one could judge a channel by.
    bool steady = channel.Fresh > 0 && channel.FreshHighest - channel.FreshLowest < kChangedMilliDb;
    if (channel.Fresh > 0 && channel.FreshHighest - channel.FreshLowest >= kDistinctMilliDb)
        memory->Erratic = 1;
    if (!locked && wholePlanEmpty && steady && channel.Fresh >= kFloorReadings) {
        if (memory->FloorChannels == 0 || channel.LastMilliDbm < memory->FloorMilliDbm)
            memory->FloorMilliDbm = channel.LastMilliDbm;
        ++memory->FloorChannels;
    }
    memory->HavePrevious = true;
    memory->PreviousMilliDbm = channel.LastMilliDbm;
}

} // namespace dvb
} // namespace tressel
