// The user's settings of the DVB tuner library, from the environment: the
// wait windows and their calibration, the table waits, the noise floor's
// margin, the cable symbol rates and the trace.
#pragma once

#include <cstdint>

namespace tressel {
namespace dvb {

constexpr uint32_t kMaxSymbolRates = 8;

struct DvbSettings {
    // The longest wait for a lock of each system, from the tune. Until the
    // band has shown how fast its multiplexes come, it is also the longest
    // wait for the first status bit: a demodulator that reports only its own
    // sync shows its first bit just before the lock.
    uint32_t LockMsDvbT;
    uint32_t LockMsDvbT2;
    uint32_t LockMsCable; // per symbol rate tried
    uint32_t LockMsAtsc;
    uint32_t LockMsIsdbT;
    // Nonzero: a bound on the wait for the first status bit of every system
    // (for a demodulator known to show its signal bit at once).
    uint32_t CarrierMs;
    // Calibration: a window learned from the band is the slowest time seen
    // plus MarginPercent of it plus kCalibrationSlackMs, never below
    // MinWindowMs nor above the system's maximum. Calibrate 0: never.
    uint32_t Calibrate;
    uint32_t MinWindowMs;
    uint32_t MarginPercent;
    uint32_t PatMs;      // the longest wait for the PAT after a lock
    uint32_t NitMs;      // the longest wait for the NIT (on air every 10 s at most)
    uint32_t StrengthMs; // the earliest a signal strength after a tune counts
    uint32_t FloorDb;    // a strength up to this far above the noise floor is the floor
    uint32_t Trace;      // nonzero: every tune, status, reading and decision on standard error
    uint32_t SymbolRates[kMaxSymbolRates]; // symbols per second
    uint32_t SymbolRateCount;
};

// A calibrated window is never closer than this to the slowest time seen:
// the status is looked at every 20 ms, so a time seen may be that late.
constexpr uint32_t kCalibrationSlackMs = 20;

// The defaults: lock windows long enough for slow DVB-T2 demodulators, and
// table waits as long as real networks repeat their tables.
DvbSettings DefaultDvbSettings();

// Reads the TRESSEL_DVB_* variables through getValue (getenv in the
// library) over the defaults. A value that is not a number is ignored with
// one line on standard error naming the variable.
DvbSettings ReadDvbSettings(const char* (*getValue)(const char* name));

} // namespace dvb
} // namespace tressel
