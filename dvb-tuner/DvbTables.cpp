#include "DvbTables.h"

#include "tuner/RecordCodes.h"

namespace tressel {
namespace dvb {

namespace {

uint32_t Be16(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Decodes count binary-coded decimal digits starting at the high nibble.
uint32_t Bcd(const uint8_t* p, int digits)
{
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i) {
        uint32_t nibble = (i % 2 == 0) ? (p[i / 2] >> 4) : (p[i / 2] & 0x0f);
        value = value * 10u + (nibble > 9 ? 0 : nibble);
    }
    return value;
}

uint32_t Distance(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

void AddFrequency(NitDelivery* out, uint32_t kHz)
{
    for (uint32_t i = 0; i < out->FrequencyCount; ++i) {
        if (out->Frequencies[i] == kHz)
            return;
    }
    if (out->FrequencyCount < kMaxNitFrequencies)
        out->Frequencies[out->FrequencyCount++] = kHz;
}

// Descriptor fields to record codes, indexed by the field's value (EN 300
// 468); reserved values give the unknown code (or bandwidth 0).
constexpr uint32_t kTerrestrialBandwidthKHz[8] = {8000, 7000, 6000, 5000, 0, 0, 0, 0};
constexpr uint32_t kT2BandwidthKHz[16] = {8000, 7000, 6000, 5000, 10000, 1712, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint32_t kTerrestrialConstellation[4] = {kModQpsk, kMod16Qam, kMod64Qam, kModUnknown};
constexpr uint32_t kTerrestrialCodeRate[8] = {kFec1_2,    kFec2_3,    kFec3_4,    kFec5_6,
                                              kFec7_8,    kFecUnknown, kFecUnknown, kFecUnknown};
constexpr uint32_t kTerrestrialMode[4] = {kFft2k, kFft8k, kFft4k, kFftUnknown};
constexpr uint32_t kT2Guard[8] = {kGuard1_32,  kGuard1_16,   kGuard1_8,    kGuard1_4,
                                  kGuard1_128, kGuard19_128, kGuard19_256, kGuardUnknown};
constexpr uint32_t kT2Mode[8] = {kFft2k, kFft8k, kFft4k, kFft1k, kFft16k, kFft32k, kFftUnknown, kFftUnknown};
// The terrestrial descriptor's hierarchy_information (native and in-depth
// interleaving alike) and guard_interval.
constexpr uint32_t kTerrestrialHierarchy[8] = {kHierarchyNone,   kHierarchyAlpha1, kHierarchyAlpha2,
                                               kHierarchyAlpha4, kHierarchyNone,   kHierarchyAlpha1,
                                               kHierarchyAlpha2, kHierarchyAlpha4};
constexpr uint32_t kTerrestrialGuard[4] = {kGuard1_32, kGuard1_16, kGuard1_8, kGuard1_4};
// The cable modulation is a whole byte: 0x01-0x05 are 16-256QAM, the rest
// is undefined or reserved.
constexpr uint32_t kCableModulation[6] = {kModUnknown, kMod16Qam, kMod32Qam, kMod64Qam, kMod128Qam, kMod256Qam};
constexpr uint32_t kCableFec[16] = {kFecUnknown, kFec1_2,     kFec2_3,     kFec3_4,     kFec5_6,    kFec7_8,
                                    kFec8_9,     kFec3_5,     kFec4_5,     kFec9_10,    kFecUnknown, kFecUnknown,
                                    kFecUnknown, kFecUnknown, kFecUnknown, kFecUnknown};

// DVB-T, descriptor 0x5A.
bool Terrestrial(const uint8_t* d, size_t length, bool byTsid, uint32_t lockedKHz, NitDelivery* out)
{
    if (length < 7)
        return false;
    uint32_t kHz = Be32(d) / 100u;
    if (!byTsid && Distance(kHz, lockedKHz) > kSameTransponderKHz)
        return false;
    if (out->Standard != kStdDvbT2)
        out->Standard = kStdDvbT;
    AddFrequency(out, kHz);
    out->BandwidthKHz = kTerrestrialBandwidthKHz[d[4] >> 5];
    out->Modulation = kTerrestrialConstellation[d[5] >> 6];
    out->Hierarchy = kTerrestrialHierarchy[(d[5] >> 3) & 0x07];
    out->Fec = kTerrestrialCodeRate[d[5] & 0x07];
    out->FecLp = out->Hierarchy != kHierarchyNone ? kTerrestrialCodeRate[d[6] >> 5] : kFecUnknown;
    out->GuardInterval = kTerrestrialGuard[(d[6] >> 3) & 0x03];
    out->TransmissionMode = kTerrestrialMode[(d[6] >> 1) & 0x03];
    return true;
}

// DVB-T2, extension descriptor 0x7F with tag 0x04 (d points past the tag).
bool T2(const uint8_t* d, size_t length, bool byTsid, uint32_t lockedKHz, NitDelivery* out)
{
    if (length < 4)
        return false;
    uint8_t plp = d[1];
    bool matched = byTsid;
    // The cells' centre frequencies (several with time-frequency slicing).
    uint32_t cells[kMaxNitFrequencies];
    uint32_t cellCount = 0;
    if (length >= 6) {
        bool tfs = (d[5] & 0x01) != 0;
        size_t at = 6;
        while (at + 2 <= length) {
            at += 2; // cell_id
            size_t loop = 4;
            if (tfs) {
                if (at >= length)
                    break;
                loop = d[at++];
            }
            for (size_t i = 0; i + 4 <= loop && at + i + 4 <= length; i += 4) {
                uint32_t kHz = Be32(d + at + i) / 100u;
                matched = matched || Distance(kHz, lockedKHz) <= kSameTransponderKHz;
                if (cellCount < kMaxNitFrequencies)
                    cells[cellCount++] = kHz;
            }
            at += loop;
            if (at >= length)
                break;
            at += 1u + d[at]; // subcell loop
        }
    }
    if (!matched)
        return false;
    out->Standard = kStdDvbT2;
    for (uint32_t i = 0; i < cellCount; ++i)
        AddFrequency(out, cells[i]);
    if (length >= 6) {
        out->S1Signaling = (d[4] >> 6) == 1 ? 1u : 0u;
        out->BandwidthKHz = kT2BandwidthKHz[(d[4] >> 2) & 0x0f];
        out->GuardInterval = kT2Guard[d[5] >> 5];
        out->TransmissionMode = kT2Mode[(d[5] >> 2) & 0x07];
    }
    // Each pipe counts once, however many descriptors name it; the list
    // keeps the first kMaxNitPlps, the count every one.
    uint8_t bit = static_cast<uint8_t>(1u << (plp % 8));
    if ((out->PlpSeen[plp / 8] & bit) != 0)
        return true;
    out->PlpSeen[plp / 8] |= bit;
    if (out->PlpCount < kMaxNitPlps)
        out->PlpIds[out->PlpCount] = plp;
    ++out->PlpCount;
    return true;
}

// DVB-C, descriptor 0x44.
bool Cable(const uint8_t* d, size_t length, bool byTsid, uint32_t lockedKHz, NitDelivery* out)
{
    if (length < 11)
        return false;
    uint32_t kHz = Bcd(d, 8) / 10u;
    if (!byTsid && Distance(kHz, lockedKHz) > kSameTransponderKHz)
        return false;
    out->Standard = kStdDvbC;
    AddFrequency(out, kHz);
    out->Modulation = d[6] < sizeof(kCableModulation) / sizeof(kCableModulation[0]) ? kCableModulation[d[6]]
                                                                                   : kModUnknown;
    out->SymbolRate = Bcd(d + 7, 7) * 100u;
    out->Fec = kCableFec[d[10] & 0x0f];
    return true;
}

} // namespace

int ParsePatTsid(const uint8_t* section, size_t length)
{
    if (length < 8 || section[0] != 0x00)
        return -1;
    return static_cast<int>(Be16(section + 3));
}

namespace {

// The bounds of a NIT section's transport-stream loop; false when the
// section is not a NIT or its lengths do not fit.
bool StreamLoop(const uint8_t* section, size_t length, size_t* at, size_t* loopEnd)
{
    if (length < 12 || section[0] != 0x40)
        return false;
    size_t sectionLength = Be16(section + 1) & 0x0fff;
    if (3 + sectionLength > length || sectionLength < 13)
        return false;
    size_t end = 3 + sectionLength - 4; // before the CRC
    size_t p = 8;
    size_t networkLoop = Be16(section + p) & 0x0fff;
    p += 2 + networkLoop;
    if (p + 2 > end)
        return false;
    *loopEnd = p + 2 + (Be16(section + p) & 0x0fff);
    *at = p + 2;
    return *loopEnd <= end;
}

// The next entry of the loop at *at: its stream id and the end of its
// descriptors; *at moves to its first descriptor. False at the loop's end,
// or (with *malformed set) when the entry does not fit.
bool NextEntry(const uint8_t* section, size_t* at, size_t loopEnd, int* tsid, size_t* descriptorsEnd,
               bool* malformed)
{
    if (*at + 6 > loopEnd)
        return false;
    *tsid = static_cast<int>(Be16(section + *at));
    *descriptorsEnd = *at + 6 + (Be16(section + *at + 4) & 0x0fff);
    *at += 6;
    *malformed = *descriptorsEnd > loopEnd;
    return !*malformed;
}

// Adds the delivery descriptors of one entry (from at to end) to out.
// Returns 0, or -1 when a descriptor does not fit.
int EntryDescriptors(const uint8_t* section, size_t at, size_t end, bool byTsid, uint32_t lockedKHz,
                     NitDelivery* out)
{
    while (at + 2 <= end) {
        uint8_t tag = section[at];
        size_t dLength = section[at + 1];
        const uint8_t* d = section + at + 2;
        if (at + 2 + dLength > end)
            return -1;
        bool found = false;
        if (tag == 0x5A)
            found = Terrestrial(d, dLength, byTsid, lockedKHz, out);
        else if (tag == 0x44)
            found = Cable(d, dLength, byTsid, lockedKHz, out);
        else if (tag == 0x7F && dLength >= 1 && d[0] == 0x04)
            found = T2(d, dLength, byTsid, lockedKHz, out);
        if (found)
            out->Found = 1;
        at += 2 + dLength;
    }
    return 0;
}

} // namespace

int ParseNitSection(const uint8_t* section, size_t length, int tsid, uint32_t lockedKHz, NitDelivery* out)
{
    size_t at = 0, loopEnd = 0, descriptorsEnd = 0;
    if (!StreamLoop(section, length, &at, &loopEnd))
        return -1;
    int entryTsid = 0;
    bool malformed = false;
    bool byTsid = tsid >= 0;
    while (NextEntry(section, &at, loopEnd, &entryTsid, &descriptorsEnd, &malformed)) {
        if ((!byTsid || entryTsid == tsid) &&
            EntryDescriptors(section, at, descriptorsEnd, byTsid, lockedKHz, out) < 0)
            return -1;
        at = descriptorsEnd;
    }
    return malformed ? -1 : 0;
}

int ForEachNitEntry(const uint8_t* section, size_t length, NitEntryCallback onEntry, void* context)
{
    size_t at = 0, loopEnd = 0, descriptorsEnd = 0;
    if (!StreamLoop(section, length, &at, &loopEnd))
        return -1;
    int entryTsid = 0;
    bool malformed = false;
    while (NextEntry(section, &at, loopEnd, &entryTsid, &descriptorsEnd, &malformed)) {
        NitDelivery delivery = {};
        if (EntryDescriptors(section, at, descriptorsEnd, true, 0, &delivery) < 0)
            return -1;
        if (delivery.Found)
            onEntry(static_cast<uint32_t>(entryTsid), delivery, context);
        at = descriptorsEnd;
    }
    return malformed ? -1 : 0;
}

bool NamesFrequency(const NitDelivery& delivery, uint32_t kHz)
{
    for (uint32_t i = 0; i < delivery.FrequencyCount; ++i) {
        if (Distance(delivery.Frequencies[i], kHz) <= kSameTransponderKHz)
            return true;
    }
    return false;
}

} // namespace dvb
} // namespace tressel
