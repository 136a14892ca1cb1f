// The seven exports over the scripted frontend: the device list and its
// errors, opening for tuning, the capability mask, a channel's tries across
// systems and symbol rates, and the fast sweep's table and count word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FakeFrontend.h"
#include "tuner/TunerApi.h"

extern "C" {
int32_t CheckForDVBEx(DeviceFoundCallback onDevice);
int32_t StartDVBEx(int32_t device);
uint32_t GetCaps(void);
int32_t SetChannel2Ex(uint32_t frequencyKHz, uint32_t bandwidthKHz, uint32_t standard, uint32_t reserved);
int32_t SignalInfo2(tressel::TransponderInfo* record);
int32_t Tressel(uint32_t startKHz, uint32_t stopKHz, uint32_t stepKHz, uint32_t bandwidthKHz, uint32_t standard,
                tressel::TransponderInfo* first, uint32_t* countWord, FastScanResultCallback onResult);
int32_t StopDVB(void);
uint32_t SignalMeasured(void);
int32_t SetSweepProgress(SweepProgressCallback onChannel);
}

namespace {

using tressel::TransponderInfo;

std::vector<std::string> gDevices;

void OnDevice(int32_t number, const char* name)
{
    gDevices.push_back(std::to_string(number) + ":" + name);
}

using Transponder = dvbtest::FakeTransponder;

// A band whose driver reads back this bandwidth.
void UseBandReadingBack(dvbtest::FakeFrontendState& s, std::vector<Transponder> band, uint32_t bandwidthHz)
{
    dvbtest::FakeDriver driver;
    driver.BandwidthHz = bandwidthHz;
    dvbtest::UseBand(s, band, driver);
}

// count transponders of one system, stepKHz apart from firstKHz.
std::vector<Transponder> Raster(uint32_t system, uint32_t firstKHz, uint32_t stepKHz, uint32_t count)
{
    std::vector<Transponder> band;
    for (uint32_t i = 0; i < count; ++i)
        band.push_back({system, firstKHz + i * stepKHz});
    return band;
}

class DvbExports : public ::testing::Test {
protected:
    dvbtest::FakeFrontend fake;
    dvbtest::FakeFrontendState& s = fake.State();

    void SetUp() override { gDevices.clear(); }
    void TearDown() override { StopDVB(); }

