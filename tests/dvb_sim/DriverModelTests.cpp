// The simulated frontend's driver models, driven with an injected clock:
// the status models, the blocking tune, the kernel's software tuning loop
// and the one-shot mode, and the signal strength before the lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <linux/dvb/frontend.h>

#include "Frontend.h"
#include "SimTestHelpers.h"

using namespace tressel;
using namespace tressel::dvbsim;
using namespace simtest;

namespace {

// DVB-T, DVB-T2 (slow), DVB-C at 6875 kS/s, and a DVB-T multiplex that locks
// only after 3 s.
const std::string kBand = R"(
[Devices]
Count=1

[Transponder0]
Frequency=474000
Bandwidth=8000
Standard=6
CarrierMs=150
LockMs=500
RfLevel=-52

[Transponder1]
Frequency=490000
Bandwidth=8000
Standard=7
CarrierMs=250
LockMs=1500
RfLevel=-61

[Transponder2]
Frequency=346000
Bandwidth=8000
SymbolRate=6875000
Standard=8
CarrierMs=50
LockMs=300
RfLevel=-40

[Transponder3]
Frequency=522000
Bandwidth=8000
Standard=6
CarrierMs=200
LockMs=3000
RfLevel=-70
)";

constexpr uint64_t kNever = UINT64_MAX;

// The band with device 0's model keys; the energy status unless they name
// one (the first occurrence of a key counts).
SimFrontend Model(const std::string& keys)
{
    std::string text = kBand;
    text.replace(text.find("Count=1"), 7, "Count=1\n" + keys + "\nStatus0=energy");
    return SimFrontend(text, 0);
}

struct Tuning {
    const char* Name;
    uint32_t System, KHz, SymbolRate;
};

constexpr Tuning kDvbTOnDvbT = {"DVB-T on the DVB-T multiplex", SYS_DVBT, 474000, 0};
constexpr Tuning kDvbTOnDvbT2 = {"DVB-T on the DVB-T2 multiplex", SYS_DVBT, 490000, 0};
constexpr Tuning kDvbT2OnDvbT2 = {"DVB-T2 on the DVB-T2 multiplex", SYS_DVBT2, 490000, 0};
constexpr Tuning kEmpty = {"an empty channel", SYS_DVBT, 506000, 0};
constexpr Tuning kWrongRate = {"cable at the other symbol rate", SYS_DVBC_ANNEX_A, 346000, 6900000};
constexpr Tuning kSlowDvbT = {"DVB-T that locks after 3 s", SYS_DVBT, 522000, 0};

struct Step {
    uint64_t AfterMs;
    uint32_t Status;
};

void ExpectStatuses(SimFrontend& f, const Tuning& t, const std::vector<Step>& steps)
{
    ASSERT_EQ(f.Tune(t.System, t.KHz, t.SymbolRate), 0) << t.Name;
    for (const Step& s : steps)
        EXPECT_EQ(f.Status(kT0 + s.AfterMs * kMs), s.Status) << t.Name << " after " << s.AfterMs << " ms";
}

