// The record of a locked tune: read-back parameters mapped to record codes,
// the tuned values where the driver reports none, the "unknown" codes for
// what the kernel cannot tell, statistics only in the decibel scale, and
// the bit rate from the standard's formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "DvbReadBack.h"
#include "DvbTune.h"
#include "tuner/TunerApi.h"
#include "FakeFrontend.h"

namespace {

using namespace tressel::dvb;
using tressel::TransponderInfo;

TEST(DvbReadBack, ADriverThatReadsBackFillsEveryFieldItKnows)
{
    dvbtest::FakeFrontend fake;
    auto& s = fake.State();
    s.ReadBack = {{DTV_DELIVERY_SYSTEM, SYS_DVBT},        {DTV_FREQUENCY, 482166000},
                  {DTV_BANDWIDTH_HZ, 7000000},            {DTV_MODULATION, QAM_16},
                  {DTV_CODE_RATE_HP, FEC_1_2},            {DTV_CODE_RATE_LP, FEC_3_4},
                  {DTV_INVERSION, INVERSION_ON},          {DTV_TRANSMISSION_MODE, TRANSMISSION_MODE_8K},
                  {DTV_GUARD_INTERVAL, GUARD_INTERVAL_1_8}, {DTV_HIERARCHY, HIERARCHY_2}};
    TuneAttempt t = {SYS_DVBT, 0, QAM_AUTO, 1500};
    TransponderInfo r;
    bool needTables = true;
    ASSERT_EQ(ReadTransponder(3, t, 482000, 8000, &r, &needTables), kTuneLocked);
    uint32_t measured = 0;
    ASSERT_EQ(ReadStatistics(3, &r, &measured), kTuneLocked);
    EXPECT_FALSE(needTables);
    EXPECT_EQ(r.Locked, 1u);
    EXPECT_EQ(r.Frequency, 482166u);
    EXPECT_EQ(r.Bandwidth, 7000u);
    EXPECT_EQ(r.Standard, 6u);
    EXPECT_EQ(r.Modulation, 18u);
    EXPECT_EQ(r.Fec, 1u);
    EXPECT_EQ(r.FecLp, 3u);
    EXPECT_EQ(r.Spectrum, 2u);
    EXPECT_EQ(r.TransmissionMode, 4u);
    EXPECT_EQ(r.GuardInterval, 3u);
    EXPECT_EQ(r.Hierarchy, 2u);
    EXPECT_EQ(r.SymbolRate, 0u);
    EXPECT_EQ(r.RfLevel, -52);
    EXPECT_DOUBLE_EQ(r.Snr, 30.25);
    // Not available from the kernel: "PP?", "?" and a transport stream.
    EXPECT_EQ(r.PilotPattern, 0xffu);
    EXPECT_EQ(r.T2Version, 0xffu);
    EXPECT_EQ(r.Payload, 3u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
    for (size_t i = 96; i < 104; ++i)
        EXPECT_EQ(bytes[i], 0xA5) << i;
    for (size_t i = 120; i < 136; ++i)
        EXPECT_EQ(bytes[i], 0xA5) << i;
}

// A driver without get_frontend returns what was set: AUTO stays AUTO and
// the record keeps the tuned values; the NIT is then needed.
TEST(DvbReadBack, ADriverThatReturnsAutoLeavesCodesUnknownAndAsksForTheNit)
{
    dvbtest::FakeFrontend fake;
    auto& s = fake.State();
    s.ReadBack = {{DTV_DELIVERY_SYSTEM, SYS_DVBC_ANNEX_A}, {DTV_FREQUENCY, 306000000}, {DTV_SYMBOL_RATE, 6875000},
                  {DTV_MODULATION, QAM_AUTO},              {DTV_INNER_FEC, FEC_AUTO},   {DTV_INVERSION, INVERSION_AUTO}};
    TuneAttempt t = {SYS_DVBC_ANNEX_A, 6875000, QAM_AUTO, 1000};
    TransponderInfo r;
    bool needTables = false;
    ASSERT_EQ(ReadTransponder(3, t, 306000, 8000, &r, &needTables), kTuneLocked);
    EXPECT_TRUE(needTables);
    EXPECT_EQ(r.Standard, 8u);
    EXPECT_EQ(r.SymbolRate, 6875000u);
    EXPECT_EQ(r.Bandwidth, 8000u);
    EXPECT_EQ(r.Modulation, 0u);
    EXPECT_EQ(r.Fec, 0u); // kernel AUTO (9) is not the record's 9/10
    EXPECT_EQ(r.Spectrum, 0u);
}

// DVB-T2: the PLP list always comes from the NIT; until then the one PLP
// the driver reports, and a driver that names the system it really locked.
TEST(DvbReadBack, DvbT2AsksForThePlpListAndKeepsTheSystemTheDriverLocked)
{
    dvbtest::FakeFrontend fake;
    auto& s = fake.State();
    s.ReadBack = {{DTV_DELIVERY_SYSTEM, SYS_DVBT2}, {DTV_FREQUENCY, 490000000}, {DTV_BANDWIDTH_HZ, 8000000},
                  {DTV_MODULATION, QAM_256},        {DTV_CODE_RATE_HP, FEC_AUTO}, {DTV_INNER_FEC, FEC_3_5},
                  {DTV_STREAM_ID, 4}};
    TuneAttempt t = {SYS_DVBT, 0, QAM_AUTO, 1500}; // tuned as DVB-T, locked as DVB-T2
    TransponderInfo r;
    bool needTables = false;
    ASSERT_EQ(ReadTransponder(3, t, 490000, 8000, &r, &needTables), kTuneLocked);
    EXPECT_TRUE(needTables);
    EXPECT_EQ(r.Standard, 7u);
    EXPECT_EQ(r.Modulation, 22u);
    EXPECT_EQ(r.Fec, 13u); // reported as the inner FEC
    EXPECT_EQ(r.PlpCount, 1u);
    EXPECT_EQ(r.PlpIds[0], 4u);
}

// A driver's read-back frequency is believed only within half a channel of
// the tune, and its bandwidth only where the system has it; otherwise the
// record keeps what was tuned.
TEST(DvbReadBack, FrequencyAndBandwidthOnlyWhereTheyCanBeTrue)
{
    struct ReadBackCase {
        const char* Name;
        uint32_t System;
        uint32_t ReadHz;
        uint32_t ReadBandwidthHz;
        uint32_t Frequency; // kHz in the record, tuned at 474000 kHz with 8 MHz
        uint32_t Bandwidth;
    };
    const ReadBackCase cases[] = {
        {"believable offset", SYS_DVBT, 474166000, 8000000, 474166, 8000},
        {"just inside half a channel", SYS_DVBT, 477999000, 7000000, 477999, 7000},
        {"half a channel away", SYS_DVBT, 478000000, 8000000, 474000, 8000},
        {"all ones", SYS_DVBT, 4294967295u, 4294967295u, 474000, 8000},
        {"kHz reported as Hz", SYS_DVBT, 474000, 8000, 474000, 8000},
        {"nothing read back", SYS_DVBT, 0, 0, 474000, 8000},
        {"10 MHz is no DVB-T channel", SYS_DVBT, 474000000, 10000000, 474000, 8000},
        {"10 MHz is a DVB-T2 channel", SYS_DVBT2, 474000000, 10000000, 474000, 10000},
        {"1.7 MHz DVB-T2", SYS_DVBT2, 474000000, 1712000, 474000, 1712},
        {"ISDB-T 6 MHz", SYS_ISDBT, 474143000, 6000000, 474143, 6000},
        {"ISDB-T 5 MHz does not exist", SYS_ISDBT, 474143000, 5000000, 474143, 8000},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.Name);
        dvbtest::FakeFrontend fake;
        fake.State().ReadBack = {{DTV_DELIVERY_SYSTEM, c.System},
                                 {DTV_FREQUENCY, c.ReadHz},
                                 {DTV_BANDWIDTH_HZ, c.ReadBandwidthHz}};
        TuneAttempt t = {c.System, 0, QAM_AUTO, 1500};
        TransponderInfo r;
        bool needTables = false;
        ASSERT_EQ(ReadTransponder(3, t, 474000, 8000, &r, &needTables), kTuneLocked);
        EXPECT_EQ(r.Frequency, c.Frequency);
        EXPECT_EQ(r.Bandwidth, c.Bandwidth);
    }
}

// Statistics count only in the decibel scale and within what a tuner input
// can see; anything else leaves the field at 0 and says it was not measured.
TEST(DvbReadBack, StatisticsOutsideDecibelsOrPhysicalRangesAreNotMeasured)
{
    struct StatCase {
        const char* Name;
        uint8_t Scale;
        int64_t Strength; // 0.001 dBm
        int64_t Cnr;      // 0.001 dB
        int32_t RfLevel;
        double Snr;
        uint32_t Measured;
    };
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const int64_t highest = std::numeric_limits<int64_t>::max();
    const uint32_t both = tressel::kMeasuredRfLevel | tressel::kMeasuredSnr;
    const StatCase cases[] = {
        {"decibels", FE_SCALE_DECIBEL, -48600, 30250, -49, 30.25, both},
        {"rounding halves away from zero", FE_SCALE_DECIBEL, -48500, -1500, -49, -1.5, both},
        {"relative scale", FE_SCALE_RELATIVE, 40000, 40000, 0, 0.0, 0},
        {"not available", FE_SCALE_NOT_AVAILABLE, 0, 0, 0, 0.0, 0},
        {"lowest 64-bit value", FE_SCALE_DECIBEL, lowest, lowest, 0, 0.0, 0},
        {"highest 64-bit value", FE_SCALE_DECIBEL, highest, highest, 0, 0.0, 0},
        {"just outside", FE_SCALE_DECIBEL, -150001, 100001, 0, 0.0, 0},
        {"range edges", FE_SCALE_DECIBEL, 50000, -50000, 50, -50.0, both},
        {"level only", FE_SCALE_DECIBEL, -150000, 100001, -150, 0.0, tressel::kMeasuredRfLevel},
    };
    for (const StatCase& c : cases) {
        SCOPED_TRACE(c.Name);
        dvbtest::FakeFrontend fake;
        fake.State().StrengthScale = c.Scale;
        fake.State().StrengthValue = c.Strength;
        fake.State().CnrScale = c.Scale;
        fake.State().CnrValue = c.Cnr;
        TransponderInfo r;
        ClearRecord(&r, 474000);
        uint32_t measured = 99;
        ASSERT_EQ(ReadStatistics(3, &r, &measured), kTuneLocked);
        EXPECT_EQ(r.RfLevel, c.RfLevel);
        EXPECT_DOUBLE_EQ(r.Snr, c.Snr);
        EXPECT_EQ(measured, c.Measured);
    }
}

TEST(DvbBitRate, TheStandardsFormulaWhereTheParametersAreKnown)
{
    struct RateCase {
        const char* Name;
        uint32_t Standard, Bandwidth, Modulation, Fec, FecLp, Guard, Hierarchy, SymbolRate;
        uint32_t Expected;
    };
    const RateCase cases[] = {
        {"DVB-T 8 MHz 64QAM 2/3 1/4", 6, 8000, 20, 2, 0, 4, 0, 0, 19905882},
        {"DVB-T 8 MHz 16QAM 1/2 1/32", 6, 8000, 18, 1, 0, 1, 0, 0, 12064171},
        {"DVB-T 7 MHz 64QAM 3/4 1/8", 6, 7000, 20, 3, 0, 3, 0, 0, 21772059},
        {"DVB-T hierarchical 64QAM HP 2/3 LP 1/2 1/4", 6, 8000, 20, 2, 1, 4, 1, 0, 16588235},
        {"DVB-T code rate unknown", 6, 8000, 20, 0, 0, 4, 0, 0, 0},
        {"DVB-C 256QAM 6900", 8, 8000, 22, 0, 0, 0, 0, 6900000, 50870588},
        {"DVB-C 64QAM 6875", 8, 8000, 20, 0, 0, 0, 0, 6875000, 38014706},
        {"DVB-C modulation unknown", 8, 8000, 0, 0, 0, 0, 0, 6900000, 0},
        {"ATSC 8VSB", 10, 6000, 16, 0, 0, 0, 0, 0, 19392658},
        {"DVB-T2 needs L1 data", 7, 8000, 22, 13, 0, 7, 0, 0, 0},
    };
    for (const RateCase& c : cases) {
        TransponderInfo r;
        ClearRecord(&r, 474000);
        r.Standard = c.Standard;
        r.Bandwidth = c.Bandwidth;
        r.Modulation = c.Modulation;
        r.Fec = c.Fec;
        r.FecLp = c.FecLp;
        r.GuardInterval = c.Guard;
        r.Hierarchy = c.Hierarchy;
        r.SymbolRate = c.SymbolRate;
        EXPECT_EQ(ComputeBitRate(r), c.Expected) << c.Name;
    }
}

} // namespace
