#include "output/HistoryFile.h"

#include <cstring>

#include "common/Messages.h"
#include "common/Text.h"
#include "output/HistoryRows.h"
#include "platform/Platform.h"
#include "platform/Services.h"

namespace tressel {
namespace {

// The rows of a pass with a full table that lost a full table, the header and
// a line end: the one buffer that the append writes.
char gRowBuffer[(2 * kTableCapacity + 1) * kHistoryRowCapacity + 2];

// How much of the file one read brings, going backwards.
constexpr size_t kTailChunk = 1 << 16;

// Lines from the end of the file towards its header. The buffer holds file
// bytes from Start on; [0, Used) are not yet handed out, and a line that
// began in an earlier chunk is moved behind the next chunk read.
struct TailReader {
    HistoryFile* File;
    uint64_t Floor; // the first byte after the header line
    uint64_t Start; // the file offset of Buffer[0]
    size_t Used;
    char Buffer[kTailChunk + kHistoryLineCapacity + 1];
};
TailReader gTail;

// The rows of the newest pass as they are read, last first.
TransponderInfo gNewest[kTableCapacity];

bool ReadFully(HistoryFile* file, uint64_t offset, char* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        int64_t read = PlatformSharedFileReadAt(&file->File, offset + got, out + got, n - got);
        if (read <= 0)
            return false;
        got += static_cast<size_t>(read);
    }
    return true;
}

// Puts the chunk before Start in front of what the buffer holds (at most a
// line's capacity). False at the header or when the read fails.
bool LoadEarlier(TailReader* t)
{
    if (t->Start <= t->Floor)
        return false;
    uint64_t room = t->Start - t->Floor;
    size_t chunk = room < kTailChunk ? static_cast<size_t>(room) : kTailChunk;
    memmove(t->Buffer + chunk, t->Buffer, t->Used);
    if (!ReadFully(t->File, t->Start - chunk, t->Buffer, chunk)) {
        t->Start = t->Floor; // what was read so far is all there is
        memmove(t->Buffer, t->Buffer + chunk, t->Used);
        return false;
    }
    t->Start -= chunk;
    t->Used += chunk;
    return true;
}

// The last line end in [0, Used), or null.
char* LastLineEnd(TailReader* t)
{
    for (size_t i = t->Used; i > 0; --i) {
        if (t->Buffer[i - 1] == '\n')
            return t->Buffer + i - 1;
    }
    return nullptr;
}

// The line before those handed out so far, its line end removed. *whole is
// false for a line longer than any row. False when every line down to the
// header has been handed out.
bool PreviousLine(TailReader* t, char** line, bool* whole)
{
    bool overlong = false;
    size_t begin = 0;
    size_t end = 0;
    for (;;) {
        char* lineEnd = LastLineEnd(t);
        if (lineEnd != nullptr) {
            begin = static_cast<size_t>(lineEnd - t->Buffer) + 1;
            end = t->Used;
            t->Used = begin - 1;
            break;
        }
        if (t->Start <= t->Floor) {
            if (t->Used == 0 && !overlong)
                return false;
            end = t->Used;
            t->Used = 0;
            break;
        }
        // No row is this long: what is held of it goes, and the search for
        // its beginning goes on.
        if (t->Used >= kHistoryLineCapacity) {
            overlong = true;
            t->Used = 0;
        }
        if (!LoadEarlier(t) && t->Used == 0 && !overlong)
            return false;
    }
    t->Buffer[end] = '\0';
    if (end > begin && t->Buffer[end - 1] == '\r')
        t->Buffer[--end] = '\0';
    *line = t->Buffer + begin;
    *whole = !overlong && end - begin < kHistoryLineCapacity - 1;
    return true;
}

// Reads the first line and tells whose file it is; sets the floor of the
// rows and whether the rows carry the run.
void ReadHeader(HistoryFile* file, HistoryLog* log, uint64_t* floor)
{
    char first[kHistoryLineCapacity + 1];
    size_t n = file->Size < kHistoryLineCapacity ? static_cast<size_t>(file->Size) : kHistoryLineCapacity;
    if (!ReadFully(file, 0, first, n)) {
        log->State = HistoryState::Unreadable;
        return;
    }
    char* lineEnd = static_cast<char*>(memchr(first, '\n', n));
    if (lineEnd == nullptr && n == kHistoryLineCapacity) {
        log->State = HistoryState::Foreign; // no header is this long
        return;
    }
    size_t length = lineEnd != nullptr ? static_cast<size_t>(lineEnd - first) : n;
    *floor = lineEnd != nullptr ? length + 1 : n;
    log->NeedsLineEnd = lineEnd == nullptr;
    first[length] = '\0';
    if (length > 0 && first[length - 1] == '\r')
        first[length - 1] = '\0';
    if (strcmp(first, kHistoryHeader) == 0 || strcmp(first, kHistoryHeaderWithoutRun) == 0) {
        log->State = HistoryState::Ours;
        log->HasRunColumn = strcmp(first, kHistoryHeader) == 0;
    } else {
        log->State = HistoryState::Foreign;
    }
}

bool SameKey(const HistoryPass* pass, const HistoryRow& row)
{
    return pass->PassNumber == row.PassNumber && strcmp(pass->Stamp, row.Stamp) == 0 &&
           strcmp(pass->Run, row.Run) == 0;
}

// Waits at most kHistoryLockWaitMs for the lock. Returns 0 when it is had
// (or the file system has no locks: then the run goes on without), -1 when
// another run held it all the while.
int LockWithin(HistoryFile* file, bool exclusive, const char* path)
{
    uint32_t began = gServices.ClockMs();
    bool said = false;
    for (;;) {
        int got = PlatformSharedFileTryLock(&file->File, exclusive);
        if (got == 0)
            return 0;
        if (got < 0) {
            WarnLine("history %s cannot be locked on its file system: runs that share it may mix their rows", path);
            return 0;
        }
        if (static_cast<uint32_t>(gServices.ClockMs() - began) >= kHistoryLockWaitMs)
            return -1;
        if (!said) {
            WarnLine("history %s is locked by another run; waiting up to %u s", path, kHistoryLockWaitMs / 1000);
            said = true;
        }
        gServices.SleepMs(kHistoryLockRetryMs);
    }
}

} // namespace

