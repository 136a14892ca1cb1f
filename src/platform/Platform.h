// The platform seam: everything that differs between Windows and POSIX.
// One implementation file per platform (PlatformPosix.cpp, PlatformWin32.cpp,
// and for the files that runs share SharedFilePosix.cpp, SharedFileWin32.cpp);
// nothing outside this folder includes a platform header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tressel {

// The directory separator of the platform, used for the executable's
// directory cut, the "./" or ".\" argument prefix and the completion of the
// output directories.
#if defined(_WIN32)
constexpr char kDirSeparator = '\\';
#else
constexpr char kDirSeparator = '/';
#endif

// Characters that make a name reach into another directory (or drive).
#if defined(_WIN32)
constexpr const char* kPathBreakers = "\\/:";
#else
constexpr const char* kPathBreakers = "/";
#endif

// Writes the running executable's full file name into out (capacity cap,
// terminating zero included). Returns its length, -1 when it cannot be
// obtained, or -2 when it does not fit.
int PlatformExecutablePath(char* out, size_t cap);

// True when path names a file by an absolute path (Linux: begins with '/';
// Windows: a drive and a backslash, or a UNC name).
bool PlatformIsAbsolutePath(const char* path);

// True when a regular file (or anything that can be opened) exists at path.
bool PlatformFileExists(const char* path);

// Reads an integer key from the INI file at path; the file is read anew at
// every call. A missing file, section or key yields def.
int32_t PlatformIniReadInt(const char* section, const char* key, int32_t def, const char* path);

// Reads a text key into out (capacity cap, terminating zero included), cut to
// the capacity. A missing file, section or key yields def. Returns the number
// of characters delivered (without the terminating zero).
uint32_t PlatformIniReadText(const char* section, const char* key, const char* def, char* out,
                             uint32_t cap, const char* path);

// Suspends the thread for ms milliseconds.
void PlatformSleepMs(uint32_t ms);

// A millisecond clock of elapsed real time (monotonic where the platform has
// one); only differences are meaningful. Wraps after 2^32 ms.
uint32_t PlatformClockMs();

// Local broken-down time, after applying the time-zone setting.
struct LocalTime {
    uint32_t Year;   // full year
    uint32_t Month;  // 1-12
    uint32_t Day;    // 1-31
    uint32_t Hour;   // 0-23
    uint32_t Minute; // 0-59
};
// Returns 0, or -1 when the time cannot be read (then *out is all zero).
int PlatformLocalTime(LocalTime* out);

// The local time now as ISO 8601 with milliseconds and the offset from UTC,
// "2026-12-11T15:04:05.250+01:00", into out (capacity cap, terminating zero
// included). Returns its length, or -1 when the time cannot be read or the
// text does not fit.
int PlatformLocalTimeIso(char* out, size_t cap);

// The abort test. Windows: Left Ctrl + A typed in the program's console, or
// Ctrl+C or Ctrl+Break. POSIX: Ctrl+A typed on the terminal or SIGINT/SIGTERM.
// Either way only since the watch began, and the request stays latched until
// this test reads it; a second Ctrl+C ends the program at once.
bool PlatformAbortKeysDown();
// Brackets the pass loop: POSIX puts a terminal on standard input into
// non-canonical, no-echo mode and catches SIGINT/SIGTERM; Windows opens the
// console's input buffer and catches Ctrl+C and Ctrl+Break. End restores
// what Begin changed (also safe to call when Begin was not).
void PlatformAbortWatchBegin();
void PlatformAbortWatchEnd();

// Run-time library loading. Open returns a handle or null; on failure it
// writes the system's reason into err (capacity errCap).
void* PlatformLibraryOpen(const char* path, char* err, size_t errCap);
void* PlatformLibrarySymbol(void* library, const char* name);
void PlatformLibraryClose(void* library);

// Replaces target by the complete file at source (same directory), atomically
// where the platform allows. Returns 0, or -1 (source then still exists).
int PlatformReplaceFile(const char* source, const char* target);

// Output files. A writer creates its file under a fresh name beside the
// target and renames it into place, so that nothing planted in a shared
// directory (a link, a FIFO, another user's file) is ever opened.

// Bits that differ at every call, within a process and between processes
// (process id, a fine clock, a counter), for unique file names.
uint64_t PlatformUniqueBits();

// Creates a new file at path and opens it for writing in text mode:
// exclusively, so that anything existing at path (a file, a link, a FIFO)
// makes it fail with *exists set, and without following a link. The file gets
// the permission bits (0777, never set-id or sticky) of the file at modeFrom
// when that exists and belongs to this user (POSIX), otherwise those of any
// new file under the process's umask. Returns null on failure.
FILE* PlatformCreateNewFile(const char* path, const char* modeFrom, bool* exists);

// PlatformResolveTarget's result for a link it may not follow.
constexpr int kResolveRefusedLink = -2;

// The file that writing to path replaces: a symbolic link at path is
// followed, link after link, to the name it points at (POSIX; Windows
// copies path), but only as the kernel's protected_symlinks rule would: a
// link in a sticky world-writable directory only when it belongs to this
// user or to the directory's owner. Returns the length, -1 when the result
// does not fit out or the links do not end, or kResolveRefusedLink.
int PlatformResolveTarget(const char* path, char* out, size_t cap);

// True when a file exists at path and the process may not replace it: it is
// marked read-only (no write permission for anyone) or the process lacks
// write permission for it.
bool PlatformFileProtected(const char* path);

