// The Windows side of the platform seam. The program ships as a 32-bit
// console program next to the maker's Halvex.dll; the same file builds the
// 64-bit program that the Wine tests run.
#if defined(_WIN32)

#include "platform/Platform.h"

#include "platform/WindowsApi.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "common/Text.h"

namespace tressel {

namespace {

bool IsSeparator(char c)
{
    // Windows accepts the forward slash wherever it accepts the backslash.
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bits of a pointer in this build: the tuner library must match them.
constexpr unsigned kProgramBits = sizeof(void*) * 8;

// Writes why the library at path could not be loaded into err (capacity
// errCap), followed by the error code. The common cases are worded for the
// user; any other code gets the system's text, whose "%1" stands for the
// library, without the line end that FormatMessageA appends.
void DescribeLoadError(DWORD code, const char* path, char* err, size_t errCap)
{
    if (errCap == 0)
        return;
    const unsigned long number = static_cast<unsigned long>(code);
    if (code == ERROR_BAD_EXE_FORMAT) {
        FormatText(err, errCap, "it is not a %u-bit library; this program needs the %u-bit %s (error %lu)",
                   kProgramBits, kProgramBits, path, number);
        return;
    }
    if (code == ERROR_MOD_NOT_FOUND) {
        FormatText(err, errCap,
                   "it is not in the program's folder nor on the system's search path, or a library it "
                   "needs is missing (error %lu)",
                   number);
        return;
    }
    char reason[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             reason, sizeof reason, nullptr);
    if (n >= sizeof reason)
        n = sizeof reason - 1;
    while (n > 0 && (reason[n - 1] == '\r' || reason[n - 1] == '\n' || reason[n - 1] == ' ' ||
                     reason[n - 1] == '.'))
        --n;
    reason[n] = '\0';
    // The text with each "%1" replaced by the library's name.
    char filled[512];
    size_t used = 0;
    for (DWORD i = 0; i < n && used + 1 < sizeof filled; ++i) {
        if (reason[i] == '%' && reason[i + 1] == '1') {
            used += CopyText(filled + used, sizeof filled - used, path);
            ++i;
        } else {
            filled[used++] = reason[i];
        }
    }
    filled[used] = '\0';
    if (used == 0)
        FormatText(err, errCap, "error %lu", number);
    else
        FormatText(err, errCap, "%s (error %lu)", filled, number);
}

} // namespace

// GetModuleFileNameA cuts a name that does not fit and returns the capacity
// (and on old systems leaves the text unterminated), so a result that fills
// the buffer counts as too long.
int PlatformExecutablePath(char* out, size_t cap)
{
    if (cap == 0)
        return -1;
    out[0] = '\0';
    DWORD size = cap > 0x7fffffffu ? 0x7fffffffu : static_cast<DWORD>(cap);
    DWORD n = GetModuleFileNameA(nullptr, out, size);
    if (n == 0)
        return -1;
    if (n >= size) {
        out[0] = '\0';
        return -2;
    }
    out[n] = '\0';
    return static_cast<int>(n);
}

// A drive and a separator (C:\x\my.ini) or a UNC name (\\server\share\my.ini).
// "C:my.ini" and "\my.ini" depend on the current drive or its directory and
// count as relative.
bool PlatformIsAbsolutePath(const char* path)
{
    if (path == nullptr)
        return false;
    if (IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2]))
        return true;
    return IsSeparator(path[0]) && IsSeparator(path[1]);
}

bool PlatformFileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// The system's own INI reading: its corner cases (quotes, blanks, numbers
// with trailing text) are those every Windows program shows.
int32_t PlatformIniReadInt(const char* section, const char* key, int32_t def, const char* path)
{
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, path));
}

uint32_t PlatformIniReadText(const char* section, const char* key, const char* def, char* out,
                             uint32_t cap, const char* path)
{
    if (cap == 0)
        return 0;
    // The system cuts a long value to cap - 1 characters and terminates it.
    DWORD n = GetPrivateProfileStringA(section, key, def, out, cap, path);
    out[cap - 1] = '\0';
    return n < cap ? static_cast<uint32_t>(n) : static_cast<uint32_t>(strlen(out));
}

