// One tune of an open frontend: the properties of an attempt, set and
// tuned; and the kernel's one-shot tuning mode.
#pragma once

#include <cstdint>

#include "DvbPlan.h"

namespace tressel {
namespace dvb {

// What one attempt gave.
enum TuneOutcome : int {
    kTuneFailed = -1, // the device failed: the call fails
    kTuneNothing = 0, // no lock (or the system or frequency does not apply)
    kTuneLocked = 1,
};

// Whether errno after a failed ioctl means that the device itself failed
// (gone, I/O error), rather than that it refused the parameters.
bool IsDeviceFailure(int error);

// An error of the driver that is neither a failure of the device nor a
// refusal of the parameters (a bus that times out, firmware that does not
// answer): the call counts as no lock, and the first such error of an open
// device is said on standard error, so that a scan that finds nothing on a
// stuck stick does not look like an empty band. ForgetDriverErrors starts
// over for the next device.
void NoteDriverError(const char* during, int error);
void ForgetDriverErrors();

// Sets the attempt's parameters and tunes. kTuneLocked here means "tuned";
// kTuneNothing: the frontend refused the system or the frequency lies
// outside its range for that system.
int StartTune(int fd, const TuneAttempt& attempt, uint32_t frequencyKHz, uint32_t bandwidthKHz);

// Asks the kernel to tune once per DTV_TUNE (FE_TUNE_MODE_ONESHOT): drivers
// on the kernel's software loop are otherwise tuned again every min_delay
// (si2168: 900 ms) while unlocked, which restarts an acquisition that needs
// longer. Lasts until the frontend is opened for writing again. Returns
// whether the kernel took it.
bool SetOneShot(int fd);

} // namespace dvb
} // namespace tressel
