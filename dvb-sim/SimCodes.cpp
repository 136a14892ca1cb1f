#include "SimCodes.h"

#include <linux/dvb/frontend.h>

namespace tressel {
namespace dvbsim {
namespace {

struct CodePair {
    uint32_t Code;
    uint32_t Value;
};

template <unsigned N>
uint32_t Find(const CodePair (&rows)[N], uint32_t code, uint32_t fallback)
{
    for (const CodePair& row : rows) {
        if (row.Code == code)
            return row.Value;
    }
    return fallback;
}

constexpr CodePair kModulation[] = {
    {kModQpsk, QPSK},         {kMod16Qam, QAM_16},          {kMod32Qam, QAM_32},
    {kMod64Qam, QAM_64},      {kMod128Qam, QAM_128},        {kMod256Qam, QAM_256},
    {kMod8Vsb, VSB_8},        {kMod16Vsb, VSB_16},          {kMod8Psk, PSK_8},
    {kMod1024Qam, kKernelQam1024}, {kMod4096Qam, kKernelQam4096},
};

// The kernel's FEC_1_2 ... FEC_8_9 are 1 ... 8 like the record's codes; the
// rest differ. A transponder without a code rate (0) has no inner code:
// FEC_NONE, and 15 in the cable descriptor.
constexpr CodePair kCodeRate[] = {
    {kFecUnknown, FEC_NONE}, {kFec1_2, FEC_1_2}, {kFec2_3, FEC_2_3},   {kFec3_4, FEC_3_4},
    {kFec4_5, FEC_4_5},      {kFec5_6, FEC_5_6}, {kFec6_7, FEC_6_7},   {kFec7_8, FEC_7_8},
    {kFec8_9, FEC_8_9},      {kFec9_10, FEC_9_10}, {kFec2_5, FEC_2_5}, {kFec3_5, FEC_3_5},
    {kFec1_4, kKernelFec1_4}, {kFec1_3, kKernelFec1_3},
};

constexpr CodePair kTransmissionMode[] = {
    {kFft1k, TRANSMISSION_MODE_1K}, {kFft2k, TRANSMISSION_MODE_2K},   {kFft4k, TRANSMISSION_MODE_4K},
    {kFft8k, TRANSMISSION_MODE_8K}, {kFft16k, TRANSMISSION_MODE_16K}, {kFft32k, TRANSMISSION_MODE_32K},
};

constexpr CodePair kGuardInterval[] = {
    {kGuard1_32, GUARD_INTERVAL_1_32},     {kGuard1_16, GUARD_INTERVAL_1_16},
    {kGuard1_8, GUARD_INTERVAL_1_8},       {kGuard1_4, GUARD_INTERVAL_1_4},
    {kGuard1_128, GUARD_INTERVAL_1_128},   {kGuard19_128, GUARD_INTERVAL_19_128},
    {kGuard19_256, GUARD_INTERVAL_19_256}, {kGuard1_64, kKernelGuard1_64},
};

constexpr CodePair kHierarchy[] = {
    {kHierarchyNone, HIERARCHY_NONE}, {kHierarchyAlpha1, HIERARCHY_1},
    {kHierarchyAlpha2, HIERARCHY_2},  {kHierarchyAlpha4, HIERARCHY_4},
};

constexpr CodePair kInversion[] = {{kSpectrumNormal, INVERSION_OFF}, {kSpectrumInverted, INVERSION_ON}};

// The delivery descriptors' codes (EN 300 468, 6.2.13.4, 6.4.6.3, 6.2.13.1).
constexpr CodePair kTerrestrialBandwidth[] = {{8000, 0}, {7000, 1}, {6000, 2}, {5000, 3}};
constexpr CodePair kTerrestrialConstellation[] = {{kModQpsk, 0}, {kMod16Qam, 1}, {kMod64Qam, 2}};
constexpr CodePair kTerrestrialCodeRate[] = {
    {kFec1_2, 0}, {kFec2_3, 1}, {kFec3_4, 2}, {kFec5_6, 3}, {kFec7_8, 4},
};
constexpr CodePair kTerrestrialGuard[] = {{kGuard1_32, 0}, {kGuard1_16, 1}, {kGuard1_8, 2}, {kGuard1_4, 3}};
constexpr CodePair kTerrestrialMode[] = {{kFft2k, 0}, {kFft8k, 1}, {kFft4k, 2}};
constexpr CodePair kT2Bandwidth[] = {{8000, 0}, {7000, 1}, {6000, 2}, {5000, 3}, {10000, 4}, {1712, 5}};
constexpr CodePair kT2Guard[] = {
    {kGuard1_32, 0},   {kGuard1_16, 1},   {kGuard1_8, 2},    {kGuard1_4, 3},
    {kGuard1_128, 4},  {kGuard19_128, 5}, {kGuard19_256, 6},
};
constexpr CodePair kT2Mode[] = {{kFft2k, 0}, {kFft8k, 1}, {kFft4k, 2}, {kFft1k, 3}, {kFft16k, 4}, {kFft32k, 5}};
constexpr CodePair kCableModulation[] = {
    {kMod16Qam, 1}, {kMod32Qam, 2}, {kMod64Qam, 3}, {kMod128Qam, 4}, {kMod256Qam, 5},
};
constexpr CodePair kCableInnerFec[] = {
    {kFec1_2, 1}, {kFec2_3, 2}, {kFec3_4, 3}, {kFec5_6, 4}, {kFec7_8, 5},
    {kFec8_9, 6}, {kFec3_5, 7}, {kFec4_5, 8}, {kFec9_10, 9}, {kFecUnknown, 15},
};

} // namespace

bool IsCableQam(uint32_t modulation)
{
    return modulation >= kMod16Qam && modulation <= kMod256Qam;
}

uint32_t KernelModulation(uint32_t code) { return Find(kModulation, code, QAM_AUTO); }

uint32_t KernelCodeRate(uint32_t code)
{
    // 5/9 ... 77/90 follow each other in both lists, one apart.
    if (code >= kFec5_9 && code <= kFec77_90)
        return code + 1;
    return Find(kCodeRate, code, FEC_AUTO);
}

uint32_t KernelTransmissionMode(uint32_t code)
{
    return Find(kTransmissionMode, code, TRANSMISSION_MODE_AUTO);
}

uint32_t KernelGuardInterval(uint32_t code) { return Find(kGuardInterval, code, GUARD_INTERVAL_AUTO); }
uint32_t KernelHierarchy(uint32_t code) { return Find(kHierarchy, code, HIERARCHY_AUTO); }
uint32_t KernelInversion(uint32_t spectrumCode) { return Find(kInversion, spectrumCode, INVERSION_AUTO); }

uint32_t KernelDeliverySystem(const TransponderInfo* t)
{
    switch (t->Standard) {
    case kStdDvbT:
        return SYS_DVBT;
    case kStdDvbT2:
        return SYS_DVBT2;
    case kStdDvbC:
        return SYS_DVBC_ANNEX_A;
    case kStdAtsc:
        return IsCableQam(t->Modulation) ? SYS_DVBC_ANNEX_B : SYS_ATSC;
    case kStdIsdbT:
        return SYS_ISDBT;
    default:
        return 0;
    }
}

bool SystemCarries(uint32_t system, const TransponderInfo* t)
{
    uint32_t own = KernelDeliverySystem(t);
    if (own == 0)
        return false;
    return system == own || (own == SYS_DVBC_ANNEX_A && system == SYS_DVBC_ANNEX_C);
}

bool IsCable(uint32_t system)
{
    return system == SYS_DVBC_ANNEX_A || system == SYS_DVBC_ANNEX_C;
}

bool IsSatellite(uint32_t system)
{
    return system == SYS_DVBS || system == SYS_DVBS2;
}

bool IsOfdm(uint32_t system)
{
    return system == SYS_DVBT || system == SYS_DVBT2 || system == SYS_ISDBT;
}

uint8_t TerrestrialBandwidth(uint32_t bandwidthKHz)
{
    return static_cast<uint8_t>(Find(kTerrestrialBandwidth, bandwidthKHz, 0));
}
uint8_t TerrestrialConstellation(uint32_t modulation)
{
    return static_cast<uint8_t>(Find(kTerrestrialConstellation, modulation, 3));
}
uint8_t TerrestrialCodeRate(uint32_t fec) { return static_cast<uint8_t>(Find(kTerrestrialCodeRate, fec, 7)); }
uint8_t TerrestrialGuard(uint32_t guard) { return static_cast<uint8_t>(Find(kTerrestrialGuard, guard, 0)); }
uint8_t TerrestrialMode(uint32_t mode) { return static_cast<uint8_t>(Find(kTerrestrialMode, mode, 3)); }
uint8_t T2Bandwidth(uint32_t bandwidthKHz) { return static_cast<uint8_t>(Find(kT2Bandwidth, bandwidthKHz, 15)); }
uint8_t T2Guard(uint32_t guard) { return static_cast<uint8_t>(Find(kT2Guard, guard, 7)); }
uint8_t T2Mode(uint32_t mode) { return static_cast<uint8_t>(Find(kT2Mode, mode, 7)); }
uint8_t CableModulation(uint32_t modulation)
{
    return static_cast<uint8_t>(Find(kCableModulation, modulation, 0));
}
uint8_t CableInnerFec(uint32_t fec) { return static_cast<uint8_t>(Find(kCableInnerFec, fec, 0)); }

uint32_t ToBcd(uint32_t value, uint32_t digits)
{
    uint32_t bcd = 0;
    for (uint32_t i = 0; i < digits; ++i) {
        bcd |= (value % 10u) << (4u * i);
        value /= 10u;
    }
    return bcd;
}

} // namespace dvbsim
} // namespace tressel
