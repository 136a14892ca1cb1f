// The rows of the history file, one at a time: written as RFC 4180 CSV with
// CR LF line ends, and read back field by field. Used by the comparison
// (History.cpp) and the file's reader (HistoryFile.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/History.h"

namespace tressel {

// The longest row: 25 short fields, 16 pipe identifiers, a time stamp and a run.
constexpr size_t kHistoryRowCapacity = 512;
// A line of the file as read back; a longer one is no row of ours.
constexpr size_t kHistoryLineCapacity = 1024;

// What a row says of its transponder.
enum class RowState : uint32_t {
    Found,
    Lost,      // in the previous pass, and missed by a scan of its frequency
    Unscanned, // in the previous pass, where this pass did not scan: carried over as it was
};

// A row read back: its pass, its state, and the record (only the fields that
// a row holds are set).
struct HistoryRow {
    const char* Stamp; // point into the line read
    const char* Run;   // empty without the run column
    uint32_t PassNumber;
    RowState State;
    TransponderInfo Record;
};

// Appends one row of record to out at *used, with CR LF. A lost row keeps the
// parameters of what was lost but leaves the measurements empty; the run
// column is written when withRun. Returns false when it does not fit.
bool AppendHistoryRow(char* out, size_t cap, size_t* used, const TransponderInfo* record,
                      const HistoryPassKey& key, bool withRun, RowState state);

// Reads one line (its line end removed) as a row of a file with or without
// the run column, splitting it in place. False when it is no row of ours:
// a field that does not parse, a time stamp with other characters than
// those of ISO 8601, a run with other than letters and digits.
bool ParseHistoryRow(char* line, bool withRun, HistoryRow* row);

// The pipe identifiers separated by spaces ("0 1 2"); empty without pipes.
void HistoryPlpText(char* out, size_t cap, const TransponderInfo* record);

// The pipes that a record lists (its count, at most the list's capacity).
uint32_t ListedPlps(const TransponderInfo* record);

// The SNR as a row holds it: six significant digits, so that the comparison
// of a pass read back and a pass just scanned sees the same value.
double RowSnr(double snr);

} // namespace tressel
