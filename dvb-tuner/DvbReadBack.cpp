#include "DvbReadBack.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "DvbIo.h"
#include "DvbMap.h"
#include "DvbTune.h"
#include "tuner/RecordCodes.h"
#include "tuner/TunerApi.h"

namespace tressel {
namespace dvb {

namespace {

// The ATSC channel, and US cable's.
constexpr uint32_t kAtscChannelKHz = 6000;

dtv_property Property(uint32_t command)
{
    dtv_property property;
    memset(&property, 0, sizeof(property));
    property.cmd = command;
    return property;
}

// The frequency of a locked tune: what the driver read back (Hz) when it
// lies less than half a channel from the tuned frequency, since a lock
// cannot be outside the channel tuned; otherwise the tuned frequency (a
// driver that reports garbage, or kHz as Hz).
uint32_t LockedFrequencyKHz(uint32_t tunedKHz, uint32_t bandwidthKHz, uint32_t readBackHz)
{
    uint32_t kHz = readBackHz / 1000u;
    uint32_t distance = kHz > tunedKHz ? kHz - tunedKHz : tunedKHz - kHz;
    return readBackHz != 0 && distance < bandwidthKHz / 2u ? kHz : tunedKHz;
}

// Whether hz is a channel bandwidth that the system has (DVB-T 5-8 MHz,
// DVB-T2 also 1.7 and 10 MHz, ISDB-T 6-8 MHz); anything else read back is
// not believed.
bool IsChannelBandwidth(uint32_t system, uint32_t hz)
{
    static const uint32_t kDvbT[] = {5000000, 6000000, 7000000, 8000000};
    static const uint32_t kDvbT2[] = {1712000, 5000000, 6000000, 7000000, 8000000, 10000000};
    static const uint32_t kIsdbT[] = {6000000, 7000000, 8000000};
    if (system == SYS_DVBT)
        return Contains(kDvbT, sizeof(kDvbT) / sizeof(kDvbT[0]), hz);
    if (system == SYS_DVBT2)
        return Contains(kDvbT2, sizeof(kDvbT2) / sizeof(kDvbT2[0]), hz);
    if (system == SYS_ISDBT)
        return Contains(kIsdbT, sizeof(kIsdbT) / sizeof(kIsdbT[0]), hz);
    return false;
}

enum ReadIndex : uint32_t {
    kSystem, kFrequency, kBandwidth, kSymbolRate, kModulation, kInnerFec, kCodeRateHp, kCodeRateLp,
    kInversion, kMode, kGuard, kHierarchy, kStreamId, kReadCount
};

constexpr uint32_t kReadCommands[kReadCount] = {
    DTV_DELIVERY_SYSTEM, DTV_FREQUENCY,     DTV_BANDWIDTH_HZ, DTV_SYMBOL_RATE,       DTV_MODULATION,
    DTV_INNER_FEC,       DTV_CODE_RATE_HP,  DTV_CODE_RATE_LP, DTV_INVERSION,         DTV_TRANSMISSION_MODE,
    DTV_GUARD_INTERVAL,  DTV_HIERARCHY,     DTV_STREAM_ID,
};

} // namespace

void ClearRecord(TransponderInfo* record, uint32_t frequencyKHz)
{
    memset(record, 0, sizeof(*record));
    memset(record->Reserved1, 0xA5, sizeof(record->Reserved1));
    memset(record->Reserved2, 0xA5, sizeof(record->Reserved2));
    record->Frequency = frequencyKHz;
}

int ReadTransponder(int fd, const TuneAttempt& attempt, uint32_t tunedKHz, uint32_t bandwidthKHz,
                    TransponderInfo* record, bool* needTables)
{
    dtv_property properties[kReadCount];
    for (uint32_t i = 0; i < kReadCount; ++i)
        properties[i] = Property(kReadCommands[i]);
    dtv_properties list = {kReadCount, properties};
    bool readBack = gDvbIo.Ioctl(fd, FE_GET_PROPERTY, &list) == 0;
    if (!readBack && IsDeviceFailure(errno))
        return kTuneFailed;

    uint32_t system = readBack ? properties[kSystem].u.data : attempt.DeliverySystem;
    if (MapKernelValue(Field::DeliverySystem, system) == kStdNone)
        system = attempt.DeliverySystem; // a driver that reports nothing useful
    ClearRecord(record, tunedKHz);
    record->Locked = 1;
    record->Standard = MapKernelValue(Field::DeliverySystem, system);
    if (readBack)
        record->Frequency = LockedFrequencyKHz(tunedKHz, bandwidthKHz, properties[kFrequency].u.data);

    if (IsTerrestrialSystem(system)) {
        uint32_t hz = readBack ? properties[kBandwidth].u.data : 0;
        record->Bandwidth = IsChannelBandwidth(system, hz) ? hz / 1000u : bandwidthKHz;
    } else if (system == SYS_ATSC || system == SYS_DVBC_ANNEX_B) {
        record->Bandwidth = kAtscChannelKHz;
    } else {
        record->Bandwidth = bandwidthKHz;
    }

    if (IsCableSystem(system)) {
        record->SymbolRate = readBack && properties[kSymbolRate].u.data != 0 ? properties[kSymbolRate].u.data
                                                                              : attempt.SymbolRate;
    }
    if (readBack) {
        record->Modulation = MapKernelValue(Field::Modulation, properties[kModulation].u.data);
        // Cable reports its code rate as the inner FEC; some DVB-T2 drivers do too.
        uint32_t fec = MapKernelValue(Field::CodeRate, properties[kCodeRateHp].u.data);
        if (fec == kFecUnknown || IsCableSystem(system))
            fec = MapKernelValue(Field::CodeRate, properties[kInnerFec].u.data);
        record->Fec = fec;
        if (system == SYS_DVBT)
            record->FecLp = MapKernelValue(Field::CodeRate, properties[kCodeRateLp].u.data);
        record->Spectrum = MapKernelValue(Field::Inversion, properties[kInversion].u.data);
        if (IsTerrestrialSystem(system)) {
            record->TransmissionMode = MapKernelValue(Field::TransmissionMode, properties[kMode].u.data);
            record->GuardInterval = MapKernelValue(Field::GuardInterval, properties[kGuard].u.data);
        }
        if (system == SYS_DVBT) {
            record->Hierarchy = MapKernelValue(Field::Hierarchy, properties[kHierarchy].u.data);
            if (record->Hierarchy == kHierarchyNone)
                record->FecLp = kFecUnknown; // only a hierarchical signal has a low-priority stream
        }
    }
    if (system == SYS_ATSC && record->Modulation == kModUnknown)
        record->Modulation = kMod8Vsb; // the only constellation of broadcast ATSC
    if (system == SYS_DVBT2) {
        uint32_t plp = readBack ? properties[kStreamId].u.data : NO_STREAM_ID_FILTER;
        record->PlpCount = 1;
        record->PlpIds[0] = plp <= 255 ? static_cast<uint8_t>(plp) : 0;
    }
    // What the kernel cannot tell: shown as unknown, never as a real value.
    record->PilotPattern = kPilotPatternUnknown;
    record->T2Version = kT2VersionUnknown;
    record->Payload = kPayloadTs;

    bool autoLeft = record->Modulation == kModUnknown ||
                    (system != SYS_ATSC && record->Fec == kFecUnknown && system != SYS_ISDBT);
    if (IsTerrestrialSystem(system) && system != SYS_ISDBT)
        autoLeft = autoLeft || record->TransmissionMode == kFftUnknown || record->GuardInterval == kGuardUnknown;
    if (system == SYS_DVBT && readBack && properties[kHierarchy].u.data == HIERARCHY_AUTO)
        autoLeft = true;
    if (system == SYS_DVBT2)
        autoLeft = true; // the PLP list comes only from the NIT
    if (system == SYS_DVBC_ANNEX_B || system == SYS_ISDBT)
        autoLeft = false; // their tables carry no delivery descriptor that we read
    *needTables = autoLeft;
    return kTuneLocked;
}

bool DecibelStatistic(const dtv_fe_stats& stats, int64_t lowest, int64_t highest, int64_t* milli)
{
    if (stats.len == 0 || stats.stat[0].scale != FE_SCALE_DECIBEL)
        return false;
    int64_t value = stats.stat[0].svalue;
    if (value < lowest || value > highest)
        return false;
    *milli = value;
    return true;
}

int ReadStatistics(int fd, TransponderInfo* record, uint32_t* measured)
{
    *measured = 0;
    dtv_property properties[2] = {Property(DTV_STAT_SIGNAL_STRENGTH), Property(DTV_STAT_CNR)};
    dtv_properties list = {2, properties};
    if (gDvbIo.Ioctl(fd, FE_GET_PROPERTY, &list) < 0)
        return IsDeviceFailure(errno) ? kTuneFailed : kTuneNothing;
    int64_t milli = 0;
    if (DecibelStatistic(properties[0].u.st, kLowestMilliDbm, kHighestMilliDbm, &milli)) {
        // Rounded to the nearest dBm, halves away from zero.
        record->RfLevel = static_cast<int32_t>(milli >= 0 ? (milli + 500) / 1000 : -((-milli + 500) / 1000));
        *measured |= kMeasuredRfLevel;
    }
    if (DecibelStatistic(properties[1].u.st, kLowestMilliDb, kHighestMilliDb, &milli)) {
        record->Snr = static_cast<double>(milli) / 1000.0;
        *measured |= kMeasuredSnr;
    }
    return kTuneLocked;
}

namespace {

// Bits per symbol of a constellation; 0 for one the formula does not cover.
uint32_t BitsPerSymbol(uint32_t modulation)
{
    switch (modulation) {
    case kModQpsk: return 2;
    case kMod16Qam: return 4;
    case kMod32Qam: return 5;
    case kMod64Qam: return 6;
    case kMod128Qam: return 7;
    case kMod256Qam: return 8;
    default: return 0;
    }
}

// The code rate's value; false for a code the formula does not cover.
bool CodeRate(uint32_t fec, double* value)
{
    static const uint32_t kRates[][3] = {
        {kFec1_2, 1, 2}, {kFec2_3, 2, 3}, {kFec3_4, 3, 4}, {kFec4_5, 4, 5},   {kFec5_6, 5, 6}, {kFec6_7, 6, 7},
        {kFec7_8, 7, 8}, {kFec8_9, 8, 9}, {kFec9_10, 9, 10}, {kFec2_5, 2, 5}, {kFec3_5, 3, 5},
    };
    for (const auto& entry : kRates) {
        if (entry[0] == fec) {
            *value = static_cast<double>(entry[1]) / entry[2];
            return true;
        }
    }
    return false;
}

// The DVB-T guard interval as a fraction of the symbol; 0 for one it lacks.
double GuardFraction(uint32_t guard)
{
    switch (guard) {
    case kGuard1_32: return 1.0 / 32;
    case kGuard1_16: return 1.0 / 16;
    case kGuard1_8: return 1.0 / 8;
    case kGuard1_4: return 1.0 / 4;
    default: return 0;
    }
}

// ATSC's 8VSB payload (A/53): 19.39 Mbit/s.
constexpr uint32_t kAtsc8VsbBitRate = 19392658;

} // namespace

uint32_t ComputeBitRate(const TransponderInfo& record)
{
    if (record.Standard == kStdDvbT) {
        double hp = 0, lp = 0;
        uint32_t b = BitsPerSymbol(record.Modulation);
        double guard = GuardFraction(record.GuardInterval);
        if (b == 0 || !CodeRate(record.Fec, &hp) || guard == 0 || record.Bandwidth == 0)
            return 0;
        double payloadBits = b * hp;
        if (record.Hierarchy == kHierarchyAlpha1 || record.Hierarchy == kHierarchyAlpha2 ||
            record.Hierarchy == kHierarchyAlpha4) {
            // Two bits of each symbol carry the high-priority stream.
            if (!CodeRate(record.FecLp, &lp) || b < 4)
                return 0;
            payloadBits = 2 * hp + (b - 2) * lp;
        }
        double value = 6.75e6 * (record.Bandwidth / 8000.0) * payloadBits * 188.0 / 204.0 / (1.0 + guard);
        return static_cast<uint32_t>(std::lround(value));
    }
    if (record.Standard == kStdDvbC) {
        uint32_t b = BitsPerSymbol(record.Modulation);
        if (b == 0 || record.SymbolRate == 0)
            return 0;
        return static_cast<uint32_t>(std::lround(static_cast<double>(record.SymbolRate) * b * 188.0 / 204.0));
    }
    if (record.Standard == kStdAtsc && record.Modulation == kMod8Vsb)
        return kAtsc8VsbBitRate;
    return 0;
}

} // namespace dvb
} // namespace tressel