TEST(StatusModels, EnergySeesAnyMultiplexSyncOnlyItsOwnSystemsShortlyBeforeTheLock)
{
    struct Case {
        const char* Model;
        Tuning Tune;
        std::vector<Step> Steps;
    };
    const Case cases[] = {
        {"Status0=energy", kDvbTOnDvbT, {{149, 0}, {150, kCarrier}, {499, kCarrier}, {500, kLock}}},
        {"Status0=energy", kDvbTOnDvbT2, {{249, 0}, {250, kSignal}, {3600000, kSignal}}},
        {"Status0=energy", kDvbT2OnDvbT2, {{249, 0}, {250, kCarrier}, {1499, kCarrier}, {1500, kLock}}},
        {"Status0=energy", kEmpty, {{0, 0}, {3600000, 0}}},
        {"Status0=energy", kWrongRate, {{49, 0}, {50, kSignal}}},
        {"Status0=sync", kDvbTOnDvbT, {{150, 0}, {399, 0}, {400, kCarrier}, {500, kLock}}},
        {"Status0=sync", kDvbTOnDvbT2, {{250, 0}, {3600000, 0}}},
        {"Status0=sync", kDvbT2OnDvbT2, {{250, 0}, {1399, 0}, {1400, kCarrier}, {1500, kLock}}},
        {"Status0=sync", kEmpty, {{0, 0}, {3600000, 0}}},
        {"Status0=sync", kWrongRate, {{50, 0}, {3600000, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Model);
        SimFrontend f = Model(c.Model);
        ExpectStatuses(f, c.Tune, c.Steps);
    }
    // The default is the energy model.
    SimFrontend f = Model("");
    ExpectStatuses(f, kDvbTOnDvbT2, {{250, kSignal}});
}

// A blocking driver (cxd2841er): its tune holds the frontend until the lock
// and then once more for the lock at the measured carrier offset, or until
// its timeout; its thread looks at the status every 200 ms afterwards.
TEST(BlockingTune, HoldsTheFrontendUntilTheLockTwiceOrTheTimeout)
{
    struct Case {
        const char* Model;
        Tuning Tune;
        uint64_t HeldMs, LockMs;
    };
    const Case cases[] = {
        {"Tune0=blocking", kDvbTOnDvbT, 1000, 1000},
        {"Tune0=blocking", kDvbT2OnDvbT2, 3000, 3000},
        {"Tune0=blocking", kEmpty, 2500, kNever},
        {"Tune0=blocking", kDvbTOnDvbT2, 2500, kNever},
        {"Tune0=blocking", kSlowDvbT, 2500, 3000},
        {"Tune0=blocking\nTuneTimeoutMs0=400", kDvbTOnDvbT, 400, 500},
        {"Tune0=blocking\nRetuneMs0=900", kDvbT2OnDvbT2, 3000, 3000}, // no software loop for it
        {"Tune0=immediate", kDvbTOnDvbT, 0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Model) + ": " + c.Tune.Name);
        SimFrontend f = Model(c.Model);
        ASSERT_EQ(f.Tune(c.Tune.System, c.Tune.KHz, c.Tune.SymbolRate), 0);
        EXPECT_EQ(FrontendBusyUntil(&f.Fe, f.Band.get()), c.HeldMs == 0 ? 0 : kT0 + c.HeldMs * kMs);
        EXPECT_EQ(FrontendLockUs(&f.Fe, f.Band.get()), c.LockMs == kNever ? kNever : kT0 + c.LockMs * kMs);
        if (c.LockMs != kNever) {
            EXPECT_EQ(f.Status(kT0 + c.LockMs * kMs), kLock);
        }
    }

    // Events: none while held; then the status the thread reads at each look.
    SimFrontend f = Model("Tune0=blocking");
    ASSERT_EQ(f.Tune(SYS_DVBT, 522000, 0), 0);
    const vt::Band* band = f.Band.get();
    EXPECT_EQ(FrontendEventStatus(&f.Fe, band, kT0 + 2499 * kMs), 0u);
    EXPECT_EQ(FrontendEventStatus(&f.Fe, band, kT0 + 2500 * kMs), kCarrier);
    EXPECT_EQ(FrontendNextChange(&f.Fe, band, kT0 + 2500 * kMs), kT0 + 3100 * kMs) << "the first look after the lock";
    EXPECT_EQ(FrontendEventStatus(&f.Fe, band, kT0 + 3099 * kMs), kCarrier);
    EXPECT_EQ(FrontendEventStatus(&f.Fe, band, kT0 + 3100 * kMs), kLock);
    EXPECT_EQ(FrontendNextChange(&f.Fe, band, kT0 + 3100 * kMs), kNever);
}

// The kernel's software loop (si2168: min_delay 900 ms): while unlocked it
// tunes again every min_delay, which restarts the acquisition, and its
// thread reads the status (and queues an event) only then.
TEST(SoftwareLoop, RetunesEveryMinDelayWhileUnlockedUnlessOneShot)
{
    SimFrontend fast = Model("RetuneMs0=900");
    ExpectStatuses(fast, kDvbTOnDvbT, {{150, kCarrier}, {500, kLock}, {900, kLock}, {3600000, kLock}});
    const vt::Band* band = fast.Band.get();
    EXPECT_EQ(FrontendLockUs(&fast.Fe, band), kT0 + 500 * kMs) << "a lock within min_delay holds";
    EXPECT_EQ(FrontendEventStatus(&fast.Fe, band, kT0 + 899 * kMs), 0u) << "the thread has not looked yet";
    EXPECT_EQ(FrontendNextChange(&fast.Fe, band, kT0 + 10 * kMs), kT0 + 900 * kMs);
    EXPECT_EQ(FrontendEventStatus(&fast.Fe, band, kT0 + 900 * kMs), kLock);

    // A lock slower than min_delay never comes: each re-tune starts over.
    SimFrontend slow = Model("RetuneMs0=900");
    ExpectStatuses(slow, kDvbT2OnDvbT2,
                   {{249, 0}, {250, kCarrier}, {900, kCarrier}, {901, 0}, {1149, 0}, {1150, kCarrier},
                    {1500, kCarrier}, {1801, 0}, {3600000 + 250, kCarrier}});
    band = slow.Band.get();
    EXPECT_EQ(FrontendLockUs(&slow.Fe, band), kNever);
    EXPECT_EQ(FrontendEventStatus(&slow.Fe, band, kT0 + 900 * kMs), kCarrier) << "read before the re-tune";
    EXPECT_EQ(FrontendEventStatus(&slow.Fe, band, kT0 + 1000 * kMs), kCarrier);
    EXPECT_EQ(FrontendNextChange(&slow.Fe, band, kT0 + 900 * kMs), kNever) << "every look reads the same";

    // FE_TUNE_MODE_ONESHOT: one tune, no re-tunes, no events after the tune's own.
    SimFrontend once = Model("RetuneMs0=900");
    FrontendSetTuneMode(&once.Fe, FE_TUNE_MODE_ONESHOT);
    ExpectStatuses(once, kDvbT2OnDvbT2, {{900, kCarrier}, {1000, kCarrier}, {1500, kLock}});
    band = once.Band.get();
    EXPECT_EQ(FrontendLockUs(&once.Fe, band), kT0 + 1500 * kMs);
    EXPECT_EQ(FrontendEventStatus(&once.Fe, band, kT0 + 2000 * kMs), 0u);
    EXPECT_EQ(FrontendNextChange(&once.Fe, band, kT0), kNever);
    dvb_frontend_info info;
    FrontendInfo(&once.Fe, band, &info);
    EXPECT_EQ(info.caps & FE_CAN_INVERSION_AUTO, 0u) << "the kernel's own inversion search is off";
    // A read-write open returns to the normal mode, as in the kernel.
    FrontendOpened(&once.Fe, kT0 + 2000 * kMs);
    EXPECT_FALSE(once.Fe.OneShot);
    FrontendInfo(&once.Fe, band, &info);
    EXPECT_NE(info.caps & FE_CAN_INVERSION_AUTO, 0u);
    EXPECT_EQ(FrontendEventStatus(&once.Fe, band, kT0 + 2000 * kMs), kLock);

    // Without the loop the thread follows every change.
    SimFrontend plain = Model("");
    ASSERT_EQ(plain.Tune(SYS_DVBT, 474000), 0);
    EXPECT_EQ(FrontendNextChange(&plain.Fe, plain.Band.get(), kT0 + 10 * kMs), kT0 + 150 * kMs);
    EXPECT_EQ(FrontendEventStatus(&plain.Fe, plain.Band.get(), kT0 + 150 * kMs), kCarrier);
}

TEST(PreLockStrength, AlwaysReadsTheChannelOrTheNoiseFloorCarrierOnlyWithTheCarrier)
{
    struct Case {
        const char* Model;
        Tuning Tune;
        uint64_t AfterMs;
        bool Valid;
        int64_t MilliDbm;
    };
    const Case cases[] = {
        {"PreLockStrength0=always\nNoiseFloor0=-97", kEmpty, 0, true, -97000},
        {"PreLockStrength0=always\nNoiseFloor0=-97", kDvbTOnDvbT2, 0, true, -61000},
        {"PreLockStrength0=always\nNoiseFloor0=-97", kDvbTOnDvbT, 0, true, -52000},
        {"PreLockStrength0=always", kEmpty, 0, true, -95000},
        {"PreLockStrength0=carrier", kEmpty, 3600000, false, 0},
        {"PreLockStrength0=carrier", kDvbTOnDvbT2, 3600000, false, 0},
        {"PreLockStrength0=carrier", kDvbTOnDvbT, 149, false, 0},
        {"PreLockStrength0=carrier", kDvbTOnDvbT, 150, true, -52000},
        {"PreLockStrength0=carrier\nStatus0=sync", kDvbTOnDvbT, 399, false, 0},
        {"PreLockStrength0=carrier\nStatus0=sync", kDvbTOnDvbT, 400, true, -52000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Model) + ": " + c.Tune.Name);
        SimFrontend f = Model(c.Model);
        ASSERT_EQ(f.Tune(c.Tune.System, c.Tune.KHz, c.Tune.SymbolRate), 0);
        SimFrontend::Statistic s = f.Stat(DTV_STAT_SIGNAL_STRENGTH, kT0 + c.AfterMs * kMs);
        EXPECT_EQ(s.scale, c.Valid ? FE_SCALE_DECIBEL : FE_SCALE_NOT_AVAILABLE);
        if (c.Valid) {
            EXPECT_EQ(s.svalue, c.MilliDbm);
        }
        EXPECT_EQ(FrontendOldSignal(&f.Fe, f.Band.get(), kT0 + c.AfterMs * kMs) != 0, c.Valid);
    }

    SimFrontend relative = Model("PreLockStrength0=always\nNoiseFloor0=-97\nProfile0=relative");
    ASSERT_EQ(relative.Tune(SYS_DVBT, 506000), 0);
    SimFrontend::Statistic s = relative.Stat(DTV_STAT_SIGNAL_STRENGTH, kT0);
    EXPECT_EQ(s.scale, FE_SCALE_RELATIVE);
    EXPECT_EQ(s.uvalue, static_cast<uint64_t>(3.0 / 80.0 * 65535.0));
}