// True when a and b name one existing file, whatever the paths (device and
// inode; on Windows the volume and file index).
bool PlatformSameFile(const char* a, const char* b);

// True when path names a regular file of at most maxBytes bytes: a FIFO, a
// device or a huge file is no configuration or band file.
bool PlatformIsSmallRegularFile(const char* path, uint64_t maxBytes);

// The temporary file being written, removed when a signal ends the program
// before it is renamed into place (null: none).
void PlatformNotePendingFile(const char* path);

} // namespace tressel

namespace tressel {

// The tuner library that start-up loads: on Windows "Halvex.dll" by the normal
// DLL search order; on POSIX chosen by TRESSEL_TUNER_LIBRARY: "dvb" gives
// libTresselDvb.so in exeDir, "virtual" libHalvex.so in exeDir, anything
// else is the path itself. Unset or empty, the platform chooses: the DVB
// library when /dev/dvb holds an adapter, otherwise the virtual tuner, and
// then *simulated is set, so that the user is told that the results are not
// real. Returns the length, or -1 when the name does not fit out.
int PlatformTunerLibraryName(const char* exeDir, char* out, size_t cap, bool* simulated);

// True when the directory dvbDir ("/dev/dvb") holds an entry "adapterN":
// a DVB adapter whose driver is loaded. Always false on Windows.
bool PlatformHasDvbAdapter(const char* dvbDir);

// The configuration file read when the command line names none, name being
// its file name ("Tressel.ini"), into out. Windows: exeDir and name. POSIX:
// the first that exists of $XDG_CONFIG_HOME/tressel/name (with
// XDG_CONFIG_HOME unset, empty or relative: $HOME/.config/tressel/name),
// /etc/tressel/name, and exeDir and name, which is also the answer when none
// exists. TRESSEL_TEST_SYSCONFDIR, set by the tests only, stands for
// /etc/tressel, which a test cannot write. Returns the length, or -1 when
// the path does not fit out.
int PlatformDefaultConfigPath(const char* exeDir, const char* name, char* out, size_t cap);

} // namespace tressel

namespace tressel {

// True when standard error is a terminal (a console on Windows): the fast
// sweep then shows its progress there.
bool PlatformErrorIsTerminal();

// The system's code of the last failure (POSIX errno, Windows
// GetLastError), to be taken right after the failing call, and its text
// into out (capacity cap).
int PlatformLastError();
void PlatformErrorText(int code, char* out, size_t cap);

// Before the program ends. Windows: when the program is the only process of
// its console and both standard input and output are that console (as after
// a double-click), asks for Enter so that the window stays open with the
// results. POSIX: nothing.
void PlatformPauseBeforeExit();

} // namespace tressel

namespace tressel {

// Files that several runs share and append to (the history). A shared file
// is opened without following a symbolic link and without blocking, so that
// a link, a directory, a FIFO or a device at its path is refused instead of
// being written through or waited on, and only a regular file is kept open.
struct SharedFile {
    intptr_t Handle; // -1: not open
};

// What PlatformSharedFileOpen returns besides 0.
constexpr int kSharedFileMissing = -1;    // no file (reading), or no directory to create it in
constexpr int kSharedFileFailed = -2;     // any other failure
constexpr int kSharedFileNotRegular = -3; // a link, a directory, a FIFO, a device: left alone
constexpr int kSharedFileDenied = -4;     // permissions or a read-only file system forbid it

// Opens the regular file at path, for reading and appending (created when
// missing) when writable, else for reading only. Returns 0 or one of the
// codes above; on failure nothing is open.
int PlatformSharedFileOpen(const char* path, bool writable, SharedFile* file);

// Tries once to lock the file against the other runs: exclusively (to read
// and append), or shared (to read). POSIX: an advisory record lock over the
// whole file (fcntl, owned by the open file, F_OFD_SETLK where the kernel
// has it); Windows: LockFileEx on the one byte at kSharedFileLockOffset, far
// beyond any end, so that readers that do not lock are never refused.
// Returns 0 when locked, 1 when another holds a lock that conflicts, or -1
// when the file system cannot lock the file at all.
int PlatformSharedFileTryLock(SharedFile* file, bool exclusive);
constexpr uint64_t kSharedFileLockOffset = 0x4000000000000000ull;

// The file's size in bytes, or -1.
int64_t PlatformSharedFileSize(SharedFile* file);

// Reads up to n bytes from offset into out. Returns the count (0 at the
// end) or -1.
int64_t PlatformSharedFileReadAt(SharedFile* file, uint64_t offset, char* out, size_t n);

// Writes all n bytes at the file's end. Returns 0, or -1 when a write
// failed (a part may have been written).
int PlatformSharedFileAppend(SharedFile* file, const char* data, size_t n);

// Cuts the file to size bytes. Returns 0 or -1.
int PlatformSharedFileTruncate(SharedFile* file, uint64_t size);

// Releases the lock and closes the file; nothing when it is not open.
void PlatformSharedFileClose(SharedFile* file);

// 64 bits from the system's random source, or PlatformUniqueBits where it
// has none: the key that tells one run's rows from another's.
uint64_t PlatformRandomBits();

// The local time laterMs from now, as PlatformLocalTimeIso writes it.
// Returns its length, or -1.
int PlatformLocalTimeIsoAfter(char* out, size_t cap, uint32_t laterMs);

// Makes a stream write "\n" as it stands, on every platform (Windows: the
// stream's binary mode), for files whose readers want LF line ends.
void PlatformBinaryStream(FILE* stream);

} // namespace tressel
