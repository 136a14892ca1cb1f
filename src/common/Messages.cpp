#include "common/Messages.h"

#include <cstdio>
#include <cstring>

namespace tressel {
namespace {

// The length of the progress line shown, 0 when none is.
size_t gProgressShown = 0;

// Formats "<component>: <text>" into line (capacity kMessageCapacity + 2),
// cut with "..." when too long, control characters as '?'. Returns the
// length.
size_t ComposeLine(char* line, const char* component, const char* format, va_list args) TRESSEL_PRINTF(3, 0);

size_t ComposeLine(char* line, const char* component, const char* format, va_list args)
{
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
    return used;
}

} // namespace

void ProgressEnd()
{
    if (gProgressShown == 0)
        return;
    fprintf(stderr, "\r%*s\r", static_cast<int>(gProgressShown), "");
    fflush(stderr);
    gProgressShown = 0;
}

void ProgressLine(const char* component, const char* format, ...)
{
    char line[kMessageCapacity + 2];
    va_list args;
    va_start(args, format);
    size_t used = ComposeLine(line, component, format, args);
    va_end(args);
    // Blanks over what the previous line showed beyond this one.
    int pad = gProgressShown > used ? static_cast<int>(gProgressShown - used) : 0;
    fprintf(stderr, "\r%s%*s", line, pad, "");
    if (pad > 0)
        fprintf(stderr, "\r%s", line);
    fflush(stderr);
    gProgressShown = used;
}

void ErrorText(const char* text)
{
    ProgressEnd();
    fputs(text, stderr);
    fflush(stderr);
}

void MessageLineV(const char* component, const char* format, va_list args)
{
    char line[kMessageCapacity + 2];
    size_t used = ComposeLine(line, component, format, args);
    line[used++] = '\n';
    line[used] = '\0';
    ProgressEnd();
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
