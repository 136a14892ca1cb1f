#include "DvbHints.h"

#include <cstring>

#include "DvbKernel.h"
#include "DvbTrace.h"
#include "tuner/RecordCodes.h"

namespace tressel {
namespace dvb {

namespace {

uint32_t DeliverySystemOf(uint32_t standard)
{
    switch (standard) {
    case kStdDvbT: return SYS_DVBT;
    case kStdDvbT2: return SYS_DVBT2;
    case kStdDvbC: return SYS_DVBC_ANNEX_A;
    default: return 0;
    }
}

} // namespace

void ForgetHints(BandHints* hints)
{
    memset(hints, 0, sizeof(*hints));
}

void AddHint(uint32_t tsid, const NitDelivery& delivery, void* context)
{
    BandHints* hints = static_cast<BandHints*>(context);
    for (uint32_t i = 0; i < hints->Count; ++i) {
        if (hints->Entries[i].Tsid == tsid && hints->Entries[i].Delivery.Standard == delivery.Standard) {
            hints->Entries[i].Delivery = delivery; // the newer reading
            return;
        }
    }
    if (hints->Count == kMaxHints)
        return;
    hints->Entries[hints->Count++] = Hint{tsid, delivery};
    if (delivery.FrequencyCount > 0)
        Trace("NIT: stream %u is %s at %u kHz%s", tsid, delivery.Standard == kStdDvbT2 ? "DVB-T2"
                                                          : delivery.Standard == kStdDvbC ? "DVB-C"
                                                                                          : "DVB-T",
              delivery.Frequencies[0], delivery.FrequencyCount > 1 ? " and elsewhere" : "");
}

const Hint* FindHint(const BandHints& hints, uint32_t kHz, uint32_t standard)
{
    for (uint32_t i = 0; i < hints.Count; ++i) {
        const Hint& hint = hints.Entries[i];
        if ((standard == kStdNone || hint.Delivery.Standard == standard) && NamesFrequency(hint.Delivery, kHz))
            return &hint;
    }
    return nullptr;
}

PlanContext HintsFor(const BandHints& hints, uint32_t kHz)
{
    PlanContext context = {hints.Input, 0, 0};
    if (const Hint* hint = FindHint(hints, kHz, kStdNone)) {
        context.HintSystem = DeliverySystemOf(hint->Delivery.Standard);
        if (hint->Delivery.Standard == kStdDvbC)
            context.HintSymbolRate = hint->Delivery.SymbolRate;
    }
    return context;
}

void LearnInput(BandHints* hints, uint32_t standard, uint32_t lockedKHz, const NitDelivery& own)
{
    if (hints->Input != kInputUnknown)
        return;
    if (standard == kStdDvbC) {
        hints->Input = kInputCable; // DVB-C is on no aerial
        Trace("the input is a cable: DVB-C locked at %u kHz", lockedKHz);
        return;
    }
    // A terrestrial network that names this very frequency for the stream
    // found there is on the air here. A cable network that carries it
    // unchanged on another frequency proves nothing.
    if ((standard == kStdDvbT || standard == kStdDvbT2) && own.Found &&
        (own.Standard == kStdDvbT || own.Standard == kStdDvbT2) && NamesFrequency(own, lockedKHz)) {
        hints->Input = kInputAerial;
        Trace("the input is an aerial: the NIT of the multiplex at %u kHz names it there; no cable systems tried",
              lockedKHz);
    }
}

} // namespace dvb
} // namespace tressel
