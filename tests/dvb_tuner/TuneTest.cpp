// Planning and tuning against the scripted frontend: which systems and
// symbol rates a standard code tries, in which order once the band has told
// something, what one tune sets, which refusals are "no lock" and which
// fail the call, and the one-shot tuning mode.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "DvbPlan.h"
#include "DvbTune.h"
#include "FakeFrontend.h"

namespace {

using namespace tressel::dvb;

std::string PlanText(uint32_t standard, const std::vector<uint32_t>& systems, PlanContext context = {})
{
    DvbSettings settings = DefaultDvbSettings();
    settings.SymbolRates[2] = 6111000;
    settings.SymbolRateCount = 3;
    TunePlan plan = {};
    BuildTunePlan(standard, systems.data(), static_cast<uint32_t>(systems.size()), settings, context, &plan);
    std::string text;
    for (uint32_t i = 0; i < plan.Count; ++i) {
        const TuneAttempt& a = plan.Attempts[i];
        text += std::to_string(a.DeliverySystem);
        if (a.SymbolRate != 0)
            text += "@" + std::to_string(a.SymbolRate / 1000);
        EXPECT_EQ(a.MaxMs, MaxLockMs(settings, a.DeliverySystem));
        text += " ";
    }
    return text;
}

struct PlanCase {
    const char* Name;
    uint32_t Standard;
    std::vector<uint32_t> Systems;
    PlanContext Context;
    std::string Expected; // system[@kS], in order
};

TEST(DvbTunePlan, StandardCodesTryTheFrontendsSystemsInOrderShapedByTheBand)
{
    const std::vector<uint32_t> tc{SYS_DVBC_ANNEX_A, SYS_DVBT, SYS_DVBT2};
    const std::string T = std::to_string(SYS_DVBT), T2 = std::to_string(SYS_DVBT2),
                      A = std::to_string(SYS_DVBC_ANNEX_A), C = std::to_string(SYS_DVBC_ANNEX_C),
                      B = std::to_string(SYS_DVBC_ANNEX_B), V = std::to_string(SYS_ATSC),
                      I = std::to_string(SYS_ISDBT);
    const std::string cable = A + "@6900 " + A + "@6875 " + A + "@6111 ";
    const PlanContext nothing = {kInputUnknown, 0, 0};
    const PlanContext aerial = {kInputAerial, 0, 0};
    const PlanCase cases[] = {
        {"DVB-T", 6, tc, nothing, T + " "},
        {"DVB-T2", 7, tc, nothing, T2 + " "},
        {"DVB-C at every rate", 8, tc, nothing, cable},
        {"Annex C only at its own rate", 8, {SYS_DVBC_ANNEX_A, SYS_DVBC_ANNEX_C}, nothing, cable + C + "@5274 "},
        {"DVB-C2: the kernel has no such system", 9, tc, nothing, ""},
        {"ATSC, then US cable", 10, {SYS_ATSC, SYS_DVBC_ANNEX_B}, nothing, V + " " + B + " "},
        {"a system the frontend lacks", 10, tc, nothing, ""},
        {"ISDB-T", 12, {SYS_ISDBT}, nothing, I + " "},
        {"satellite is not scanned", 1, {SYS_DVBS, SYS_DVBS2}, nothing, ""},
        // Any system: every one of them, whatever the first saw.
        {"any: every system", 0, tc, nothing, T + " " + T2 + " " + cable},
        {"any: without DVB-T, DVB-T2 first", 0, {SYS_DVBT2}, nothing, T2 + " "},
        {"any: ATSC frontend", 0, {SYS_ISDBT, SYS_ATSC, SYS_DVBC_ANNEX_B}, nothing, V + " " + B + " " + I + " "},
        // What the band told: an aerial has no cable; the NIT's system first.
        {"any, on an aerial", 0, tc, aerial, T + " " + T2 + " "},
        {"any, on a cable", 0, tc, {kInputCable, 0, 0}, T + " " + T2 + " " + cable},
        {"the NIT says DVB-T2 here", 0, tc, {kInputAerial, SYS_DVBT2, 0}, T2 + " " + T + " "},
        {"the NIT says DVB-C at 6875", 0, tc, {kInputCable, SYS_DVBC_ANNEX_A, 6875000},
         A + "@6875 " + T + " " + T2 + " " + A + "@6900 " + A + "@6111 "},
        {"the NIT says DVB-C at a rate not in the list", 8, tc, {kInputCable, SYS_DVBC_ANNEX_A, 6950000},
         A + "@6950 " + cable},
        {"a cable hint takes Annex C where there is no Annex A", 8, {SYS_DVBC_ANNEX_C},
         {kInputCable, SYS_DVBC_ANNEX_A, 5274000}, C + "@5274 "},
        {"a hint of a system the standard does not try", 6, tc, {kInputAerial, SYS_DVBT2, 0}, T + " "},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Name << ": expected " << c.Expected);
        EXPECT_EQ(PlanText(c.Standard, c.Systems, c.Context), c.Expected);
    }
}

