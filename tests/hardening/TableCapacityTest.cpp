// The table's 200 records against a band with more transponders than that,
// in process: the pass loop, both engines and the output stage with a stub
// library that checks every record pointer it is handed, and a sleep that
// returns at once (the stepped scan would otherwise settle 500 ms on each of
// its 250 channels).
#include <gtest/gtest.h>

#include <string>

#include "common/Text.h"
#include "driver/RunPasses.h"
#include "driver/ScanSettings.h"
#include "hardening/HardeningSupport.h"
#include "support/StubTuner.h"
#include "tuner/TunerApi.h"

namespace {

using tressel::TransponderInfo;

constexpr uint32_t kFirst = 100000; // kHz
constexpr uint32_t kSpacing = 8000;
constexpr uint32_t kOnAir = 250;

bool OnAir(uint32_t f)
{
    return f >= kFirst && f < kFirst + kOnAir * kSpacing && (f - kFirst) % kSpacing == 0;
}

void Band(TransponderInfo* record, uint32_t f)
{
    *record = TransponderInfo{};
    record->Frequency = f;
    if (!OnAir(f))
        return;
    record->Locked = 1;
    record->Bandwidth = 8000;
    record->Standard = tressel::kStdDvbT;
    record->Snr = 30.0;
}

class TableCapacity : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { testsupport::InstallStubTuner(Band, GetParam(), 1); }
    void TearDown() override { testsupport::RemoveStubTuner(); }
};

TEST_P(TableCapacity, MoreTranspondersThanTheTableHolds)
{
    testsupport::TempDir dir;
    const std::string config = dir.File("Tressel.ini");
    // 150 in the first interval, 100 in the second (50 of which fit), and a
    // third interval that must never be reached.
    testsupport::WriteFile(config, hardening::Scan(0, kFirst, kFirst + 149 * kSpacing) +
                                       hardening::Scan(1, kFirst + 150 * kSpacing, kFirst + 249 * kSpacing) +
                                       hardening::Scan(2, 3000000, 3100000));
    tressel::ScanSettings settings = {};
    settings.LocPos = 4000;
    settings.FastScan = 1;
    tressel::CopyText(settings.ReportDir, sizeof settings.ReportDir, (dir.Path() + "/").c_str());
    tressel::CopyText(settings.TPDir, sizeof settings.TPDir, (dir.Path() + "/").c_str());

    testsupport::ConsoleCapture console;
    tressel::RunPasses(&settings, config.c_str());
    std::string out = console.Text();

    EXPECT_EQ(0u, testsupport::gStubTuner.OutsideTable) << "the library was handed a record past the table";
    EXPECT_EQ(1u, hardening::CountOf(out, "Transponder table full !\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("Scan interval 2")) << out;
    EXPECT_NE(std::string::npos, out.find("Total tranponders found = 200\n")) << out;
    if (GetParam()) {
        EXPECT_EQ(2u, testsupport::gStubTuner.Sweeps);
    } else {
        // The interval ends before the first channel that has no free record.
        EXPECT_EQ(kFirst + 199 * kSpacing, testsupport::gStubTuner.Tuned) << "tuned a channel with no free record left";
    }
    std::string report = testsupport::ReadFile(dir.File("4000.txt"));
    EXPECT_EQ(200u, hardening::CountOf(report, "TP N: "));
    EXPECT_NE(std::string::npos, report.find("TP N: 200\nFrequency: 1692.000 Mhz\n"));
    std::string list = testsupport::ReadFile(dir.File("4000.ini"));
    EXPECT_NE(std::string::npos, list.find("200=1692000,")) << list.substr(list.size() > 400 ? list.size() - 400 : 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, TableCapacity, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "FastScan" : "SteppedScan");
                         });

} // namespace
