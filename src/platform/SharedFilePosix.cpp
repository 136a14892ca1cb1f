// The POSIX side of the files that runs share (the history), and the
// platform's random bits: the part of the platform seam that the watch over
// time adds.
#if !defined(_WIN32)

#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tressel {

int PlatformSharedFileOpen(const char* path, bool writable, SharedFile* file)
{
    file->Handle = -1;
    // Anything but a regular file is refused before it is opened, so that a
    // device is never opened at all; the checks after the open catch one
    // put there in between.
    struct stat st;
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode))
        return kSharedFileNotRegular;
    int flags = writable ? O_RDWR | O_CREAT | O_APPEND : O_RDONLY;
    int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        int reason = errno;
        if (reason == ELOOP || reason == EISDIR || reason == ENXIO || reason == ENODEV || reason == ETXTBSY)
            return kSharedFileNotRegular;
        if (reason == EACCES || reason == EPERM || reason == EROFS)
            return kSharedFileDenied;
        return reason == ENOENT || reason == ENOTDIR ? kSharedFileMissing : kSharedFileFailed;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kSharedFileNotRegular;
    }
    // A regular file never blocks; the flag is dropped so that it cannot
    // change what a read or a write means.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file->Handle = fd;
    return 0;
}

int PlatformSharedFileTryLock(SharedFile* file, bool exclusive)
{
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET; // from 0 to any end: the whole file
    int fd = static_cast<int>(file->Handle);
    // A lock owned by the open file, not the process, so that no other
    // close of the same file in this process drops it. It conflicts with
    // the classic process locks of other programs (lockf, fcntl F_SETLK).
    int result = fcntl(fd, F_OFD_SETLK, &lock);
    if (result != 0 && errno == EINVAL)
        result = fcntl(fd, F_SETLK, &lock); // a kernel older than 3.15
    if (result == 0)
        return 0;
    return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

int64_t PlatformSharedFileSize(SharedFile* file)
{
    struct stat st;
    if (fstat(static_cast<int>(file->Handle), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t PlatformSharedFileReadAt(SharedFile* file, uint64_t offset, char* out, size_t n)
{
    for (;;) {
        ssize_t got = pread(static_cast<int>(file->Handle), out, n, static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<int64_t>(got);
        if (errno != EINTR)
            return -1;
    }
}

int PlatformSharedFileAppend(SharedFile* file, const char* data, size_t n)
{
    // Opened with O_APPEND: every write lands at the end as it is then.
    while (n > 0) {
        ssize_t put = write(static_cast<int>(file->Handle), data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return -1;
        data += put;
        n -= static_cast<size_t>(put);
    }
    return 0;
}

int PlatformSharedFileTruncate(SharedFile* file, uint64_t size)
{
    while (ftruncate(static_cast<int>(file->Handle), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

void PlatformSharedFileClose(SharedFile* file)
{
    // Closing the last descriptor of the open file releases its lock.
    if (file->Handle >= 0)
        close(static_cast<int>(file->Handle));
    file->Handle = -1;
}

uint64_t PlatformRandomBits()
{
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
        return bits;
    return PlatformUniqueBits();
}

// Text mode and binary mode are one on POSIX.
void PlatformBinaryStream(FILE* stream)
{
    (void)stream;
}

} // namespace tressel

#endif // !_WIN32
