// Reading a locked transponder's PAT and NIT from the demux, each within
// the time its table may take on air.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "DvbIo.h"
#include "DvbKernel.h"
#include "DvbTables.h"

namespace tressel {
namespace dvb {

namespace {

constexpr uint16_t kPatPid = 0x0000;
constexpr uint8_t kPatTable = 0x00;
constexpr uint16_t kNitPid = 0x0010;
constexpr uint8_t kNitActualTable = 0x40;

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

// The entries of the NIT for the caller, and the transponder's own by
// frequency should none carry the PAT's stream id.
struct NitReading {
    NitEntryCallback OnEntry;
    void* Context;
};

void TellEntry(uint32_t tsid, const NitDelivery& delivery, void* context)
{
    const NitReading* reading = static_cast<const NitReading*>(context);
    if (reading->OnEntry != nullptr)
        reading->OnEntry(tsid, delivery, reading->Context);
}

} // namespace

int ReadTransponderTables(const char* demuxPath, uint32_t patMs, uint32_t nitMs, uint32_t lockedKHz,
                          NitDelivery* out, NitEntryCallback onEntry, void* context, TablesRead* read)
{
    memset(out, 0, sizeof(*out));
    memset(read, 0, sizeof(*read));
    read->Tsid = -1;
    static uint8_t section[4096];

    // The PAT names the transport stream, and so the NIT entry that is ours.
    uint32_t started = gDvbIo.NowMs();
    int fd = StartFilter(demuxPath, kPatPid, kPatTable, patMs);
    if (fd < 0)
        return -1;
    size_t length = NextSection(fd, started + patMs, section, sizeof(section));
    if (length > 0)
        read->Tsid = ParsePatTsid(section, length);
    gDvbIo.Close(fd);
    read->PatMs = gDvbIo.NowMs() - started;

    started = gDvbIo.NowMs();
    fd = StartFilter(demuxPath, kNitPid, kNitActualTable, nitMs);
    if (fd < 0)
        return -1;
    // Every section of the NIT once: stop when the section numbers repeat.
    // Should no entry carry the PAT's stream id, the one whose delivery
    // descriptor names the locked frequency describes the transponder.
    NitDelivery byFrequency = {};
    NitReading reading = {onEntry, context};
    bool seen[256] = {};
    for (;;) {
        length = NextSection(fd, started + nitMs, section, sizeof(section));
        if (length < 8)
            break;
        read->NitFound = 1;
        uint8_t number = section[6];
        if (seen[number])
            break;
        seen[number] = true;
        uint32_t lastSection = section[7];
        ParseNitSection(section, length, read->Tsid, lockedKHz, out);
        if (read->Tsid >= 0)
            ParseNitSection(section, length, -1, lockedKHz, &byFrequency);
        ForEachNitEntry(section, length, TellEntry, &reading);
        bool all = true;
        for (uint32_t i = 0; i <= lastSection; ++i)
            all = all && seen[i];
        if (all) {
            read->NitWhole = 1;
            break;
        }
    }
    gDvbIo.Close(fd);
    read->NitMs = gDvbIo.NowMs() - started;
    if (!out->Found && byFrequency.Found)
        *out = byFrequency;
    return 0;
}

} // namespace dvb
} // namespace tressel
