// Console texts that both scan engines print around their sweep.
#pragma once

#include <cstdint>

namespace tressel {

// "From ... to ... Mhz, Step ... Mhz" before the sweep of an interval.
void PrintScanBanner(uint32_t start, uint32_t stop, uint32_t step);

// The closing block: the interval's scan time between two rules of 80 dashes.
void PrintScanClosing(uint32_t elapsedMs);

// The abort request at this moment: the user's keys (or, on POSIX, a latched
// Ctrl+A or SIGINT/SIGTERM). When it is there, prints the termination line,
// sets *abortFlag to 1 and returns true.
bool TestAbortKeys(int32_t* abortFlag);

// The termination line, and *abortFlag set to 1: the user's request was
// seen earlier (during the fast sweep).
void PrintTerminated(int32_t* abortFlag);

// The reason after an engine's "error !", on standard error: which call of
// the tuner library failed, at which frequency (kHz). The library may have
// said more on its own line.
void SayEngineFailed(const char* call, uint32_t frequencyKHz);

// Said when an engine finds no free record left in the pass's table.
void PrintTableFull();

// The millisecond clock difference since startMs, across a clock wrap.
uint32_t ElapsedMs(uint32_t startMs);

// Which statistics of the record the library filled last were measured
// (kMeasuredRfLevel, kMeasuredSnr): what the library's optional
// SignalMeasured says, and both when it lacks the export (the maker's
// library measures both). Ask it right after the record was filled.
uint32_t MeasuredStatistics();

// Says once per run on standard error which statistics of a locked record
// this device does not measure (shown as 0, no SNR floor applied); nothing
// when measured has both bits, or when it was said already.
void WarnUnmeasuredOnce(uint32_t measured);

// Forgets that it was said: a test that plays a new run.
void ForgetUnmeasuredWarning();

} // namespace tressel
