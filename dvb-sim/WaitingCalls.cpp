// The waiting calls: poll, ppoll, select and pselect (and their fortified
// forms) with a fake node among their descriptors wait in slices, producing
// the frontend's events and the demux's sections as their time comes. Calls
// without a fake node go straight to the C library.
#undef _FORTIFY_SOURCE
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <pthread.h>

#include "Interpose.h"

using namespace tressel;
using namespace tressel::dvbsim;

SIM_EXPORT int SimPollExport(struct pollfd* fds, nfds_t n, int timeout) __asm__("poll");
SIM_EXPORT int SimPollChk(struct pollfd* fds, nfds_t n, int timeout, size_t size) __asm__("__poll_chk");
SIM_EXPORT int SimPpoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask) __asm__("ppoll");
SIM_EXPORT int SimPpollChk(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask,
                           size_t size) __asm__("__ppoll_chk");
SIM_EXPORT int SimSelectExport(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout) __asm__("select");
SIM_EXPORT int SimPselect(int nfds, fd_set* r, fd_set* w, fd_set* e, const struct timespec* timeout,
                          const sigset_t* mask) __asm__("pselect");

namespace tressel {
namespace dvbsim {

// Like the kernel's nodes the fake ones report POLLPRI with POLLIN (a
// frontend event, demux data).
int SimPoll(struct pollfd* fds, nfds_t n, int timeoutMs)
{
    bool fake = false;
    Lock();
    for (nfds_t i = 0; i < n && !fake; ++i)
        fake = FileOf(fds[i].fd) != nullptr;
    Unlock();
    if (!fake)
        return RealPoll(fds, n, timeoutMs);
    constexpr nfds_t kMaxPoll = 4096;
    if (n > kMaxPoll)
        return Fail(EINVAL);
    static thread_local short wanted[kMaxPoll];
    uint64_t start = NowUs();
    uint64_t deadline = timeoutMs < 0 ? UINT64_MAX : start + static_cast<uint64_t>(timeoutMs) * 1000u;
    for (;;) {
        uint64_t now = NowUs();
        Lock();
        uint64_t next = PumpAll(now);
        for (nfds_t i = 0; i < n; ++i) {
            wanted[i] = fds[i].events;
            OpenFile* file = FileOf(fds[i].fd);
            if (file != nullptr && (fds[i].events & (POLLPRI | POLLIN)) != 0)
                fds[i].events = static_cast<short>(fds[i].events | POLLIN);
        }
        Unlock();
        uint64_t until = next < deadline ? next : deadline;
        int wait = -1;
        if (until != UINT64_MAX)
            wait = until <= now ? 0 : static_cast<int>((until - now + 999u) / 1000u);
        int result = RealPoll(fds, n, wait);
        int error = errno;
        int ready = 0;
        Lock();
        for (nfds_t i = 0; i < n; ++i) {
            short got = fds[i].revents;
            OpenFile* file = FileOf(fds[i].fd);
            if (file != nullptr && (got & POLLIN) != 0)
                got = static_cast<short>(got | POLLPRI | POLLRDNORM);
            fds[i].events = wanted[i];
            fds[i].revents = static_cast<short>(got & (wanted[i] | POLLERR | POLLHUP | POLLNVAL));
            if (fds[i].revents != 0)
                ++ready;
        }
        Unlock();
        if (result < 0) {
            errno = error;
            return result;
        }
        if (ready > 0)
            return ready;
        if (NowUs() >= deadline)
            return 0;
    }
}

} // namespace dvbsim
} // namespace tressel

