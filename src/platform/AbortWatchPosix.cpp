// The POSIX abort watch: Ctrl+A typed on the terminal, SIGINT and SIGTERM
// latched until the abort test reads them, the terminal taken and given back
// as job control moves the program, and the end of the program by a signal
// (the grace after SIGTERM, a second Ctrl+C) with its pending temporary file
// removed.
#if !defined(_WIN32)

#include "platform/Platform.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Messages.h"
#include "common/Text.h"

namespace tressel {

// The abort request. On a terminal there is no key state to sample, so the
// request is Ctrl+A typed on the terminal or SIGINT/SIGTERM, latched until the
// abort test reads it.
namespace {

volatile sig_atomic_t gSignalAbort = 0;
volatile sig_atomic_t gSignalCount = 0;
volatile sig_atomic_t gTermCount = 0;
// gTerminalRaw: the terminal is in the mode we set and not yet given back.
volatile sig_atomic_t gTerminalRaw = 0;
struct termios gSavedTerminal;
struct termios gRawTerminal;
bool gWatching = false;

// A SIGTERM asks for the graceful stop first; when the run has not ended this
// many seconds later (it is blocked in a slow file system or a device), it
// ends there, with its files as they stand. TRESSEL_TERM_GRACE_SECONDS sets
// another grace (1 to 3600 s), read when the watch begins: a service manager
// that waits longer before its SIGKILL can give the run more time.
constexpr unsigned kTermGraceSeconds = 10;
constexpr unsigned kMaxTermGraceSeconds = 3600;
unsigned gTermGraceSeconds = kTermGraceSeconds;

// The grace from the environment; a value that is not a whole number of
// seconds in range keeps the default, with a line on standard error.
unsigned ReadTermGrace()
{
    const char* text = getenv("TRESSEL_TERM_GRACE_SECONDS");
    if (text == nullptr || text[0] == '\0')
        return kTermGraceSeconds;
    char* end = nullptr;
    errno = 0;
    unsigned long seconds = strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || text[0] < '0' || text[0] > '9' || seconds < 1 ||
        seconds > kMaxTermGraceSeconds) {
        WarnLine("TRESSEL_TERM_GRACE_SECONDS is not a number of seconds from 1 to %u; the grace stays %u s",
                 kMaxTermGraceSeconds, kTermGraceSeconds);
        return kTermGraceSeconds;
    }
    return static_cast<unsigned>(seconds);
}

// The temporary output file being written, removed when a signal ends the run.
char gPendingFile[4096];
volatile sig_atomic_t gPendingSet = 0;

// The signals the watch handles, and what was installed for them before.
constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT, SIGALRM};
constexpr size_t kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];
struct sigaction gOldActions[kWatchedCount];

bool InForeground()
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

bool SameTerminalMode(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Takes the terminal of a foreground job: remembers its mode and sets ours.
// Only the foreground job may change it: a background one would be stopped
// by SIGTTOU. Safe in a signal handler.
void TakeTerminal()
{
    if (gTerminalRaw != 0 || !isatty(STDIN_FILENO) || !InForeground() ||
        tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0)
        return;
    gRawTerminal = gSavedTerminal;
    // Ctrl+A must reach us as a byte, Ctrl+C must still raise SIGINT, and
    // with VMIN = VTIME = 0 a read returns at once with what was typed.
    gRawTerminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    gRawTerminal.c_cc[VMIN] = 0;
    gRawTerminal.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &gRawTerminal) == 0)
        gTerminalRaw = 1;
}

// Gives the terminal back as it was found, but only while it is still in the
// mode we set: once the shell has it again (after Ctrl+Z and bg) its own
// settings stay. With SIGTTOU blocked a background job may still do so
// instead of being stopped. Safe in a signal handler.
void RestoreTerminal()
{
    if (gTerminalRaw == 0)
        return;
    gTerminalRaw = 0;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    struct termios now;
    if (tcgetattr(STDIN_FILENO, &now) == 0 && SameTerminalMode(now, gRawTerminal))
        tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Ends the program from a signal handler: the terminal given back, the
// half-written temporary file removed, the target files as they stand.
[[noreturn]] void EndNow(int signo)
{
    RestoreTerminal();
    if (gPendingSet != 0)
        unlink(gPendingFile);
    _exit(128 + signo);
}

extern "C" void OnWatchSignal(int signo);

void Install(int signo)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnWatchSignal;
    // Restart interrupted console writes; sleeps resume on their own.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
}