// A tuner that measures every 2 s (si2157): a read returns its last
// measurement, which right after a tune is of the channel before.
TEST(PreLockStrength, APeriodicMeasurementLagsBehindTheTune)
{
    SimFrontend f = Model("PreLockStrength0=always\nNoiseFloor0=-97\nStrengthPeriodMs0=2000");
    FrontendOpened(&f.Fe, kT0);
    struct Reading {
        uint64_t AtMs;
        const Tuning* Tune; // tuned at AtMs, before the read
        bool Valid;
        int64_t MilliDbm;
    };
    const Reading readings[] = {
        {500, nullptr, false, 0},          // nothing measured yet
        {1000, nullptr, true, -97000},     // the first measurement, of nothing
        {1500, &kDvbTOnDvbT, true, -97000}, // still the measurement before the tune
        {2999, nullptr, true, -97000},
        {3000, nullptr, true, -52000},
        {3500, &kEmpty, true, -52000}, // the empty channel reads the multiplex's level
        {4999, nullptr, true, -52000},
        {5000, nullptr, true, -97000},
    };
    for (const Reading& r : readings) {
        uint64_t at = kT0 + r.AtMs * kMs;
        if (r.Tune != nullptr) {
            ASSERT_EQ(f.Tune(r.Tune->System, r.Tune->KHz, r.Tune->SymbolRate, at), 0);
        }
        SimFrontend::Statistic st = f.Stat(DTV_STAT_SIGNAL_STRENGTH, at);
        EXPECT_EQ(st.scale, r.Valid ? FE_SCALE_DECIBEL : FE_SCALE_NOT_AVAILABLE) << r.AtMs << " ms";
        if (r.Valid) {
            EXPECT_EQ(st.svalue, r.MilliDbm) << r.AtMs << " ms";
        }
    }
}

} // namespace
