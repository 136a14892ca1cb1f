// The simulator's process-wide state: the band read once, one frontend per
// device, the parsing of /dev/dvb paths, the one lock, and the small
// helpers every interposed call uses.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "Interpose.h"
#include "common/Messages.h"

namespace tressel {
namespace dvbsim {

vt::Band gBand;
FrontendState gFrontends[vt::kMaxDevices];

namespace {

pthread_mutex_t sMutex = PTHREAD_MUTEX_INITIALIZER;
bool sBandRead = false;

// Two devices on one node would make the band ambiguous: refused.
bool CheckNodes(vt::Band* band)
{
    for (uint32_t i = 0; i < band->DeviceCount; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            const vt::DvbDevice* a = &band->DvbDevices[i];
            const vt::DvbDevice* b = &band->DvbDevices[j];
            if (a->Adapter == b->Adapter && a->Frontend == b->Frontend) {
                char text[256];
                snprintf(text, sizeof text, "[Devices] Adapter%u/Frontend%u: adapter%u/frontend%u is device %u's too",
                         i, i, a->Adapter, a->Frontend, j);
                Tell(text);
                return false;
            }
        }
    }
    return true;
}

void ReadBandOnce()
{
    if (sBandRead)
        return;
    sBandRead = true;
    const char* path = getenv("TRESSEL_VIRTUAL_BAND");
    if (path != nullptr && path[0] != '\0') {
        const vt::BandReadOptions options = {kDvbSimComponent, true};
        if (vt::LoadBandFileWith(path, &gBand, &options) != 0)
            vt::ClearBand(&gBand);
    } else {
        vt::LoadDefaultBand(&gBand);
        for (uint32_t n = 0; n < vt::kMaxDevices; ++n)
            vt::SetDefaultDvbDevice(&gBand.DvbDevices[n], n);
        for (uint32_t n = 0; n < vt::kMaxTransponders; ++n)
            vt::SetDefaultDvbTransponder(&gBand.DvbTransponders[n], n);
    }
    if (!CheckNodes(&gBand))
        vt::ClearBand(&gBand);
    for (uint32_t n = 0; n < gBand.DeviceCount; ++n)
        FrontendInit(&gFrontends[n], &gBand, n);
}

bool ParseNumber(const char** p, uint32_t* number)
{
    const char* s = *p;
    if (*s < '0' || *s > '9')
        return false;
    uint32_t value = 0;
    while (*s >= '0' && *s <= '9') {
        if (value > 100000u)
            return false;
        value = value * 10u + static_cast<uint32_t>(*s++ - '0');
    }
    *p = s;
    *number = value;
    return true;
}

bool SkipPrefix(const char** p, const char* prefix)
{
    size_t n = strlen(prefix);
    if (strncmp(*p, prefix, n) != 0)
        return false;
    *p += n;
    return true;
}

// A forked child keeps the state but must not inherit a held lock.
void BeforeFork() { Lock(); }
void AfterFork() { Unlock(); }

__attribute__((constructor)) void SetUpFork()
{
    pthread_atfork(BeforeFork, AfterFork, AfterFork);
}

} // namespace

int RealClose(int fd)
{
    using CloseFn = int (*)(int);
    NEXT(CloseFn, close);
    return real(fd);
}

int RealPoll(struct pollfd* fds, nfds_t n, int timeoutMs)
{
    using PollFn = int (*)(struct pollfd*, nfds_t, int);
    NEXT(PollFn, poll);
    return real(fds, n, timeoutMs);
}

int RealFcntl(int fd, int cmd, int arg)
{
    using FcntlIntFn = int (*)(int, int, int);
    NEXT(FcntlIntFn, fcntl);
    return real(fd, cmd, arg);
}

uint64_t NowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

int Fail(int error)
{
    errno = error;
    return -1;
}

void Tell(const char* text)
{
    MessageLine(kDvbSimComponent, "%s", text);
}

DvbPath ParseDvbPath(const char* path)
{
    DvbPath result = {kPathNone, 0, kNodeFrontend, 0};
    if (path == nullptr)
        return result;
    const char* p = path;
    if (!SkipPrefix(&p, "/dev/dvb"))
        return result;
    if (*p == '\0' || (p[0] == '/' && p[1] == '\0')) {
        result.Kind = kPathRoot;
        return result;
    }
    if (!SkipPrefix(&p, "/adapter") || !ParseNumber(&p, &result.Adapter))
        return result;
    if (*p == '\0' || (p[0] == '/' && p[1] == '\0')) {
        result.Kind = kPathAdapter;
        return result;
    }
    if (*p++ != '/')
        return result;
    for (uint32_t kind = 0; kind < kNodeKinds; ++kind) {
        const char* q = p;
        if (SkipPrefix(&q, kNodeNames[kind]) && ParseNumber(&q, &result.Number) && *q == '\0') {
            result.Kind = kPathNode;
            result.Node = static_cast<NodeKind>(kind);
            return result;
        }
    }
    return result;
}

const vt::Band* SimBand()
{
    ReadBandOnce();
    return &gBand;
}

int32_t FindDevice(uint32_t adapter, uint32_t frontend)
{
    ReadBandOnce();
    for (uint32_t n = 0; n < gBand.DeviceCount; ++n) {
        if (gBand.DvbDevices[n].Adapter == adapter && gBand.DvbDevices[n].Frontend == frontend)
            return DevicePresent(n) ? static_cast<int32_t>(n) : -1;
    }
    return -1;
}

bool DevicePresent(uint32_t n)
{
    ReadBandOnce();
    return n < gBand.DeviceCount && !gFrontends[n].Gone;
}

uint32_t NodeMinor(uint32_t adapter, uint32_t number, NodeKind kind)
{
    // The kernel's numbering: adapter << 6 | device number << 4 | type,
    // types 3 frontend, 4 demux, 5 dvr.
    return (adapter << 6) | ((number & 3u) << 4) | (3u + kind);
}

void Lock()
{
    pthread_mutex_lock(&sMutex);
}

void Unlock()
{
    pthread_mutex_unlock(&sMutex);
}

} // namespace dvbsim
} // namespace tressel