extern "C" void OnWatchSignal(int signo)
{
    int saved = errno;
    switch (signo) {
    case SIGINT:
        gSignalAbort = 1;
        if (++gSignalCount >= 2)
            EndNow(SIGINT); // the second Ctrl+C ends the program at once
        break;
    case SIGTERM:
        gSignalAbort = 1;
        if (++gTermCount >= 2)
            EndNow(SIGTERM);
        alarm(gTermGraceSeconds);
        break;
    case SIGALRM: // the grace after SIGTERM is over
        EndNow(SIGTERM);
    case SIGTSTP: // give the shell its terminal back while stopped
        RestoreTerminal();
        signal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);
        break;
    case SIGCONT: // continued in the foreground (fg): take the terminal anew
        Install(SIGTSTP);
        TakeTerminal();
        break;
    default: // SIGHUP, SIGQUIT, SIGPIPE: restore the terminal, then end as usual
        RestoreTerminal();
        if (gPendingSet != 0)
            unlink(gPendingFile);
        signal(signo, SIG_DFL);
        raise(signo);
        break;
    }
    errno = saved;
}

// Runs TakeTerminal outside a handler, with the handlers that touch the
// terminal held off.
void TakeTerminalFromMain()
{
    sigset_t hold, old;
    sigemptyset(&hold);
    sigaddset(&hold, SIGTSTP);
    sigaddset(&hold, SIGCONT);
    sigprocmask(SIG_BLOCK, &hold, &old);
    TakeTerminal();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

void PlatformNotePendingFile(const char* path)
{
    gPendingSet = 0;
    if (path != nullptr && CopyText(gPendingFile, sizeof gPendingFile, path) == strlen(path))
        gPendingSet = 1;
}

void PlatformAbortWatchBegin()
{
    if (gWatching)
        return;
    gWatching = true;
    gTermGraceSeconds = ReadTermGrace();
    gSignalAbort = 0;
    gSignalCount = 0;
    gTermCount = 0;
    for (size_t i = 0; i < kWatchedCount; ++i) {
        sigaction(kWatchedSignals[i], nullptr, &gOldActions[i]);
        // A signal the shell ignores (a background job's SIGINT) stays
        // ignored; the grace timer is ours whatever was set before.
        if (gOldActions[i].sa_handler != SIG_IGN || kWatchedSignals[i] == SIGALRM)
            Install(kWatchedSignals[i]);
    }
    TakeTerminalFromMain();
}

void PlatformAbortWatchEnd()
{
    if (!gWatching)
        return;
    gWatching = false;
    alarm(0);
    RestoreTerminal();
    for (size_t i = 0; i < kWatchedCount; ++i)
        sigaction(kWatchedSignals[i], &gOldActions[i], nullptr);
}

bool PlatformAbortKeysDown()
{
    bool requested = gSignalAbort != 0;
    // A run started in the background takes the terminal once it is brought
    // to the foreground. Only the foreground job may read the terminal: a
    // background one would be stopped by SIGTTIN.
    if (gWatching && gTerminalRaw == 0)
        TakeTerminalFromMain();
    if (gTerminalRaw != 0 && InForeground()) {
        unsigned char typed[64];
        ssize_t n;
        while ((n = read(STDIN_FILENO, typed, sizeof typed)) > 0) {
            if (memchr(typed, 0x01, static_cast<size_t>(n)) != nullptr)
                requested = true;
        }
    }
    if (requested) {
        gSignalAbort = 0;
        gSignalCount = 0;
    }
    return requested;
}

} // namespace tressel

#endif // !_WIN32
