// The console: every message of the program goes through these, and every
// write is flushed at once so that progress shows live, even through a pipe.
#pragma once

#include <cstdio>

#include "common/Messages.h"
#include "common/Text.h"

namespace tressel {

// Where console messages go; null means standard output. Tests and
// benchmarks point it at a file of their own.
extern FILE* gConsole;

// printf to the console. Returns the number of characters written.
int ConsolePrintf(const char* format, ...) TRESSEL_PRINTF(1, 2);

// The text followed by one line feed, as puts does.
int ConsolePuts(const char* text);

} // namespace tressel
