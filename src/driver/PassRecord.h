// What the pass loop knows about the running pass and hands to the output
// stage: its number, its time, its local start time and the intervals it
// scanned, each with whether the engine scanned it to its end.
#pragma once

#include <cstdint>

#include "driver/ScanSettings.h"
#include "output/BandPicture.h"
#include "output/History.h"

namespace tressel {

struct PassRecord {
    uint32_t Number;           // from 1
    double Time;               // seconds, as printed in the pass's total
    char Stamp[kStampCapacity]; // local start time; empty unless History, BandPicture or Metrics is set
    char Run[kRunIdCapacity];   // the run's identifier, the same for all its passes
    PictureInterval Intervals[kPictureIntervalCapacity];
    bool Complete[kPictureIntervalCapacity]; // scanned to the end (no abort, no full table)
    uint32_t IntervalCount;
};

// At the start of a pass: the number, the run, no intervals, and the local
// time when the history, the band picture or the metrics will want it.
void BeginPassRecord(PassRecord* pass, uint32_t number, const ScanSettings* settings);

// The identifier of this run: 16 hexadecimal digits drawn from the system's
// random source when first asked for, so that no other run, here or on
// another machine that shares the history, has the same.
const char* RunIdentifier();

// Takes the local time now as the pass's stamp.
void TakePassStamp(PassRecord* pass);

// An interval that an engine is about to scan, with the floors it applies
// when stepped. Intervals beyond the record's capacity are not kept.
void NotePassInterval(PassRecord* pass, uint32_t start, uint32_t stop, bool stepped, double minSnr1,
                      double minSnr2);

// After the engine: whether it scanned the last noted interval to its end.
void NotePassIntervalEnd(PassRecord* pass, bool complete);

} // namespace tressel