// A channel is empty only where the plan tried every system of the frontend
// of each kind it tries (terrestrial, cable, ATSC); satellite systems do not
// count.
TEST(DvbTunePlan, TriesEverySystemOnlyWhenNoneOfTheFrontendsIsLeftOut)
{
    struct CoverCase {
        const char* Name;
        uint32_t Standard;
        std::vector<uint32_t> Systems;
        bool Expected;
    };
    const CoverCase cases[] = {
        {"DVB-T on a DVB-T frontend", 6, {SYS_DVBT}, true},
        {"DVB-T on a DVB-T/T2 frontend", 6, {SYS_DVBT, SYS_DVBT2}, false},
        {"any system", 0, {SYS_DVBT, SYS_DVBT2, SYS_DVBC_ANNEX_A}, true},
        {"DVB-C on a DVB-T/T2/C frontend", 8, {SYS_DVBT, SYS_DVBT2, SYS_DVBC_ANNEX_A}, true},
        {"DVB-C beside satellite systems", 8, {SYS_DVBC_ANNEX_A, SYS_DVBS, SYS_DVBS2}, true},
        {"DVB-C without the frontend's US cable", 8, {SYS_DVBC_ANNEX_A, SYS_DVBC_ANNEX_B}, false},
        {"ATSC on a DVB-T/ATSC frontend", 10, {SYS_DVBT, SYS_ATSC}, true},
        {"nothing to try", 9, {SYS_DVBT}, false},
    };
    for (const CoverCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TunePlan plan;
        BuildTunePlan(c.Standard, c.Systems.data(), static_cast<uint32_t>(c.Systems.size()), DefaultDvbSettings(),
                      PlanContext{kInputUnknown, 0, 0}, &plan);
        EXPECT_EQ(PlanTriesEverySystem(plan, c.Systems.data(), static_cast<uint32_t>(c.Systems.size())), c.Expected);
    }
}

TEST(DvbTune, SetsTheSystemFirstThenFrequencyInHzAndAutoParameters)
{
    dvbtest::FakeFrontend fake;
    TuneAttempt t2 = {SYS_DVBT2, 0, QAM_AUTO, 3000};
    ASSERT_EQ(StartTune(3, t2, 490000, 8000), kTuneLocked);
    auto& s = fake.State();
    ASSERT_EQ(s.SetCalls.size(), 2u);
    EXPECT_EQ(s.SetCalls[0], (std::vector<uint32_t>{DTV_CLEAR, DTV_DELIVERY_SYSTEM}));
    EXPECT_EQ(s.SetValues[0][DTV_DELIVERY_SYSTEM], static_cast<uint32_t>(SYS_DVBT2));
    EXPECT_EQ(s.SetValues[1][DTV_FREQUENCY], 490000000u);
    EXPECT_EQ(s.SetValues[1][DTV_BANDWIDTH_HZ], 8000000u);
    EXPECT_EQ(s.SetValues[1][DTV_STREAM_ID], NO_STREAM_ID_FILTER);
    EXPECT_EQ(s.SetValues[1][DTV_GUARD_INTERVAL], static_cast<uint32_t>(GUARD_INTERVAL_AUTO));
    EXPECT_EQ(s.SetCalls[1].back(), static_cast<uint32_t>(DTV_TUNE));

    TuneAttempt cable = {SYS_DVBC_ANNEX_A, 6875000, QAM_AUTO, 1000};
    ASSERT_EQ(StartTune(3, cable, 306000, 8000), kTuneLocked);
    EXPECT_EQ(s.SetValues[3][DTV_SYMBOL_RATE], 6875000u);
    EXPECT_EQ(s.SetValues[3][DTV_MODULATION], static_cast<uint32_t>(QAM_AUTO));
    EXPECT_EQ(s.SetValues[3].count(DTV_BANDWIDTH_HZ), 0u);

    TuneAttempt isdb = {SYS_ISDBT, 0, QAM_AUTO, 1500};
    s.Systems.push_back(SYS_ISDBT);
    ASSERT_EQ(StartTune(3, isdb, 563000, 8000), kTuneLocked);
    EXPECT_EQ(s.SetValues[5].count(DTV_BANDWIDTH_HZ), 0u) << "ISDB-T: the driver's 6 MHz, not the scan's raster";
}

