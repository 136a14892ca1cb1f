// A scripted DVB frontend behind the library's I/O seam: a fake clock, a
// status that changes at given times after each tune, properties to read
// back, and errors to inject. No device and no real waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <map>
#include <optional>
#include <vector>

#include "DvbIo.h"
#include "DvbKernel.h"

namespace dvbtest {

struct StatusStep {
    uint32_t AfterMs; // after the tune
    uint32_t Status;  // fe_status bits from then on
};

// A signal strength reading from a time after each tune on.
struct StrengthStep {
    uint32_t AfterMs;
    uint8_t Scale; // FE_SCALE_*
    int64_t Value; // 0.001 dBm
};

struct FakeFrontendState {
    uint32_t NowMs = 1000;
    uint32_t TunedAtMs = 0;
    uint32_t BusyUntilMs = 0;            // a blocking tune holds every call until then
    std::vector<StatusStep> Timeline;    // status after each tune
    bool SendsEvents = true;             // a status change wakes WaitEvent
    std::map<uint32_t, uint32_t> ReadBack; // DTV_* -> value for FE_GET_PROPERTY
    // Statistics: scale (FE_SCALE_*) and value, for DTV_STAT_SIGNAL_STRENGTH and DTV_STAT_CNR.
    uint8_t StrengthScale = FE_SCALE_DECIBEL;
    int64_t StrengthValue = -52000;
    // When set, the strength after each tune follows these steps instead;
    // before the first step it is what it was when the tune was made (a
    // driver that measures now and then).
    std::vector<StrengthStep> StrengthTimeline;
    uint8_t CnrScale = FE_SCALE_DECIBEL;
    int64_t CnrValue = 30250;
    uint32_t MinHz = 42000000;
    uint32_t MaxHz = 1002000000;
    std::vector<uint32_t> Systems{SYS_DVBT, SYS_DVBT2, SYS_DVBC_ANNEX_A};
    // errno for each ioctl request (0: answer normally).
    std::map<unsigned long, int> Fails;
    // The delivery systems the frontend refuses with EINVAL (not in Systems).
    std::vector<std::vector<uint32_t>> SetCalls; // commands of each FE_SET_PROPERTY
    std::vector<std::map<uint32_t, uint32_t>> SetValues;
    // Called at each DTV_TUNE with the system, frequency (Hz) and symbol
    // rate set: it may change Timeline and ReadBack for that tune.
    std::function<void(FakeFrontendState&, uint32_t system, uint32_t hz, uint32_t symbolRate)> OnTune;
    // Device nodes that ListDir shows ("adapter0/frontend0", ...), and the
    // errno that opening one gives, read-only and read-write.
    std::vector<std::string> Nodes;
    std::map<std::string, int> ReadOnlyOpenErrors;
    std::map<std::string, int> ReadWriteOpenErrors;
    // The demux: sections that a filter on each PID delivers, in order, at
    // once (a filter started by DMX_SET_FILTER, stopped by close).
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> Sections;
    int FilterPid = -1;
    size_t NextSection = 0;
    uint32_t FiltersStarted = 0;
    uint32_t Tunes = 0;
    std::vector<std::string> TuneLog;
    unsigned long TuneMode = 0; // FE_SET_FRONTEND_TUNE_MODE's flags
    uint32_t StatusReads = 0;
    uint32_t Waits = 0;
    uint32_t Sleeps = 0;
    std::map<unsigned long, uint32_t> Calls; // ioctls by request, failed ones too
    // When set, WaitEvent returns this at once without time passing: a poll
    // that fails (-1) or returns at once (0, or 1 with nothing to take). A
    // caller that keeps looking regardless is let out after kSpinLimit waits
    // by a jump of the clock, so that its test fails rather than hangs.
    std::optional<int> WaitEventAtOnce;
    static constexpr uint32_t kSpinLimit = 100000;
};

// A transponder of a scripted band.
struct FakeTransponder {
    uint32_t System;
    uint32_t KHz;
    uint32_t SymbolRate = 0; // cable only
    uint32_t FirstBitMs = 100; // after the tune: FE_HAS_SIGNAL and FE_HAS_CARRIER
    uint32_t LockMs = 400;
    int32_t MilliDbm = -55000;
};

// How the scripted driver answers a band.
struct FakeDriver {
    // Other systems' tunes see FE_HAS_SIGNAL at the transponder's first
    // bit (an energy status); without, they see nothing (a sync status).
    bool Energy = false;
    // A strength in dBm from the tune on: the channel's level, or the floor;
    // without, the fake's fixed StrengthValue.
    bool StrengthBeforeLock = false;
    int32_t FloorMilliDbm = -95000;
    // When the reading becomes the channel's (a driver that measures now
    // and then); before, it is the channel before's.
    uint32_t StrengthAfterMs = 0;
    uint32_t BandwidthHz = 0; // read back
    // A tune that holds the frontend until its lock or this long (0: none):
    // the next call on the frontend returns only then.
    uint32_t BlockingTuneMs = 0;
};

// A band on the fake: a tune locks within 250 kHz of a transponder of its
// system (and, for cable, at its symbol rate); a tune of that system at
// another rate sees its carrier, and other systems' tunes what the driver
// shows of them. Every tune is logged as "system@kHz" in TuneLog.
void UseBand(FakeFrontendState& s, std::vector<FakeTransponder> band, FakeDriver driver = {});

// Installs the fake into gDvbIo for the object's lifetime.
class FakeFrontend {
public:
    FakeFrontend();
    ~FakeFrontend();
    FakeFrontend(const FakeFrontend&) = delete;
    FakeFrontend& operator=(const FakeFrontend&) = delete;
    FakeFrontendState& State();
};

} // namespace dvbtest
