// A tuner library for in-process passes that answers at once and allocates
// nothing: every tune and every swept channel is answered by the test's band
// function. Its services tick a fake clock, never sleep, never abort and give
// a fixed local time, so that a pass of hundreds of channels takes
// milliseconds. Used where the scripted FakeTuner (which allocates) cannot
// serve: the no-allocation test, the table-capacity test, the benchmarks.
#pragma once

#include <cstdint>

#include "tuner/TransponderInfo.h"

namespace testsupport {

// Fills *record for the channel at frequencyKHz; a transponder sets Locked.
typedef void (*StubBand)(tressel::TransponderInfo* record, uint32_t frequencyKHz);

struct StubTunerState {
    uint32_t Tuned;  // the last frequency tuned, kHz
    uint32_t Sweeps; // calls of the fast sweep
    // The first record pointer handed over with an empty table, and the
    // record pointers seen at or past its 200th record (never written).
    const tressel::TransponderInfo* TableStart;
    uint32_t OutsideTable;
    uint32_t NowMs; // the fake clock
};

extern StubTunerState gStubTuner;

// Installs the stub into gTuner (with the fast-scan capability when fast)
// and its services into gServices, each clock read advancing the clock by
// clockStepMs; saves what was installed. The sweep visits start, start +
// step, ... up to stop and stores the locked channels while the table has
// room, as the library's contract asks.
void InstallStubTuner(StubBand band, bool fast, uint32_t clockStepMs);

// Puts back what InstallStubTuner replaced.
void RemoveStubTuner();

} // namespace testsupport
