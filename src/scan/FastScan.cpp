#include <cstdint>

#include "common/Console.h"
#include "platform/Platform.h"
#include "platform/Services.h"
#include "tuner/ValueNames.h"
#include "scan/ScanConsole.h"
#include "scan/ScanEngines.h"
#include "tuner/TunerApi.h"

namespace tressel {
namespace {

// The library's sweep takes this fixed value as its fourth argument.
constexpr uint32_t kSweepBandwidthKHz = 8000;

// The progress line is redrawn at most this often: a sweep of a simulated
// band may pass thousands of channels a second.
constexpr uint32_t kProgressEveryMs = 100;

// The sweep under way, for the library's channel callback, which carries no
// context of ours. One sweep at a time, on the program's one thread.
struct SweepWatch {
    uint32_t StartMs;     // when the sweep began
    uint32_t DrawnMs;     // when the progress line was drawn last
    bool ShowProgress;    // standard error is a terminal
    bool Drawn;           // the progress line has been drawn
    bool StopRequested;   // the user asked to stop during the sweep
};

SweepWatch gSweep;

// Told by a library that has SetSweepProgress before each channel of its
// sweep: draws the progress line and tests the abort request, so that a
// stop ends the sweep within one channel instead of after the whole band.
int32_t TRESSEL_CDECL OnSweepChannel(uint32_t frequencyKHz, uint32_t channel, uint32_t channels)
{
    uint32_t now = gServices.ClockMs();
    if (gSweep.ShowProgress && (!gSweep.Drawn || now - gSweep.DrawnMs >= kProgressEveryMs)) {
        ProgressLine(kProgramComponent, "sweeping %.3f MHz, channel %u of %u, %.1f s", frequencyKHz / 1000.0,
                     channel, channels, (now - gSweep.StartMs) / 1000.0);
        gSweep.Drawn = true;
        gSweep.DrawnMs = now;
    }
    if (gServices.AbortKeysDown()) {
        gSweep.StopRequested = true;
        return 1;
    }
    return 0;
}

} // namespace

int TRESSEL_CDECL OnFastScanResult(TransponderInfo* record)
{
    if (record == nullptr)
        return 0;
    // A transponder line starts at the left margin of a shared terminal.
    ProgressEnd();
    double frequency = record->Frequency / 1000.0;
    const char* standard = StandardName(record->Standard);
    const char* modulation = ModulationName(record->Modulation);
    uint32_t measured = MeasuredStatistics();
    int printed = 0;
    if (record->Standard == kStdDvbC || record->Standard == kStdDvbC2)
        printed = ConsolePrintf("%.3f Mhz, %u KS, %s/%s, %.1f dB\n", frequency, record->SymbolRate / 1000,
                                standard, modulation, record->Snr);
    else
        printed = ConsolePrintf("%.3f Mhz, BW %u Mhz, %s/%s, %.1f dB\n", frequency, record->Bandwidth / 1000,
                                standard, modulation, record->Snr);
    WarnUnmeasuredOnce(measured);
    return printed;
}

int32_t RunFastScan(TransponderInfo* table, uint32_t count, uint32_t start, uint32_t stop,
                    uint32_t step, uint32_t standard, int32_t* abortFlag)
{
    if (table == nullptr || abortFlag == nullptr)
        return -1;
    *abortFlag = 0;
    PrintScanBanner(start, stop, step);
    uint32_t scanStartMs = gServices.ClockMs();

    // The library is given no capacity: it learns from the count word how
    // many records are in use and stores at most the rest. With no free
    // record left the sweep is not started at all, because its first store
    // would already lie past the table.
    const uint32_t room = count < kTableCapacity ? kTableCapacity - count : 0;
    uint32_t stored = 0;
    gSweep = SweepWatch{scanStartMs, scanStartMs, PlatformErrorIsTerminal(), false, false};
    if (room > 0) {
        // A library that offers it tells each channel (the maker's does not:
        // its sweep then runs to its end, and the keys are read after it).
        if (gTuner.SetSweepProgress != nullptr)
            gTuner.SetSweepProgress(OnSweepChannel);
        uint32_t countWord = count;
        int32_t swept = gTuner.Tressel(start, stop, step * 1000u, kSweepBandwidthKHz, standard, &table[count],
                                       &countWord, OnFastScanResult);
        if (gTuner.SetSweepProgress != nullptr)
            gTuner.SetSweepProgress(nullptr);
        ProgressEnd();
        if (swept == 0) {
            ConsolePrintf("error !");
            WarnLine("the tuner library's sweep of %.3f-%.3f MHz failed: the run ends without this pass's files",
                     start / 1000.0, stop / 1000.0);
            return -2;
        }
        // A count word that claims more than the room left would make the
        // pass count records that are not in the table.
        stored = countWord < room ? countWord : room;
    }

    PrintScanClosing(ElapsedMs(scanStartMs));
    if (stored == room)
        PrintTableFull();
    if (gSweep.StopRequested)
        PrintTerminated(abortFlag);
    else
        TestAbortKeys(abortFlag);
    return static_cast<int32_t>(stored);
}

} // namespace tressel
