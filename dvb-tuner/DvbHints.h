// What the band has told about itself during one pass over it: the
// transport streams of the NITs read so far (where each is, its system, its
// parameters and PLPs) and whether the input is an aerial or a cable. A
// hint only orders the attempts of a channel: a wrong one costs time, never
// a multiplex.
#pragma once

#include <cstdint>

#include "DvbPlan.h"
#include "DvbTables.h"

namespace tressel {
namespace dvb {

constexpr uint32_t kMaxHints = 128;

struct Hint {
    uint32_t Tsid;
    NitDelivery Delivery;
};

struct BandHints {
    Hint Entries[kMaxHints];
    uint32_t Count;
    uint32_t Input;        // InputKind
    uint32_t InputAsked;   // a NIT was read to learn the input: not again in this pass
    uint32_t LastTunedKHz; // the channel before, to see a new pass begin
};

// Forgets the band: a new sweep, or a stepped scan going back down.
void ForgetHints(BandHints* hints);

// Adds a NIT entry (NitEntryCallback; the context is the BandHints).
void AddHint(uint32_t tsid, const NitDelivery& delivery, void* context);

// The entry whose delivery names kHz, of the standard (kStdNone: any).
const Hint* FindHint(const BandHints& hints, uint32_t kHz, uint32_t standard);

// What the hints say of a channel about to be tuned: the system the NIT
// names there and the input's kind.
PlanContext HintsFor(const BandHints& hints, uint32_t kHz);

// After a NIT read at a lock of standard at lockedKHz: whether the
// transponder's own entry (own) says it is there, which makes the input an
// aerial (a terrestrial network) or a cable.
void LearnInput(BandHints* hints, uint32_t standard, uint32_t lockedKHz, const NitDelivery& own);

} // namespace dvb
} // namespace tressel
