// The metrics of a pass for Prometheus: a text exposition file (format
// 0.0.4) for node_exporter's textfile collector, or windows_exporter's,
// replaced whole after every pass. Names follow Prometheus' conventions:
// the "tressel_" prefix, base units named in the suffix, "_total" for the
// one counter. Every sample carries the label location; a transponder's
// also frequency_hertz.
#pragma once

#include <cstdint>

#include "tuner/TransponderInfo.h"

namespace tressel {

// One transponder as the file shows it.
struct MetricsTransponder {
    const TransponderInfo* Record;
    bool Found;    // false: this pass scanned its frequency and missed it; it then shows nothing else
};

struct MetricsInput {
    const char* Location;                   // LocName, any bytes (Latin-1 when not UTF-8)
    const MetricsTransponder* Transponders; // found ones first, then those carried over, then the lost
    uint32_t Count;
    uint32_t FoundThisPass;
    bool HasEndTime;
    double EndTime;  // the pass's end, seconds since 1970 (UTC)
    double Duration; // the pass time, seconds
    uint32_t Changes;
    uint32_t PassNumber;
    uint32_t IntervalSeconds; // PassInterval
};

// The frequency label of a transponder stays what it was in the file's
// previous pass while later passes find it within kSameTransponderKHz, so
// that its series go on when the tuner reports it a few kHz off; a new one
// is labelled with its own frequency.

// Writes the file at path through a temporary name, with LF line ends on
// every platform. Two transponders that would get one label are written
// once (the first). Returns 0, or -2 when it cannot be written (the old
// file then stays).
int WriteMetrics(const char* path, const MetricsInput* input);

} // namespace tressel
