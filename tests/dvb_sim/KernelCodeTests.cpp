// The simulator's code tables: the record's codes as the kernel's values and
// the kernel delivery system of each standard.
#include <gtest/gtest.h>

#include <cstdint>

#include <linux/dvb/frontend.h>

#include "SimCodes.h"

using namespace tressel;
using namespace tressel::dvbsim;

namespace {

// The record's codes as the kernel's values, one table for every field the
// simulator reports.
TEST(KernelCodes, RecordCodesMapToKernelValues)
{
    struct Case {
        const char* Field;
        uint32_t (*Map)(uint32_t);
        uint32_t Code, Kernel;
    };
    const Case cases[] = {
        {"modulation QPSK", KernelModulation, kModQpsk, QPSK},
        {"modulation 16-QAM", KernelModulation, kMod16Qam, QAM_16},
        {"modulation 32-QAM", KernelModulation, kMod32Qam, QAM_32},
        {"modulation 64-QAM", KernelModulation, kMod64Qam, QAM_64},
        {"modulation 128-QAM", KernelModulation, kMod128Qam, QAM_128},
        {"modulation 256-QAM", KernelModulation, kMod256Qam, QAM_256},
        {"modulation 8VSB", KernelModulation, kMod8Vsb, VSB_8},
        {"modulation 16VSB", KernelModulation, kMod16Vsb, VSB_16},
        {"modulation 1024-QAM", KernelModulation, kMod1024Qam, kKernelQam1024},
        {"modulation 4096-QAM", KernelModulation, kMod4096Qam, kKernelQam4096},
        {"modulation unknown", KernelModulation, kModUnknown, QAM_AUTO},
        {"code rate none", KernelCodeRate, kFecUnknown, FEC_NONE},
        {"code rate 1/2", KernelCodeRate, kFec1_2, FEC_1_2},
        {"code rate 8/9", KernelCodeRate, kFec8_9, FEC_8_9},
        {"code rate 9/10", KernelCodeRate, kFec9_10, FEC_9_10},
        {"code rate 2/5", KernelCodeRate, kFec2_5, FEC_2_5},
        {"code rate 3/5", KernelCodeRate, kFec3_5, FEC_3_5},
        {"code rate 1/3", KernelCodeRate, kFec1_3, kKernelFec1_3},
        {"code rate 1/4", KernelCodeRate, kFec1_4, kKernelFec1_4},
        {"code rate 5/9", KernelCodeRate, kFec5_9, 15}, // the kernel's FEC_5_9
        {"code rate 77/90", KernelCodeRate, kFec77_90, 28}, // the kernel's FEC_77_90
        {"code rate without a name", KernelCodeRate, 99, FEC_AUTO},
        {"FFT 1K", KernelTransmissionMode, kFft1k, TRANSMISSION_MODE_1K},
        {"FFT 2K", KernelTransmissionMode, kFft2k, TRANSMISSION_MODE_2K},
        {"FFT 4K", KernelTransmissionMode, kFft4k, TRANSMISSION_MODE_4K},
        {"FFT 8K", KernelTransmissionMode, kFft8k, TRANSMISSION_MODE_8K},
        {"FFT 16K", KernelTransmissionMode, kFft16k, TRANSMISSION_MODE_16K},
        {"FFT 32K", KernelTransmissionMode, kFft32k, TRANSMISSION_MODE_32K},
        {"FFT unknown", KernelTransmissionMode, kFftUnknown, TRANSMISSION_MODE_AUTO},
        {"guard 1/32", KernelGuardInterval, kGuard1_32, GUARD_INTERVAL_1_32},
        {"guard 1/16", KernelGuardInterval, kGuard1_16, GUARD_INTERVAL_1_16},
        {"guard 1/8", KernelGuardInterval, kGuard1_8, GUARD_INTERVAL_1_8},
        {"guard 1/4", KernelGuardInterval, kGuard1_4, GUARD_INTERVAL_1_4},
        {"guard 1/128", KernelGuardInterval, kGuard1_128, GUARD_INTERVAL_1_128},
        {"guard 19/128", KernelGuardInterval, kGuard19_128, GUARD_INTERVAL_19_128},
        {"guard 19/256", KernelGuardInterval, kGuard19_256, GUARD_INTERVAL_19_256},
        {"guard 1/64", KernelGuardInterval, kGuard1_64, kKernelGuard1_64},
        {"guard unknown", KernelGuardInterval, kGuardUnknown, GUARD_INTERVAL_AUTO},
        {"hierarchy none", KernelHierarchy, kHierarchyNone, HIERARCHY_NONE},
        {"hierarchy 1", KernelHierarchy, kHierarchyAlpha1, HIERARCHY_1},
        {"hierarchy 2", KernelHierarchy, kHierarchyAlpha2, HIERARCHY_2},
        {"hierarchy 4", KernelHierarchy, kHierarchyAlpha4, HIERARCHY_4},
        {"spectrum normal", KernelInversion, kSpectrumNormal, INVERSION_OFF},
        {"spectrum inverted", KernelInversion, kSpectrumInverted, INVERSION_ON},
        {"spectrum unknown", KernelInversion, kSpectrumUnknown, INVERSION_AUTO},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Map(c.Code), c.Kernel) << c.Field;
}

TEST(KernelCodes, StandardsMapToDeliverySystems)
{
    struct Case {
        uint32_t Standard, Modulation, System;
    };
    const Case cases[] = {
        {kStdDvbT, kMod64Qam, SYS_DVBT},          {kStdDvbT2, kMod256Qam, SYS_DVBT2},
        {kStdDvbC, kMod256Qam, SYS_DVBC_ANNEX_A}, {kStdDvbC2, kMod256Qam, 0},
        {kStdAtsc, kMod8Vsb, SYS_ATSC},           {kStdAtsc, kMod64Qam, SYS_DVBC_ANNEX_B},
        {kStdAtsc, kMod256Qam, SYS_DVBC_ANNEX_B}, {kStdIsdbT, kMod64Qam, SYS_ISDBT},
    };
    for (const Case& c : cases) {
        TransponderInfo t = {};
        t.Standard = c.Standard;
        t.Modulation = c.Modulation;
        EXPECT_EQ(KernelDeliverySystem(&t), c.System) << c.Standard << "/" << c.Modulation;
    }
    TransponderInfo cable = {};
    cable.Standard = kStdDvbC;
    EXPECT_TRUE(SystemCarries(SYS_DVBC_ANNEX_C, &cable)) << "DVB-C locks as Annex C too";
    EXPECT_FALSE(SystemCarries(SYS_DVBC_ANNEX_B, &cable));
}

} // namespace
