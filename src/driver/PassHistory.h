// The history and the band picture of a pass: the change lines against the
// history's last pass, the appended rows, and the SVG beside the report.
// Nothing here runs unless History or BandPicture is set.
#pragma once

#include <cstdint>

#include "driver/PassRecord.h"
#include "driver/ScanSettings.h"
#include "tuner/TransponderInfo.h"

namespace tressel {

// After the pass's total: reads the history, prints the change lines
// against its last pass and appends the pass's rows. table is sorted by
// frequency, count may be 0. Returns 0 (also when History is empty or the
// file is someone else's and left alone), or -1 when the rows could not be
// appended.
int RecordPassHistory(const TransponderInfo* table, uint32_t count, const PassRecord* pass,
                      const ScanSettings* settings);

// After the report: announces and writes the band picture beside it, named
// like the report with ".svg". Returns 0 (also when BandPicture is 0), or -1
// when the picture could not be written.
int WritePassPicture(const TransponderInfo* table, uint32_t count, const PassRecord* pass,
                     const ScanSettings* settings);

} // namespace tressel
