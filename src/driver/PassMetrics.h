// The metrics of a pass: the Prometheus text file named by Metrics, written
// after every pass that ran a scan.
#pragma once

#include <cstdint>

#include "driver/PassRecord.h"
#include "driver/ScanSettings.h"
#include "tuner/TransponderInfo.h"

namespace tressel {

// After the report and the picture, before the list (which rounds the
// frequencies in place): announces "Write metrics to %s ..." and
// writes the file, followed by "error !" when it cannot be written. table
// is sorted by frequency (count may be 0); the transponders that the pass
// lost or carried over come from its comparison (RecordPassHistory, which
// runs first). Returns 0 (also when Metrics is empty), or -1 when the file
// could not be written.
int WritePassMetrics(const TransponderInfo* table, uint32_t count, const PassRecord* pass,
                     const ScanSettings* settings);

// Seconds since 1970 (UTC) of a pass's stamp, "2026-12-11T01:00:00.250+01:00".
// False when stamp is not such a time.
bool StampToUnixSeconds(const char* stamp, double* seconds);

} // namespace tressel
