#include "output/OutputFile.h"

#include <cstring>

#include "common/Messages.h"
#include "common/Text.h"
#include "platform/Platform.h"

namespace tressel {
namespace {

// One output file is open at a time. A buffer that holds a whole pass's file
// (a full table's report is about 100 KB) lets it reach the disk in a few
// writes instead of one per 4 KB.
char gWriteBuffer[1 << 17];

// The configuration in use, which no output file may replace.
char gProtected[kTempPathCapacity];

// Names tried before giving up: only a directory crowded with planted names
// or one that refuses new files uses more than one.
constexpr int kNameAttempts = 100;

// Length of the directory part of path, its last separator included.
size_t DirectoryLength(const char* path)
{
    size_t cut = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (strchr(kPathBreakers, path[i]) != nullptr)
            cut = i + 1;
    }
    return cut;
}

// The reason a file cannot be written, on standard error: the path and the
// system's error text (code) or our own (why).
void SayWhy(const char* target, int code, const char* why)
{
    char reason[256];
    if (why == nullptr && code == 0)
        why = "a write failed";
    if (why == nullptr)
        PlatformErrorText(code, reason, sizeof reason);
    WarnLine("cannot write %s: %s", target, why != nullptr ? why : reason);
}

} // namespace

uint64_t (*gOutputNameBits)() = PlatformUniqueBits;

int OutputTempName(char* out, size_t cap, const char* target, unsigned long long bits)
{
    if (target[0] == '\0')
        return -1;
    char unique[kTempNameLength + 1];
    unique[0] = '~';
    for (size_t i = 1; i < kTempNameLength; ++i) {
        unique[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[bits % 36];
        bits /= 36;
    }
    unique[kTempNameLength] = '\0';
    return FormatText(out, cap, "%.*s%s", static_cast<int>(DirectoryLength(target)), target, unique);
}

void ProtectFromOutput(const char* path)
{
    gProtected[0] = '\0';
    if (path != nullptr)
        CopyText(gProtected, sizeof gProtected, path);
}

int OpenOutputFile(OutputFile* file, const char* target)
{
    file->Stream = nullptr;
    file->TempPath[0] = '\0';
    int resolved = PlatformResolveTarget(target, file->Target, sizeof file->Target);
    if (resolved == kResolveRefusedLink) {
        SayWhy(target, 0, "it is a symbolic link that another user may have left in a shared directory: not followed");
        return -2;
    }
    if (resolved < 0) {
        SayWhy(target, 0, "its symbolic links do not end, or the name they lead to is too long");
        return -2;
    }
    if (PlatformFileProtected(file->Target)) {
        SayWhy(target, 0, "it is read-only, or this user may not write it");
        return -2;
    }
    if (gProtected[0] != '\0' && PlatformSameFile(file->Target, gProtected)) {
        SayWhy(target, 0, "it is the configuration file in use");
        return -2;
    }
    for (int attempt = 0; attempt < kNameAttempts && file->Stream == nullptr; ++attempt) {
        if (OutputTempName(file->TempPath, sizeof file->TempPath, file->Target, gOutputNameBits()) < 0) {
            SayWhy(target, 0, "the name is too long");
            return -2;
        }
        bool exists = false;
        file->Stream = PlatformCreateNewFile(file->TempPath, file->Target, &exists);
        if (file->Stream == nullptr && !exists) {
            SayWhy(target, PlatformLastError(), nullptr);
            return -2;
        }
    }
    if (file->Stream == nullptr) {
        SayWhy(target, 0, "its directory is crowded with files of the temporary names");
        return -2;
    }
    PlatformNotePendingFile(file->TempPath);
    setvbuf(file->Stream, gWriteBuffer, _IOFBF, sizeof gWriteBuffer);
    return 0;
}

int CommitOutputFile(OutputFile* file)
{
    // A failed write sets the stream's error flag; the last buffered block
    // is written by the close, so its result counts as much as the flag.
    bool failed = ferror(file->Stream) != 0;
    int error = failed ? PlatformLastError() : 0;
    if (fclose(file->Stream) != 0 && !failed) {
        failed = true;
        error = PlatformLastError();
    }
    file->Stream = nullptr;
    if (!failed && PlatformReplaceFile(file->TempPath, file->Target) != 0) {
        failed = true;
        error = PlatformLastError();
    }
    if (failed) {
        SayWhy(file->Target, error, nullptr);
        remove(file->TempPath);
    }
    PlatformNotePendingFile(nullptr);
    return failed ? -2 : 0;
}

} // namespace tressel
