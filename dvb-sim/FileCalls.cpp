// The file calls on the fake nodes: open (every variant), close, read, dup
// and fcntl's duplication, and the table of open files they keep. Every
// other path and descriptor goes straight to the C library.
#undef _FORTIFY_SOURCE
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Interpose.h"

using namespace tressel;
using namespace tressel::dvbsim;

namespace tressel {
namespace dvbsim {

OpenFile gFiles[kMaxOpenFiles];

namespace {

uint32_t sWriters[vt::kMaxDevices]; // read-write opens of each frontend
uint16_t sFdFile[kMaxTrackedFd];    // file index + 1; 0: not a fake node

void Release(OpenFile* file)
{
    if (file->Writer && sWriters[file->Device] > 0)
        --sWriters[file->Device];
    RealClose(file->Peer);
    RealClose(file->Own);
    memset(file, 0, sizeof *file);
}

} // namespace

OpenFile* FileOf(int fd)
{
    if (fd < 0 || fd >= kMaxTrackedFd || sFdFile[fd] == 0)
        return nullptr;
    return &gFiles[sFdFile[fd] - 1];
}

void Track(int fd, OpenFile* file)
{
    sFdFile[fd] = static_cast<uint16_t>(file - gFiles + 1);
    ++file->Refs;
}

void Untrack(int fd)
{
    OpenFile* file = FileOf(fd);
    if (file == nullptr)
        return;
    sFdFile[fd] = 0;
    if (--file->Refs == 0)
        Release(file);
}

int OpenNode(const DvbPath* path, int flags)
{
    int32_t device = FindDevice(path->Adapter, path->Number);
    if (device < 0)
        return Fail(ENOENT);
    const vt::DvbDevice* dvb = &gBand.DvbDevices[device];
    if (dvb->Access == vt::kAccessDenied)
        return Fail(EACCES);
    bool writer = path->Node == kNodeFrontend && (flags & O_ACCMODE) != O_RDONLY;
    if (writer && (dvb->Access == vt::kAccessBusy || sWriters[device] > 0))
        return Fail(EBUSY);
    OpenFile* file = nullptr;
    for (OpenFile& f : gFiles) {
        if (!f.Used) {
            file = &f;
            break;
        }
    }
    if (file == nullptr)
        return Fail(EMFILE);
    int sv[2];
    int type = SOCK_SEQPACKET | ((flags & O_CLOEXEC) != 0 ? SOCK_CLOEXEC : 0) |
               ((flags & O_NONBLOCK) != 0 ? SOCK_NONBLOCK : 0);
    if (socketpair(AF_UNIX, type, 0, sv) != 0)
        return -1;
    int own = RealFcntl(sv[0], F_DUPFD_CLOEXEC, 0);
    if (own < 0 || sv[0] >= kMaxTrackedFd) {
        int error = own < 0 ? errno : EMFILE;
        RealClose(sv[0]);
        RealClose(sv[1]);
        if (own >= 0)
            RealClose(own);
        return Fail(error);
    }
    RealFcntl(sv[1], F_SETFD, FD_CLOEXEC);
    memset(file, 0, sizeof *file);
    file->Used = true;
    file->Device = static_cast<uint32_t>(device);
    file->Kind = path->Node;
    file->Peer = sv[1];
    file->Own = own;
    file->Writer = writer;
    uint64_t now = NowUs();
    if (writer)
        FrontendOpened(&gFrontends[device], now);
    file->LastStatus = FrontendEventStatus(&gFrontends[device], &gBand, now);
    if (writer)
        ++sWriters[device];
    Track(sv[0], file);
    return sv[0];
}

} // namespace dvbsim
} // namespace tressel

SIM_EXPORT int SimOpen(const char* path, int flags, ...) __asm__("open");
SIM_EXPORT int SimOpen64(const char* path, int flags, ...) __asm__("open64");
SIM_EXPORT int SimOpen2(const char* path, int flags) __asm__("__open_2");
SIM_EXPORT int SimOpen64_2(const char* path, int flags) __asm__("__open64_2");
SIM_EXPORT int SimOpenAt(int dirfd, const char* path, int flags, ...) __asm__("openat");
SIM_EXPORT int SimOpenAt64(int dirfd, const char* path, int flags, ...) __asm__("openat64");
SIM_EXPORT int SimOpenAt2(int dirfd, const char* path, int flags) __asm__("__openat_2");
SIM_EXPORT int SimOpenAt64_2(int dirfd, const char* path, int flags) __asm__("__openat64_2");
SIM_EXPORT int SimClose(int fd) __asm__("close");
SIM_EXPORT ssize_t SimRead(int fd, void* buffer, size_t count) __asm__("read");
SIM_EXPORT ssize_t SimReadChk(int fd, void* buffer, size_t count, size_t size) __asm__("__read_chk");
SIM_EXPORT int SimDup(int fd) __asm__("dup");
SIM_EXPORT int SimDup2(int fd, int target) __asm__("dup2");
SIM_EXPORT int SimDup3(int fd, int target, int flags) __asm__("dup3");
SIM_EXPORT int SimFcntl(int fd, int cmd, ...) __asm__("fcntl");
SIM_EXPORT int SimFcntl64(int fd, int cmd, ...) __asm__("fcntl64");

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using FcntlFn = int (*)(int, int, ...);

