#include "DvbPlan.h"

#include "DvbKernel.h"
#include "DvbMap.h"
#include "tuner/RecordCodes.h"

namespace tressel {
namespace dvb {

namespace {

void Add(TunePlan* plan, const DvbSettings& settings, uint32_t system, uint32_t symbolRate, uint32_t modulation)
{
    if (plan->Count == kMaxAttempts)
        return;
    plan->Attempts[plan->Count++] = TuneAttempt{system, symbolRate, modulation, MaxLockMs(settings, system)};
}

void AddIfPresent(TunePlan* plan, const DvbSettings& settings, const uint32_t* systems, uint32_t count,
                  uint32_t system)
{
    if (Contains(systems, count, system))
        Add(plan, settings, system, 0, system == SYS_ATSC ? VSB_8 : QAM_AUTO);
}

void AddCable(TunePlan* plan, const uint32_t* systems, uint32_t count, const DvbSettings& settings)
{
    // Every rate: a demodulator set to the wrong symbol rate may see no
    // carrier at all, so a silent first rate proves nothing.
    if (Contains(systems, count, SYS_DVBC_ANNEX_A)) {
        for (uint32_t i = 0; i < settings.SymbolRateCount; ++i)
            Add(plan, settings, SYS_DVBC_ANNEX_A, settings.SymbolRates[i], QAM_AUTO);
    }
    if (Contains(systems, count, SYS_DVBC_ANNEX_C))
        Add(plan, settings, SYS_DVBC_ANNEX_C, kAnnexCSymbolRate, QAM_AUTO);
}

void AddAtsc(TunePlan* plan, const uint32_t* systems, uint32_t count, const DvbSettings& settings)
{
    AddIfPresent(plan, settings, systems, count, SYS_ATSC);
    AddIfPresent(plan, settings, systems, count, SYS_DVBC_ANNEX_B);
}

// On an aerial there is no cable transponder to find.
void DropCable(TunePlan* plan)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < plan->Count; ++i) {
        if (!IsCableSystem(plan->Attempts[i].DeliverySystem))
            plan->Attempts[kept++] = plan->Attempts[i];
    }
    plan->Count = kept;
}

// Moves the attempt that the NIT names to the front; a cable symbol rate
// that the list lacks is added there. A system the plan does not try stays
// untried: the hint only orders the plan.
void PutHintFirst(TunePlan* plan, const DvbSettings& settings, const PlanContext& context)
{
    uint32_t system = context.HintSystem;
    uint32_t rate = context.HintSymbolRate;
    // A cable hint names no annex: Annex A where the plan has it.
    if (system == SYS_DVBC_ANNEX_A) {
        bool annexA = false;
        for (uint32_t i = 0; i < plan->Count; ++i)
            annexA = annexA || plan->Attempts[i].DeliverySystem == SYS_DVBC_ANNEX_A;
        if (!annexA)
            system = SYS_DVBC_ANNEX_C;
    }
    bool planned = false;
    uint32_t at = plan->Count;
    for (uint32_t i = 0; i < plan->Count; ++i) {
        const TuneAttempt& a = plan->Attempts[i];
        if (a.DeliverySystem != system)
            continue;
        planned = true;
        if (at == plan->Count && (rate == 0 || a.SymbolRate == 0 || a.SymbolRate == rate))
            at = i;
    }
    if (!planned)
        return;
    TuneAttempt first = at < plan->Count ? plan->Attempts[at] : TuneAttempt{system, rate, QAM_AUTO, 0};
    first.MaxMs = MaxLockMs(settings, system);
    if (at == plan->Count) {
        if (plan->Count == kMaxAttempts)
            return;
        ++plan->Count; // a new rate: room at the end, then moved to the front
    }
    for (uint32_t i = at < plan->Count ? at : plan->Count - 1; i > 0; --i)
        plan->Attempts[i] = plan->Attempts[i - 1];
    plan->Attempts[0] = first;
}

} // namespace

bool Contains(const uint32_t* list, uint32_t count, uint32_t value)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] == value)
            return true;
    }
    return false;
}

bool IsCableSystem(uint32_t system)
{
    return system == SYS_DVBC_ANNEX_A || system == SYS_DVBC_ANNEX_C || system == SYS_DVBC_ANNEX_B;
}

bool IsTerrestrialSystem(uint32_t system)
{
    return system == SYS_DVBT || system == SYS_DVBT2 || system == SYS_ISDBT;
}

uint32_t MaxLockMs(const DvbSettings& settings, uint32_t system)
{
    switch (system) {
    case SYS_DVBT: return settings.LockMsDvbT;
    case SYS_DVBT2: return settings.LockMsDvbT2;
    case SYS_DVBC_ANNEX_A:
    case SYS_DVBC_ANNEX_C: return settings.LockMsCable;
    case SYS_ISDBT: return settings.LockMsIsdbT;
    default: return settings.LockMsAtsc; // ATSC and US cable QAM
    }
}

bool HasScannableSystem(const uint32_t* systems, uint32_t systemCount)
{
    for (uint32_t i = 0; i < systemCount; ++i) {
        if (MapKernelValue(Field::DeliverySystem, systems[i]) != kStdNone)
            return true;
    }
    return false;
}

namespace {

// Terrestrial OFDM, cable QAM or ATSC's 8VSB: the kinds of signal an input
// carries.
uint32_t SignalKind(uint32_t system)
{
    return IsTerrestrialSystem(system) ? 1 : IsCableSystem(system) ? 2 : 3;
}

} // namespace

bool PlanTriesEverySystem(const TunePlan& plan, const uint32_t* systems, uint32_t systemCount)
{
    for (uint32_t i = 0; i < systemCount; ++i) {
        if (MapKernelValue(Field::DeliverySystem, systems[i]) == kStdNone)
            continue;
        bool tried = false, kindTried = false;
        for (uint32_t a = 0; a < plan.Count; ++a) {
            tried = tried || plan.Attempts[a].DeliverySystem == systems[i];
            kindTried = kindTried || SignalKind(plan.Attempts[a].DeliverySystem) == SignalKind(systems[i]);
        }
        if (kindTried && !tried)
            return false;
    }
    return plan.Count > 0;
}

void BuildTunePlan(uint32_t standard, const uint32_t* systems, uint32_t count, const DvbSettings& settings,
                   const PlanContext& context, TunePlan* plan)
{
    plan->Count = 0;
    switch (standard) {
    case kStdDvbT:
        AddIfPresent(plan, settings, systems, count, SYS_DVBT);
        break;
    case kStdDvbT2:
        AddIfPresent(plan, settings, systems, count, SYS_DVBT2);
        break;
    case kStdDvbC:
        AddCable(plan, systems, count, settings);
        break;
    case kStdAtsc:
        AddAtsc(plan, systems, count, settings);
        break;
    case kStdIsdbT:
        AddIfPresent(plan, settings, systems, count, SYS_ISDBT);
        break;
    case kStdNone:
        AddIfPresent(plan, settings, systems, count, SYS_DVBT);
        AddIfPresent(plan, settings, systems, count, SYS_DVBT2);
        AddCable(plan, systems, count, settings);
        AddAtsc(plan, systems, count, settings);
        AddIfPresent(plan, settings, systems, count, SYS_ISDBT);
        if (context.Input == kInputAerial)
            DropCable(plan);
        break;
    default:
        break; // DVB-C2 has no delivery system in the kernel; satellite is not scanned
    }
    if (context.HintSystem != 0)
        PutHintFirst(plan, settings, context);
}

} // namespace dvb
} // namespace tressel
