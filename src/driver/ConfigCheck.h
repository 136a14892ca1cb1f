// Names the mistakes of a configuration file on standard error before the
// scan, one line each: the run then goes on with what the reads give, and
// standard output is the same as without the check.
#pragma once

#include <cstdint>

namespace tressel {

// Checks the configuration at path (named: the command line named it) for
// a file that does not exist or cannot be read, sections and keys that the
// program never reads (with the nearest known name), values that are not
// numbers where numbers are read, Start and Stop values that are surely MHz
// where kHz are read, and a configuration with no scan interval. Returns the
// number of lines written.
uint32_t CheckConfiguration(const char* path, bool named);

} // namespace tressel
