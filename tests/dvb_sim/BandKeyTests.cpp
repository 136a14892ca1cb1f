// The band file's keys for the simulated DVB frontend: defaults, values,
// refusals, and the virtual tuner's reader, which skips them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "SimTestHelpers.h"
#include "support/TestSupport.h"

using namespace tressel;
using namespace simtest;

namespace {

// What standard error received while reading text.
std::string ReadErrors(const std::string& text, vt::Band* band, bool dvbKeys, int* result)
{
    testsupport::TempDir dir;
    std::string path = dir.File("stderr.txt");
    fflush(stderr);
    int saved = dup(2);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
    *result = ReadBandText(text, band, dvbKeys);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return testsupport::ReadFile(path);
}

// The driver-model keys of one device.
struct ModelKeys {
    uint32_t Status, Tune, TuneTimeoutMs, RetuneMs, PreLockStrength;
    int32_t NoiseFloor;
    uint32_t StrengthPeriodMs;
};

void ExpectModel(const vt::DvbDevice& d, const ModelKeys& want)
{
    EXPECT_EQ(d.Status, want.Status);
    EXPECT_EQ(d.Tune, want.Tune);
    EXPECT_EQ(d.TuneTimeoutMs, want.TuneTimeoutMs);
    EXPECT_EQ(d.RetuneMs, want.RetuneMs);
    EXPECT_EQ(d.PreLockStrength, want.PreLockStrength);
    EXPECT_EQ(d.NoiseFloor, want.NoiseFloor);
    EXPECT_EQ(d.StrengthPeriodMs, want.StrengthPeriodMs);
}

TEST(DvbBandKeys, DefaultsFollowTheDeviceAndSectionNumbers)
{
    auto band = BandFromText("[Devices]\nCount=3\n[Transponder0]\nFrequency=474000\n[Transponder1]\nFrequency=482000\n");
    for (uint32_t n = 0; n < 3; ++n) {
        const vt::DvbDevice& d = band->DvbDevices[n];
        EXPECT_EQ(d.Adapter, n);
        EXPECT_EQ(d.Frontend, 0u);
        ASSERT_EQ(d.SystemCount, 3u);
        EXPECT_EQ(d.Systems[0], vt::dvbsys::kDvbT);
        EXPECT_EQ(d.Systems[1], vt::dvbsys::kDvbT2);
        EXPECT_EQ(d.Systems[2], vt::dvbsys::kDvbCAnnexA);
        EXPECT_EQ(d.Profile, vt::kProfileReadback);
        EXPECT_EQ(d.MinFrequency, 42000u);
        EXPECT_EQ(d.MaxFrequency, 1002000u);
        EXPECT_EQ(d.Access, vt::kAccessOk);
        EXPECT_EQ(d.VanishAfterTunes, 0u);
        // The default driver model: the conservative sync status, an
        // immediate tune, no software loop, a strength from the carrier on.
        ExpectModel(d, {vt::kStatusSync, vt::kTuneImmediate, 2500, 0, vt::kStrengthWithCarrier, -95, 0});
    }
    for (uint32_t n = 0; n < 2; ++n) {
        const vt::DvbTransponder& t = band->DvbTransponders[n];
        EXPECT_EQ(t.Tsid, n + 1);
        EXPECT_EQ(t.CaptureKHz, 250u);
        EXPECT_EQ(t.CarrierMs, 0u);
        EXPECT_EQ(t.LockMs, 0u);
        EXPECT_EQ(t.NeverLocks, 0u);
        for (uint32_t table = 0; table < vt::kCycleCount; ++table)
            EXPECT_EQ(t.TableMs[table], 0u) << "tables as fast as they are read";
    }
}

TEST(DvbBandKeys, EveryKeyIsReadInAnyCase)
{
    auto band = BandFromText(R"(
[devices]
count=2
ADAPTER1=3
frontend1=2
Systems1 = atsc , DVBC_ANNEX_B,isdbt,dvbc_annex_c,DVBS,DVBS2
Profile1=Relative
MinFrequency1=54000
MaxFrequency1=858000
Access1=BUSY
VanishAfterTunes1=7
Access0=denied
Profile0=auto
status1=SYNC
Tune1=Blocking
TuneTimeoutMs1=3000
RetuneMs1=900
PreLockStrength1=always
NoiseFloor1=-101
StrengthPeriodMs1=2000

[transponder0]
frequency=474000
CARRIERMS=150
lockms=2000
NeverLocks=1
Tsid=65535
CaptureKHz=10
patms=100
PmtMs=200
SdtMs=1000
NitMs=8000
VctMs=300
)");
    const vt::DvbDevice& d = band->DvbDevices[1];
    EXPECT_EQ(d.Adapter, 3u);
    EXPECT_EQ(d.Frontend, 2u);
    ASSERT_EQ(d.SystemCount, 6u);
    const uint8_t systems[] = {vt::dvbsys::kAtsc,        vt::dvbsys::kDvbCAnnexB, vt::dvbsys::kIsdbT,
                               vt::dvbsys::kDvbCAnnexC, vt::dvbsys::kDvbS,       vt::dvbsys::kDvbS2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.Systems[i], systems[i]) << i;
    EXPECT_EQ(d.Profile, vt::kProfileRelative);
    EXPECT_EQ(d.MinFrequency, 54000u);
    EXPECT_EQ(d.MaxFrequency, 858000u);
    EXPECT_EQ(d.Access, vt::kAccessBusy);
    EXPECT_EQ(d.VanishAfterTunes, 7u);
    EXPECT_EQ(band->DvbDevices[0].Access, vt::kAccessDenied);
    EXPECT_EQ(band->DvbDevices[0].Profile, vt::kProfileAuto);
    ExpectModel(d, {vt::kStatusSync, vt::kTuneBlocking, 3000, 900, vt::kStrengthAlways, -101, 2000});
    const vt::DvbTransponder& t = band->DvbTransponders[0];
    EXPECT_EQ(t.CarrierMs, 150u);
    EXPECT_EQ(t.LockMs, 2000u);
    EXPECT_EQ(t.NeverLocks, 1u);
    EXPECT_EQ(t.Tsid, 65535u);
    EXPECT_EQ(t.CaptureKHz, 10u);
    const uint32_t tables[vt::kCycleCount] = {100, 200, 1000, 8000, 300};
    for (uint32_t table = 0; table < vt::kCycleCount; ++table)
        EXPECT_EQ(t.TableMs[table], tables[table]) << table;
}

// [Tables] sets every transponder's intervals; a transponder's own keys win.
TEST(DvbBandKeys, TableIntervalsComeFromTheTransponderTheBandOrRealNetworks)
{
    const char* transponders = "[Transponder0]\nFrequency=474000\nNitMs=8000\n[Transponder1]\nFrequency=482000\n";
    struct Case {
        const char* Tables;
        uint32_t First[vt::kCycleCount];
        uint32_t Second[vt::kCycleCount];
    };
    const Case cases[] = {
        {"", {0, 0, 0, 8000, 0}, {0, 0, 0, 0, 0}},
        {"[Tables]\nRepetition=continuous\n", {0, 0, 0, 8000, 0}, {0, 0, 0, 0, 0}},
        {"[Tables]\nRepetition=On-Air\n", {500, 500, 2000, 8000, 400}, {500, 500, 2000, 10000, 400}},
        {"[Tables]\nRepetition=on-air\nSdtMs=1500\n", {500, 500, 1500, 8000, 400}, {500, 500, 1500, 10000, 400}},
        {"[Tables]\nPatMs=250\n", {250, 0, 0, 8000, 0}, {250, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto band = BandFromText(std::string(c.Tables) + transponders);
        for (uint32_t table = 0; table < vt::kCycleCount; ++table) {
            EXPECT_EQ(band->DvbTransponders[0].TableMs[table], c.First[table]) << c.Tables << table;
            EXPECT_EQ(band->DvbTransponders[1].TableMs[table], c.Second[table]) << c.Tables << table;
        }
    }
}

TEST(DvbBandKeys, BadValuesAreRefusedWithTheSimulatorsPrefix)
{
    struct Case {
        const char* Text;
        const char* Reason;
    };
    const Case cases[] = {
        {"[Devices]\nSystems0=DVBT,DVBX\n", "[Devices] Systems0: unknown delivery system: \"DVBT,DVBX\""},
        {"[Devices]\nSystems0=\n", "[Devices] Systems0: unknown delivery system"},
        {"[Devices]\nSystems0=DVBT DVBT2\n", "[Devices] Systems0: not a list of delivery systems"},
        {"[Devices]\nProfile0=fast\n", "[Devices] Profile0: not one of the words this key takes"},
        {"[Devices]\nAccess0=maybe\n", "[Devices] Access0: not one of the words this key takes"},
        {"[Devices]\nAdapter0=256\n", "[Devices] Adapter0: out of range 0-255"},
        {"[Devices]\nFrontend0=-1\n", "[Devices] Frontend0: out of range 0-255"},
        {"[Devices]\nMaxFrequency0=high\n", "[Devices] MaxFrequency0: not a number"},
        {"[Transponder0]\nFrequency=474000\nLockMs=soon\n", "[Transponder0] LockMs: not a number"},
        {"[Transponder0]\nFrequency=474000\nTsid=65536\n", "[Transponder0] Tsid: out of range 0-65535"},
        {"[Devices]\nStatus0=fast\n", "[Devices] Status0: not one of the words this key takes"},
        {"[Devices]\nTune0=slow\n", "[Devices] Tune0: not one of the words this key takes"},
        {"[Devices]\nPreLockStrength0=never\n", "[Devices] PreLockStrength0: not one of the words this key takes"},
        {"[Devices]\nRetuneMs0=-900\n", "[Devices] RetuneMs0: negative time"},
        {"[Devices]\nTuneTimeoutMs0=long\n", "[Devices] TuneTimeoutMs0: not a number"},
        {"[Devices]\nStrengthPeriodMs0=-1\n", "[Devices] StrengthPeriodMs0: negative time"},
        {"[Devices]\nNoiseFloor0=95\n", "[Devices] NoiseFloor0: not a level in dBm (0 or below)"},
        {"[Tables]\nRepetition=sometimes\n", "[Tables] Repetition: not one of the words this key takes"},
        {"[Tables]\nNitMs=-10000\n", "[Tables] NitMs: negative time"},
        {"[Transponder0]\nFrequency=474000\nSdtMs=2s\n", "[Transponder0] SdtMs: not a number"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<vt::Band> band(new vt::Band);
        int result = 0;
        std::string errors = ReadErrors(c.Text, band.get(), true, &result);
        EXPECT_EQ(result, -2) << c.Text;
        EXPECT_EQ(errors.rfind("dvb sim: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.Reason), std::string::npos) << errors;
        EXPECT_EQ(band->DeviceCount, 0u) << "a refused band is empty";
    }
}

TEST(DvbBandKeys, KeysOfUncountedDevicesAndTheVirtualTunerDoNotMatter)
{
    std::unique_ptr<vt::Band> band(new vt::Band);
    EXPECT_EQ(ReadBandText("[Devices]\nCount=1\nProfile1=fast\n", band.get(), true), 0)
        << "device 1 is not part of the band";

    const char* text = "[Devices]\nSystems0=DVBX\nProfile0=fast\nStatus0=fast\n[Tables]\nNitMs=never\n"
                       "[Transponder0]\nFrequency=474000\nLockMs=soon\nPatMs=x\n";
    int result = 0;
    std::string errors = ReadErrors(text, band.get(), false, &result);
    EXPECT_EQ(result, 0) << "the virtual tuner skips the simulator's keys";
    EXPECT_EQ(errors, "");
    EXPECT_EQ(band->TransponderCount, 1u);
    EXPECT_EQ(band->DvbTransponders[0].LockMs, 0u);

    errors = ReadErrors("[Devices]\nCount=x\n", band.get(), false, &result);
    EXPECT_EQ(errors.rfind("virtual tuner: ", 0), 0u) << "the virtual tuner's own prefix stays";
}

} // namespace