// A refused system or a channel outside the frontend's range is "no lock";
// a frontend that has gone or fails with an I/O error fails the call.
TEST(DvbTune, RefusalsAreNoLockAndDeviceFailuresFail)
{
    TuneAttempt isdb = {SYS_ISDBT, 0, QAM_AUTO, 1500};
    TuneAttempt t = {SYS_DVBT, 0, QAM_AUTO, 1500};
    {
        dvbtest::FakeFrontend fake;
        EXPECT_EQ(StartTune(3, isdb, 490000, 6000), kTuneNothing); // not in the system list: EINVAL
        EXPECT_EQ(StartTune(3, t, 1010000, 8000), kTuneNothing);   // above the range
        EXPECT_EQ(StartTune(3, t, 41000, 8000), kTuneNothing);     // below it
        fake.State().MaxHz = 0;                                      // a driver that gives no range
        EXPECT_EQ(StartTune(3, t, 5000000, 8000), kTuneNothing);   // beyond 32 bits of Hz: never 705 MHz
        EXPECT_EQ(fake.State().Tunes, 0u);
    }
    // A refusal of the parameters is no lock and says nothing; a driver
    // error that is no device failure (a bus timing out) is no lock too,
    // said once for the device.
    struct ErrorCase {
        int Error;
        int Expected;
        bool Said;
    };
    for (ErrorCase c : {ErrorCase{ENODEV, kTuneFailed, false}, ErrorCase{EIO, kTuneFailed, false},
                        ErrorCase{EINVAL, kTuneNothing, false}, ErrorCase{EOPNOTSUPP, kTuneNothing, false},
                        ErrorCase{EREMOTEIO, kTuneNothing, true}, ErrorCase{ETIMEDOUT, kTuneNothing, true}}) {
        SCOPED_TRACE(testing::Message() << "errno " << c.Error);
        dvbtest::FakeFrontend fake;
        ForgetDriverErrors();
        fake.State().Fails[FE_SET_PROPERTY] = c.Error;
        testing::internal::CaptureStderr();
        EXPECT_EQ(StartTune(3, t, 490000, 8000), c.Expected);
        EXPECT_EQ(StartTune(3, t, 498000, 8000), c.Expected);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.Said) {
            EXPECT_EQ(err, std::string("dvb tuner: the driver failed DVBT (") + strerror(c.Error) +
                               "); it may fail again, and its channels then show as empty\n");
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

TEST(DvbTune, OneShotTuningIsAskedOfTheKernelAndARefusalIsNoFailure)
{
    dvbtest::FakeFrontend fake;
    EXPECT_TRUE(SetOneShot(3));
    EXPECT_EQ(fake.State().TuneMode, static_cast<unsigned long>(FE_TUNE_MODE_ONESHOT));
    fake.State().Fails[FE_SET_FRONTEND_TUNE_MODE] = ENOTTY;
    EXPECT_FALSE(SetOneShot(3));
}

} // namespace
