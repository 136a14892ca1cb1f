// What the simulator writes into the queues of the open fake nodes: the
// frontend's status events and the demux's sections, produced as their time
// comes (whenever a call of the program looks).
#include <cstring>

#include <sys/socket.h>

#include <linux/dvb/frontend.h>

#include "Interpose.h"
#include "Sections.h"

namespace tressel {
namespace dvbsim {
namespace {

Section sSections[kMaxSections];

void SendPacket(int peer, const void* data, size_t length)
{
    // The simulator's end never blocks: a full queue drops the packet, as a
    // full kernel buffer drops data.
    (void)send(peer, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool QueueEmpty(const OpenFile* file)
{
    struct pollfd p = {file->Own, POLLIN, 0};
    return RealPoll(&p, 1, 0) == 0;
}

// The frontend's events: one packet per status change, to every open file
// of the frontend.
void PumpEvents(uint32_t device, uint64_t now)
{
    const FrontendState* fe = &gFrontends[device];
    if (fe->Gone)
        return;
    uint32_t status = FrontendEventStatus(fe, &gBand, now);
    for (OpenFile& file : gFiles) {
        if (!file.Used || file.Device != device || file.Kind != kNodeFrontend || file.LastStatus == status)
            continue;
        dvb_frontend_event event;
        memset(&event, 0, sizeof event);
        event.status = static_cast<fe_status>(status);
        event.parameters.frequency = fe->Tuned.Frequency;
        SendPacket(file.Peer, &event, sizeof event);
        file.LastStatus = status;
    }
}

// When the next cycle of the filter's tables goes on the air (UINT64_MAX:
// not timed, or not locked).
uint64_t NextCycleUs(const OpenFile* file)
{
    const FrontendState* fe = &gFrontends[file->Device];
    if (!file->Started || file->Pes || fe->Gone)
        return UINT64_MAX;
    uint64_t lockUs = FrontendLockUs(fe, &gBand);
    uint64_t interval = TableIntervalUs(&gBand, static_cast<uint32_t>(fe->Transponder), file->Filter.pid);
    if (interval == 0 || lockUs == UINT64_MAX)
        return UINT64_MAX;
    return lockUs + (file->Aired + 1) * interval;
}

} // namespace

void Drain(OpenFile* file)
{
    uint8_t scratch[kMaxSectionBytes];
    while (recv(file->Own, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
}

void StartFilter(OpenFile* file, uint64_t now)
{
    const FrontendState* fe = &gFrontends[file->Device];
    file->Started = true;
    file->Aired = CyclesAired(FrontendLockUs(fe, &gBand),
                              TableIntervalUs(&gBand, static_cast<uint32_t>(fe->Transponder), file->Filter.pid), now);
    RefillDemux(file, now);
}

void RefillDemux(OpenFile* file, uint64_t now)
{
    const FrontendState* fe = &gFrontends[file->Device];
    uint64_t lockUs = FrontendLockUs(fe, &gBand);
    if (!file->Started || file->Pes || fe->Gone || now < lockUs)
        return;
    uint64_t interval = TableIntervalUs(&gBand, static_cast<uint32_t>(fe->Transponder), file->Filter.pid);
    if (interval == 0 && !QueueEmpty(file))
        return;
    uint64_t aired = CyclesAired(lockUs, interval, now);
    if (interval != 0 && aired <= file->Aired)
        return;
    file->Aired = aired;
    uint32_t count = BuildSections(&gBand, static_cast<uint32_t>(fe->Transponder), file->Filter.pid,
                                   sSections, kMaxSections);
    uint32_t matching[kMaxSections];
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (SectionMatches(&sSections[i], file->Filter.filter.filter, file->Filter.filter.mask,
                           file->Filter.filter.mode))
            matching[n++] = i;
    }
    if (n == 0)
        return;
    uint32_t deliver = (file->Filter.flags & DMX_ONESHOT) != 0 ? 1 : n;
    for (uint32_t k = 0; k < deliver; ++k) {
        const Section* s = &sSections[matching[(file->Cursor + k) % n]];
        if (send(file->Peer, s->Bytes, s->Length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            deliver = k;
            break;
        }
    }
    file->Cursor = (file->Cursor + deliver) % n;
    if ((file->Filter.flags & DMX_ONESHOT) != 0 && deliver > 0)
        file->Started = false;
}

uint64_t PumpAll(uint64_t now)
{
    uint64_t next = UINT64_MAX;
    for (uint32_t d = 0; d < gBand.DeviceCount; ++d) {
        PumpEvents(d, now);
        uint64_t change = FrontendNextChange(&gFrontends[d], &gBand, now);
        if (change < next)
            next = change;
    }
    for (OpenFile& file : gFiles) {
        if (!file.Used || file.Kind != kNodeDemux)
            continue;
        RefillDemux(&file, now);
        uint64_t cycle = NextCycleUs(&file);
        if (cycle < next)
            next = cycle;
    }
    return next;
}

void AfterTune(uint32_t device)
{
    const FrontendState* fe = &gFrontends[device];
    for (OpenFile& file : gFiles) {
        if (!file.Used || file.Device != device)
            continue;
        Drain(&file);
        file.Cursor = 0;
        file.Aired = 0;
        if (file.Kind == kNodeFrontend) {
            dvb_frontend_event event;
            memset(&event, 0, sizeof event);
            event.parameters.frequency = fe->Tuned.Frequency;
            SendPacket(file.Peer, &event, sizeof event);
            file.LastStatus = 0;
        }
        // A vanished device hangs up: pollers wake, reads end.
        if (fe->Gone)
            shutdown(file.Peer, SHUT_RDWR);
    }
}

} // namespace dvbsim
} // namespace tressel
