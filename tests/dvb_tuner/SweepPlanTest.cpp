// The plan over a band, through the exports, against scripted drivers of
// each kind: any standard finds DVB-T and DVB-T2 whatever the status bits
// answer to; the NIT of a multiplex names the input and the system of other
// channels; windows calibrated from the band, never below what a multiplex
// needed; the noise floor that empties a channel in one look, and a stale
// strength that never hides a multiplex; one-shot tuning; the trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DvbState.h"
#include "FakeFrontend.h"
#include "NitSections.h"
#include "tuner/TunerApi.h"

extern "C" {
int32_t CheckForDVBEx(DeviceFoundCallback onDevice);
int32_t StartDVBEx(int32_t device);
int32_t Tressel(uint32_t startKHz, uint32_t stopKHz, uint32_t stepKHz, uint32_t bandwidthKHz, uint32_t standard,
                tressel::TransponderInfo* first, uint32_t* countWord, FastScanResultCallback onResult);
int32_t StopDVB(void);
int32_t SetSweepProgress(SweepProgressCallback onChannel);
}

namespace {

using dvbtest::FakeDriver;
using dvbtest::FakeTransponder;
using tressel::TransponderInfo;

const std::string kT = std::to_string(SYS_DVBT), kT2 = std::to_string(SYS_DVBT2),
                  kA = std::to_string(SYS_DVBC_ANNEX_A);

// When each channel of the sweep began, by the fake clock.
dvbtest::FakeFrontendState* gFrontend = nullptr;
std::vector<uint32_t> gChannelStarts;

int32_t OnChannel(uint32_t, uint32_t, uint32_t)
{
    gChannelStarts.push_back(gFrontend->NowMs);
    return 0;
}

class DvbSweepPlan : public ::testing::Test {
protected:
    dvbtest::FakeFrontend fake;
    dvbtest::FakeFrontendState& s = fake.State();
    std::vector<TransponderInfo> table = std::vector<TransponderInfo>(tressel::kTableCapacity);

    void SetUp() override
    {
        s.Nodes = {"adapter0/frontend0"};
        gFrontend = &s;
        gChannelStarts.clear();
        ASSERT_EQ(CheckForDVBEx(nullptr), 1);
        ASSERT_EQ(StartDVBEx(0), 1);
        SetSweepProgress(OnChannel);
    }
    void TearDown() override
    {
        SetSweepProgress(nullptr);
        StopDVB();
    }

    // Sweeps in 8 MHz steps; the frequencies and standards found.
    std::vector<std::string> Sweep(uint32_t start, uint32_t stop, uint32_t standard)
    {
        uint32_t count = 0;
        EXPECT_EQ(Tressel(start, stop, 8000, 8000, standard, table.data(), &count, nullptr), 1);
        gChannelStarts.push_back(s.NowMs);
        std::vector<std::string> found;
        for (uint32_t i = 0; i < count; ++i)
            found.push_back(std::to_string(table[i].Frequency) + ":" + std::to_string(table[i].Standard));
        return found;
    }

    // The fake time the sweep spent on its channel n (from 0).
    uint32_t ChannelMs(size_t n) const { return gChannelStarts[n + 1] - gChannelStarts[n]; }

