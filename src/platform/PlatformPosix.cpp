// The POSIX side of the platform seam (Linux).
#if !defined(_WIN32)

#include "platform/Platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/IniParse.h"
#include "common/Limits.h"
#include "common/Messages.h"
#include "common/Text.h"

namespace tressel {

int PlatformExecutablePath(char* out, size_t cap)
{
    if (cap == 0)
        return -1;
    char full[4096];
    ssize_t n = readlink("/proc/self/exe", full, sizeof full);
    out[0] = '\0';
    if (n <= 0)
        return -1;
    if (static_cast<size_t>(n) >= sizeof full || static_cast<size_t>(n) >= cap)
        return -2;
    memcpy(out, full, static_cast<size_t>(n));
    out[n] = '\0';
    return static_cast<int>(n);
}

bool PlatformIsAbsolutePath(const char* path)
{
    return path != nullptr && path[0] == '/';
}

bool PlatformFileExists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

namespace {

// The configuration is read anew at every lookup: one replaced by a FIFO
// (whose open blocks) or a device (that never ends) during the run reads as
// missing.

bool IniLookupSafe(const char* path, const char* section, const char* key, char* out, size_t cap)
{
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxInputFileBytes)
        return false;
    return IniLookup(path, section, key, out, cap) != 0;
}

} // namespace

int32_t PlatformIniReadInt(const char* section, const char* key, int32_t def, const char* path)
{
    char value[64];
    if (!IniLookupSafe(path, section, key, value, sizeof value))
        return def;
    return IniParseInt(value);
}

uint32_t PlatformIniReadText(const char* section, const char* key, const char* def, char* out,
                             uint32_t cap, const char* path)
{
    if (cap == 0)
        return 0;
    if (!IniLookupSafe(path, section, key, out, cap))
        CopyText(out, cap, def);
    return static_cast<uint32_t>(strlen(out));
}

void PlatformSleepMs(uint32_t ms)
{
    struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint32_t PlatformClockMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

int PlatformLocalTime(LocalTime* out)
{
    memset(out, 0, sizeof *out);
    tzset();
    time_t now = time(nullptr);
    struct tm parts;
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &parts) == nullptr)
        return -1;
    out->Year = static_cast<uint32_t>(parts.tm_year + 1900);
    out->Month = static_cast<uint32_t>(parts.tm_mon + 1);
    out->Day = static_cast<uint32_t>(parts.tm_mday);
    out->Hour = static_cast<uint32_t>(parts.tm_hour);
    out->Minute = static_cast<uint32_t>(parts.tm_min);
    return 0;
}

int PlatformLocalTimeIso(char* out, size_t cap)
{
    return PlatformLocalTimeIsoAfter(out, cap, 0);
}

int PlatformLocalTimeIsoAfter(char* out, size_t cap, uint32_t laterMs)
{
    tzset();
    struct timespec now;
    struct tm parts;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return -1;
    now.tv_sec += static_cast<time_t>(laterMs / 1000);
    now.tv_nsec += static_cast<long>(laterMs % 1000) * 1000000L;
    if (now.tv_nsec >= 1000000000L) {
        now.tv_nsec -= 1000000000L;
        ++now.tv_sec;
    }
    if (localtime_r(&now.tv_sec, &parts) == nullptr)
        return -1;
    // tm_gmtoff: seconds east of UTC, summer time included.
    long offsetMinutes = parts.tm_gmtoff / 60;
    char sign = offsetMinutes < 0 ? '-' : '+';
    if (offsetMinutes < 0)
        offsetMinutes = -offsetMinutes;
    return FormatText(out, cap, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                      static_cast<long>(now.tv_nsec / 1000000), sign, offsetMinutes / 60, offsetMinutes % 60);
}

void* PlatformLibraryOpen(const char* path, char* err, size_t errCap)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        CopyText(err, errCap, reason != nullptr ? reason : "cannot be loaded");
    }
    return library;
}

void* PlatformLibrarySymbol(void* library, const char* name)
{
    return dlsym(library, name);
}

void PlatformLibraryClose(void* library)
{
    if (library != nullptr)
        dlclose(library);
}

bool PlatformHasDvbAdapter(const char* dvbDir)
{
    // The kernel names an adapter's directory "adapter" and its number.
    static constexpr char kAdapter[] = "adapter";
    constexpr size_t kLength = sizeof kAdapter - 1;
    DIR* dir = opendir(dvbDir);
    if (dir == nullptr)
        return false;
    bool found = false;
    for (struct dirent* entry = readdir(dir); entry != nullptr && !found; entry = readdir(dir))
        found = strncmp(entry->d_name, kAdapter, kLength) == 0 && entry->d_name[kLength] >= '0' &&
                entry->d_name[kLength] <= '9';
    closedir(dir);
    return found;
}

int PlatformTunerLibraryName(const char* exeDir, char* out, size_t cap, bool* simulated)
{
    // Two short names choose the libraries built beside the program: "dvb"
    // the Linux DVB frontends, "virtual" the virtual tuner; anything else is
    // a path.
    *simulated = false;
    const char* chosen = getenv("TRESSEL_TUNER_LIBRARY");
    bool unset = chosen == nullptr || chosen[0] == '\0';
    if ((unset && PlatformHasDvbAdapter("/dev/dvb")) || (!unset && strcmp(chosen, "dvb") == 0))
        return FormatText(out, cap, "%slibTresselDvb.so", exeDir);
    if (!unset && strcmp(chosen, "virtual") != 0)
        return FormatText(out, cap, "%s", chosen);
    *simulated = unset;
    return FormatText(out, cap, "%slibHalvex.so", exeDir);
}

