// The history file that runs share: opened without following a link or
// blocking, locked against the other runs for the read of its last passes,
// the comparison and the append, read from its end, and appended to in one
// write that is cut back when it fails.
#pragma once

#include <cstdint>

#include "output/History.h"
#include "platform/Platform.h"

namespace tressel {

// How long a run waits for another run's lock before it leaves the history
// alone for this pass, and how often it tries meanwhile. Another run holds
// the lock only while it reads, compares and appends: milliseconds.
constexpr uint32_t kHistoryLockWaitMs = 10000;
constexpr uint32_t kHistoryLockRetryMs = 50;

// What became of the open.
enum class HistoryAccess : uint32_t {
    Append,     // open for reading and appending, locked exclusively
    ReadOnly,   // may not be written: open for reading, locked shared
    Missing,    // no file, and none could be created (no such directory)
    Unreadable, // exists but may not be opened
    NotRegular, // a link, a directory, a FIFO, a device: never opened through
    Busy,       // another run held the lock for all of kHistoryLockWaitMs
};

struct HistoryFile {
    SharedFile File;
    uint64_t Size; // bytes, taken under the lock
};

// Opens the history at path and locks it: for appending when forAppend (the
// file is created when missing; one that may not be written is opened for
// reading only), else for reading. Another run's lock is waited for at most
// kHistoryLockWaitMs, said once on standard error. The file is open only
// for Append and ReadOnly.
HistoryAccess OpenHistoryFile(HistoryFile* file, const char* path, bool forAppend);

// Reads the header and, backwards from the end, the last `passes` passes
// (1 to kHistoryPassCapacity) into log: the cost is that of the passes read,
// whatever the size of the file. Rows that cannot be read are counted among
// the lines read; one in or after the last pass leaves nothing to compare.
void ReadHistoryTail(HistoryFile* file, HistoryLog* log, uint32_t passes);

// Appends the pass's rows (FormatHistoryRows) with one write. Returns 0, or
// -2 when they could not all be written: the file is then cut back to the
// length it had, so that no reader ever keeps part of the pass.
int AppendHistoryFile(HistoryFile* file, const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                      const HistoryPassKey& key);

// Releases the lock and closes the file.
void CloseHistoryFile(HistoryFile* file);

// The whole of a read (the last kHistoryPassCapacity passes, under a shared
// lock) and of an append (under the exclusive lock), for tools and tests.
// ReadHistory never fails: what cannot be read is told by log->State.
void ReadHistory(const char* path, HistoryLog* log);
int AppendHistory(const char* path, const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                  const HistoryPassKey& key);

} // namespace tressel