HistoryAccess OpenHistoryFile(HistoryFile* file, const char* path, bool forAppend)
{
    file->File.Handle = -1;
    file->Size = 0;
    bool writable = forAppend;
    int opened = PlatformSharedFileOpen(path, writable, &file->File);
    if (opened == kSharedFileDenied && writable) {
        writable = false;
        opened = PlatformSharedFileOpen(path, false, &file->File);
    }
    if (opened == kSharedFileNotRegular)
        return HistoryAccess::NotRegular;
    if (opened == kSharedFileMissing)
        return HistoryAccess::Missing;
    if (opened != 0)
        return HistoryAccess::Unreadable;
    if (LockWithin(file, writable, path) != 0) {
        PlatformSharedFileClose(&file->File);
        return HistoryAccess::Busy;
    }
    int64_t size = PlatformSharedFileSize(&file->File);
    if (size < 0) {
        PlatformSharedFileClose(&file->File);
        return HistoryAccess::Unreadable;
    }
    file->Size = static_cast<uint64_t>(size);
    return writable ? HistoryAccess::Append : HistoryAccess::ReadOnly;
}

void ReadHistoryTail(HistoryFile* file, HistoryLog* log, uint32_t passes)
{
    ClearHistory(log);
    if (file->Size == 0)
        return; // empty: a new history
    uint64_t floor = 0;
    ReadHeader(file, log, &floor);
    if (log->State != HistoryState::Ours)
        return;
    uint32_t wanted = passes == 0 ? 1 : (passes > kHistoryPassCapacity ? kHistoryPassCapacity : passes);

    TailReader* t = &gTail;
    t->File = file;
    t->Floor = floor;
    t->Start = file->Size;
    t->Used = 0;
    // A last line without its line end was cut short (a crash, or a writer
    // that does not lock): it is no row, and the next rows begin a line.
    if (file->Size > floor) {
        LoadEarlier(t);
        log->NeedsLineEnd = t->Used == 0 || t->Buffer[t->Used - 1] != '\n';
        if (!log->NeedsLineEnd)
            --t->Used;
    }

    // Passes fill the ring from its top down, newest first. Damage belongs
    // to the pass whose row comes before it in the file.
    HistoryPass* current = nullptr;
    uint32_t done = 0;
    uint32_t slot = kHistoryPassCapacity;
    uint32_t pendingDamage = 0;
    uint32_t newest = 0;
    HistoryRow row;
    char* line = nullptr;
    bool whole = true;
    while (PreviousLine(t, &line, &whole)) {
        if (whole && line[0] == '\0')
            continue;
        if (!whole || !ParseHistoryRow(line, log->HasRunColumn, &row)) {
            ++log->UnreadableLines;
            ++pendingDamage;
            continue;
        }
        if (current == nullptr || !SameKey(current, row)) {
            if (current != nullptr && ++done == wanted)
                break; // a row of an older pass than those wanted
            current = &log->Passes[--slot];
            CopyText(current->Stamp, sizeof current->Stamp, row.Stamp);
            CopyText(current->Run, sizeof current->Run, row.Run);
            current->PassNumber = row.PassNumber;
            current->Count = 0;
        }
        if (pendingDamage > 0 && done == 0)
            log->LastPassDamaged = true;
        pendingDamage = 0;
        if (row.State == RowState::Lost)
            continue; // what a pass lost is not part of it
        if (done == 0) {
            if (newest == kTableCapacity) {
                ++log->UnreadableLines;
                log->LastPassDamaged = true;
                continue;
            }
            gNewest[newest++] = row.Record;
        }
        if (row.State == RowState::Found && current->Count < kTableCapacity)
            current->Points[current->Count++] = HistoryPoint{row.Record.Frequency, row.Record.Standard, row.Record.Snr};
    }
    if (current == nullptr && pendingDamage > 0)
        log->LastPassDamaged = true; // nothing but damage
    log->First = slot % kHistoryPassCapacity;
    log->PassCount = kHistoryPassCapacity - slot;
    // The newest pass's records in the order of the file.
    for (uint32_t k = 0; k < newest; ++k)
        log->Last[k] = gNewest[newest - 1 - k];
    log->LastCount = newest;
}

