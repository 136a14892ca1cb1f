// What the interposed C library calls share (the preloaded library only):
// the next definitions of the calls, the clock, the open files of the fake
// nodes and the queues that carry frontend events and demux sections.
//
// Each open of a fake node is a socketpair(AF_UNIX, SOCK_SEQPACKET): the
// program holds one end, so that poll, select and read work on it like on a
// device; the simulator writes frontend events and demux sections into the
// other end, one packet each. Calls into the simulator's own descriptors
// use the next definitions (the C library), never the interposed ones.
// Everything here is used with Lock() held unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include <dlfcn.h>
#include <poll.h>
#include <sys/select.h>
#include <time.h>

#include <linux/dvb/dmx.h>

#include "SimState.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace tressel {
namespace dvbsim {

// The next definition of an interposed call, looked up once into *slot.
template <typename F>
F Next(F* slot, const char* name)
{
    if (*slot == nullptr)
        *slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return *slot;
}

// Declares `real`, the next definition of the call name, of type type.
#define NEXT(type, name)                                                                           \
    static type name##Slot = nullptr;                                                              \
    type real = Next(&name##Slot, #name)

int RealClose(int fd);
int RealPoll(struct pollfd* fds, nfds_t n, int timeoutMs);
int RealFcntl(int fd, int cmd, int arg);

// Microseconds of the monotonic clock.
uint64_t NowUs();

// Sets errno and returns -1.
int Fail(int error);

// One line on standard error with the simulator's prefix.
void Tell(const char* text);

// ---- open files ----

struct OpenFile {
    bool Used;
    uint32_t Device;
    NodeKind Kind;
    int Peer;      // the simulator's end: it writes here
    int Own;       // the simulator's copy of the program's end: it reads and drains here
    uint32_t Refs; // descriptors of the program that refer to it
    bool Writer;
    uint32_t LastStatus; // frontend: the status of the last event sent
    // demux
    bool HasFilter;
    bool Pes;
    bool Started;
    dmx_sct_filter_params Filter;
    uint32_t Cursor; // next section of the cycle to deliver
    uint64_t Aired;  // tables repeated at intervals: the cycles aired when it last looked
};

constexpr uint32_t kMaxOpenFiles = 1024;
constexpr int kMaxTrackedFd = 65536;

extern OpenFile gFiles[kMaxOpenFiles];

// The band and its frontends (SimBand() reads the band first).
extern vt::Band gBand;
extern FrontendState gFrontends[vt::kMaxDevices];

// The fake file of descriptor fd, or null.
OpenFile* FileOf(int fd);

// Opens a fake node. Returns the program's descriptor, or -1 with errno.
int OpenNode(const DvbPath* path, int flags);

// Descriptor fd now refers to file.
void Track(int fd, OpenFile* file);

// Forgets fd; the file goes when no descriptor refers to it.
void Untrack(int fd);

// ---- queues ----

// Throws away what waits in the file's queue.
void Drain(OpenFile* file);

// A section filter starts at now: only what airs from now on reaches it.
void StartFilter(OpenFile* file, uint64_t now);

// Queues the next cycle of the filter's sections while the frontend holds a
// lock: as soon as the program has read everything for tables repeated as
// fast as they are read, else when the next cycle goes on the air.
void RefillDemux(OpenFile* file, uint64_t now);

// Brings every open file up to date at time now; returns the time of the
// next frontend event or table cycle (UINT64_MAX: none).
uint64_t PumpAll(uint64_t now);

// After a tune: the kernel drops the old events and the demux's old data,
// then reports status 0 at once.
void AfterTune(uint32_t device);

// ---- waiting ----

// poll with the fake nodes (called without Lock() held).
int SimPoll(struct pollfd* fds, nfds_t n, int timeoutMs);

} // namespace dvbsim
} // namespace tressel
