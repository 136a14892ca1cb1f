// The simulated driver in time: when its status bits come after a tune,
// how the kernel's software loop restarts the acquisition, how long a
// blocking tune holds the frontend, when the kernel's thread looks and queues
// an event, and what the signal strength reads.
//
// From the kernel's sources (Linux 6.1, drivers/media):
// - dvb-core/dvb_frontend.c: DTV_TUNE only marks a retune and wakes the
//   frontend thread (dtv_set_frontend: FESTATE_RETUNE, a status-0 event);
//   FE_READ_STATUS answers 0 while the retune is pending and the driver's
//   read_status otherwise; every ioctl takes the semaphore that the thread
//   holds while it calls the driver (dvb_frontend_do_ioctl), so a driver call
//   that blocks makes the next frontend call wait.
// - dvb_frontend_swzigzag: a driver without its own algorithm is tuned again
//   (set_frontend) every min_delay while unlocked, and the thread reads the
//   status, and queues an event on a change, only once per iteration. A
//   driver whose step size is 0 (si2168 900 ms, mn88473 and dib7000p 1000 ms,
//   af9033 2000 ms) stays in this fast search. With FE_TUNE_MODE_ONESHOT the
//   loop tunes once and neither reads the status nor queues events.
// - cxd2841er (DVBFE_ALGO_HW): cxd2841er_set_frontend_tc waits for the lock
//   up to 2500 ms; on a lock cxd2841er_tune_tc tunes again to the measured
//   carrier offset (a software reset, a new acquisition) and waits again; the
//   thread then calls tune every HZ / 5 and never re-tunes.
#include <linux/dvb/frontend.h>

#include "Frontend.h"

