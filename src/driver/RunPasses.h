// The pass loop.
#pragma once

#include <cstdint>

#include "driver/PassRecord.h"
#include "driver/ScanSettings.h"
#include "tuner/TransponderInfo.h"

namespace tressel {

// The output stage that receives each pass that found something: the table,
// its count (never 0), the pass number from 1, the pass time in seconds, the
// settings and the pass's record (stamp and intervals). Returns the number
// of the pass's files that could not be written.
typedef int (*PassOutputFn)(TransponderInfo* table, uint32_t count, uint32_t passNumber, double passTime,
                            const ScanSettings* settings, const PassRecord* pass);

// How a run of passes ended.
enum class RunEnd {
    Finished,     // the last pass ended: Loop 0, or a pass that ran no engine
    Aborted,      // the user stopped the scan; that pass's files were written
    EngineFailed, // a scan failed in the tuner library; that pass wrote nothing
};

struct RunOutcome {
    RunEnd End;
    uint32_t Passes;      // passes begun
    uint32_t FailedFiles; // files of all passes that could not be written
};

// Runs the scan passes over the intervals of the configuration file at
// configPath until the run ends: after one pass when settings->Loop is 0,
// after the pass in which the user aborted, after a pass that ran no engine,
// or at once when an engine fails. Each pass that found something goes to
// WritePassOutput.
RunOutcome RunPasses(const ScanSettings* settings, const char* configPath);

// RunPasses with the output stage given, so that the loop can be watched
// without writing files.
RunOutcome RunPassesWithOutput(const ScanSettings* settings, const char* configPath, PassOutputFn writeOutput);

} // namespace tressel
