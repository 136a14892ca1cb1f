// The pace of a repeating run: PassInterval seconds from the start of one
// pass to the start of the next.
#pragma once

#include <cstdint>

#include "driver/ScanSettings.h"

namespace tressel {

// How often the wait between passes looks for the user's abort, at least.
constexpr uint32_t kWaitAbortTestMs = 100;

// Before pass nextPass: waits until PassInterval seconds after passStartMs
// (a clock reading at the start of the pass before), looking for the abort
// (gServices) every kWaitAbortTestMs, and says on standard error when the
// next pass starts. A pass that took longer than the interval is followed
// at once; with PassInterval 0 nothing is waited or said. Returns true when
// the user stopped the run during the wait.
bool WaitForNextPass(uint32_t passStartMs, uint32_t nextPass, const ScanSettings* settings);

} // namespace tressel
