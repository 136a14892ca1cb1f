// One channel: its plan, tried attempt by attempt within the windows that
// the band has calibrated, until a lock or until every attempt, or the
// noise floor, says that nothing is there; then the locked transponder's
// record, from the driver's read-back and, where that is not enough, the
// NIT (or an earlier multiplex's NIT that describes this one).
#include <cstring>

#include "DvbIo.h"
#include "DvbKernel.h"
#include "DvbReadBack.h"
#include "DvbState.h"
#include "DvbTrace.h"
#include "DvbTune.h"
#include "DvbWait.h"
#include "tuner/RecordCodes.h"
#include "tuner/TunerApi.h"

namespace tressel {
namespace dvb {

namespace {

// Whether the plan tries systems of an aerial and of a cable both: then
// which input this is decides what the other channels need.
bool SpansInputs(const TunePlan& plan)
{
    bool cable = false, terrestrial = false;
    for (uint32_t i = 0; i < plan.Count; ++i) {
        cable = cable || IsCableSystem(plan.Attempts[i].DeliverySystem);
        terrestrial = terrestrial || IsTerrestrialSystem(plan.Attempts[i].DeliverySystem);
    }
    return cable && terrestrial;
}

// Fills what the driver left unknown from the NIT's description.
void ApplyNit(TransponderInfo* record, const NitDelivery& nit)
{
    auto fill = [](uint32_t* field, uint32_t value) {
        if (*field == 0 && value != 0)
            *field = value;
    };
    fill(&record->Modulation, nit.Modulation);
    fill(&record->Fec, nit.Fec);
    fill(&record->FecLp, nit.FecLp);
    fill(&record->TransmissionMode, nit.TransmissionMode);
    fill(&record->GuardInterval, nit.GuardInterval);
    fill(&record->Hierarchy, nit.Hierarchy);
    fill(&record->SymbolRate, record->Standard == kStdDvbC ? nit.SymbolRate : 0);
    if (nit.S1Signaling != 0)
        record->S1Signaling = kS1Miso;
    if (record->Standard == kStdDvbT2 && nit.PlpCount > 0) {
        record->PlpCount = nit.PlpCount;
        memcpy(record->PlpIds, nit.PlpIds, sizeof(record->PlpIds));
    }
}

// The tables of a locked transponder where they are needed: for parameters
// the driver left AUTO, the DVB-T2 PLP list, or to learn whether the input
// is an aerial. An earlier multiplex's NIT that describes this one saves
// the wait (on air a NIT comes only every 10 s).
void ReadTables(const Channel& channel, bool needTables, TransponderInfo* record)
{
    BandHints& band = gState.Band;
    if (record->Standard == kStdDvbC)
        LearnInput(&band, kStdDvbC, record->Frequency, NitDelivery{});
    // Asked once a pass: a network without a NIT must not cost its wait at
    // every multiplex.
    bool wantInput = band.Input == kInputUnknown && band.InputAsked == 0 && SpansInputs(channel.Plan) &&
                     (record->Standard == kStdDvbT || record->Standard == kStdDvbT2);
    if (!needTables && !wantInput)
        return;
    if (const Hint* own = FindHint(band, record->Frequency, record->Standard)) {
        Trace("the NIT read before describes %u kHz: no wait for its tables", record->Frequency);
        ApplyNit(record, own->Delivery);
        if (wantInput)
            LearnInput(&band, record->Standard, record->Frequency, own->Delivery);
        return;
    }
    Trace("reading the tables of %u kHz for %s", record->Frequency,
          needTables ? (record->Standard == kStdDvbT2 ? "its PLP list" : "the parameters its driver left AUTO")
                     : "whether the input is an aerial");
    band.InputAsked = band.InputAsked || wantInput;
    char demux[64];
    DemuxPath(gState.Devices[gState.Open.Index], demux, sizeof(demux));
    NitDelivery own = {};
    TablesRead read = {};
    if (ReadTransponderTables(demux, gState.Settings.PatMs, gState.Settings.NitMs, record->Frequency, &own, AddHint,
                              &band, &read) < 0) {
        Trace("the demux cannot be read");
        return;
    }
    Trace("PAT %s after %u ms; NIT %s after %u ms", read.Tsid >= 0 ? "read" : "missing", read.PatMs,
          read.NitWhole ? "read whole" : read.NitFound ? "read in part" : "missing", read.NitMs);
    if (own.Found) {
        ApplyNit(record, own);
        LearnInput(&band, record->Standard, record->Frequency, own);
    }
}

// Reads the strength once more into the channel (after a lock, the
// multiplex's own level in time).
int NoteStrength(int fd, Channel* channel)
{
    int32_t milli = 0;
    int read = ReadStrength(fd, &milli);
    if (read == kTuneLocked)
        AddReading(&channel->Strength, gState.Learned.Strength, gDvbIo.NowMs() - channel->TunedAtMs, milli);
    return read;
}

// Whether the band says that a multiplex of the attempt's system is on the
// channel: a NIT names it there (at the attempt's symbol rate, for cable),
// or this device has locked it there before.
bool Expected(const Channel& channel, const TuneAttempt& attempt)
{
    const PlanContext& hint = channel.Context;
    if (hint.HintSystem == attempt.DeliverySystem &&
        (hint.HintSymbolRate == 0 || attempt.SymbolRate == 0 || hint.HintSymbolRate == attempt.SymbolRate))
        return true;
    return LockedBefore(gState.Learned, attempt.DeliverySystem, channel.FrequencyKHz);
}

// The record of a lock of attempt, seen as *seen.
int Locked(const TuneAttempt& attempt, const Observation& seen, TransponderInfo* record, uint32_t* measured)
{
    Channel& channel = gState.Tuned;
    int fd = gState.Open.Fd;
    Trace("lock of %s at %u kHz after %u ms (first bit %u ms)", SystemName(attempt.DeliverySystem),
          channel.FrequencyKHz, seen.LockMs, seen.FirstBitMs);
    LearnLock(&gState.Learned, attempt.DeliverySystem, seen);
    RememberLock(&gState.Learned, attempt.DeliverySystem, channel.FrequencyKHz);
    if (NoteStrength(fd, &channel) == kTuneFailed)
        return kTuneFailed;
    bool needTables = false;
    if (ReadTransponder(fd, attempt, channel.FrequencyKHz, channel.BandwidthKHz, record, &needTables) < 0)
        return kTuneFailed;
    ReadTables(channel, needTables, record);
    if (ReadStatistics(fd, record, measured) < 0 || NoteStrength(fd, &channel) == kTuneFailed)
        return kTuneFailed;
    Trace("statistics: RF level %s%d dBm, SNR %s%.1f dB", (*measured & kMeasuredRfLevel) ? "" : "unknown ",
          record->RfLevel, (*measured & kMeasuredSnr) ? "" : "unknown ", record->Snr);
    EndChannelStrength(&gState.Learned.Strength, channel.Strength, true, false);
    record->BitRate = ComputeBitRate(*record);
    return kTuneLocked;
}

} // namespace

int StartChannel(uint32_t frequencyKHz, uint32_t bandwidthKHz, uint32_t standard)
{
    Channel& channel = gState.Tuned;
    memset(&channel, 0, sizeof(channel));
    channel.Valid = 1;
    channel.FrequencyKHz = frequencyKHz;
    channel.BandwidthKHz = bandwidthKHz;
    gState.Band.LastTunedKHz = frequencyKHz;
    PlanContext context = HintsFor(gState.Band, frequencyKHz);
    channel.Context = context;
    BuildTunePlan(standard, gState.Open.Systems, gState.Open.SystemCount, gState.Settings, context, &channel.Plan);
    if (context.HintSystem != 0 && channel.Plan.Count > 0 && channel.Plan.Attempts[0].DeliverySystem ==
                                                                context.HintSystem)
        Trace("the NIT names %s at %u kHz: tried first", SystemName(context.HintSystem), frequencyKHz);
    channel.FirstTune = kTuneNothing;
    channel.TunedAtMs = gDvbIo.NowMs();
    if (channel.Plan.Count > 0)
        channel.FirstTune = StartTune(gState.Open.Fd, channel.Plan.Attempts[0], frequencyKHz, bandwidthKHz);
    else
        Trace("nothing to try at %u kHz for standard %u on this frontend", frequencyKHz, standard);
    return channel.FirstTune;
}

int FinishChannel(TransponderInfo* record, uint32_t* measured)
{
    *measured = 0;
    Channel& channel = gState.Tuned;
    int fd = gState.Open.Fd;
    StrengthWatch watch = {&channel.Strength, &gState.Learned.Strength, channel.TunedAtMs};
    bool wholePlan = true; // every attempt made, none cut short by the floor
    bool heard = false;    // a status bit on some attempt
    for (uint32_t i = 0; i < channel.Plan.Count; ++i) {
        const TuneAttempt& attempt = channel.Plan.Attempts[i];
        int tuned = channel.FirstTune;
        uint32_t tunedAt = channel.TunedAtMs;
        if (i > 0) {
            tunedAt = gDvbIo.NowMs();
            tuned = StartTune(fd, attempt, channel.FrequencyKHz, channel.BandwidthKHz);
        }
        if (tuned == kTuneFailed)
            return kTuneFailed;
        if (tuned == kTuneNothing)
            continue; // a system the frontend refuses here proves nothing
        Observation seen = {};
        bool expected = Expected(channel, attempt);
        if (expected)
            Trace("a multiplex of %s is known at %u kHz: its full windows", SystemName(attempt.DeliverySystem),
                  channel.FrequencyKHz);
        int end = WaitForLock(fd, tunedAt, WindowsFor(gState.Learned, gState.Settings, attempt, expected),
                              gState.Settings, watch, &seen);
        if (end == kEndFailed)
            return kTuneFailed;
        if (end == kEndLock)
            return Locked(attempt, seen, record, measured);
        heard = heard || seen.Bits != 0;
        if (end == kEndFloor) {
            Trace("%u kHz is empty: its strength is at the noise floor (%d dBm); %u attempts not made",
                  channel.FrequencyKHz, gState.Learned.Strength.FloorMilliDbm / 1000, channel.Plan.Count - i - 1);
            wholePlan = false;
            break;
        }
    }
    // The level the driver holds as the channel is left: the next channel's
    // first readings are judged against it (a driver that measures now and
    // then may have measured this channel after its last look).
    if (channel.Strength.Readings > 0 && NoteStrength(fd, &channel) == kTuneFailed)
        return kTuneFailed;
    // Only a plan of every system of its kind proves a channel empty: a scan
    // of DVB-T alone passes over DVB-T2 multiplexes, whose level is no floor.
    bool everySystem = PlanTriesEverySystem(channel.Plan, gState.Open.Systems, gState.Open.SystemCount);
    EndChannelStrength(&gState.Learned.Strength, channel.Strength, false, wholePlan && !heard && everySystem);
    ClearRecord(record, channel.FrequencyKHz);
    return kTuneNothing;
}

} // namespace dvb
} // namespace tressel