namespace {

// select through SimPoll when a fake node is in a set; *handled false (and
// nothing done) otherwise.
int SimSelect(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, int timeoutMs, bool* handled)
{
    *handled = false;
    if (nfds <= 0 || nfds > FD_SETSIZE)
        return 0;
    bool fake = false;
    Lock();
    for (int fd = 0; fd < nfds && !fake; ++fd) {
        bool listed = (readfds != nullptr && FD_ISSET(fd, readfds)) ||
                      (writefds != nullptr && FD_ISSET(fd, writefds)) ||
                      (exceptfds != nullptr && FD_ISSET(fd, exceptfds));
        fake = listed && FileOf(fd) != nullptr;
    }
    Unlock();
    if (!fake)
        return 0;
    *handled = true;
    static thread_local struct pollfd fds[FD_SETSIZE];
    nfds_t n = 0;
    for (int fd = 0; fd < nfds; ++fd) {
        short events = 0;
        if (readfds != nullptr && FD_ISSET(fd, readfds))
            events |= POLLIN;
        if (writefds != nullptr && FD_ISSET(fd, writefds))
            events |= POLLOUT;
        if (exceptfds != nullptr && FD_ISSET(fd, exceptfds))
            events |= POLLPRI;
        if (events != 0)
            fds[n++] = {fd, events, 0};
    }
    int result = SimPoll(fds, n, timeoutMs);
    if (result < 0)
        return result;
    if (readfds != nullptr)
        FD_ZERO(readfds);
    if (writefds != nullptr)
        FD_ZERO(writefds);
    if (exceptfds != nullptr)
        FD_ZERO(exceptfds);
    int count = 0;
    for (nfds_t i = 0; i < n; ++i) {
        short got = fds[i].revents;
        if (readfds != nullptr && (got & (POLLIN | POLLHUP | POLLERR)) != 0 && (fds[i].events & POLLIN) != 0) {
            FD_SET(fds[i].fd, readfds);
            ++count;
        }
        if (writefds != nullptr && (got & (POLLOUT | POLLERR)) != 0 && (fds[i].events & POLLOUT) != 0) {
            FD_SET(fds[i].fd, writefds);
            ++count;
        }
        if (exceptfds != nullptr && (got & POLLPRI) != 0 && (fds[i].events & POLLPRI) != 0) {
            FD_SET(fds[i].fd, exceptfds);
            ++count;
        }
    }
    return count;
}

int ToMs(const timeval* tv)
{
    if (tv == nullptr)
        return -1;
    long long ms = static_cast<long long>(tv->tv_sec) * 1000 + (tv->tv_usec + 999) / 1000;
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

int ToMs(const timespec* ts)
{
    if (ts == nullptr)
        return -1;
    long long ms = static_cast<long long>(ts->tv_sec) * 1000 + (ts->tv_nsec + 999999) / 1000000;
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

} // namespace

int SimPollExport(struct pollfd* fds, nfds_t n, int timeout) { return SimPoll(fds, n, timeout); }

int SimPollChk(struct pollfd* fds, nfds_t n, int timeout, size_t size)
{
    if (n > size / sizeof *fds)
        abort();
    return SimPoll(fds, n, timeout);
}

int SimPpoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
    using PpollFn = int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
    bool fake = false;
    Lock();
    for (nfds_t i = 0; i < n && !fake; ++i)
        fake = FileOf(fds[i].fd) != nullptr;
    Unlock();
    if (!fake) {
        NEXT(PpollFn, ppoll);
        return real(fds, n, timeout, mask);
    }
    // The signal mask holds for the whole wait rather than atomically with
    // it: close enough for a simulator.
    sigset_t saved;
    if (mask != nullptr)
        pthread_sigmask(SIG_SETMASK, mask, &saved);
    int result = SimPoll(fds, n, ToMs(timeout));
    int error = errno;
    if (mask != nullptr)
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    return result;
}

int SimPpollChk(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask, size_t size)
{
    if (n > size / sizeof *fds)
        abort();
    return SimPpoll(fds, n, timeout, mask);
}

int SimSelectExport(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout)
{
    bool handled = false;
    int result = SimSelect(nfds, r, w, e, ToMs(timeout), &handled);
    if (handled) {
        if (timeout != nullptr && result == 0)
            timeout->tv_sec = timeout->tv_usec = 0;
        return result;
    }
    using SelectFn = int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*);
    NEXT(SelectFn, select);
    return real(nfds, r, w, e, timeout);
}

int SimPselect(int nfds, fd_set* r, fd_set* w, fd_set* e, const struct timespec* timeout, const sigset_t* mask)
{
    sigset_t saved;
    if (mask != nullptr)
        pthread_sigmask(SIG_SETMASK, mask, &saved);
    bool handled = false;
    int result = SimSelect(nfds, r, w, e, ToMs(timeout), &handled);
    int error = errno;
    if (mask != nullptr)
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    if (handled)
        return result;
    using PselectFn = int (*)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*);
    NEXT(PselectFn, pselect);
    return real(nfds, r, w, e, timeout, mask);
}
