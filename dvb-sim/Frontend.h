// One simulated frontend: the kernel's property cache, the tune, the status
// as it develops in time under the device's driver model, the read-back
// profiles and the statistics. No file descriptors here: the caller passes
// the time (microseconds of a monotonic clock), so that the behaviour can be
// tested without waiting.
//
// The driver models, per device (see the band's DvbDevice), follow the
// kernel's dvb_frontend.c and its demodulator drivers:
// - status: `energy` (a signal bit for any energy in the channel) or `sync`
//   (bits only from the tuned system's own acquisition);
// - tune: `immediate`, or `blocking` (the driver's tune holds the frontend,
//   so that the next frontend call waits, until the lock or its timeout);
// - the kernel's software tuning loop: re-tunes every RetuneMs while
//   unlocked, restarting the acquisition; its thread reads the status (and
//   queues events) only then;
// - the signal strength: from the carrier bit on, or always (an empty
//   channel reading the noise floor), measured on every read or periodically.
#pragma once

#include <cstdint>

#include <linux/dvb/frontend.h>

#include "Band.h"

namespace tressel {
namespace dvbsim {

// What the property calls set (the kernel's dtv_frontend_properties).
struct PropertyCache {
    uint32_t DeliverySystem;
    uint32_t Frequency; // Hz
    uint32_t Bandwidth; // Hz
    uint32_t SymbolRate;
    uint32_t Modulation;
    uint32_t InnerFec;
    uint32_t CodeRateHp;
    uint32_t CodeRateLp;
    uint32_t GuardInterval;
    uint32_t TransmissionMode;
    uint32_t Hierarchy;
    uint32_t Inversion;
    uint32_t StreamId;
};

// The kernel's retune is pending this long after DTV_TUNE: status reads 0.
constexpr uint64_t kRetunePendingUs = 2000;

// A sync driver's first status bits come this long before its lock.
constexpr uint64_t kSyncLeadUs = 100000;

// How often the kernel's thread calls a blocking (DVBFE_ALGO_HW) driver's
// tune once the tune has returned: cxd2841er_tune_tc sets *delay = HZ / 5.
constexpr uint64_t kHardwarePollUs = 200000;

// A signal strength measurement: a level, or not available.
struct StrengthReading {
    bool Valid;
    int32_t Dbm;
};

struct FrontendState {
    uint32_t Device; // index in the band
    PropertyCache Cache;
    PropertyCache Tuned; // the cache at the last DTV_TUNE
    bool HasTuned;
    int32_t Transponder; // the transponder the last tune reaches, or -1
    // A transponder on the air near the tuned frequency that this tune
    // cannot lock (another system, another symbol rate), or -1: the
    // demodulator sees its energy (FE_HAS_SIGNAL) but no carrier.
    int32_t Foreign;
    uint64_t TuneUs;
    uint32_t Tunes;
    bool Gone;    // the device vanished: every call fails with ENODEV
    bool OneShot; // FE_TUNE_MODE_ONESHOT: the kernel's loop neither re-tunes nor queues events
    bool TunedOneShot;    // the current tune was made in that mode: it is never repeated
    uint64_t OpenUs;      // the last read-write open: periodic measurements count from it
    StrengthReading Held; // the strength measured last before the current tune
};

// Sets up device n of the band: delivery system its first one, cache cleared.
void FrontendInit(FrontendState* fe, const vt::Band* band, uint32_t device);

// FE_GET_INFO of the frontend in its current delivery system.
void FrontendInfo(const FrontendState* fe, const vt::Band* band, dvb_frontend_info* info);

// One property of FE_SET_PROPERTY. Returns 0 or a negative errno.
int FrontendSet(FrontendState* fe, const vt::Band* band, uint32_t command, uint32_t data,
                uint64_t nowUs);

// One property of FE_GET_PROPERTY, filled in place. Returns 0 or a negative errno.
int FrontendGet(const FrontendState* fe, const vt::Band* band, dtv_property* property,
                uint64_t nowUs);

// A read-write open at nowUs: the kernel clears FE_TUNE_MODE_ONESHOT and
// starts the driver, whose periodic measurements count from then.
void FrontendOpened(FrontendState* fe, uint64_t nowUs);

// FE_SET_FRONTEND_TUNE_MODE.
void FrontendSetTuneMode(FrontendState* fe, uint32_t flags);

// FE_READ_STATUS at time nowUs: what the driver's read_status answers.
uint32_t FrontendStatus(const FrontendState* fe, const vt::Band* band, uint64_t nowUs);

// The status of the last event the kernel's thread has queued by nowUs
// (after the status-0 event of the tune): the status itself where the thread
// follows every change, the status it read at its last look where it looks
// periodically, and 0 with FE_TUNE_MODE_ONESHOT.
uint32_t FrontendEventStatus(const FrontendState* fe, const vt::Band* band, uint64_t nowUs);

// The time of the next change of FrontendEventStatus after nowUs, or
// UINT64_MAX.
uint64_t FrontendNextChange(const FrontendState* fe, const vt::Band* band, uint64_t nowUs);

// The time of the lock of the current tune, or UINT64_MAX: never.
uint64_t FrontendLockUs(const FrontendState* fe, const vt::Band* band);

// Until when a blocking tune holds the frontend: a frontend call made before
// then returns only then. 0 when nothing holds it.
uint64_t FrontendBusyUntil(const FrontendState* fe, const vt::Band* band);

// DTV_STAT_SIGNAL_STRENGTH as the driver has it at nowUs.
StrengthReading FrontendStrength(const FrontendState* fe, const vt::Band* band, uint64_t nowUs);

// The old statistics calls: FE_READ_SIGNAL_STRENGTH and FE_READ_SNR (0 to
// 65535), FE_READ_BER and FE_READ_UNCORRECTED_BLOCKS (0 on a lock).
uint16_t FrontendOldSignal(const FrontendState* fe, const vt::Band* band, uint64_t nowUs);
uint16_t FrontendOldSnr(const FrontendState* fe, const vt::Band* band, uint64_t nowUs);

// Which transponder a tune reaches (TransponderMatch.cpp).

// The transponder the tuned parameters reach, or -1: the system carries it,
// the frequency lies within its CaptureKHz, (cable) the symbol rate is
// within 1 kS/s, and every parameter set to a value (not AUTO) is its own.
int32_t FindTunedTransponder(const vt::Band* band, const PropertyCache* tuned);

// The nearest transponder of any system whose frequency lies within its
// CaptureKHz of the tuned one, or -1.
int32_t FindSignalNearby(const vt::Band* band, const PropertyCache* tuned);

} // namespace dvbsim
} // namespace tressel