void PlatformSleepMs(uint32_t ms)
{
    Sleep(ms);
}

// The performance counter, in whole milliseconds cut to 32 bits: it wraps
// after 2^32 ms as the seam's clock does, and only differences are used.
// GetTickCount would move in steps of 10-16 ms and show a 500 ms settle as
// less. Whole milliseconds are cut, never rounded, so that a difference is
// never more than the real time passed, and never less than its whole
// milliseconds.
uint32_t PlatformClockMs()
{
    static uint64_t frequency = 0; // fixed at system start
    if (frequency == 0) {
        LARGE_INTEGER f;
        if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0)
            return static_cast<uint32_t>(GetTickCount());
        frequency = static_cast<uint64_t>(f.QuadPart);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    uint64_t ms = ticks / frequency * 1000u + ticks % frequency * 1000u / frequency;
    return static_cast<uint32_t>(ms);
}

int PlatformLocalTime(LocalTime* out)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    out->Year = now.wYear;
    out->Month = now.wMonth;
    out->Day = now.wDay;
    out->Hour = now.wHour;
    out->Minute = now.wMinute;
    return 0;
}

int PlatformLocalTimeIso(char* out, size_t cap)
{
    return PlatformLocalTimeIsoAfter(out, cap, 0);
}

int PlatformLocalTimeIsoAfter(char* out, size_t cap, uint32_t laterMs)
{
    // The offset is the difference between the local and the UTC reading of
    // the same instant, so that summer time is included.
    auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                      t.dwLowDateTime);
    };
    FILETIME utcFile;
    GetSystemTimeAsFileTime(&utcFile);
    // FILETIME counts 100 ns ticks: 10000 to the millisecond.
    unsigned long long later = static_cast<unsigned long long>(ticks(utcFile)) + laterMs * 10000ull;
    utcFile.dwLowDateTime = static_cast<DWORD>(later);
    utcFile.dwHighDateTime = static_cast<DWORD>(later >> 32);
    SYSTEMTIME utc;
    SYSTEMTIME local;
    FILETIME localFile;
    // Both readings from whole milliseconds, so that their difference is
    // whole minutes.
    if (FileTimeToSystemTime(&utcFile, &utc) == 0 || SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) == 0 ||
        SystemTimeToFileTime(&utc, &utcFile) == 0 || SystemTimeToFileTime(&local, &localFile) == 0)
        return -1;
    // FILETIME counts 100 ns ticks: 600000000 to the minute.
    long long offsetMinutes = (ticks(localFile) - ticks(utcFile)) / 600000000LL;
    char sign = offsetMinutes < 0 ? '-' : '+';
    if (offsetMinutes < 0)
        offsetMinutes = -offsetMinutes;
    return FormatText(out, cap, "%04u-%02u-%02uT%02u:%02u:%02u.%03u%c%02u:%02u", local.wYear,
                      local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                      local.wMilliseconds, sign,
                      static_cast<unsigned>(offsetMinutes / 60), static_cast<unsigned>(offsetMinutes % 60));
}

void* PlatformLibraryOpen(const char* path, char* err, size_t errCap)
{
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr) {
        // Taken before anything else can overwrite the thread's last error.
        DWORD code = GetLastError();
        DescribeLoadError(code, path, err, errCap);
        return nullptr;
    }
    return reinterpret_cast<void*>(library);
}

// GetProcAddress hands back a function address; the seam carries it as a
// plain pointer, which is the same size on every Windows target.
void* PlatformLibrarySymbol(void* library, const char* name)
{
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    static_assert(sizeof symbol == sizeof(void*), "a function address fits a plain pointer");
    void* address = nullptr;
    memcpy(&address, &symbol, sizeof address);
    return address;
}

void PlatformLibraryClose(void* library)
{
    if (library != nullptr)
        FreeLibrary(static_cast<HMODULE>(library));
}

