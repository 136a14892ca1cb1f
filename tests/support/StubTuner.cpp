#include "support/StubTuner.h"

#include "platform/Services.h"
#include "tuner/TunerApi.h"

namespace testsupport {

StubTunerState gStubTuner;

namespace {

using tressel::TransponderInfo;

StubBand gBand = nullptr;
uint32_t gClockStep = 1;
tressel::TunerApi gSavedTuner;
tressel::Services gSavedServices;

// Notes a record pointer handed over by the program; false when it lies
// past the table.
bool InsideTable(const TransponderInfo* record)
{
    if (gStubTuner.TableStart == nullptr)
        gStubTuner.TableStart = record;
    if (record >= gStubTuner.TableStart + tressel::kTableCapacity) {
        ++gStubTuner.OutsideTable;
        return false;
    }
    return true;
}

extern "C" {
int32_t StubCheck(DeviceFoundCallback) { return 1; }
int32_t StubStart(int32_t) { return 1; }
uint32_t StubCapsStepped() { return tressel::kCapTressel; }
uint32_t StubCapsFast() { return tressel::kCapTressel | tressel::kCapFastScan; }
int32_t StubTune(uint32_t f, uint32_t, uint32_t, uint32_t)
{
    gStubTuner.Tuned = f;
    return 1;
}
int32_t StubSignal(TransponderInfo* record)
{
    if (InsideTable(record)) // never write where the program should not have pointed
        gBand(record, gStubTuner.Tuned);
    return 1;
}
int32_t StubSweep(uint32_t start, uint32_t stop, uint32_t step, uint32_t, uint32_t, TransponderInfo* first,
                  uint32_t* countWord, FastScanResultCallback onResult)
{
    ++gStubTuner.Sweeps;
    uint32_t already = *countWord;
    if (gStubTuner.TableStart == nullptr)
        gStubTuner.TableStart = first - already;
    uint32_t stored = 0;
    for (uint64_t f = start; f <= stop && already + stored < tressel::kTableCapacity; f += step) {
        TransponderInfo* record = first + stored;
        if (!InsideTable(record))
            break;
        gBand(record, static_cast<uint32_t>(f));
        if (record->Locked != 0) {
            onResult(record);
            ++stored;
        }
        if (step == 0)
            break;
    }
    *countWord = stored;
    return 1;
}
int32_t StubStop() { return 1; }
}

uint32_t FakeClock() { return gStubTuner.NowMs += gClockStep; }
void NoSleep(uint32_t) {}
bool NoAbort() { return false; }
int FixedTime(tressel::LocalTime* out)
{
    *out = tressel::LocalTime{2024, 5, 1, 9, 5};
    return 0;
}

} // namespace

void InstallStubTuner(StubBand band, bool fast, uint32_t clockStepMs)
{
    gStubTuner = StubTunerState{};
    gBand = band;
    gClockStep = clockStepMs;
    gSavedTuner = tressel::gTuner;
    gSavedServices = tressel::gServices;
    tressel::gTuner = {StubCheck, StubStart, fast ? StubCapsFast : StubCapsStepped, StubTune, StubSignal,
                       StubSweep, StubStop,  nullptr,       nullptr};
    tressel::gServices = {FakeClock, NoSleep, NoAbort, FixedTime};
}

void RemoveStubTuner()
{
    tressel::gTuner = gSavedTuner;
    tressel::gServices = gSavedServices;
}

} // namespace testsupport
