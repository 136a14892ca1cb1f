// The history and the band picture of a pass: the change lines against the
// history's last pass, the appended rows, and the SVG beside the report.
// Nothing here runs unless History, BandPicture or Metrics is set.
#pragma once

#include <cstdint>

#include "driver/PassRecord.h"
#include "driver/ScanSettings.h"
#include "output/History.h"
#include "tuner/TransponderInfo.h"

namespace tressel {

// After the pass's total: under the history's lock, reads its last pass,
// prints the change lines against it and appends the pass's rows. table is
// sorted by frequency, count may be 0. With Metrics but no History the pass
// is compared, silently, with the run's own previous pass. Returns 0 (also
// when History is empty or the file is someone else's and left alone), or
// -1 when the rows could not be appended: the file is no regular file,
// another run held its lock too long, or the append failed.
int RecordPassHistory(const TransponderInfo* table, uint32_t count, const PassRecord* pass,
                      const ScanSettings* settings);

// What the comparison of a pass found, for its metrics.
struct PassComparison {
    uint32_t Changes;     // change lines, printed or not
    uint32_t MissedCount; // transponders of the previous pass that this one lacks
    MissedTransponder Missed[kTableCapacity];
};

// The comparison of the pass numbered passNumber by RecordPassHistory, or
// null when it was not compared (no previous pass is then known).
const PassComparison* ComparisonOfPass(uint32_t passNumber);

// After the report: announces and writes the band picture beside it, named
// like the report with ".svg". Returns 0 (also when BandPicture is 0), or -1
// when the picture could not be written.
int WritePassPicture(const TransponderInfo* table, uint32_t count, const PassRecord* pass,
                     const ScanSettings* settings);

} // namespace tressel