// The maker's library by its plain name: LoadLibraryA searches the
// executable's directory first, then the system's directories.
int PlatformTunerLibraryName(const char* exeDir, char* out, size_t cap, bool* simulated)
{
    (void)exeDir;
    *simulated = false;
    return FormatText(out, cap, "%s", "Halvex.dll");
}

bool PlatformHasDvbAdapter(const char* dvbDir)
{
    (void)dvbDir;
    return false;
}

// The configuration beside the program, as the maker's users know it.
int PlatformDefaultConfigPath(const char* exeDir, const char* name, char* out, size_t cap)
{
    return FormatText(out, cap, "%s%s", exeDir, name);
}

bool PlatformErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

int PlatformLastError()
{
    return static_cast<int>(GetLastError());
}

void PlatformErrorText(int code, char* out, size_t cap)
{
    if (cap == 0)
        return;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, out, static_cast<DWORD>(cap), nullptr);
    if (n >= cap)
        n = static_cast<DWORD>(cap - 1);
    while (n > 0 && (out[n - 1] == '\r' || out[n - 1] == '\n' || out[n - 1] == ' ' || out[n - 1] == '.'))
        --n;
    out[n] = '\0';
    if (n == 0)
        FormatText(out, cap, "error %lu", static_cast<unsigned long>(static_cast<DWORD>(code)));
}

// A rename onto a name that another program is replacing at the same moment
// (two runs writing one directory), or that a reader has open without
// sharing its deletion, is refused for as long as that lasts: tried again
// for up to a second before it counts as a failure.
int PlatformReplaceFile(const char* source, const char* target)
{
    constexpr int kAttempts = 20;
    constexpr DWORD kPauseMs = 50;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING) != 0)
            return 0;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kAttempts)
            return -1;
        Sleep(kPauseMs);
    }
}

uint64_t PlatformUniqueBits()
{
    static uint64_t counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t x = (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^ static_cast<uint64_t>(now.QuadPart) ^
                 (++counter * 0x9E3779B97F4A7C15ull);
    // splitmix64's finaliser: every input bit reaches every output bit.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// CREATE_NEW fails on any existing name; FILE_FLAG_OPEN_REPARSE_POINT keeps
// a planted link from being followed.
FILE* PlatformCreateNewFile(const char* path, const char* modeFrom, bool* exists)
{
    (void)modeFrom; // a new file gets the directory's inherited permissions
    *exists = false;
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        *exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(path);
        return nullptr;
    }
    FILE* stream = _fdopen(fd, "w");
    if (stream == nullptr) {
        _close(fd);
        DeleteFileA(path);
    }
    return stream;
}

int PlatformResolveTarget(const char* path, char* out, size_t cap)
{
    return FormatText(out, cap, "%s", path);
}

bool PlatformFileProtected(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

namespace {

bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info)
{
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool got = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return got;
}

} // namespace

namespace {

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Started by a double-click, the program is the only process of a console
// that the system made for it, and the window closes as soon as it ends.
// Started from a console, the shell shares it; redirected, nobody reads it.
bool StartedOnOwnConsole()
{
    if (!IsConsole(GetStdHandle(STD_INPUT_HANDLE)) || !IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)))
        return false;
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

} // namespace

bool PlatformSameFile(const char* a, const char* b)
{
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (a == nullptr || b == nullptr || !FileIdentity(a, &ia) || !FileIdentity(b, &ib))
        return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

bool PlatformIsSmallRegularFile(const char* path, uint64_t maxBytes)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == 0)
        return false;
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size <= maxBytes;
}

// Windows ends the program on Ctrl+C by its own handler: no temporary file
// to clean from a signal.
void PlatformNotePendingFile(const char* path)
{
    (void)path;
}

void PlatformPauseBeforeExit()
{
    if (!StartedOnOwnConsole())
        return;
    fputs("Press Enter to close this window ...\n", stdout);
    fflush(stdout);
    // Keys typed during the scan must not close the window unread.
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
}

} // namespace tressel

#endif // _WIN32
