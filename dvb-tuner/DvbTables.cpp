#include "DvbTables.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "DvbIo.h"
#include "DvbKernel.h"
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
    out->BandwidthKHz = kTerrestrialBandwidthKHz[d[4] >> 5];
    out->Modulation = kTerrestrialConstellation[d[5] >> 6];
    uint32_t hierarchy = (d[5] >> 3) & 0x07;
    out->Hierarchy = hierarchy & 0x03; // 1, 2, 3: alpha 1, 2, 4 (native or in-depth)
    out->Fec = kTerrestrialCodeRate[d[5] & 0x07];
    out->FecLp = out->Hierarchy != 0 ? kTerrestrialCodeRate[d[6] >> 5] : 0;
    out->GuardInterval = ((d[6] >> 3) & 0x03) + 1u;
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
    if (length >= 6) {
        bool tfs = (d[5] & 0x01) != 0;
        size_t at = 6;
        while (!matched && at + 2 <= length) {
            at += 2; // cell_id
            if (tfs) {
                if (at >= length)
                    break;
                size_t loop = d[at++];
                for (size_t i = 0; i + 4 <= loop && at + i + 4 <= length; i += 4)
                    matched = matched || Distance(Be32(d + at + i) / 100u, lockedKHz) <= kSameTransponderKHz;
                at += loop;
            } else {
                if (at + 4 > length)
                    break;
                matched = Distance(Be32(d + at) / 100u, lockedKHz) <= kSameTransponderKHz;
                at += 4;
            }
            if (at >= length)
                break;
            at += 1u + d[at]; // subcell loop
        }
    }
    if (!matched)
        return false;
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

int ParseNitSection(const uint8_t* section, size_t length, int tsid, uint32_t lockedKHz, NitDelivery* out)
{
    if (length < 12 || section[0] != 0x40)
        return -1;
    size_t sectionLength = Be16(section + 1) & 0x0fff;
    if (3 + sectionLength > length || sectionLength < 13)
        return -1;
    size_t end = 3 + sectionLength - 4; // before the CRC
    size_t at = 8;
    size_t networkLoop = Be16(section + at) & 0x0fff;
    at += 2 + networkLoop;
    if (at + 2 > end)
        return -1;
    size_t streamLoopEnd = at + 2 + (Be16(section + at) & 0x0fff);
    at += 2;
    if (streamLoopEnd > end)
        return -1;
    while (at + 6 <= streamLoopEnd) {
        int entryTsid = static_cast<int>(Be16(section + at));
        size_t descriptorsEnd = at + 6 + (Be16(section + at + 4) & 0x0fff);
        at += 6;
        if (descriptorsEnd > streamLoopEnd)
            return -1;
        bool byTsid = tsid >= 0;
        if (!byTsid || entryTsid == tsid) {
            while (at + 2 <= descriptorsEnd) {
                uint8_t tag = section[at];
                size_t dLength = section[at + 1];
                const uint8_t* d = section + at + 2;
                if (at + 2 + dLength > descriptorsEnd)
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
        }
        at = descriptorsEnd;
    }
    return 0;
}

namespace {

// Starts a section filter for one table on pid; returns the demux's fd or -1.
int StartFilter(const char* demuxPath, uint16_t pid, uint8_t table, uint32_t timeoutMs)
{
    int fd = gDvbIo.Open(demuxPath, O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return -1;
    dmx_sct_filter_params params = {};
    params.pid = pid;
    params.filter.filter[0] = table;
    params.filter.mask[0] = 0xff;
    params.timeout = timeoutMs;
    params.flags = DMX_IMMEDIATE_START | DMX_CHECK_CRC;
    if (gDvbIo.Ioctl(fd, DMX_SET_FILTER, &params) < 0) {
        gDvbIo.Close(fd);
        return -1;
    }
    return fd;
}

// Waits for the next section on fd until deadline; its length, or 0.
size_t NextSection(int fd, uint32_t deadline, uint8_t* buffer, size_t size)
{
    uint32_t lastLook = gDvbIo.NowMs();
    for (bool first = true;; first = false) {
        if (!first)
            PaceLook(&lastLook);
        uint32_t now = gDvbIo.NowMs();
        if (static_cast<int32_t>(deadline - now) <= 0)
            return 0;
        int ready = gDvbIo.WaitEvent(fd, static_cast<int>(deadline - now));
        if (ready < 0)
            return 0;
        if (ready == 0)
            continue;
        long got = gDvbIo.Read(fd, buffer, size);
        if (got > 0)
            return static_cast<size_t>(got);
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EOVERFLOW && errno != EINTR))
            return 0; // the filter's own timeout, or the demux failed
        // Not ready yet, or sections lost to an overflow: wait for the next.
    }
}

} // namespace

int ReadTransponderTables(const char* demuxPath, uint32_t timeoutMs, uint32_t lockedKHz, NitDelivery* out)
{
    memset(out, 0, sizeof(*out));
    uint32_t deadline = gDvbIo.NowMs() + timeoutMs;
    static uint8_t section[4096];

    int tsid = -1;
    int fd = StartFilter(demuxPath, 0x0000, 0x00, timeoutMs);
    if (fd < 0)
        return -1;
    // A PAT comes at least every 100 ms: a short look, so that a stream
    // without one leaves the NIT its time.
    uint32_t patMs = timeoutMs < 600 ? timeoutMs : 600;
    size_t length = NextSection(fd, gDvbIo.NowMs() + patMs, section, sizeof(section));
    if (length > 0)
        tsid = ParsePatTsid(section, length);
    gDvbIo.Close(fd);

    fd = StartFilter(demuxPath, 0x0010, 0x40, timeoutMs);
    if (fd < 0)
        return -1;
    // Every section of the NIT once: stop when the section numbers repeat.
    // Should no entry carry the PAT's stream id, the one whose delivery
    // descriptor names the locked frequency describes the transponder.
    NitDelivery byFrequency = {};
    bool seen[256] = {};
    uint32_t lastSection = 0;
    for (;;) {
        length = NextSection(fd, deadline, section, sizeof(section));
        if (length < 8)
            break;
        uint8_t number = section[6];
        if (seen[number])
            break;
        seen[number] = true;
        lastSection = section[7];
        ParseNitSection(section, length, tsid, lockedKHz, out);
        if (tsid >= 0)
            ParseNitSection(section, length, -1, lockedKHz, &byFrequency);
        bool all = true;
        for (uint32_t i = 0; i <= lastSection; ++i)
            all = all && seen[i];
        if (all)
            break;
    }
    gDvbIo.Close(fd);
    if (!out->Found && byFrequency.Found)
        *out = byFrequency;
    return 0;
}

} // namespace dvb
} // namespace tressel
