// The trace for real hardware (TRESSEL_DVB_TRACE=1): every tune, status
// change, statistic read and window decision as one line on standard error,
// "dvb trace: <seconds.milliseconds> <text>", the time counted from the
// device list. A user whose stick we do not own sends it with a bug report.
#pragma once

#include <cstdint>

#include "common/Text.h"

namespace tressel {
namespace dvb {

constexpr const char* kDvbTraceComponent = "dvb trace";

// Turns the trace on or off; the stamps count from now.
void StartTrace(bool enabled);

bool Tracing();

// One line, when the trace is on.
void Trace(const char* format, ...) TRESSEL_PRINTF(1, 2);

// The kernel's name of a delivery system ("DVBT2"), for the trace.
const char* SystemName(uint32_t system);

} // namespace dvb
} // namespace tressel
