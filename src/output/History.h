// The history of a watch over time: a CSV file to which every pass appends
// one row per transponder found and one per transponder of the previous pass
// that it lost, read back with fixed capacities for the change lines and the
// band picture's SNR panel. The rows and the comparison live here; reading
// and appending the shared file is HistoryFile.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tuner/TransponderInfo.h"

namespace tressel {

// The recent passes kept from the file, and room for a time stamp and a run.
constexpr uint32_t kHistoryPassCapacity = 50;
constexpr size_t kStampCapacity = 40;
constexpr size_t kRunIdCapacity = 33; // at most 32 letters or digits

// The first line of every new history; its last column names the run.
extern const char* const kHistoryHeader;
// The first line of a history begun before runs were told apart: such a
// file keeps its 24 columns.
extern const char* const kHistoryHeaderWithoutRun;

// What sets one pass's rows apart from every other pass's: its local start
// time, the run it belongs to and its number in that run.
struct HistoryPassKey {
    const char* Stamp;
    const char* Run; // letters and digits; unused in a file without the run column
    uint32_t Number;
};

// One found transponder of a past pass, as the SNR panel draws it.
struct HistoryPoint {
    uint32_t Frequency; // kHz
    uint32_t Standard;
    double Snr;         // dB
};

// The rows of one pass: those that share its key.
struct HistoryPass {
    char Stamp[kStampCapacity];
    char Run[kRunIdCapacity]; // empty in a file without the run column
    uint32_t PassNumber;
    uint32_t Count;     // found transponders in Points
    HistoryPoint Points[kTableCapacity];
};

enum class HistoryState : uint32_t {
    New,        // no file, or an empty one: the header comes first
    Ours,       // our header: rows were read
    Foreign,    // a file whose first line is not our header
    Unreadable, // a file that exists but cannot be opened for reading
};

// A frequency range, kHz, that a pass scanned from end to end.
struct ScannedRange {
    uint32_t Start;
    uint32_t Stop;
};
constexpr uint32_t kScannedRangeCapacity = 64;

struct HistoryLog {
    HistoryState State;
    bool HasRunColumn;        // rows carry the run (every new file does)
    bool NeedsLineEnd;        // the file ends in the middle of a line
    uint32_t UnreadableLines; // rows that could not be read among those read, skipped
    bool LastPassDamaged;     // an unreadable row lies in or after the last pass
    // The recent passes, oldest first from index First, as a ring.
    uint32_t First;
    uint32_t PassCount;
    HistoryPass Passes[kHistoryPassCapacity];
    // The found records of the last pass in full, and those it carried over,
    // for the comparison and the lost rows; only the fields that a row holds
    // are set.
    uint32_t LastCount;
    TransponderInfo Last[kTableCapacity];
    // Set after reading: when LimitLost is true, a previous transponder that
    // the pass missed is lost only inside these ranges; elsewhere the pass did
    // not look, and its row is carried over, marked unscanned.
    bool LimitLost;
    uint32_t ScannedCount;
    ScannedRange Scanned[kScannedRangeCapacity];
};

// A transponder of the previous pass that this pass did not find: lost where
// the pass scanned its frequency, carried over (unscanned) where it did not.
struct MissedTransponder {
    TransponderInfo Record;
    bool Lost;
};

// Makes log an empty new history (no file yet): the run column, no passes.
void ClearHistory(HistoryLog* log);

// True when log holds a previous pass that can be compared with.
bool HistoryHasPreviousPass(const HistoryLog* log);

// The passes held, i from 0 (the oldest) to PassCount - 1.
const HistoryPass* HistoryPassAt(const HistoryLog* log, uint32_t i);

// Formats the rows of one pass into out (capacity cap): a line end first when
// the file ends inside a line, the header when the file is new, a row per
// record of table and, when there is a previous pass, a row per transponder
// of it that table lacks, marked lost where the pass scanned and unscanned
// (its values carried over) where it did not. Lines end in CR LF. Returns the
// length, or -1 when the rows do not fit.
int FormatHistoryRows(char* out, size_t cap, const HistoryLog* log, const TransponderInfo* table,
                      uint32_t count, const HistoryPassKey& key);

// Prints one console line per change between the previous pass of log and
// table (sorted by frequency): new and lost transponders, changed
// parameters, and an SNR or RF level that moved by thresholdDb or more.
// Prints nothing when nothing changed. Returns the number of lines.
uint32_t PrintHistoryChanges(const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                             int32_t thresholdDb);

// The number of lines that PrintHistoryChanges would print, printing none.
uint32_t CountHistoryChanges(const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                             int32_t thresholdDb);

// The transponders of the previous pass of log that table lacks, in the
// order of that pass, into out (room for kTableCapacity). Returns how many.
uint32_t FindMissedTransponders(const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                                MissedTransponder* out);

// Makes table the log's newest pass, with the carried rows, as the next pass
// will read it back.
void AddPassToHistory(HistoryLog* log, const TransponderInfo* table, uint32_t count, const HistoryPassKey& key);

} // namespace tressel
