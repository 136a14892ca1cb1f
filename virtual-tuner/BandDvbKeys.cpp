// The simulated DVB frontend's keys of a band file: those of device N and
// [Tables]. The virtual tuner's reader skips them (BandReadOptions::DvbKeys).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BandReader.h"
#include "BandValues.h"
#include "common/Text.h"

namespace tressel {
namespace vt {
namespace bandfile {
namespace {

// The simulated DVB frontend's device keys; their bits in DeviceSeen follow
// the three of BandReader.h.
enum DvbDeviceKey : uint32_t {
    kDvbAdapter,
    kDvbFrontend,
    kDvbSystems,
    kDvbProfile,
    kDvbMinFrequency,
    kDvbMaxFrequency,
    kDvbAccess,
    kDvbVanish,
    kDvbStatus,
    kDvbTune,
    kDvbTuneTimeout,
    kDvbRetune,
    kDvbPreLockStrength,
    kDvbNoiseFloor,
    kDvbStrengthPeriod,
    kDvbDeviceKeyCount,
};
constexpr const char* kDvbDeviceKeyNames[kDvbDeviceKeyCount] = {
    "Adapter", "Frontend", "Systems", "Profile", "MinFrequency", "MaxFrequency", "Access",
    "VanishAfterTunes", "Status", "Tune", "TuneTimeoutMs", "RetuneMs", "PreLockStrength",
    "NoiseFloor", "StrengthPeriodMs",
};
static_assert(3 + kDvbDeviceKeyCount <= 32, "every device key has a bit");

// Each word list is in the order of its enum in Band.h.
constexpr const char* kProfileWords[] = {"readback", "auto", "relative"};
constexpr const char* kAccessWords[] = {"ok", "denied", "busy"};
constexpr const char* kStatusWords[] = {"energy", "sync"};
constexpr const char* kTuneWords[] = {"immediate", "blocking"};
constexpr const char* kStrengthWords[] = {"carrier", "always"};
enum TableRepetition : uint32_t { kRepetitionContinuous, kRepetitionOnAir };
constexpr const char* kRepetitionWords[] = {"continuous", "on-air"};

// Where an integer key of device N is stored (NoiseFloor: an int32_t).
void* DeviceField(DvbDevice* device, uint32_t id)
{
    switch (id) {
    case kDvbAdapter:
        return &device->Adapter;
    case kDvbFrontend:
        return &device->Frontend;
    case kDvbMinFrequency:
        return &device->MinFrequency;
    case kDvbMaxFrequency:
        return &device->MaxFrequency;
    case kDvbVanish:
        return &device->VanishAfterTunes;
    case kDvbTuneTimeout:
        return &device->TuneTimeoutMs;
    case kDvbRetune:
        return &device->RetuneMs;
    case kDvbNoiseFloor:
        return &device->NoiseFloor;
    case kDvbStrengthPeriod:
        return &device->StrengthPeriodMs;
    default:
        return nullptr;
    }
}

} // namespace

// The simulated DVB frontend's keys of device N.
void VisitDvbDevice(BandReader* reader, const char* section, const char* key, const char* value,
                    size_t length)
{
    uint32_t number = 0;
    uint32_t id = kDvbDeviceKeyCount;
    for (uint32_t i = 0; i < kDvbDeviceKeyCount && id == kDvbDeviceKeyCount; ++i) {
        if (ParseNumberedName(key, kDvbDeviceKeyNames[i], &number))
            id = i;
    }
    if (id == kDvbDeviceKeyCount || number >= kMaxDevices)
        return;
    uint32_t bit = 8u << id;
    if ((reader->DeviceSeen[number] & bit) != 0)
        return;
    reader->DeviceSeen[number] |= bit;
    DvbDevice* device = &reader->Target->DvbDevices[number];
    uint32_t n = 0;
    const char* reason = nullptr;
    switch (id) {
    case kDvbSystems:
        reason = ParseSystems(value, length, device);
        break;
    case kDvbProfile:
        reason = ParseWord(value, kProfileWords, 3, &device->Profile);
        break;
    case kDvbAccess:
        reason = ParseWord(value, kAccessWords, 3, &device->Access);
        break;
    case kDvbStatus:
        reason = ParseWord(value, kStatusWords, 2, &device->Status);
        break;
    case kDvbTune:
        reason = ParseWord(value, kTuneWords, 2, &device->Tune);
        break;
    case kDvbPreLockStrength:
        reason = ParseWord(value, kStrengthWords, 2, &device->PreLockStrength);
        break;
    case kDvbTuneTimeout:
    case kDvbRetune:
    case kDvbStrengthPeriod:
        reason = ParseMs(value, length, &n);
        break;
    default:
        reason = ParseInteger(value, length, &n);
        // Node numbers are small in the kernel; a negative one is a typing slip.
        if (reason == nullptr && (id == kDvbAdapter || id == kDvbFrontend) && n > 255)
            reason = "out of range 0-255";
        // A level above 0 dBm is a forgotten minus sign.
        if (reason == nullptr && id == kDvbNoiseFloor && static_cast<int32_t>(n) > 0)
            reason = "not a level in dBm (0 or below)";
        break;
    }
    if (void* field = DeviceField(device, id)) {
        if (reason == nullptr)
            memcpy(field, &n, sizeof n);
    }
    if (reason != nullptr)
        HoldNumbered(reader, &reader->Device, number, section, key, reason, value);
}

// [Tables], the simulated DVB frontend's: how often every transponder
// repeats each table, unless its own keys say otherwise.
void VisitTables(BandReader* reader, const char* section, const char* key, const char* value,
                 size_t length)
{
    if (EqualsNoCase(key, "Repetition")) {
        if (!TakeGeneral(reader, kKeyRepetition))
            return;
        if (const char* reason = ParseWord(value, kRepetitionWords, 2, &reader->Repetition))
            HoldGeneral(reader, section, key, reason, value);
        return;
    }
    for (uint32_t i = 0; i < kCycleCount; ++i) {
        if (!EqualsNoCase(key, kTableKeyNames[i]))
            continue;
        if (!TakeGeneral(reader, static_cast<GeneralKey>(kKeyFirstTableMs + i)))
            return;
        if (const char* reason = ParseMs(value, length, &reader->TableMs[i]))
            HoldGeneral(reader, section, key, reason, value);
        return;
    }
}

// The table intervals of every transponder that did not name its own: those
// of [Tables], else those of real networks with Repetition=on-air, else 0.
void ResolveTableIntervals(const BandReader* reader, uint32_t transponderCount)
{
    for (uint32_t i = 0; i < kCycleCount; ++i) {
        uint32_t ms = (reader->GeneralSeen & (1u << (kKeyFirstTableMs + i))) != 0 ? reader->TableMs[i]
                      : reader->Repetition == kRepetitionOnAir                 ? kOnAirTableMs[i]
                                                                               : 0;
        for (uint32_t n = 0; n < transponderCount; ++n) {
            if ((sTransponderSeen[n] & (uint64_t{1} << (kFirstTableSeenBit + i))) == 0)
                reader->Target->DvbTransponders[n].TableMs[i] = ms;
        }
    }
}

} // namespace bandfile
} // namespace vt
} // namespace tressel
