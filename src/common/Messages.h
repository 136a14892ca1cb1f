// Lines on standard error: warnings, reasons and progress, everything that
// is not one of the program's own console texts. The program and its
// libraries (the DVB tuner library, the virtual tuner's band reader, the
// simulated frontend) all write them through these, each with its
// component's prefix, so that every line reads "<component>: <text>".
//
// A line is formatted into one buffer and written with one call, so that
// lines of two processes on one terminal do not interleave mid-line, and it
// is flushed at once. Control characters in the text (a device name from a
// driver, a path from a configuration) are written as '?': nothing that a
// library or a file supplies can move the cursor or retitle the terminal.
#pragma once

#include <cstdarg>

#include "common/Text.h"

namespace tressel {

// The prefixes of the components.
constexpr const char* kProgramComponent = "tressel";
constexpr const char* kDvbTunerComponent = "dvb tuner";
constexpr const char* kDvbSimComponent = "dvb sim";
constexpr const char* kVirtualTunerComponent = "virtual tuner";

// The longest line; a longer text is cut and ends in "...".
constexpr size_t kMessageCapacity = 1024;

// "<component>: <text>\n" on standard error.
void MessageLine(const char* component, const char* format, ...) TRESSEL_PRINTF(2, 3);
void MessageLineV(const char* component, const char* format, va_list args) TRESSEL_PRINTF(2, 0);

// The program's own warnings: MessageLine with "tressel".
void WarnLine(const char* format, ...) TRESSEL_PRINTF(1, 2);

// A text of several lines (the usage) on standard error as it stands,
// flushed; the caller's own text, never one from a file or a library.
void ErrorText(const char* text);

// A progress line on standard error that is redrawn in place: "\r", then
// "<component>: <text>" padded with blanks over the previous one, and no
// line feed. Only for a terminal: the caller decides. ProgressEnd blanks a
// line that is shown, so that the next text starts at the left margin;
// MessageLine does so itself.
void ProgressLine(const char* component, const char* format, ...) TRESSEL_PRINTF(2, 3);
void ProgressEnd();

} // namespace tressel
