#include "driver/PassSchedule.h"

#include "common/Messages.h"
#include "platform/Platform.h"
#include "platform/Services.h"

namespace tressel {

bool WaitForNextPass(uint32_t passStartMs, uint32_t nextPass, const ScanSettings* settings)
{
    if (settings->PassInterval == 0)
        return false;
    uint64_t intervalMs = settings->PassInterval * 1000ull;
    uint32_t last = gServices.ClockMs();
    // Added up from short differences, so that no wrap of the 32-bit clock
    // shortens an interval of more than 49 days.
    uint64_t elapsed = static_cast<uint32_t>(last - passStartMs);
    if (elapsed >= intervalMs) {
        MessageLine(kProgramComponent, "pass %u took %.1f s, longer than PassInterval=%u: pass %u starts now",
                    nextPass - 1, elapsed / 1000.0, settings->PassInterval, nextPass);
        return false;
    }
    uint64_t remaining = intervalMs - elapsed;
    char when[48];
    if (remaining <= 0xffffffffull && PlatformLocalTimeIsoAfter(when, sizeof when, static_cast<uint32_t>(remaining)) == 29)
        MessageLine(kProgramComponent, "pass %u starts at %.19s%s, in %.1f s", nextPass, when, when + 23,
                    remaining / 1000.0);
    else
        MessageLine(kProgramComponent, "pass %u starts in %.1f s", nextPass, remaining / 1000.0);
    for (;;) {
        if (gServices.AbortKeysDown()) {
            MessageLine(kProgramComponent, "stopped while waiting: pass %u does not start", nextPass);
            return true;
        }
        if (elapsed >= intervalMs)
            return false;
        uint64_t left = intervalMs - elapsed;
        gServices.SleepMs(left < kWaitAbortTestMs ? static_cast<uint32_t>(left) : kWaitAbortTestMs);
        uint32_t now = gServices.ClockMs();
        elapsed += static_cast<uint32_t>(now - last);
        last = now;
    }
}

} // namespace tressel
