// The Windows side of the files that runs share (the history), and the
// platform's random bits: the part of the platform seam that the watch over
// time adds.
#if defined(_WIN32)

#include "platform/Platform.h"

#include "platform/WindowsApi.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

namespace tressel {

namespace {

HANDLE SharedHandle(const SharedFile* file)
{
    return reinterpret_cast<HANDLE>(file->Handle);
}

// The lock's byte, as LockFileEx takes its offset.
OVERLAPPED SharedLockByte()
{
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.Offset = static_cast<DWORD>(kSharedFileLockOffset);
    at.OffsetHigh = static_cast<DWORD>(kSharedFileLockOffset >> 32);
    return at;
}

} // namespace

int PlatformSharedFileOpen(const char* path, bool writable, SharedFile* file)
{
    file->Handle = -1;
    constexpr DWORD kNotFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotFile) != 0)
        return kSharedFileNotRegular;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then
    // refused below instead of being followed.
    HANDLE handle = CreateFileA(path, writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                writable ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT || code == ERROR_SHARING_VIOLATION)
            return kSharedFileDenied;
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? kSharedFileMissing : kSharedFileFailed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileInformationByHandle(handle, &info) == 0 ||
        (info.dwFileAttributes & kNotFile) != 0) {
        CloseHandle(handle);
        return kSharedFileNotRegular;
    }
    file->Handle = reinterpret_cast<intptr_t>(handle);
    return 0;
}

int PlatformSharedFileTryLock(SharedFile* file, bool exclusive)
{
    OVERLAPPED at = SharedLockByte();
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(SharedHandle(file), flags, 0, 1, 0, &at) != 0)
        return 0;
    DWORD code = GetLastError();
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? 1 : -1;
}

int64_t PlatformSharedFileSize(SharedFile* file)
{
    LARGE_INTEGER size;
    if (GetFileSizeEx(SharedHandle(file), &size) == 0)
        return -1;
    return static_cast<int64_t>(size.QuadPart);
}

int64_t PlatformSharedFileReadAt(SharedFile* file, uint64_t offset, char* out, size_t n)
{
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    if (ReadFile(SharedHandle(file), out, want, &got, &at) == 0)
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<int64_t>(got);
}

int PlatformSharedFileAppend(SharedFile* file, const char* data, size_t n)
{
    LARGE_INTEGER none;
    none.QuadPart = 0;
    if (SetFilePointerEx(SharedHandle(file), none, nullptr, FILE_END) == 0)
        return -1;
    while (n > 0) {
        DWORD put = 0;
        DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        if (WriteFile(SharedHandle(file), data, want, &put, nullptr) == 0 || put == 0)
            return -1;
        data += put;
        n -= put;
    }
    return 0;
}

int PlatformSharedFileTruncate(SharedFile* file, uint64_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(SharedHandle(file), at, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(SharedHandle(file)) == 0)
        return -1;
    return 0;
}

void PlatformSharedFileClose(SharedFile* file)
{
    if (file->Handle == -1)
        return;
    OVERLAPPED at = SharedLockByte();
    UnlockFileEx(SharedHandle(file), 0, 1, 0, &at); // fails harmlessly when not locked
    CloseHandle(SharedHandle(file));
    file->Handle = -1;
}

uint64_t PlatformRandomBits()
{
    // RtlGenRandom, exported by ADVAPI32 as SystemFunction036.
    typedef BOOLEAN(WINAPI * GenRandom)(PVOID, ULONG);
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    FARPROC symbol = advapi != nullptr ? GetProcAddress(advapi, "SystemFunction036") : nullptr;
    uint64_t bits = 0;
    bool got = false;
    if (symbol != nullptr) {
        GenRandom generate;
        memcpy(&generate, &symbol, sizeof generate);
        got = generate(&bits, sizeof bits) != 0;
    }
    if (advapi != nullptr)
        FreeLibrary(advapi);
    return got ? bits : PlatformUniqueBits();
}

void PlatformBinaryStream(FILE* stream)
{
    fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
}

} // namespace tressel

#endif // _WIN32
