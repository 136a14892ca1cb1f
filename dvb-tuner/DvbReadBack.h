// The record of a locked tune: the parameters the driver reads back, the
// statistics in the decibel scale, the standard's bit rate, and the record
// of a channel without a lock.
#pragma once

#include <cstdint>

#include "DvbKernel.h"
#include "DvbPlan.h"
#include "tuner/TransponderInfo.h"

namespace tressel {
namespace dvb {

// What a tuner input can physically see, in the statistics' 0.001 units: an
// RF level from far below the thermal noise of a channel (about -105 dBm) to
// far above what overloads a tuner, and a carrier-to-noise ratio from deep
// below a lock to beyond any broadcast. A value outside is a driver's
// garbage (an unset or overflowed register), not a measurement.
constexpr int64_t kLowestMilliDbm = -150000;
constexpr int64_t kHighestMilliDbm = 50000;
constexpr int64_t kLowestMilliDb = -50000;
constexpr int64_t kHighestMilliDb = 100000;

// The first statistic of a list when it is in the decibel scale and within
// [lowest, highest]; false otherwise (relative scale, not available, out of
// range).
bool DecibelStatistic(const dtv_fe_stats& stats, int64_t lowest, int64_t highest, int64_t* milli);

// Fills *record for a locked tune from the read-back properties; sets
// *needTables when parameters came back AUTO or the DVB-T2 PLP list is
// wanted. Returns kTuneLocked, or kTuneFailed when the device failed.
int ReadTransponder(int fd, const TuneAttempt& attempt, uint32_t tunedKHz, uint32_t bandwidthKHz,
                    TransponderInfo* record, bool* needTables);

// Reads the statistics into RfLevel and Snr: only those in the decibel
// scale and within physical ranges; a field that is not is left as it was.
// *measured gets kMeasuredRfLevel and kMeasuredSnr for the fields filled.
// Returns kTuneLocked, kTuneNothing when the driver refuses the call (no
// statistics), or kTuneFailed when the device failed.
int ReadStatistics(int fd, TransponderInfo* record, uint32_t* measured);

// Useful bit rate from the record's parameters where the standard's formula
// allows it, else 0.
uint32_t ComputeBitRate(const TransponderInfo& record);

// A record with every field zero, the reserved ranges filled, and the
// given frequency: what "no lock" looks like.
void ClearRecord(TransponderInfo* record, uint32_t frequencyKHz);

} // namespace dvb
} // namespace tressel
