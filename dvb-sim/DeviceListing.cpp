// How programs find the fake nodes: stat and access of /dev/dvb paths
// (every variant) and the directory listings of /dev/dvb and
// /dev/dvb/adapterN. Every other path goes straight to the C library.
#undef _FORTIFY_SOURCE
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Interpose.h"

using namespace tressel;
using namespace tressel::dvbsim;

SIM_EXPORT int SimStat(const char* path, struct stat* st) __asm__("stat");
SIM_EXPORT int SimStat64(const char* path, struct stat* st) __asm__("stat64");
SIM_EXPORT int SimLstat(const char* path, struct stat* st) __asm__("lstat");
SIM_EXPORT int SimLstat64(const char* path, struct stat* st) __asm__("lstat64");
SIM_EXPORT int SimFstatat(int dirfd, const char* path, struct stat* st, int flags) __asm__("fstatat");
SIM_EXPORT int SimFstatat64(int dirfd, const char* path, struct stat* st, int flags) __asm__("fstatat64");
SIM_EXPORT int SimXstat(int version, const char* path, struct stat* st) __asm__("__xstat");
SIM_EXPORT int SimXstat64(int version, const char* path, struct stat* st) __asm__("__xstat64");
SIM_EXPORT int SimLxstat(int version, const char* path, struct stat* st) __asm__("__lxstat");
SIM_EXPORT int SimLxstat64(int version, const char* path, struct stat* st) __asm__("__lxstat64");
SIM_EXPORT int SimAccess(const char* path, int mode) __asm__("access");
SIM_EXPORT int SimFaccessat(int dirfd, const char* path, int mode, int flags) __asm__("faccessat");
SIM_EXPORT DIR* SimOpendir(const char* path) __asm__("opendir");
SIM_EXPORT struct dirent* SimReaddir(DIR* dir) __asm__("readdir");
SIM_EXPORT struct dirent64* SimReaddir64(DIR* dir) __asm__("readdir64");
SIM_EXPORT int SimClosedir(DIR* dir) __asm__("closedir");
SIM_EXPORT void SimRewinddir(DIR* dir) __asm__("rewinddir");
SIM_EXPORT int SimDirfd(DIR* dir) __asm__("dirfd");

