#include "driver/PassHistory.h"

#include <cstring>

#include "common/Console.h"
#include "common/Text.h"
#include "driver/WritePassOutput.h"
#include "output/BandPicture.h"
#include "output/History.h"
#include "platform/Platform.h"

namespace tressel {
namespace {

// The history as last read and extended by this run's passes: the picture's
// SNR panel draws it after the pass has been added.
HistoryLog gHistory;
bool gHistoryValid = false;
uint32_t gHistoryPass = 0; // the pass whose rows gHistory holds

} // namespace

int RecordPassHistory(const TransponderInfo* table, uint32_t count, const PassRecord* pass,
                      const ScanSettings* settings)
{
    gHistoryValid = false;
    const char* path = settings->History;
    if (path[0] == '\0')
        return 0;
    // Rows need a time: a pass record begun without the key takes it now.
    PassRecord stamped;
    if (pass->Stamp[0] == '\0') {
        stamped = *pass;
        TakePassStamp(&stamped);
        pass = &stamped;
    }
    ReadHistory(path, &gHistory);
    switch (gHistory.State) {
    case HistoryState::Foreign:
        // Someone else's file: neither compared with nor written into.
        ConsolePrintf("History %s is not a Tressel history: not compared, not written\n", path);
        return 0;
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
    // Only where the pass scanned to the end can it have lost a transponder.
    if (pass->IntervalCount > 0) {
        gHistory.LimitLost = true;
        for (uint32_t k = 0; k < pass->IntervalCount && k < kScannedRangeCapacity; ++k) {
            if (pass->Complete[k])
                gHistory.Scanned[gHistory.ScannedCount++] =
                    ScannedRange{pass->Intervals[k].Start, pass->Intervals[k].Stop};
        }
    }
    PrintHistoryChanges(&gHistory, table, count, settings->ChangeThreshold);
    int result = 0;
    if (AppendHistory(path, &gHistory, table, count, pass->Stamp, pass->Number) != 0) {
        ConsolePrintf("Cannot append to history %s !\n", path);
        result = -1;
    }
    AddPassToHistory(&gHistory, table, count, pass->Stamp, pass->Number);
    gHistoryValid = true;
    gHistoryPass = pass->Number;
    return result;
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
    bool withHistory = gHistoryValid && gHistoryPass == pass->Number;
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
