// The library's only door to the system: opening device nodes, ioctls,
// poll, read and the clock. Unit tests replace gDvbIo with a scripted
// frontend, so that the tuning, waiting and mapping logic runs without a
// device and without real waits.
#pragma once

#include <cstddef>
#include <cstdint>

struct pollfd;

namespace tressel {
namespace dvb {

struct DvbIo {
    int (*Open)(const char* path, int flags);
    int (*Close)(int fd);
    // An ioctl; one interrupted by a signal is retried a few times, then
    // fails with EINTR like any other refusal.
    int (*Ioctl)(int fd, unsigned long request, void* argument);
    // Waits up to timeoutMs for an event on fd (POLLIN or POLLPRI): 1 when
    // one is pending, 0 on timeout or interruption, negative on error. It
    // may return early: callers pace their looks with PaceLook.
    int (*WaitEvent)(int fd, int timeoutMs);
    long (*Read)(int fd, void* buffer, size_t size);
    uint32_t (*NowMs)();
    void (*SleepMs)(uint32_t ms);
    // Lists the entries of a directory: calls onEntry for each name; returns
    // 0, or -1 (errno set) when the directory cannot be opened.
    int (*ListDir)(const char* path, void (*onEntry)(const char* name, void* context), void* context);
};

// The process's I/O: the real system calls unless a test has replaced them.
extern DvbIo gDvbIo;

// The shortest time between two looks at a device (a status read, a read
// of the demux) in a wait: a poll or an ioctl that fails or returns at once
// must not make a wait spin at full processor load.
constexpr uint32_t kMinLookGapMs = 10;

// Call before every look of a wait but the first: sleeps until
// kMinLookGapMs have passed since *lastLookMs, then sets *lastLookMs to
// the time of this look.
void PaceLook(uint32_t* lastLookMs);

// The real system calls, for a test to restore or to wrap.
DvbIo SystemDvbIo();

} // namespace dvb
} // namespace tressel