namespace {

// ---- stat and access ----

// Fills st for a fake path; returns false when the path is not one.
bool FakeStat(const char* path, struct stat* st, int* error)
{
    DvbPath parsed = ParseDvbPath(path);
    if (parsed.Kind == kPathNone)
        return false;
    Lock();
    const vt::Band* band = SimBand();
    bool exists = false;
    int32_t device = -1;
    if (parsed.Kind == kPathRoot) {
        exists = band->DeviceCount > 0;
    } else if (parsed.Kind == kPathAdapter) {
        for (uint32_t n = 0; n < band->DeviceCount && !exists; ++n)
            exists = band->DvbDevices[n].Adapter == parsed.Adapter && DevicePresent(n);
    } else {
        device = FindDevice(parsed.Adapter, parsed.Number);
        exists = device >= 0;
    }
    Unlock();
    if (!exists) {
        *error = ENOENT;
        return true;
    }
    memset(st, 0, sizeof *st);
    st->st_nlink = 1;
    if (parsed.Kind == kPathNode) {
        st->st_mode = S_IFCHR | 0660;
        st->st_rdev = makedev(212, NodeMinor(parsed.Adapter, parsed.Number, parsed.Node));
        st->st_gid = 44; // the video group
    } else {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    }
    *error = 0;
    return true;
}

int StatCommon(const char* path, struct stat* st, bool* handled)
{
    int error = 0;
    *handled = FakeStat(path, st, &error);
    return *handled && error != 0 ? Fail(error) : 0;
}

int FakeAccess(const char* path, int mode, bool* handled)
{
    struct stat st;
    int error = 0;
    *handled = FakeStat(path, &st, &error);
    if (!*handled)
        return 0;
    if (error != 0)
        return Fail(error);
    DvbPath parsed = ParseDvbPath(path);
    if (parsed.Kind == kPathNode && (mode & (R_OK | W_OK)) != 0) {
        Lock();
        int32_t device = FindDevice(parsed.Adapter, parsed.Number);
        bool denied = device >= 0 && gBand.DvbDevices[device].Access == vt::kAccessDenied;
        Unlock();
        if (denied)
            return Fail(EACCES);
    }
    return 0;
}

// ---- directories ----

struct FakeDir {
    bool Used;
    bool Root; // /dev/dvb, else /dev/dvb/adapter<Adapter>
    uint32_t Adapter;
    uint32_t Position;
    struct dirent Entry;
    struct dirent64 Entry64;
};

constexpr uint32_t kMaxDirs = 64;
FakeDir sDirs[kMaxDirs];

FakeDir* DirOf(void* dir)
{
    for (FakeDir& d : sDirs) {
        if (d.Used && static_cast<void*>(&d) == dir)
            return &d;
    }
    return nullptr;
}

// The entry at position pos of a fake directory: its name and type.
bool DirEntry(const FakeDir* dir, uint32_t pos, char* name, size_t cap, unsigned char* type)
{
    if (pos == 0 || pos == 1) {
        snprintf(name, cap, "%s", pos == 0 ? "." : "..");
        *type = DT_DIR;
        return true;
    }
    uint32_t index = pos - 2;
    if (dir->Root) {
        // Each adapter once, in ascending order.
        uint32_t seen = 0;
        for (uint32_t a = 0; a <= 255; ++a) {
            bool present = false;
            for (uint32_t n = 0; n < gBand.DeviceCount && !present; ++n)
                present = gBand.DvbDevices[n].Adapter == a && DevicePresent(n);
            if (present && seen++ == index) {
                snprintf(name, cap, "adapter%u", a);
                *type = DT_DIR;
                return true;
            }
        }
        return false;
    }
    uint32_t seen = 0;
    for (uint32_t f = 0; f <= 255; ++f) {
        int32_t device = FindDevice(dir->Adapter, f);
        if (device < 0)
            continue;
        for (uint32_t kind = 0; kind < kNodeKinds; ++kind) {
            if (seen++ == index) {
                snprintf(name, cap, "%s%u", kNodeNames[kind], f);
                *type = DT_CHR;
                return true;
            }
        }
    }
    return false;
}

DIR* FakeOpenDir(const char* path, bool* handled)
{
    DvbPath parsed = ParseDvbPath(path);
    *handled = parsed.Kind == kPathRoot || parsed.Kind == kPathAdapter;
    if (!*handled)
        return nullptr;
    struct stat st;
    int error = 0;
    FakeStat(path, &st, &error);
    if (error != 0) {
        errno = error;
        return nullptr;
    }
    Lock();
    FakeDir* dir = nullptr;
    for (FakeDir& d : sDirs) {
        if (!d.Used) {
            dir = &d;
            break;
        }
    }
    if (dir != nullptr) {
        memset(dir, 0, sizeof *dir);
        dir->Used = true;
        dir->Root = parsed.Kind == kPathRoot;
        dir->Adapter = parsed.Adapter;
    }
    Unlock();
    if (dir == nullptr)
        errno = EMFILE;
    return reinterpret_cast<DIR*>(dir);
}

// The next entry of a fake directory into its record (struct dirent or
// dirent64), or null at the end.
template <typename Entry>
Entry* NextEntry(FakeDir* dir, Entry* e)
{
    memset(e, 0, sizeof *e);
    Lock();
    bool found = DirEntry(dir, dir->Position, e->d_name, sizeof e->d_name, &e->d_type);
    if (found)
        ++dir->Position;
    Unlock();
    if (!found)
        return nullptr;
    e->d_ino = 1000 + dir->Position;
    e->d_reclen = sizeof *e;
    return e;
}

using StatFn = int (*)(const char*, struct stat*);
using FstatatFn = int (*)(int, const char*, struct stat*, int);
using XstatFn = int (*)(int, const char*, struct stat*);

} // namespace

#define STAT_CALL(fn, name)                                                                        \
    int fn(const char* path, struct stat* st)                                                      \
    {                                                                                              \
        bool handled = false;                                                                      \
        int result = StatCommon(path, st, &handled);                                               \
        if (handled)                                                                               \
            return result;                                                                         \
        NEXT(StatFn, name);                                                                        \
        return real(path, st);                                                                     \
    }
