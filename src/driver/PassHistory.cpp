#include "driver/PassHistory.h"

#include <cstring>

#include "common/Console.h"
#include "common/Text.h"
#include "driver/WritePassOutput.h"
#include "output/BandPicture.h"
#include "output/HistoryFile.h"
#include "platform/Platform.h"

namespace tressel {
namespace {

// The history as last read and extended by the pass: the picture's SNR
// panel draws it after the pass has been added. Without a history file it
// is the run's own record of its passes, for the metrics.
HistoryLog gHistory;
HistoryFile gFile;
uint32_t gHistoryPass = 0;    // the pass whose rows gHistory holds; 0: none
bool gFromFile = false;       // gHistory came from the history file
PassComparison gComparison;
uint32_t gComparedPass = 0;   // the pass gComparison belongs to; 0: none

// The passes that a pass reads: the picture's panel wants them all, the
// comparison only the last.
uint32_t PassesToRead(const ScanSettings* settings)
{
    return settings->BandPicture != 0 ? kHistoryPassCapacity : 1;
}

// Only where the pass scanned to the end can it have lost a transponder.
void LimitLostToScanned(HistoryLog* log, const PassRecord* pass)
{
    if (pass->IntervalCount == 0)
        return;
    log->LimitLost = true;
    for (uint32_t k = 0; k < pass->IntervalCount && k < kScannedRangeCapacity; ++k) {
        if (pass->Complete[k])
            log->Scanned[log->ScannedCount++] = ScannedRange{pass->Intervals[k].Start, pass->Intervals[k].Stop};
    }
}

// Compares the pass with log's last pass, printing the change lines when
// print, and keeps what it found for the metrics.
void Compare(const TransponderInfo* table, uint32_t count, uint32_t passNumber, const ScanSettings* settings,
             bool print)
{
    gComparison.Changes = print ? PrintHistoryChanges(&gHistory, table, count, settings->ChangeThreshold)
                                : CountHistoryChanges(&gHistory, table, count, settings->ChangeThreshold);
    gComparison.MissedCount = FindMissedTransponders(&gHistory, table, count, gComparison.Missed);
    gComparedPass = passNumber;
}

// Reads the history file's last passes into gHistory under its lock and
// says what could not be read. Returns false when the file is left alone.
bool ReadLocked(const char* path, HistoryAccess access, const ScanSettings* settings)
{
    ClearHistory(&gHistory);
    switch (access) {
    case HistoryAccess::NotRegular:
        ConsolePrintf("History %s is not a regular file: not compared, not written\n", path);
        return false;
    case HistoryAccess::Busy:
        ConsolePrintf("History %s is locked by another run: not compared, not written\n", path);
        return false;
    case HistoryAccess::Missing:
        return true; // a new history, which the append then cannot create
    case HistoryAccess::Unreadable:
        gHistory.State = HistoryState::Unreadable;
        ConsolePrintf("Cannot read history %s: nothing to compare\n", path);
        return true;
    case HistoryAccess::Append:
    case HistoryAccess::ReadOnly:
        break;
    }
    ReadHistoryTail(&gFile, &gHistory, PassesToRead(settings));
    switch (gHistory.State) {
    case HistoryState::Foreign:
        // Someone else's file: neither compared with nor written into.
        ConsolePrintf("History %s is not a Tressel history: not compared, not written\n", path);
        return false;
    case HistoryState::Unreadable:
        ConsolePrintf("Cannot read history %s: nothing to compare\n", path);
        break;
    case HistoryState::New:
        break;
    case HistoryState::Ours:
        if (gHistory.LastPassDamaged)
            ConsolePrintf("Cannot read the last pass of history %s: nothing to compare\n", path);
        else if (gHistory.UnreadableLines > 0)
            ConsolePrintf("History %s: %u unreadable lines skipped\n", path, gHistory.UnreadableLines);
        break;
    }
    return true;
}

} // namespace

int RecordPassHistory(const TransponderInfo* table, uint32_t count, const PassRecord* pass,
                      const ScanSettings* settings)
{
    gComparedPass = 0;
    const char* path = settings->History;
    if (path[0] == '\0' && settings->Metrics[0] == '\0')
        return 0;
    // Rows need a time: a pass record begun without the keys takes it now.
    PassRecord stamped;
    if (pass->Stamp[0] == '\0') {
        stamped = *pass;
        TakePassStamp(&stamped);
        pass = &stamped;
    }
    HistoryPassKey key = {pass->Stamp, pass->Run, pass->Number};

    if (path[0] == '\0') {
        // The run's own previous pass, when the pass before this one was kept.
        if (gFromFile || gHistoryPass == 0 || gHistoryPass + 1 != pass->Number)
            ClearHistory(&gHistory);
        gFromFile = false;
        LimitLostToScanned(&gHistory, pass);
        Compare(table, count, pass->Number, settings, false);
        AddPassToHistory(&gHistory, table, count, key);
        gHistoryPass = pass->Number;
        return 0;
    }

    gFromFile = true;
    gHistoryPass = 0;
    HistoryAccess access = OpenHistoryFile(&gFile, path, true);
    bool open = access == HistoryAccess::Append || access == HistoryAccess::ReadOnly;
    if (!ReadLocked(path, access, settings)) {
        if (open)
            CloseHistoryFile(&gFile);
        return gHistory.State == HistoryState::Foreign ? 0 : -1;
    }
    LimitLostToScanned(&gHistory, pass);
    Compare(table, count, pass->Number, settings, true);
    int result = 0;
    if (access == HistoryAccess::ReadOnly)
        WarnLine("cannot append to %s: this user may not write it", path);
    if (access != HistoryAccess::Append || AppendHistoryFile(&gFile, &gHistory, table, count, key) != 0) {
        ConsolePrintf("Cannot append to history %s !\n", path);
        result = -1;
    }
    if (open)
        CloseHistoryFile(&gFile);
    AddPassToHistory(&gHistory, table, count, key);
    gHistoryPass = pass->Number;
    return result;
}

const PassComparison* ComparisonOfPass(uint32_t passNumber)
{
    return gComparedPass != 0 && gComparedPass == passNumber ? &gComparison : nullptr;
}

int WritePassPicture(const TransponderInfo* table, uint32_t count, const PassRecord* pass,
                     const ScanSettings* settings)
{
    if (settings->BandPicture == 0)
        return 0;
    // The report's name with its ".txt" replaced by ".svg".
    char name[kPathCapacity];
    int length = BuildReportFileName(name, sizeof name, settings, pass->Number);
    if (length >= 4)
        memcpy(name + length - 4, ".svg", 4);
    ConsolePrintf("Draw band picture to %s ...\n", name);
    bool withHistory = gFromFile && gHistoryPass != 0 && gHistoryPass == pass->Number;
    BandPictureInput input = {table,        count,        pass->Intervals,
                              pass->IntervalCount, pass->Number, pass->Stamp,
                              withHistory ? &gHistory : nullptr};
    if (length < 4)
        SayWhyNameRefused(name, settings);
    if (length < 4 || WriteBandPicture(name, &input) != 0) {
        ConsolePuts("error !");
        return -1;
    }
    return 0;
}

} // namespace tressel