mode_t ModeArgument(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

int DoOpen(const char* path, int flags, bool* handled)
{
    *handled = false;
    DvbPath parsed = ParseDvbPath(path);
    if (parsed.Kind != kPathNode)
        return 0;
    *handled = true;
    Lock();
    int fd = OpenNode(&parsed, flags);
    int error = errno;
    Unlock();
    errno = error;
    return fd;
}

int OpenCommon(const char* name, const char* path, int flags, mode_t mode)
{
    bool handled = false;
    int fd = DoOpen(path, flags, &handled);
    if (handled)
        return fd;
    static OpenFn slots[2];
    OpenFn real = Next(&slots[strcmp(name, "open") == 0 ? 0 : 1], name);
    return real(path, flags, mode);
}

int OpenAtCommon(const char* name, int dirfd, const char* path, int flags, mode_t mode)
{
    if (path != nullptr && path[0] == '/') {
        bool handled = false;
        int fd = DoOpen(path, flags, &handled);
        if (handled)
            return fd;
    }
    static OpenAtFn slots[2];
    OpenAtFn real = Next(&slots[strcmp(name, "openat") == 0 ? 0 : 1], name);
    return real(dirfd, path, flags, mode);
}

// Dup bookkeeping: newfd now refers to the fake file of oldfd, if any.
int AfterDup(int oldfd, int newfd)
{
    if (newfd < 0 || newfd == oldfd)
        return newfd;
    Lock();
    Untrack(newfd);
    OpenFile* file = FileOf(oldfd);
    if (file != nullptr && newfd < kMaxTrackedFd)
        Track(newfd, file);
    Unlock();
    return newfd;
}

int FcntlCommon(FcntlFn real, int fd, int cmd, void* arg)
{
    int result = real(fd, cmd, arg);
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)
        return AfterDup(fd, result);
    return result;
}

} // namespace

int SimOpen(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArgument(flags, ap);
    va_end(ap);
    return OpenCommon("open", path, flags, mode);
}

int SimOpen64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArgument(flags, ap);
    va_end(ap);
    return OpenCommon("open64", path, flags, mode);
}

int SimOpen2(const char* path, int flags) { return OpenCommon("open", path, flags, 0); }
int SimOpen64_2(const char* path, int flags) { return OpenCommon("open64", path, flags, 0); }

int SimOpenAt(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArgument(flags, ap);
    va_end(ap);
    return OpenAtCommon("openat", dirfd, path, flags, mode);
}

int SimOpenAt64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArgument(flags, ap);
    va_end(ap);
    return OpenAtCommon("openat64", dirfd, path, flags, mode);
}

int SimOpenAt2(int dirfd, const char* path, int flags) { return OpenAtCommon("openat", dirfd, path, flags, 0); }
int SimOpenAt64_2(int dirfd, const char* path, int flags)
{
    return OpenAtCommon("openat64", dirfd, path, flags, 0);
}

int SimClose(int fd)
{
    Lock();
    Untrack(fd);
    Unlock();
    return RealClose(fd);
}

ssize_t SimRead(int fd, void* buffer, size_t count)
{
    Lock();
    OpenFile* file = FileOf(fd);
    bool demux = file != nullptr && file->Kind == kNodeDemux;
    int timeout = -1;
    bool wait = false;
    if (demux) {
        RefillDemux(file, NowUs());
        // A section filter with a timeout ends a read that gets nothing.
        bool blocking = (RealFcntl(fd, F_GETFL, 0) & O_NONBLOCK) == 0;
        wait = file->Started && blocking;
        timeout = file->Filter.timeout != 0 && !file->Pes ? static_cast<int>(file->Filter.timeout) : -1;
    }
    Unlock();
    if (wait) {
        struct pollfd p = {fd, POLLIN, 0};
        if (SimPoll(&p, 1, timeout) == 0)
            return Fail(ETIMEDOUT);
    }
    using ReadFn = ssize_t (*)(int, void*, size_t);
    NEXT(ReadFn, read);
    return real(fd, buffer, count);
}

ssize_t SimReadChk(int fd, void* buffer, size_t count, size_t size)
{
    if (count > size)
        abort();
    return SimRead(fd, buffer, count);
}

int SimDup(int fd)
{
    using DupFn = int (*)(int);
    NEXT(DupFn, dup);
    return AfterDup(fd, real(fd));
}

int SimDup2(int fd, int target)
{
    using Dup2Fn = int (*)(int, int);
    NEXT(Dup2Fn, dup2);
    return AfterDup(fd, real(fd, target));
}

int SimDup3(int fd, int target, int flags)
{
    using Dup3Fn = int (*)(int, int, int);
    NEXT(Dup3Fn, dup3);
    return AfterDup(fd, real(fd, target, flags));
}

int SimFcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    NEXT(FcntlFn, fcntl);
    return FcntlCommon(real, fd, cmd, arg);
}

int SimFcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    NEXT(FcntlFn, fcntl64);
    return FcntlCommon(real, fd, cmd, arg);
}