int AppendHistoryFile(HistoryFile* file, const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                      const HistoryPassKey& key)
{
    int length = FormatHistoryRows(gRowBuffer, sizeof gRowBuffer, log, table, count, key);
    if (length < 0)
        return -2;
    if (length == 0)
        return 0;
    if (PlatformSharedFileAppend(&file->File, gRowBuffer, static_cast<size_t>(length)) == 0) {
        file->Size += static_cast<uint64_t>(length);
        return 0;
    }
    int error = PlatformLastError();
    // Whatever part of the pass reached the file goes again (a full disk
    // frees the room for that): the next reader finds the file as it was.
    PlatformSharedFileTruncate(&file->File, file->Size);
    char reason[256];
    PlatformErrorText(error, reason, sizeof reason);
    WarnLine("cannot append to the history: %s", reason);
    return -2;
}

void CloseHistoryFile(HistoryFile* file)
{
    PlatformSharedFileClose(&file->File);
}

void ReadHistory(const char* path, HistoryLog* log)
{
    static HistoryFile file;
    HistoryAccess access = OpenHistoryFile(&file, path, false);
    if (access == HistoryAccess::ReadOnly) {
        ReadHistoryTail(&file, log, kHistoryPassCapacity);
        CloseHistoryFile(&file);
        return;
    }
    ClearHistory(log);
    if (access != HistoryAccess::Missing)
        log->State = HistoryState::Unreadable;
}

int AppendHistory(const char* path, const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                  const HistoryPassKey& key)
{
    static HistoryFile file;
    if (OpenHistoryFile(&file, path, true) != HistoryAccess::Append)
        return -2;
    int result = AppendHistoryFile(&file, log, table, count, key);
    CloseHistoryFile(&file);
    return result;
}

} // namespace tressel
