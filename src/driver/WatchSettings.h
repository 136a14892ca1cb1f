// The options of a watch over time: the history, the band picture, the
// schedule of repeating passes and the metrics file.
#pragma once

#include "driver/ScanSettings.h"

namespace tressel {

// Reads History, ChangeThreshold, BandPicture, PassInterval, Passes and
// Metrics from [Options] into settings; every key is off when absent, and a
// negative PassInterval or Passes counts as 0. Returns 0, or -1 (after a
// line on standard error) when the history's or the metrics file's name
// does not fit its field.
int ReadWatchSettings(ScanSettings* settings, const char* configPath);

} // namespace tressel
