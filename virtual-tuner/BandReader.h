// The band-file reader's record, shared by the files that read its keys
// (BandFile.cpp: [Devices], [Faults], [Timing] and the transponders;
// BandDvbKeys.cpp: the simulated DVB frontend's device keys and [Tables]).
// Internal to the reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Band.h"

namespace tressel {
namespace vt {
namespace bandfile {

constexpr size_t kErrorCapacity = 1024;

// A value that the band cannot accept, kept until the end of the file shows
// whether its section counts.
struct PendingError {
    bool Present;
    uint32_t Order; // position of the key in the file: the earliest error is told
    uint32_t Index; // device or transponder number
    char Text[kErrorCapacity];
};

// Keys of [Devices], [Faults], [Timing] and [Tables], one bit each in
// GeneralSeen.
enum GeneralKey : uint32_t {
    kKeyCount,
    kKeyFaultCheck,
    kKeyFaultTune,
    kKeyFaultSignal,
    kKeyFaultSweep,
    kKeyCountWord,
    kKeyTuneMs,
    kKeySignalMs,
    kKeySweepMs,
    kKeyRepetition,
    kKeyFirstTableMs, // then one per table cycle
};
static_assert(kKeyFirstTableMs + vt::kCycleCount <= 32, "every general key has a bit");

// Device keys, one bit each in DeviceSeen.
constexpr uint32_t kSeenName = 1;
constexpr uint32_t kSeenCaps = 2;
constexpr uint32_t kSeenFails = 4;

// The table keys of [Tables] and of a transponder, by table cycle.
constexpr const char* kTableKeyNames[kCycleCount] = {"PatMs", "PmtMs", "SdtMs", "NitMs", "VctMs"};

struct IntegerField {
    const char* Name;
    size_t Offset;
};

// The integer keys of a transponder section, named as the record's fields.
// Their row numbers are their bits in the transponder's seen mask.
constexpr IntegerField kIntegerFields[] = {
    {"Frequency", offsetof(TransponderInfo, Frequency)},
    {"Bandwidth", offsetof(TransponderInfo, Bandwidth)},
    {"SymbolRate", offsetof(TransponderInfo, SymbolRate)},
    {"Standard", offsetof(TransponderInfo, Standard)},
    {"Modulation", offsetof(TransponderInfo, Modulation)},
    {"Fec", offsetof(TransponderInfo, Fec)},
    {"FecLp", offsetof(TransponderInfo, FecLp)},
    {"Spectrum", offsetof(TransponderInfo, Spectrum)},
    {"TransmissionMode", offsetof(TransponderInfo, TransmissionMode)},
    {"GuardInterval", offsetof(TransponderInfo, GuardInterval)},
    {"Hierarchy", offsetof(TransponderInfo, Hierarchy)},
    {"PilotPattern", offsetof(TransponderInfo, PilotPattern)},
    {"S1Signaling", offsetof(TransponderInfo, S1Signaling)},
    {"Payload", offsetof(TransponderInfo, Payload)},
    {"FrameLength", offsetof(TransponderInfo, FrameLength)},
    {"ExtendedBandwidth", offsetof(TransponderInfo, ExtendedBandwidth)},
    {"T2Mode", offsetof(TransponderInfo, T2Mode)},
    {"T2Version", offsetof(TransponderInfo, T2Version)},
    {"BitRate", offsetof(TransponderInfo, BitRate)},
    {"RfLevel", offsetof(TransponderInfo, RfLevel)},
};
constexpr uint32_t kIntegerFieldCount = sizeof kIntegerFields / sizeof kIntegerFields[0];
// The simulated DVB frontend's transponder keys, kept beside the record.
constexpr IntegerField kDvbIntegerFields[] = {
    {"CarrierMs", offsetof(DvbTransponder, CarrierMs)},
    {"LockMs", offsetof(DvbTransponder, LockMs)},
    {"NeverLocks", offsetof(DvbTransponder, NeverLocks)},
    {"Tsid", offsetof(DvbTransponder, Tsid)},
    {"CaptureKHz", offsetof(DvbTransponder, CaptureKHz)},
};
constexpr uint32_t kDvbIntegerFieldCount = sizeof kDvbIntegerFields / sizeof kDvbIntegerFields[0];
constexpr uint64_t kSeenFrequency = 1u << 0; // row 0 above
constexpr uint64_t kSeenPlpIds = uint64_t{1} << kIntegerFieldCount;
constexpr uint64_t kSeenPlpCount = uint64_t{1} << (kIntegerFieldCount + 1);
constexpr uint64_t kSeenSnr = uint64_t{1} << (kIntegerFieldCount + 2);
constexpr uint32_t kFirstDvbSeenBit = kIntegerFieldCount + 3;
constexpr uint32_t kFirstTableSeenBit = kFirstDvbSeenBit + kDvbIntegerFieldCount;
static_assert(kFirstTableSeenBit + kCycleCount <= 64, "every transponder key has a bit");

struct BandReader {
    Band* Target;
    const char* Path;
    bool DvbKeys;
    uint32_t KeysVisited;
    uint32_t GeneralSeen;
    uint32_t DeviceSeen[kMaxDevices];
    // [Tables]: the band's repetition and the intervals it names.
    uint32_t Repetition;
    uint32_t TableMs[kCycleCount];
    PendingError General;     // [Devices] Count, [Faults], [Timing], [Tables]: always count
    PendingError Device;      // the lowest-numbered device with a bad value
    PendingError Transponder; // the lowest-numbered transponder with a bad value
    PendingError TooMany;     // [Transponder<kMaxTransponders>] has a Frequency
};

// The keys each transponder section took, as bits in the order above.
extern uint64_t sTransponderSeen[kMaxTransponders];

// Keeps the error line for a refused value, remembering where it stood.
void Hold(BandReader* reader, PendingError* error, uint32_t index, const char* section,
          const char* key, const char* reason, const char* value);

// Holds the error unless one of a lower number (or the same, earlier) is held.
void HoldNumbered(BandReader* reader, PendingError* error, uint32_t index, const char* section,
                  const char* key, const char* reason, const char* value);

// Keeps the first error of the keys that always count.
void HoldGeneral(BandReader* reader, const char* section, const char* key, const char* reason,
                 const char* value);

// True the first time a general key is seen.
bool TakeGeneral(BandReader* reader, GeneralKey key);

// The simulated DVB frontend's keys of device N (Adapter0, Systems0, ...).
void VisitDvbDevice(BandReader* reader, const char* section, const char* key, const char* value,
                    size_t length);

// One key of [Tables].
void VisitTables(BandReader* reader, const char* section, const char* key, const char* value,
                 size_t length);

// Gives the first transponderCount transponders the table intervals that
// they did not name themselves.
void ResolveTableIntervals(const BandReader* reader, uint32_t transponderCount);

} // namespace bandfile
} // namespace vt
} // namespace tressel
