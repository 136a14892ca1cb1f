#include "DvbTrace.h"

#include <cstdarg>
#include <cstdio>

#include "DvbIo.h"
#include "DvbKernel.h"
#include "common/Messages.h"

namespace tressel {
namespace dvb {

namespace {

bool gTracing = false;
uint32_t gTraceStartMs = 0;

} // namespace

void StartTrace(bool enabled)
{
    gTracing = enabled;
    gTraceStartMs = gDvbIo.NowMs();
}

bool Tracing()
{
    return gTracing;
}

void Trace(const char* format, ...)
{
    if (!gTracing)
        return;
    char text[kMessageCapacity];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    uint32_t ms = gDvbIo.NowMs() - gTraceStartMs;
    MessageLine(kDvbTraceComponent, "%u.%03u %s", ms / 1000u, ms % 1000u, text);
}

const char* SystemName(uint32_t system)
{
    switch (system) {
    case SYS_DVBT: return "DVBT";
    case SYS_DVBT2: return "DVBT2";
    case SYS_DVBC_ANNEX_A: return "DVBC_ANNEX_A";
    case SYS_DVBC_ANNEX_B: return "DVBC_ANNEX_B";
    case SYS_DVBC_ANNEX_C: return "DVBC_ANNEX_C";
    case SYS_ATSC: return "ATSC";
    case SYS_ISDBT: return "ISDBT";
    default: return "other";
    }
}

} // namespace dvb
} // namespace tressel