    // The tunes made at kHz.
    std::vector<std::string> TunesAt(uint32_t kHz) const
    {
        std::vector<std::string> tunes;
        for (const std::string& tune : s.TuneLog) {
            if (tune.substr(tune.find('@') + 1) == std::to_string(kHz))
                tunes.push_back(tune.substr(0, tune.find('@')));
        }
        return tunes;
    }
};

// DVB-T2 shows its first bit just before its 1.5 s lock (a sync status) or
// at once (energy), and DVB-T's tune on it shows nothing or a signal: both
// systems are found either way, on a T/T2/C frontend.
TEST_F(DvbSweepPlan, AnyStandardFindsDvbTAndDvbT2OnSyncAndEnergyDrivers)
{
    for (bool energy : {false, true}) {
        SCOPED_TRACE(energy ? "energy" : "sync");
        FakeDriver driver;
        driver.Energy = energy;
        uint32_t t2First = energy ? 250 : 1400;
        dvbtest::UseBand(s, {{SYS_DVBT, 474000}, {SYS_DVBT2, 490000, 0, t2First, 1500}, {SYS_DVBT2, 506000, 0, t2First, 1500}},
                         driver);
        EXPECT_EQ(Sweep(474000, 514000, tressel::kStdNone),
                  (std::vector<std::string>{"474000:6", "490000:7", "506000:7"}));
        // Every system on an empty channel: nothing proves that DVB-T's
        // silence holds for the others.
        EXPECT_EQ(TunesAt(514000), (std::vector<std::string>{kT, kT2, kA, kA}));
        s.TuneLog.clear();
    }
}

// The NIT of the first multiplex: its own entry names the frequency it was
// found on, so the input is an aerial (no cable tunes after it), and its
// DVB-T2 entry sends the sweep to DVB-T2 first at 490 MHz, with the PLPs,
// without waiting for another NIT.
TEST_F(DvbSweepPlan, TheNitNamesTheInputAndTheSystemOfOtherChannels)
{
    using namespace dvbtest;
    s.Sections[0x0000] = {Pat(1)};
    s.Sections[0x0010] = {Nit({{1, Terrestrial(474000, 0, 2, 0, 1, 0, 3, 1)},
                               {2, Concat({T2(0, 490000, 0, 0, 6, 5), T2(1, 490000, 0, 0, 6, 5)})}})};
    UseBand(s, {{SYS_DVBT, 474000}, {SYS_DVBT2, 490000, 0, 1400, 1500}});
    EXPECT_EQ(Sweep(474000, 498000, tressel::kStdNone), (std::vector<std::string>{"474000:6", "490000:7"}));
    EXPECT_EQ(TunesAt(474000), (std::vector<std::string>{kT}));
    EXPECT_EQ(TunesAt(482000), (std::vector<std::string>{kT, kT2})) << "an aerial: no cable";
    EXPECT_EQ(TunesAt(490000), (std::vector<std::string>{kT2})) << "the NIT said DVB-T2";
    EXPECT_EQ(table[1].PlpCount, 2u);
    EXPECT_EQ(s.FiltersStarted, 2u) << "one PAT and one NIT, at the first multiplex only";

    // A cable transponder makes the input a cable: every system stays.
    s.Sections.clear();
    UseBand(s, {{SYS_DVBC_ANNEX_A, 306000, 6900000}});
    s.TuneLog.clear();
    EXPECT_EQ(Sweep(306000, 314000, tressel::kStdNone), (std::vector<std::string>{"306000:8"}));
    EXPECT_EQ(TunesAt(314000), (std::vector<std::string>{kT, kT2, kA, kA}));
}

// A network without a NIT: whether the input is an aerial is asked once a
// pass, so its NIT wait is spent at the first multiplex only; cable is then
// still tried, since nothing said it is an aerial.
TEST_F(DvbSweepPlan, ANetworkWithoutANitCostsItsWaitOnce)
{
    UseBand(s, {{SYS_DVBT, 474000}, {SYS_DVBT, 490000}, {SYS_DVBT, 506000}});
    // A driver that reads every parameter back: no table is needed for them.
    s.ReadBack.insert({{DTV_MODULATION, QAM_64},
                       {DTV_CODE_RATE_HP, FEC_2_3},
                       {DTV_TRANSMISSION_MODE, TRANSMISSION_MODE_8K},
                       {DTV_GUARD_INTERVAL, GUARD_INTERVAL_1_8},
                       {DTV_HIERARCHY, HIERARCHY_NONE}});
    EXPECT_EQ(Sweep(474000, 514000, tressel::kStdNone),
              (std::vector<std::string>{"474000:6", "490000:6", "506000:6"}));
    EXPECT_EQ(s.FiltersStarted, 2u) << "one PAT and one NIT filter";
    EXPECT_GE(ChannelMs(0), 12000u) << "the NIT's whole wait, at the first multiplex";
    EXPECT_LT(ChannelMs(2), 1000u);
    EXPECT_EQ(TunesAt(514000), (std::vector<std::string>{kT, kT2, kA, kA}));
}

// The windows follow the slowest lock seen: after a DVB-T multiplex whose
// first bit came at 1100 ms, an empty channel waits past that, though a
// faster multiplex came since, and less than the 1500 ms maximum.
TEST_F(DvbSweepPlan, CalibrationNeverShortensAWindowBelowWhatAMultiplexNeeded)
{
    UseBand(s, {{SYS_DVBT, 474000, 0, 1100, 1200}, {SYS_DVBT, 490000, 0, 100, 200}});
    EXPECT_EQ(Sweep(474000, 506000, tressel::kStdDvbT), (std::vector<std::string>{"474000:6", "490000:6"}));
    for (size_t empty : {1u, 3u, 4u}) {
        EXPECT_GE(ChannelMs(empty), 1100u) << "channel " << empty;
        EXPECT_LT(ChannelMs(empty), 1500u) << "channel " << empty;
    }
}

// A multiplex slower than those found before it keeps its system's full
// windows where the band says it is: a NIT names it there, or the device
// locked it there in an earlier pass (a lock that has since grown slower).
TEST_F(DvbSweepPlan, AMultiplexSlowerThanTheBandsWindowsIsFoundWhereTheBandSaysItIs)
{
    using namespace dvbtest;
    // The fast multiplex first: the DVB-T windows become about 150 ms.
    const std::vector<FakeTransponder> band = {{SYS_DVBT, 474000, 0, 100, 200},
                                               {SYS_DVBT, 490000, 0, 1100, 1200}};
    s.Sections[0x0000] = {Pat(1)};
    s.Sections[0x0010] = {Nit({{1, Terrestrial(474000, 0, 2, 0, 1, 0, 3, 1)},
                               {2, Terrestrial(490000, 0, 2, 0, 1, 0, 3, 1)}})};
    UseBand(s, band);
    EXPECT_EQ(Sweep(474000, 498000, tressel::kStdDvbT), (std::vector<std::string>{"474000:6", "490000:6"}))
        << "named by the NIT of the multiplex at 474 MHz";
    EXPECT_LT(ChannelMs(1), 400u) << "an empty channel still has the band's short windows";

    // The next pass: no NIT now, and the multiplex at 474 MHz has grown
    // slow too; both were locked before, so both are found again.
    s.Sections.clear();
    UseBand(s, {{SYS_DVBT, 474000, 0, 1200, 1300}, {SYS_DVBT, 490000, 0, 1100, 1200}});
    gChannelStarts.clear();
    EXPECT_EQ(Sweep(474000, 498000, tressel::kStdDvbT), (std::vector<std::string>{"474000:6", "490000:6"}))
        << "locked there in the pass before";
}

// A driver that measures its strength at every read, from the tune on:
// once two empty channels have shown the floor and two multiplexes that the
// reading is the channel's own at once, an empty channel takes one tune and
// two readings of its strength. A driver whose tune holds the frontend until
// its own timeout (2.5 s) answers those readings only after it: one tune
// there too, never the DVB-T2 tune's timeout again.
TEST_F(DvbSweepPlan, TheNoiseFloorEmptiesAChannelAtOnce)
{
    struct Case {
        const char* Name;
        uint32_t BlockingTuneMs;
        uint32_t EmptyChannelMs; // at most, once the floor is known
    };
    for (const Case& c : {Case{"immediate tune", 0, 160}, Case{"blocking tune", 2500, 2500 + 160}}) {
        SCOPED_TRACE(c.Name);
        FakeDriver driver;
        driver.StrengthBeforeLock = true;
        driver.BlockingTuneMs = c.BlockingTuneMs;
        s.Systems = {SYS_DVBT, SYS_DVBT2};
        s.TuneLog.clear();
        gChannelStarts.clear();
        dvbtest::UseBand(s,
                         {{SYS_DVBT, 474000}, {SYS_DVBT2, 490000, 0, 1400, 1500}, {SYS_DVBT, 506000},
                          {SYS_DVBT2, 522000, 0, 1400, 1500}},
                         driver);
        EXPECT_EQ(Sweep(474000, 554000, tressel::kStdNone),
                  (std::vector<std::string>{"474000:6", "490000:7", "506000:6", "522000:7"}));
        for (uint32_t kHz : {530000u, 538000u, 546000u, 554000u})
            EXPECT_EQ(TunesAt(kHz), (std::vector<std::string>{kT})) << kHz;
        for (size_t empty : {7u, 8u, 9u, 10u})
            EXPECT_LE(ChannelMs(empty), c.EmptyChannelMs) << "channel " << empty;
        StopDVB();
        ASSERT_EQ(StartDVBEx(0), 1); // the next case learns its floor afresh
    }
}

// A scan of DVB-T alone passes over DVB-T2 multiplexes without a bit: their
// weak levels are no noise floor, and a DVB-T multiplex as weak is found.
TEST_F(DvbSweepPlan, OnlyAScanOfEverySystemTeachesTheFloor)
{
    FakeDriver driver;
    driver.StrengthBeforeLock = true;
    s.Systems = {SYS_DVBT, SYS_DVBT2};
    dvbtest::UseBand(s,
                     {{SYS_DVBT2, 474000, 0, 1400, 1500, -86000},
                      {SYS_DVBT2, 482000, 0, 1400, 1500, -89000},
                      {SYS_DVBT2, 490000, 0, 1400, 1500, -86000},
                      {SYS_DVBT2, 498000, 0, 1400, 1500, -89000},
                      {SYS_DVBT, 506000, 0, 300, 400, -86000}},
                     driver);
    EXPECT_EQ(Sweep(474000, 506000, tressel::kStdDvbT), (std::vector<std::string>{"506000:6"}));
}

// Each band learns its own floor: a noisy band's (-85 dBm) would hide a
// weak multiplex of a quieter one swept next.
TEST_F(DvbSweepPlan, EachSweepLearnsItsOwnNoiseFloor)
{
    FakeDriver noisy;
    noisy.StrengthBeforeLock = true;
    noisy.FloorMilliDbm = -85000;
    s.Systems = {SYS_DVBT, SYS_DVBT2};
    dvbtest::UseBand(s, {{SYS_DVBT, 474000}, {SYS_DVBT, 490000}, {SYS_DVBT, 506000}}, noisy);
    EXPECT_EQ(Sweep(474000, 514000, tressel::kStdNone),
              (std::vector<std::string>{"474000:6", "490000:6", "506000:6"}));
    ASSERT_EQ(TunesAt(514000), (std::vector<std::string>{kT})) << "the noisy band's floor was learned";

    FakeDriver quiet = noisy;
    quiet.FloorMilliDbm = -95000;
    dvbtest::UseBand(s, {{SYS_DVBT2, 178000, 0, 1400, 1500, -86000}}, quiet);
    EXPECT_EQ(Sweep(178000, 178000, tressel::kStdNone), (std::vector<std::string>{"178000:7"}));
}

// The channel before's level, which the next channel's first readings are
// judged against, is what the driver holds as the channel is left: a driver
// that measures now and then may have measured the channel after its last
// look (here at 1500 ms; the looks read at 1480 ms, the window ends at
// 1515 ms). Judged against the older level, the next channel's first reading
// would pass for its own, and at the floor it would empty a channel whose
// multiplex the driver had not measured yet.
TEST_F(DvbSweepPlan, TheLevelLeftBehindIsTheOneTheDriverHoldsAtTheNextTune)
{
    StopDVB();
    setenv("TRESSEL_DVB_LOCK_MS_DVBT", "1515", 1);
    ASSERT_EQ(CheckForDVBEx(nullptr), 1);
    unsetenv("TRESSEL_DVB_LOCK_MS_DVBT");
    s.Systems = {SYS_DVBT};
    ASSERT_EQ(StartDVBEx(0), 1);
    FakeDriver driver;
    driver.StrengthBeforeLock = true;
    driver.StrengthAfterMs = 1500;
    dvbtest::UseBand(s, {}, driver);
    s.StrengthValue = -65000; // the level of a multiplex tuned before
    EXPECT_EQ(Sweep(474000, 474000, tressel::kStdDvbT), std::vector<std::string>{});
    const tressel::dvb::StrengthMemory& memory = tressel::dvb::gState.Learned.Strength;
    EXPECT_TRUE(memory.HavePrevious);
    EXPECT_EQ(memory.PreviousMilliDbm, driver.FloorMilliDbm);
}

// A driver that measures every 2 s: right after a tune it still reads the
// channel before's level, the floor after an empty channel. That reading
// must not end the channel: DVB-T2 is still tried and found.
TEST_F(DvbSweepPlan, AStaleStrengthNeverHidesAMultiplex)
{
    FakeDriver driver;
    driver.StrengthBeforeLock = true;
    driver.StrengthAfterMs = 2000;
    s.Systems = {SYS_DVBT, SYS_DVBT2};
    std::vector<FakeTransponder> band;
    for (uint32_t kHz = 490000; kHz <= 618000; kHz += 32000)
        band.push_back({SYS_DVBT2, kHz, 0, 1400, 1500});
    dvbtest::UseBand(s, band, driver);
    std::vector<std::string> expected;
    for (const FakeTransponder& t : band)
        expected.push_back(std::to_string(t.KHz) + ":7");
    EXPECT_EQ(Sweep(474000, 626000, tressel::kStdNone), expected);
}

TEST_F(DvbSweepPlan, TheKernelIsAskedToTuneOnce)
{
    EXPECT_EQ(s.TuneMode, static_cast<unsigned long>(FE_TUNE_MODE_ONESHOT));
}

// TRESSEL_DVB_TRACE=1: every tune, status change, reading and decision,
// with millisecond stamps; nothing without it.
TEST(DvbTrace, TellsEveryTuneStatusReadingAndDecision)
{
    for (bool on : {true, false}) {
        dvbtest::FakeFrontend fake;
        auto& s = fake.State();
        s.Nodes = {"adapter0/frontend0"};
        s.Systems = {SYS_DVBT};
        UseBand(s, {{SYS_DVBT, 474000}});
        if (on)
            setenv("TRESSEL_DVB_TRACE", "1", 1);
        testing::internal::CaptureStderr();
        ASSERT_EQ(CheckForDVBEx(nullptr), 1);
        ASSERT_EQ(StartDVBEx(0), 1);
        std::vector<TransponderInfo> table(tressel::kTableCapacity);
        uint32_t count = 0;
        ASSERT_EQ(Tressel(474000, 482000, 8000, 8000, tressel::kStdDvbT, table.data(), &count, nullptr), 1);
        StopDVB();
        std::string err = testing::internal::GetCapturedStderr();
        unsetenv("TRESSEL_DVB_TRACE");
        if (!on) {
            EXPECT_EQ(err, "");
            continue;
        }
        for (const char* line : {"dvb trace: 0.000 /dev/dvb/adapter0/frontend0 opened", "dvb trace: 0.000 one-shot",
                                 "dvb trace: 0.000 tune 474000 kHz DVBT bandwidth 8000 kHz\n",
                                 "dvb trace: 0.100 status 0x03 after 100 ms\n",
                                 "dvb trace: 0.100 strength -52.000 dBm after 100 ms",
                                 "dvb trace: 0.400 lock of DVBT at 474000 kHz after 400 ms (first bit 100 ms)\n",
                                 "statistics: RF level -52 dBm, SNR 30.2 dB\n",
                                 "tune 482000 kHz DVBT bandwidth 8000 kHz\n",
                                 "no status bit after 150 ms (windows 150/150/460 ms, calibrated)\n",
                                 "sweep done: 1 found\n"})
            EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    }
}

} // namespace
