#include "DvbMap.h"

#include <array>

#include "DvbKernel.h"
#include "tuner/RecordCodes.h"

namespace tressel {
namespace dvb {

namespace {

constexpr std::array<ValuePair, 7> kDeliverySystems{{
    {SYS_DVBT, kStdDvbT},
    {SYS_DVBT2, kStdDvbT2},
    {SYS_DVBC_ANNEX_A, kStdDvbC},
    {SYS_DVBC_ANNEX_C, kStdDvbC},
    {SYS_ATSC, kStdAtsc},
    {SYS_DVBC_ANNEX_B, kStdAtsc}, // US cable QAM: ATSC's cable form
    {SYS_ISDBT, kStdIsdbT},
}};

constexpr std::array<ValuePair, 19> kModulations{{
    {QPSK, kModQpsk},
    {QAM_16, kMod16Qam},
    {QAM_32, kMod32Qam},
    {QAM_64, kMod64Qam},
    {QAM_128, kMod128Qam},
    {QAM_256, kMod256Qam},
    {VSB_8, kMod8Vsb},
    {VSB_16, kMod16Vsb},
    {PSK_8, kMod8Psk},
    {APSK_16, kMod16Apsk},
    {APSK_32, kMod32Apsk},
    {DQPSK, kModQpsk},
    {QAM_1024, kMod1024Qam},
    {QAM_4096, kMod4096Qam},
    {APSK_8_L, kMod8PskL},
    {APSK_16_L, kMod16ApskL},
    {APSK_32_L, kMod32ApskL},
    {APSK_64, kMod64Apsk},
    {APSK_64_L, kMod64ApskL},
}};

// Kernel value 9 is AUTO, while record code 9 is 9/10: AUTO is left out.
// FEC_11_45, FEC_4_15, FEC_14_45 and FEC_7_15 have no record code.
constexpr std::array<ValuePair, 27> kCodeRates{{
    {FEC_1_2, kFec1_2},     {FEC_2_3, kFec2_3},     {FEC_3_4, kFec3_4},     {FEC_4_5, kFec4_5},
    {FEC_5_6, kFec5_6},     {FEC_6_7, kFec6_7},     {FEC_7_8, kFec7_8},     {FEC_8_9, kFec8_9},
    {FEC_3_5, kFec3_5},     {FEC_9_10, kFec9_10},   {FEC_2_5, kFec2_5},     {FEC_1_3, kFec1_3},
    {FEC_1_4, kFec1_4},     {FEC_5_9, kFec5_9},     {FEC_7_9, kFec7_9},     {FEC_8_15, kFec8_15},
    {FEC_11_15, kFec11_15}, {FEC_13_18, kFec13_18}, {FEC_9_20, kFec9_20},   {FEC_11_20, kFec11_20},
    {FEC_23_36, kFec23_36}, {FEC_25_36, kFec25_36}, {FEC_13_45, kFec13_45}, {FEC_26_45, kFec26_45},
    {FEC_28_45, kFec28_45}, {FEC_32_45, kFec32_45}, {FEC_77_90, kFec77_90},
}};

constexpr std::array<ValuePair, 6> kTransmissionModes{{
    {TRANSMISSION_MODE_1K, kFft1k},
    {TRANSMISSION_MODE_2K, kFft2k},
    {TRANSMISSION_MODE_4K, kFft4k},
    {TRANSMISSION_MODE_8K, kFft8k},
    {TRANSMISSION_MODE_16K, kFft16k},
    {TRANSMISSION_MODE_32K, kFft32k},
}};

constexpr std::array<ValuePair, 8> kGuardIntervals{{
    {GUARD_INTERVAL_1_32, kGuard1_32},
    {GUARD_INTERVAL_1_16, kGuard1_16},
    {GUARD_INTERVAL_1_8, kGuard1_8},
    {GUARD_INTERVAL_1_4, kGuard1_4},
    {GUARD_INTERVAL_1_128, kGuard1_128},
    {GUARD_INTERVAL_19_128, kGuard19_128},
    {GUARD_INTERVAL_19_256, kGuard19_256},
    {GUARD_INTERVAL_1_64, kGuard1_64},
}};

constexpr std::array<ValuePair, 3> kHierarchies{{
    {HIERARCHY_1, kHierarchyAlpha1},
    {HIERARCHY_2, kHierarchyAlpha2},
    {HIERARCHY_4, kHierarchyAlpha4},
}};

constexpr std::array<ValuePair, 2> kInversions{{
    {INVERSION_OFF, kSpectrumNormal},
    {INVERSION_ON, kSpectrumInverted},
}};

} // namespace

const ValuePair* MapTable(Field field, uint32_t* count)
{
    switch (field) {
    case Field::DeliverySystem:
        *count = kDeliverySystems.size();
        return kDeliverySystems.data();
    case Field::Modulation:
        *count = kModulations.size();
        return kModulations.data();
    case Field::CodeRate:
        *count = kCodeRates.size();
        return kCodeRates.data();
    case Field::TransmissionMode:
        *count = kTransmissionModes.size();
        return kTransmissionModes.data();
    case Field::GuardInterval:
        *count = kGuardIntervals.size();
        return kGuardIntervals.data();
    case Field::Hierarchy:
        *count = kHierarchies.size();
        return kHierarchies.data();
    case Field::Inversion:
        *count = kInversions.size();
        return kInversions.data();
    }
    *count = 0;
    return nullptr;
}

uint32_t MapKernelValue(Field field, uint32_t kernelValue)
{
    uint32_t count = 0;
    const ValuePair* table = MapTable(field, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].Kernel == kernelValue)
            return table[i].Code;
    }
    return 0;
}

} // namespace dvb
} // namespace tressel
