// The plan of a channel: which delivery systems, symbol rates and
// modulations to try, in which order, for a standard code on a frontend
// with given delivery systems, shaped by what the band has told so far (the
// NIT of a multiplex already found, and whether the input is an aerial).
#pragma once

#include <cstdint>

#include "DvbSettings.h"

namespace tressel {
namespace dvb {

constexpr uint32_t kMaxSystems = 32;
constexpr uint32_t kMaxAttempts = 40;

struct TuneAttempt {
    uint32_t DeliverySystem; // fe_delivery_system
    uint32_t SymbolRate;     // cable: symbols per second; else 0
    uint32_t Modulation;     // fe_modulation to set (QAM_AUTO, VSB_8)
    uint32_t MaxMs;          // the longest this attempt may wait for its lock
};

struct TunePlan {
    TuneAttempt Attempts[kMaxAttempts];
    uint32_t Count;
};

// What the input is, as far as the band has told.
enum InputKind : uint32_t {
    kInputUnknown,
    kInputAerial, // a terrestrial network described itself at the frequency it was found on
    kInputCable,  // a cable transponder was found
};

// What the band says of the channel about to be tuned.
struct PlanContext {
    uint32_t Input;        // InputKind
    uint32_t HintSystem;   // a NIT names this delivery system here (0: none)
    uint32_t HintSymbolRate; // and, for cable, this symbol rate (0: none)
};

// The symbol rate of DVB-C Annex C (ITU-T J.83 Annex C, 6 MHz channels in
// Japan): the only one an Annex C tune is made at.
constexpr uint32_t kAnnexCSymbolRate = 5274000;

// The attempts for a standard code on a frontend with these delivery
// systems: 6 DVB-T, 7 DVB-T2, 8 DVB-C (Annex A at each configured symbol
// rate, then Annex C at its own), 10 ATSC (8VSB, then US cable QAM), 12
// ISDB-T, 0 all of them (without the cable systems on an aerial). A system
// the NIT names here comes first (with its symbol rate). Other codes, DVB-C2
// among them: no attempt.
void BuildTunePlan(uint32_t standard, const uint32_t* systems, uint32_t systemCount, const DvbSettings& settings,
                   const PlanContext& context, TunePlan* plan);

// Whether the frontend has a delivery system that the program scans.
bool HasScannableSystem(const uint32_t* systems, uint32_t systemCount);

// Whether the plan tries every delivery system of the frontend of each kind
// it tries (terrestrial, cable, ATSC): then a channel where all of them found
// nothing is empty of that kind of signal. A scan of DVB-T alone passes over
// DVB-T2 multiplexes; a cable scan tries no aerial system, which a cable
// input does not carry.
bool PlanTriesEverySystem(const TunePlan& plan, const uint32_t* systems, uint32_t systemCount);

// Whether the list holds value (a delivery system, a bandwidth).
bool Contains(const uint32_t* list, uint32_t count, uint32_t value);

bool IsCableSystem(uint32_t system);       // DVB-C Annex A, B or C
bool IsTerrestrialSystem(uint32_t system); // DVB-T, DVB-T2, ISDB-T (OFDM)

// The configured longest wait for a lock of the system.
uint32_t MaxLockMs(const DvbSettings& settings, uint32_t system);

} // namespace dvb
} // namespace tressel
