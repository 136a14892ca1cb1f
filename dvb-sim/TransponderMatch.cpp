// Which of the band's transponders a tune reaches: the one it can lock, or
// one on the air nearby whose energy it sees without locking.
#include <linux/dvb/frontend.h>

#include "Frontend.h"
#include "SimCodes.h"

namespace tressel {
namespace dvbsim {
namespace {

// A parameter set to a value must be the transponder's; AUTO (or a
// transponder value the kernel cannot name) always agrees.
bool Agrees(uint32_t set, uint32_t autoValue, uint32_t own)
{
    return set == autoValue || own == autoValue || set == own;
}

uint32_t Distance(uint32_t a, uint32_t b)
{
    return a >= b ? a - b : b - a;
}

} // namespace

int32_t FindTunedTransponder(const vt::Band* band, const PropertyCache* tuned)
{
    uint32_t system = tuned->DeliverySystem;
    uint32_t khz = tuned->Frequency / 1000u;
    int32_t best = -1;
    uint32_t bestDistance = 0;
    for (uint32_t i = 0; i < band->TransponderCount; ++i) {
        const TransponderInfo* t = &band->Transponders[i];
        const vt::DvbTransponder* x = &band->DvbTransponders[i];
        if (!SystemCarries(system, t))
            continue;
        uint32_t distance = Distance(khz, t->Frequency);
        if (distance > x->CaptureKHz)
            continue;
        if (IsCable(system) && Distance(tuned->SymbolRate, t->SymbolRate) > 1000)
            continue;
        if (IsOfdm(system) && tuned->Bandwidth != 0 && tuned->Bandwidth != t->Bandwidth * 1000u)
            continue;
        if (!Agrees(tuned->Modulation, QAM_AUTO, KernelModulation(t->Modulation)))
            continue;
        if (system == SYS_DVBT &&
            (!Agrees(tuned->CodeRateHp, FEC_AUTO, KernelCodeRate(t->Fec)) ||
             !Agrees(tuned->GuardInterval, GUARD_INTERVAL_AUTO, KernelGuardInterval(t->GuardInterval)) ||
             !Agrees(tuned->TransmissionMode, TRANSMISSION_MODE_AUTO,
                     KernelTransmissionMode(t->TransmissionMode)) ||
             !Agrees(tuned->Hierarchy, HIERARCHY_AUTO, KernelHierarchy(t->Hierarchy))))
            continue;
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int32_t>(i);
            bestDistance = distance;
        }
    }
    return best;
}

int32_t FindSignalNearby(const vt::Band* band, const PropertyCache* tuned)
{
    uint32_t khz = tuned->Frequency / 1000u;
    int32_t best = -1;
    uint32_t bestDistance = 0;
    for (uint32_t i = 0; i < band->TransponderCount; ++i) {
        uint32_t distance = Distance(khz, band->Transponders[i].Frequency);
        if (distance <= band->DvbTransponders[i].CaptureKHz && (best < 0 || distance < bestDistance)) {
            best = static_cast<int32_t>(i);
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace dvbsim
} // namespace tressel
