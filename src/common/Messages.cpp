#include "common/Messages.h"

#include <cstdio>
#include <cstring>

namespace tressel {

void MessageLineV(const char* component, const char* format, va_list args)
{
    char line[kMessageCapacity + 2];
    int prefix = snprintf(line, kMessageCapacity, "%s: ", component != nullptr ? component : "");
    if (prefix < 0)
        prefix = 0;
    size_t used = static_cast<size_t>(prefix) < kMessageCapacity ? static_cast<size_t>(prefix) : kMessageCapacity - 1;
    int text = vsnprintf(line + used, kMessageCapacity - used, format, args);
    if (text < 0)
        text = 0;
    if (used + static_cast<size_t>(text) >= kMessageCapacity) {
        used = kMessageCapacity - 1;
        memcpy(line + used - 3, "...", 3);
    } else {
        used += static_cast<size_t>(text);
    }
    line[used] = '\0';
    ReplaceControls(line);
    line[used++] = '\n';
    line[used] = '\0';
    fputs(line, stderr);
    fflush(stderr);
}

void MessageLine(const char* component, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    MessageLineV(component, format, args);
    va_end(args);
}

void WarnLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    MessageLineV(kProgramComponent, format, args);
    va_end(args);
}

} // namespace tressel