int PlatformDefaultConfigPath(const char* exeDir, const char* name, char* out, size_t cap)
{
    // The user's own, then the system's, then the one beside the program.
    // A relative XDG_CONFIG_HOME is ignored, as freedesktop.org's base
    // directories ask: it would depend on the working directory.
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    const char* system = getenv("TRESSEL_TEST_SYSCONFDIR");
    char candidate[4096];
    int made = -1;
    if (xdg != nullptr && xdg[0] == '/')
        made = FormatText(candidate, sizeof candidate, "%s/tressel/%s", xdg, name);
    else if (home != nullptr && home[0] == '/')
        made = FormatText(candidate, sizeof candidate, "%s/.config/tressel/%s", home, name);
    if (made >= 0 && PlatformFileExists(candidate))
        return FormatText(out, cap, "%s", candidate);
    made = FormatText(candidate, sizeof candidate, "%s/%s",
                      system != nullptr && system[0] != '\0' ? system : "/etc/tressel", name);
    if (made >= 0 && PlatformFileExists(candidate))
        return FormatText(out, cap, "%s", candidate);
    return FormatText(out, cap, "%s%s", exeDir, name);
}

bool PlatformErrorIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}

int PlatformLastError()
{
    return errno;
}

void PlatformErrorText(int code, char* out, size_t cap)
{
    CopyText(out, cap, strerror(code));
}

int PlatformReplaceFile(const char* source, const char* target)
{
    return rename(source, target) == 0 ? 0 : -1;
}

uint64_t PlatformUniqueBits()
{
    static uint64_t counter = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (static_cast<uint64_t>(getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
                 (static_cast<uint64_t>(now.tv_sec) << 20) ^ (++counter * 0x9E3779B97F4A7C15ull);
    // splitmix64's finaliser: every input bit reaches every output bit.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

FILE* PlatformCreateNewFile(const char* path, const char* modeFrom, bool* exists)
{
    *exists = false;
    // O_EXCL fails on anything at the name, a dangling link or a FIFO
    // included, and never opens through a link.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *exists = errno == EEXIST;
        return nullptr;
    }
    // A replaced file of this user keeps its permission bits, never set-id
    // or sticky bits; another user's file (planted in a shared directory,
    // perhaps with mode 6777) lends nothing.
    struct stat old;
    if (modeFrom != nullptr && stat(modeFrom, &old) == 0 && S_ISREG(old.st_mode) && old.st_uid == geteuid())
        fchmod(fd, old.st_mode & 0777);
    FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
        int error = errno; // the reason, kept through the clean-up
        close(fd);
        unlink(path);
        errno = error;
    }
    return stream;
}

namespace {

// The kernel's protected_symlinks rule for a link at path with owner
// linkOwner: in a sticky world-writable directory (/tmp, a shared drop
// folder) a link is followed only when it belongs to the user who follows
// it or to the directory's owner, since anyone else may have planted it
// there to name a file of ours.
bool MayFollowLink(const char* path, uid_t linkOwner)
{
    const char* cut = strrchr(path, '/');
    char directory[4096];
    int made = cut == nullptr ? FormatText(directory, sizeof directory, ".")
                              : FormatText(directory, sizeof directory, "%.*s",
                                           static_cast<int>(cut == path ? 1 : cut - path), path);
    struct stat st;
    if (made < 0 || stat(directory, &st) != 0)
        return false;
    bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
    return !shared || linkOwner == geteuid() || linkOwner == st.st_uid;
}

} // namespace

int PlatformResolveTarget(const char* path, char* out, size_t cap)
{
    char current[4096];
    if (FormatText(current, sizeof current, "%s", path) < 0)
        return -1;
    // As many links as the kernel follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(current, &st) != 0 || !S_ISLNK(st.st_mode))
            return FormatText(out, cap, "%s", current);
        if (!MayFollowLink(current, st.st_uid))
            return kResolveRefusedLink;
        char link[4096];
        ssize_t n = readlink(current, link, sizeof link - 1);
        if (n <= 0)
            return -1;
        link[n] = '\0';
        if (link[0] == '/') {
            if (FormatText(current, sizeof current, "%s", link) < 0)
                return -1;
            continue;
        }
        // A relative link is relative to the link's own directory.
        char* cut = strrchr(current, '/');
        char joined[sizeof current];
        int made = cut == nullptr ? FormatText(joined, sizeof joined, "%s", link)
                                  : FormatText(joined, sizeof joined, "%.*s/%s",
                                               static_cast<int>(cut - current), current, link);
        if (made < 0)
            return -1;
        memcpy(current, joined, sizeof current);
    }
    return -1;
}

bool PlatformFileProtected(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    // A file without any write bit is read-only even for the superuser.
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
        return true;
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
}

bool PlatformSameFile(const char* a, const char* b)
{
    struct stat sa, sb;
    if (a == nullptr || b == nullptr || stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PlatformIsSmallRegularFile(const char* path, uint64_t maxBytes)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxBytes;
}

// A terminal stays open after the program ends: nothing to wait for.
void PlatformPauseBeforeExit()
{
}

} // namespace tressel

#endif // !_WIN32
