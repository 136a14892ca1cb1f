#include "scan/ScanConsole.h"

#include "common/Console.h"
#include "common/Messages.h"
#include "platform/Services.h"
#include "tuner/TunerApi.h"

namespace tressel {
namespace {

constexpr char kRule[] =
    "--------------------------------------------------------------------------------\n";
static_assert(sizeof kRule == 80 + 2, "a rule is 80 dashes and a line feed");

// Whether the unmeasured statistics have been named in this run.
bool gUnmeasuredSaid = false;

} // namespace

void PrintScanBanner(uint32_t start, uint32_t stop, uint32_t step)
{
    ConsolePrintf("From %.3f to %.3f Mhz, Step %u Mhz\n", start / 1000.0, stop / 1000.0, step);
}

void PrintScanClosing(uint32_t elapsedMs)
{
    ConsolePrintf("%s", kRule);
    ConsolePrintf("Scan Time = %3.3fs\n", elapsedMs / 1000.0);
    ConsolePrintf("%s", kRule);
}

bool TestAbortKeys(int32_t* abortFlag)
{
    if (!gServices.AbortKeysDown())
        return false;
    PrintTerminated(abortFlag);
    return true;
}

void PrintTerminated(int32_t* abortFlag)
{
    ConsolePuts("Terminated on user request ...");
    *abortFlag = 1;
}

void SayEngineFailed(const char* call, uint32_t frequencyKHz)
{
    WarnLine("the tuner library's %s failed at %.3f MHz: the run ends without this pass's files", call,
             frequencyKHz / 1000.0);
}

void PrintTableFull()
{
    ConsolePuts("Transponder table full !");
}

uint32_t ElapsedMs(uint32_t startMs)
{
    // Unsigned difference: right even when the 32-bit clock wrapped between.
    return gServices.ClockMs() - startMs;
}

uint32_t MeasuredStatistics()
{
    const uint32_t both = kMeasuredRfLevel | kMeasuredSnr;
    return gTuner.SignalMeasured != nullptr ? gTuner.SignalMeasured() & both : both;
}

void WarnUnmeasuredOnce(uint32_t measured)
{
    bool snr = (measured & kMeasuredSnr) != 0;
    bool level = (measured & kMeasuredRfLevel) != 0;
    if (gUnmeasuredSaid || (snr && level))
        return;
    const char* what = snr ? "the RF level is" : level ? "the SNR is" : "the SNR and the RF level are";
    gUnmeasuredSaid = true;
    WarnLine("%s unknown for this device (the driver gives no figure in dB): shown as 0, and no transponder is "
             "dropped for its SNR",
             what);
}

void ForgetUnmeasuredWarning()
{
    gUnmeasuredSaid = false;
}

} // namespace tressel