STAT_CALL(SimStat, stat)
STAT_CALL(SimStat64, stat64)
STAT_CALL(SimLstat, lstat)
STAT_CALL(SimLstat64, lstat64)

#define FSTATAT_CALL(fn, name)                                                                     \
    int fn(int dirfd, const char* path, struct stat* st, int flags)                                \
    {                                                                                              \
        if (path != nullptr && path[0] == '/') {                                                   \
            bool handled = false;                                                                  \
            int result = StatCommon(path, st, &handled);                                           \
            if (handled)                                                                           \
                return result;                                                                     \
        }                                                                                          \
        NEXT(FstatatFn, name);                                                                     \
        return real(dirfd, path, st, flags);                                                       \
    }
FSTATAT_CALL(SimFstatat, fstatat)
FSTATAT_CALL(SimFstatat64, fstatat64)

#define XSTAT_CALL(fn, name)                                                                       \
    int fn(int version, const char* path, struct stat* st)                                         \
    {                                                                                              \
        bool handled = false;                                                                      \
        int result = StatCommon(path, st, &handled);                                               \
        if (handled)                                                                               \
            return result;                                                                         \
        NEXT(XstatFn, name);                                                                       \
        return real(version, path, st);                                                            \
    }
XSTAT_CALL(SimXstat, __xstat)
XSTAT_CALL(SimXstat64, __xstat64)
XSTAT_CALL(SimLxstat, __lxstat)
XSTAT_CALL(SimLxstat64, __lxstat64)

int SimAccess(const char* path, int mode)
{
    bool handled = false;
    int result = FakeAccess(path, mode, &handled);
    if (handled)
        return result;
    using AccessFn = int (*)(const char*, int);
    NEXT(AccessFn, access);
    return real(path, mode);
}

int SimFaccessat(int dirfd, const char* path, int mode, int flags)
{
    if (path != nullptr && path[0] == '/') {
        bool handled = false;
        int result = FakeAccess(path, mode, &handled);
        if (handled)
            return result;
    }
    using FaccessatFn = int (*)(int, const char*, int, int);
    NEXT(FaccessatFn, faccessat);
    return real(dirfd, path, mode, flags);
}

DIR* SimOpendir(const char* path)
{
    bool handled = false;
    DIR* dir = FakeOpenDir(path, &handled);
    if (handled)
        return dir;
    using OpendirFn = DIR* (*)(const char*);
    NEXT(OpendirFn, opendir);
    return real(path);
}

struct dirent* SimReaddir(DIR* handle)
{
    FakeDir* dir = DirOf(handle);
    if (dir == nullptr) {
        using ReaddirFn = struct dirent* (*)(DIR*);
        NEXT(ReaddirFn, readdir);
        return real(handle);
    }
    return NextEntry(dir, &dir->Entry);
}

struct dirent64* SimReaddir64(DIR* handle)
{
    FakeDir* dir = DirOf(handle);
    if (dir == nullptr) {
        using Readdir64Fn = struct dirent64* (*)(DIR*);
        NEXT(Readdir64Fn, readdir64);
        return real(handle);
    }
    return NextEntry(dir, &dir->Entry64);
}

int SimClosedir(DIR* handle)
{
    FakeDir* dir = DirOf(handle);
    if (dir == nullptr) {
        using ClosedirFn = int (*)(DIR*);
        NEXT(ClosedirFn, closedir);
        return real(handle);
    }
    Lock();
    dir->Used = false;
    Unlock();
    return 0;
}

void SimRewinddir(DIR* handle)
{
    FakeDir* dir = DirOf(handle);
    if (dir == nullptr) {
        using RewinddirFn = void (*)(DIR*);
        NEXT(RewinddirFn, rewinddir);
        real(handle);
        return;
    }
    dir->Position = 0;
}

int SimDirfd(DIR* handle)
{
    if (DirOf(handle) != nullptr)
        return Fail(ENOTSUP);
    using DirfdFn = int (*)(DIR*);
    NEXT(DirfdFn, dirfd);
    return real(handle);
}