namespace tressel {
namespace dvbsim {
namespace {

constexpr uint32_t kLockBits = FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC | FE_HAS_LOCK;

// One acquisition of the current tune, times from its start.
struct Acquisition {
    uint64_t FirstUs;   // the first bits (UINT64_MAX: none)
    uint32_t FirstBits;
    uint64_t LockUs;    // the lock (UINT64_MAX: never)
};

// How the acquisitions of a tune follow each other.
enum Schedule {
    kOnce,       // one acquisition, for as long as the tune stands
    kRestarting, // the software loop restarts it every RetuneMs: it never locks
    kTwice,      // a blocking tune that locked tunes again to the carrier offset
};

const vt::DvbDevice* Dvb(const FrontendState* fe, const vt::Band* band)
{
    return &band->DvbDevices[fe->Device];
}

uint64_t Us(uint32_t ms)
{
    return static_cast<uint64_t>(ms) * 1000u;
}

uint64_t AtLeastPending(uint64_t us)
{
    return us < kRetunePendingUs ? kRetunePendingUs : us;
}

Acquisition Acquire(const FrontendState* fe, const vt::Band* band)
{
    Acquisition a = {UINT64_MAX, 0, UINT64_MAX};
    if (!fe->HasTuned)
        return a;
    bool sync = Dvb(fe, band)->Status == vt::kStatusSync;
    if (fe->Transponder >= 0) {
        const vt::DvbTransponder* x = &band->DvbTransponders[fe->Transponder];
        uint64_t lock = Us(x->LockMs);
        a.FirstUs = AtLeastPending(Us(x->CarrierMs));
        // A sync driver's first bits are its own acquisition's, just before the lock.
        if (sync && lock > kSyncLeadUs && lock - kSyncLeadUs > a.FirstUs)
            a.FirstUs = lock - kSyncLeadUs;
        a.FirstBits = FE_HAS_SIGNAL | FE_HAS_CARRIER;
        if (x->NeverLocks == 0)
            a.LockUs = lock > a.FirstUs ? lock : a.FirstUs;
    } else if (fe->Foreign >= 0 && !sync) {
        // Another system's multiplex, or another symbol rate: its energy.
        a.FirstUs = AtLeastPending(Us(band->DvbTransponders[fe->Foreign].CarrierMs));
        a.FirstBits = FE_HAS_SIGNAL;
    }
    return a;
}

Schedule ScheduleOf(const FrontendState* fe, const vt::Band* band, const Acquisition& a)
{
    const vt::DvbDevice* dvb = Dvb(fe, band);
    if (dvb->Tune == vt::kTuneBlocking)
        return a.LockUs <= Us(dvb->TuneTimeoutMs) ? kTwice : kOnce;
    if (dvb->RetuneMs > 0 && !fe->TunedOneShot && a.LockUs > Us(dvb->RetuneMs))
        return kRestarting;
    return kOnce;
}

uint32_t BitsAt(const Acquisition& a, uint64_t offset)
{
    uint32_t bits = offset >= a.FirstUs ? a.FirstBits : 0;
    return offset >= a.LockUs ? bits | kLockBits : bits;
}

// The status of the tune at nowUs. The software loop reads the status and
// then re-tunes: at a re-tune the old acquisition's status still holds.
uint32_t StatusAt(const FrontendState* fe, const vt::Band* band, uint64_t nowUs)
{
    if (!fe->HasTuned || nowUs < fe->TuneUs + kRetunePendingUs)
        return 0;
    Acquisition a = Acquire(fe, band);
    uint64_t t = nowUs - fe->TuneUs;
    switch (ScheduleOf(fe, band, a)) {
    case kRestarting: {
        uint64_t period = Us(Dvb(fe, band)->RetuneMs);
        return BitsAt(a, (t - 1) % period + 1);
    }
    case kTwice:
        return BitsAt(a, t < a.LockUs ? t : t - a.LockUs);
    default:
        return BitsAt(a, t);
    }
}

// The kernel thread's looks at the status: the first, then one per period
// (0: it follows every change, as a driver with events of its own would).
struct Looks {
    uint64_t FirstUs;
    uint64_t PeriodUs;
};

Looks LooksOf(const FrontendState* fe, const vt::Band* band)
{
    const vt::DvbDevice* dvb = Dvb(fe, band);
    if (dvb->Tune == vt::kTuneBlocking)
        return {FrontendBusyUntil(fe, band), kHardwarePollUs};
    if (dvb->RetuneMs > 0)
        return {fe->TuneUs + Us(dvb->RetuneMs), Us(dvb->RetuneMs)};
    return {0, 0};
}

// The first look at or after t.
uint64_t LookAtOrAfter(const Looks& looks, uint64_t t)
{
    if (t <= looks.FirstUs)
        return looks.FirstUs;
    uint64_t n = (t - looks.FirstUs + looks.PeriodUs - 1) / looks.PeriodUs;
    return looks.FirstUs + n * looks.PeriodUs;
}

StrengthReading Measure(const FrontendState* fe, const vt::Band* band, uint64_t atUs)
{
    const vt::DvbDevice* dvb = Dvb(fe, band);
    if (dvb->PreLockStrength == vt::kStrengthAlways) {
        int32_t dbm = dvb->NoiseFloor;
        int32_t source = !fe->HasTuned ? -1 : fe->Transponder >= 0 ? fe->Transponder : fe->Foreign;
        if (source >= 0)
            dbm = band->Transponders[source].RfLevel;
        return {true, dbm};
    }
    if ((StatusAt(fe, band, atUs) & FE_HAS_CARRIER) == 0)
        return {false, 0};
    return {true, band->Transponders[fe->Transponder].RfLevel};
}

} // namespace

void FrontendOpened(FrontendState* fe, uint64_t nowUs)
{
    fe->OneShot = false;
    fe->OpenUs = nowUs;
}

void FrontendSetTuneMode(FrontendState* fe, uint32_t flags)
{
    fe->OneShot = (flags & FE_TUNE_MODE_ONESHOT) != 0;
}

uint32_t FrontendStatus(const FrontendState* fe, const vt::Band* band, uint64_t nowUs)
{
    return StatusAt(fe, band, nowUs);
}

uint32_t FrontendEventStatus(const FrontendState* fe, const vt::Band* band, uint64_t nowUs)
{
    if (fe->OneShot || !fe->HasTuned)
        return 0;
    Looks looks = LooksOf(fe, band);
    if (looks.PeriodUs == 0)
        return StatusAt(fe, band, nowUs);
    if (nowUs < looks.FirstUs)
        return 0;
    uint64_t last = looks.FirstUs + (nowUs - looks.FirstUs) / looks.PeriodUs * looks.PeriodUs;
    return StatusAt(fe, band, last);
}

uint64_t FrontendNextChange(const FrontendState* fe, const vt::Band* band, uint64_t nowUs)
{
    if (fe->OneShot || !fe->HasTuned)
        return UINT64_MAX;
    Acquisition a = Acquire(fe, band);
    Schedule schedule = ScheduleOf(fe, band, a);
    // When the driver's status changes (a restarting loop: at its first
    // look, after which every look reads the same).
    uint64_t changes[3] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    if (a.FirstUs != UINT64_MAX)
        changes[0] = fe->TuneUs + a.FirstUs;
    if (schedule == kOnce && a.LockUs != UINT64_MAX)
        changes[1] = fe->TuneUs + a.LockUs;
    if (schedule == kTwice)
        changes[1] = fe->TuneUs + 2 * a.LockUs;
    Looks looks = LooksOf(fe, band);
    if (looks.PeriodUs != 0)
        changes[2] = looks.FirstUs;
    uint32_t current = FrontendEventStatus(fe, band, nowUs);
    uint64_t next = UINT64_MAX;
    for (uint64_t change : changes) {
        if (change == UINT64_MAX)
            continue;
        uint64_t at = looks.PeriodUs == 0 ? change : LookAtOrAfter(looks, change);
        if (at > nowUs && at < next && FrontendEventStatus(fe, band, at) != current)
            next = at;
    }
    return next;
}

uint64_t FrontendLockUs(const FrontendState* fe, const vt::Band* band)
{
    Acquisition a = Acquire(fe, band);
    if (a.LockUs == UINT64_MAX)
        return UINT64_MAX;
    switch (ScheduleOf(fe, band, a)) {
    case kRestarting:
        return UINT64_MAX;
    case kTwice:
        return fe->TuneUs + 2 * a.LockUs;
    default:
        return fe->TuneUs + a.LockUs;
    }
}

uint64_t FrontendBusyUntil(const FrontendState* fe, const vt::Band* band)
{
    const vt::DvbDevice* dvb = Dvb(fe, band);
    if (!fe->HasTuned || dvb->Tune != vt::kTuneBlocking)
        return 0;
    Acquisition a = Acquire(fe, band);
    if (ScheduleOf(fe, band, a) == kTwice)
        return fe->TuneUs + 2 * a.LockUs;
    return fe->TuneUs + Us(dvb->TuneTimeoutMs);
}

StrengthReading FrontendStrength(const FrontendState* fe, const vt::Band* band, uint64_t nowUs)
{
    uint64_t period = Us(Dvb(fe, band)->StrengthPeriodMs);
    if (period == 0)
        return Measure(fe, band, nowUs);
    // The driver measures half a period after the open, then once a period
    // (si2157: its statistics work 1 s after init, then every 2 s); a read
    // returns the last measurement, which may be of the channel tuned before.
    uint64_t first = fe->OpenUs + period / 2;
    if (nowUs < first)
        return {false, 0};
    uint64_t last = first + (nowUs - first) / period * period;
    if (fe->HasTuned && last < fe->TuneUs)
        return fe->Held;
    return Measure(fe, band, last);
}

} // namespace dvbsim
} // namespace tressel