    void Open(std::vector<std::string> nodes = {"adapter0/frontend0"})
    {
        s.Nodes = nodes;
        ASSERT_EQ(CheckForDVBEx(OnDevice), 1);
        ASSERT_EQ(StartDVBEx(0), 1);
    }
};

TEST_F(DvbExports, ListsFrontendsByAdapterThenFrontendWithNameAndNode)
{
    s.Nodes = {"adapter10/frontend0", "adapter2/frontend1", "adapter2/frontend0", "adapter0/frontend0"};
    ASSERT_EQ(CheckForDVBEx(OnDevice), 1);
    EXPECT_EQ(gDevices, (std::vector<std::string>{"0:Fake DVB demodulator (adapter0/frontend0)",
                                                  "1:Fake DVB demodulator (adapter2/frontend0)",
                                                  "2:Fake DVB demodulator (adapter2/frontend1)",
                                                  "3:Fake DVB demodulator (adapter10/frontend0)"}));
}

// More entries than the library keeps (256 names per directory, 64
// devices): the lowest numbers are kept, whatever order the directory
// lists them in.
TEST_F(DvbExports, ManyAdaptersOrFrontendsKeepTheLowestNumbers)
{
    auto adapterN = [](uint32_t n) { return "adapter" + std::to_string(n) + "/frontend0"; };
    auto frontendN = [](uint32_t n) { return "adapter0/frontend" + std::to_string(n); };
    for (auto node : {std::function<std::string(uint32_t)>(adapterN), std::function<std::string(uint32_t)>(frontendN)}) {
        SCOPED_TRACE(node(7));
        gDevices.clear();
        s.Nodes.clear();
        for (uint32_t n = 300; n-- > 0;) // listed highest first
            s.Nodes.push_back(node(n));
        ASSERT_EQ(CheckForDVBEx(OnDevice), 1);
        ASSERT_EQ(gDevices.size(), 64u);
        for (uint32_t n = 0; n < 64; ++n)
            EXPECT_EQ(gDevices[n], std::to_string(n) + ":Fake DVB demodulator (" + node(n) + ")");
    }
}

TEST_F(DvbExports, AFrontendWithoutPermissionIsListedAndTheFixIsNamed)
{
    s.Nodes = {"adapter0/frontend0", "adapter1/frontend0"};
    s.ReadOnlyOpenErrors["adapter1/frontend0"] = EACCES;
    s.ReadWriteOpenErrors["adapter1/frontend0"] = EACCES;
    testing::internal::CaptureStderr();
    ASSERT_EQ(CheckForDVBEx(OnDevice), 1);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(gDevices.size(), 2u);
    EXPECT_EQ(gDevices[1], "1:DVB frontend (adapter1/frontend0)");
    EXPECT_EQ(err, "dvb tuner: /dev/dvb/adapter1/frontend0: permission denied; add your user to the video group "
                   "(sudo usermod -aG video $USER) and log in again\n");
}

TEST_F(DvbExports, NoAdapterGivesNoDeviceAndOneLineWhy)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckForDVBEx(OnDevice), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gDevices.empty());
    EXPECT_EQ(err.rfind("dvb tuner: no DVB frontend found: /dev/dvb holds no adapter", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(DvbExports, BusyOrVanishedFrontendsFailToStartSayingWhich)
{
    struct StartCase {
        int Error;
        const char* Says;
    };
    for (StartCase c : {StartCase{EBUSY, "/dev/dvb/adapter0/frontend0 is busy"},
                        StartCase{ENOENT, "/dev/dvb/adapter0/frontend0 has gone"},
                        StartCase{EACCES, "permission denied"}}) {
        s.Nodes = {"adapter0/frontend0"};
        s.ReadWriteOpenErrors["adapter0/frontend0"] = c.Error;
        ASSERT_EQ(CheckForDVBEx(OnDevice), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(StartDVBEx(0), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.Says), std::string::npos) << err;
        EXPECT_EQ(GetCaps(), 0u);
    }
}

TEST_F(DvbExports, CapsNameTheScannerOnlyForTerrestrialOrCableSystems)
{
    struct CapsCase {
        std::vector<uint32_t> Systems;
        uint32_t Caps;
    };
    for (const CapsCase& c : {CapsCase{{SYS_DVBT}, 0x804000u}, CapsCase{{SYS_DVBC_ANNEX_B}, 0x804000u},
                              CapsCase{{SYS_ISDBT}, 0x804000u}, CapsCase{{SYS_DVBS, SYS_DVBS2}, 0x800000u}}) {
        s.Systems = c.Systems;
        testing::internal::CaptureStderr();
        Open();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(GetCaps(), c.Caps);
        StopDVB();
        EXPECT_EQ(GetCaps(), 0u);
    }
}

TEST_F(DvbExports, CableLocksAtTheSecondSymbolRateAndNothingGivesAnEmptyRecord)
{
    Open();
    UseBand(s, {{SYS_DVBC_ANNEX_A, 306000, 6875000}});
    TransponderInfo r;
    ASSERT_EQ(SetChannel2Ex(306000, 8000, 8, 0), 1);
    ASSERT_EQ(SignalInfo2(&r), 1);
    EXPECT_EQ(r.Locked, 1u);
    EXPECT_EQ(r.Standard, 8u);
    EXPECT_EQ(r.SymbolRate, 6875000u);
    EXPECT_EQ(s.Tunes, 2u);

    ASSERT_EQ(SetChannel2Ex(322000, 8000, 8, 0), 1);
    uint32_t before = s.NowMs;
    ASSERT_EQ(SignalInfo2(&r), 1);
    EXPECT_EQ(r.Locked, 0u);
    EXPECT_EQ(r.Frequency, 322000u);
    // Both rates, each given up when no bit came within the window that the
    // lock at 306 MHz calibrated: its first bit came after 100 ms, so the
    // safe minimum of 150 ms.
    EXPECT_EQ(s.Tunes, 4u);
    EXPECT_EQ(s.NowMs - before, 300u);

    // A system the frontend lacks, and DVB-C2: no lock, never a failed call.
    for (uint32_t standard : {10u, 12u, 9u}) {
        ASSERT_EQ(SetChannel2Ex(306000, 8000, standard, 0), 1);
        ASSERT_EQ(SignalInfo2(&r), 1);
        EXPECT_EQ(r.Locked, 0u) << standard;
    }
}

TEST_F(DvbExports, ADeviceThatFailsEndsTheCallAndSaysSo)
{
    Open();
    TransponderInfo r;
    s.Fails[FE_READ_STATUS] = ENODEV;
    ASSERT_EQ(SetChannel2Ex(474000, 8000, 6, 0), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SignalInfo2(&r), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("dvb tuner: /dev/dvb/adapter0/frontend0 failed during the signal reading", 0), 0u) << err;
    EXPECT_EQ(GetCaps(), 0u);
}

int gReported = 0;
int OnResult(TransponderInfo*)
{
    return ++gReported;
}

TEST_F(DvbExports, SweepStoresEachLockOnceWithinTheTable)
{
    Open();
    UseBand(s, Raster(SYS_DVBT, 474000, 8000, 8));

    struct SweepCase {
        uint32_t Already;
        uint32_t Stored;
    };
    for (SweepCase c : {SweepCase{0, 8}, SweepCase{195, 5}, SweepCase{200, 0}, SweepCase{250, 0}}) {
        std::vector<TransponderInfo> table(tressel::kTableCapacity + 1);
        uint32_t sentinel = 0x5a5a5a5a;
        memset(&table[tressel::kTableCapacity], 0x5a, sizeof(TransponderInfo));
        uint32_t countWord = c.Already;
        gReported = 0;
        uint32_t start = c.Already < tressel::kTableCapacity ? c.Already : tressel::kTableCapacity;
        ASSERT_EQ(Tressel(474000, 530000, 8000, 8000, 6, &table[start], &countWord, OnResult), 1);
        EXPECT_EQ(countWord, c.Stored) << c.Already;
        EXPECT_EQ(gReported, static_cast<int>(c.Stored));
        EXPECT_EQ(table[tressel::kTableCapacity].Locked, sentinel) << "written past the table";
        for (uint32_t k = 0; k < c.Stored; ++k) {
            EXPECT_EQ(table[start + k].Locked, 1u);
            EXPECT_EQ(table[start + k].Frequency, 474000 + k * 8000);
        }
    }

    // A 1 MHz grid tunes no grid point within half a bandwidth of a find.
    std::vector<TransponderInfo> table(tressel::kTableCapacity);
    uint32_t countWord = 0;
    uint32_t tunes = s.Tunes;
    ASSERT_EQ(Tressel(474000, 490000, 1000, 8000, 6, table.data(), &countWord, OnResult), 1);
    EXPECT_EQ(countWord, 3u);
    // 474 found; 475-478 skipped; 479-481 tuned; 482 found; 483-486 skipped; 487-489; 490 found.
    EXPECT_EQ(s.Tunes - tunes, 9u);
}

std::vector<uint32_t> gMeasuredAtResult;
int OnResultMeasured(TransponderInfo*)
{
    gMeasuredAtResult.push_back(SignalMeasured());
    return 1;
}

// A driver that reads back a bandwidth no channel has (all ones) cannot
// make the sweep take the rest of the band for covered by its first find.
TEST_F(DvbExports, SweepCoversOnlyTheBandwidthItTuned)
{
    Open();
    UseBandReadingBack(s, Raster(SYS_DVBT2, 474000, 8000, 4), 0xffffffffu);
    std::vector<TransponderInfo> table(tressel::kTableCapacity);
    uint32_t countWord = 0;
    ASSERT_EQ(Tressel(474000, 498000, 8000, 8000, tressel::kStdDvbT2, table.data(), &countWord, OnResult), 1);
    ASSERT_EQ(countWord, 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(table[k].Frequency, 474000 + k * 8000);
        EXPECT_EQ(table[k].Bandwidth, 8000u);
    }

    // A 10 MHz read-back is a real DVB-T2 bandwidth, but on a 5 MHz raster
    // it must not cover the next channel either.
    UseBandReadingBack(s, Raster(SYS_DVBT2, 474000, 5000, 3), 10000000u);
    countWord = 0;
    ASSERT_EQ(Tressel(474000, 484000, 5000, 8000, tressel::kStdDvbT2, table.data(), &countWord, OnResult), 1);
    EXPECT_EQ(countWord, 3u);

    // A channel narrower than the sweep tunes (6 MHz, as ATSC's, in a sweep
    // that tunes 8 MHz at a 4 MHz step) covers only itself: the multiplex
    // 4 MHz above it is found too.
    UseBandReadingBack(s, Raster(SYS_DVBT2, 474000, 4000, 2), 6000000u);
    countWord = 0;
    ASSERT_EQ(Tressel(474000, 478000, 4000, 8000, tressel::kStdDvbT2, table.data(), &countWord, OnResult), 1);
    EXPECT_EQ(countWord, 2u);
}

// SignalMeasured tells which statistics of the record handed out last were
// measured: both in the decibel scale, neither with relative ones only.
TEST_F(DvbExports, SignalMeasuredFollowsTheRecordHandedOutLast)
{
    Open();
    UseBand(s, {{SYS_DVBT, 474000, 0}, {SYS_DVBT, 490000, 0}});
    const uint32_t both = tressel::kMeasuredRfLevel | tressel::kMeasuredSnr;
    TransponderInfo r;
    ASSERT_EQ(SetChannel2Ex(474000, 8000, tressel::kStdDvbT, 0), 1);
    ASSERT_EQ(SignalInfo2(&r), 1);
    EXPECT_EQ(SignalMeasured(), both);

    s.StrengthScale = FE_SCALE_RELATIVE;
    s.CnrScale = FE_SCALE_RELATIVE;
    ASSERT_EQ(SetChannel2Ex(474000, 8000, tressel::kStdDvbT, 0), 1);
    ASSERT_EQ(SignalInfo2(&r), 1);
    EXPECT_EQ(r.Locked, 1u);
    EXPECT_EQ(r.Snr, 0.0);
    EXPECT_EQ(SignalMeasured(), 0u);

    // A channel without a lock measured nothing.
    s.StrengthScale = FE_SCALE_DECIBEL;
    s.CnrScale = FE_SCALE_DECIBEL;
    ASSERT_EQ(SetChannel2Ex(482000, 8000, tressel::kStdDvbT, 0), 1);
    ASSERT_EQ(SignalInfo2(&r), 1);
    EXPECT_EQ(r.Locked, 0u);
    EXPECT_EQ(SignalMeasured(), 0u);

    // The sweep: asked from its callback, about the record it was handed.
    s.OnTune = [tune = s.OnTune](dvbtest::FakeFrontendState& state, uint32_t system, uint32_t hz, uint32_t rate) {
        tune(state, system, hz, rate);
        state.CnrScale = hz == 474000000u ? FE_SCALE_RELATIVE : FE_SCALE_DECIBEL;
    };
    std::vector<TransponderInfo> table(tressel::kTableCapacity);
    uint32_t countWord = 0;
    gMeasuredAtResult.clear();
    ASSERT_EQ(Tressel(474000, 498000, 8000, 8000, tressel::kStdDvbT, table.data(), &countWord, OnResultMeasured), 1);
    ASSERT_EQ(countWord, 2u);
    EXPECT_EQ(gMeasuredAtResult, (std::vector<uint32_t>{tressel::kMeasuredRfLevel, both}));
    EXPECT_EQ(SignalMeasured(), both); // the empty channel after it changes nothing
}

// The progress callback hears of each channel of the grid before it is
// tuned, and a nonzero answer ends the sweep there, with what was found.
struct ProgressCall {
    uint32_t Frequency, Channel, Channels, TunesBefore;
    bool operator==(const ProgressCall& o) const
    {
        return Frequency == o.Frequency && Channel == o.Channel && Channels == o.Channels &&
               TunesBefore == o.TunesBefore;
    }
};
std::vector<ProgressCall> gProgress;
dvbtest::FakeFrontendState* gFrontend = nullptr;
uint32_t gStopAt = 0;

int32_t OnChannel(uint32_t frequency, uint32_t channel, uint32_t channels)
{
    gProgress.push_back({frequency, channel, channels, gFrontend->Tunes});
    return channel == gStopAt ? 1 : 0;
}

TEST_F(DvbExports, SweepTellsEachChannelBeforeTuningItAndEndsWhenAsked)
{
    Open();
    UseBand(s, {{SYS_DVBT, 474000, 0}, {SYS_DVBT, 482000, 0}, {SYS_DVBT, 490000, 0}, {SYS_DVBT, 498000, 0}});
    gFrontend = &s;
    ASSERT_EQ(SetSweepProgress(OnChannel), 1);
    for (uint32_t stopAt : {0u, 3u}) {
        SCOPED_TRACE(stopAt);
        gProgress.clear();
        gStopAt = stopAt;
        std::vector<TransponderInfo> table(tressel::kTableCapacity);
        uint32_t countWord = 0;
        uint32_t tunes = s.Tunes;
        ASSERT_EQ(Tressel(474000, 498000, 8000, 8000, 6, table.data(), &countWord, nullptr), 1);
        uint32_t told = stopAt == 0 ? 4 : stopAt;
        ASSERT_EQ(gProgress.size(), told);
        for (uint32_t k = 0; k < told; ++k)
            EXPECT_EQ(gProgress[k], (ProgressCall{474000 + 8000 * k, k + 1, 4, tunes + k})) << k;
        EXPECT_EQ(countWord, stopAt == 0 ? 4u : 2u);
        EXPECT_EQ(s.Tunes - tunes, stopAt == 0 ? 4u : 2u) << "nothing tuned after the stop";
    }
    ASSERT_EQ(SetSweepProgress(nullptr), 1);
    gProgress.clear();
    uint32_t countWord = 0;
    std::vector<TransponderInfo> table(tressel::kTableCapacity);
    ASSERT_EQ(Tressel(474000, 498000, 8000, 8000, 6, table.data(), &countWord, nullptr), 1);
    EXPECT_EQ(countWord, 4u);
    EXPECT_TRUE(gProgress.empty());
}

} // namespace
