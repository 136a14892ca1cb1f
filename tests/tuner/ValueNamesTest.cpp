#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tuner/RecordCodes.h"
#include "tuner/ValueNames.h"

using namespace tressel;

namespace {

struct NameCase {
    const char* Mapping;
    const char* (*Name)(uint32_t);
    uint32_t Code;
    const char* Expected;
};

constexpr uint32_t kAllBits = 4294967295u;

// The edges of each table (code 0, its first and last code, the first code
// past it, all bits set), the gaps between named codes, and the codes that
// share a text.
const NameCase kCases[] = {
    {"FecName", FecName, 0, "?/?"},
    {"FecName", FecName, 1, "1/2"},
    {"FecName", FecName, 9, "9/10"}, // not the kernel's AUTO
    {"FecName", FecName, 27, "77/90"},
    {"FecName", FecName, 28, "?/?"},
    {"FecName", FecName, kAllBits, "?/?"},
    {"ModulationName", ModulationName, 0, "Unknown"},
    {"ModulationName", ModulationName, 1, "QPSK"},
    {"ModulationName", ModulationName, 5, "QPSK"},
    {"ModulationName", ModulationName, 6, "QPSK"},
    {"ModulationName", ModulationName, 9, "QPSK"},
    {"ModulationName", ModulationName, 2, "8PSK"},
    {"ModulationName", ModulationName, 7, "8PSK"},
    {"ModulationName", ModulationName, 3, "16APSK"},
    {"ModulationName", ModulationName, 8, "16APSK"},
    {"ModulationName", ModulationName, 11, "OQPSK"},
    {"ModulationName", ModulationName, 15, "OQPSK"},
    {"ModulationName", ModulationName, 25, "4096QAM"},
    {"ModulationName", ModulationName, 26, "Unknown"},
    {"ModulationName", ModulationName, 27, "64APSK"},
    {"ModulationName", ModulationName, 34, "256APSK_L"},
    {"ModulationName", ModulationName, 35, "Unknown"},
    {"ModulationName", ModulationName, kAllBits, "Unknown"},
    {"StandardName", StandardName, 0, "Unknown"},
    {"StandardName", StandardName, 1, "DVB-S"},
    {"StandardName", StandardName, 10, "ATSC"},
    {"StandardName", StandardName, 11, "Unknown"},
    {"StandardName", StandardName, 12, "ISDB-T"},
    {"StandardName", StandardName, 13, "Unknown"},
    {"StandardName", StandardName, 14, "ISDB-S"},
    {"StandardName", StandardName, 15, "Unknown"},
    {"StandardName", StandardName, kAllBits, "Unknown"},
    {"GuardIntervalName", GuardIntervalName, 0, "AUTO"},
    {"GuardIntervalName", GuardIntervalName, 1, "1/32"},
    {"GuardIntervalName", GuardIntervalName, 8, "1/64"},
    {"GuardIntervalName", GuardIntervalName, 9, "AUTO"},
    {"GuardIntervalName", GuardIntervalName, kAllBits, "AUTO"},
    {"FftModeName", FftModeName, 0, "AUTO"},
    {"FftModeName", FftModeName, 1, "1K FFT"},
    {"FftModeName", FftModeName, 6, "32K FFT"},
    {"FftModeName", FftModeName, 7, "AUTO"},
    {"FftModeName", FftModeName, kAllBits, "AUTO"},
    // Pilot patterns alone begin at code 0; DVB-T2 defines PP1 to PP8.
    {"PilotPatternName", PilotPatternName, 0, "PP1"},
    {"PilotPatternName", PilotPatternName, 7, "PP8"},
    {"PilotPatternName", PilotPatternName, 8, "PP?"},
    {"PilotPatternName", PilotPatternName, kAllBits, "PP?"},
    {"SpectrumName", SpectrumName, 0, "Unknown"},
    {"SpectrumName", SpectrumName, 1, "Normal"},
    {"SpectrumName", SpectrumName, 2, "Inverted"},
    {"SpectrumName", SpectrumName, 3, "Unknown"},
    // The alpha codes count 1, 2 and 4.
    {"HierarchyAlphaName", HierarchyAlphaName, 0, "NONE"},
    {"HierarchyAlphaName", HierarchyAlphaName, 3, "4"},
    {"HierarchyAlphaName", HierarchyAlphaName, 4, "NONE"},
    {"S1SignalingName", S1SignalingName, 0, "SISO"},
    {"S1SignalingName", S1SignalingName, 1, "MISO"},
    {"S1SignalingName", S1SignalingName, 2, "SISO"},
    {"PayloadName", PayloadName, 0, "GFPS"},
    {"PayloadName", PayloadName, 2, "GSE"},
    {"PayloadName", PayloadName, 3, "TS"},
    {"PayloadName", PayloadName, kAllBits, "TS"},
    {"FrameLengthName", FrameLengthName, 0, "Short"},
    {"FrameLengthName", FrameLengthName, 2, "Long"},
    {"FrameLengthName", FrameLengthName, kAllBits, "Long"},
    {"ExtendedBandwidthName", ExtendedBandwidthName, 0, "No"},
    {"ExtendedBandwidthName", ExtendedBandwidthName, 2, "Yes"},
    {"T2ModeName", T2ModeName, 0, "Base"},
    {"T2ModeName", T2ModeName, 1, "Lite"},
    {"T2ModeName", T2ModeName, 2, "Base"},
    {"T2VersionName", T2VersionName, 0, "1.1.1"},
    {"T2VersionName", T2VersionName, 2, "1.3.1"},
    {"T2VersionName", T2VersionName, 3, "?"},
    {"T2VersionName", T2VersionName, kAllBits, "?"},
};

// Every code that has a name in the record codes has a text of its own,
// never the table's default: a constant with a wrong number shows here.
TEST(ValueNames, EveryNamedCodeHasItsText)
{
    struct Named {
        const char* Mapping;
        const char* (*Name)(uint32_t);
        const char* Default;
        std::vector<uint32_t> Codes;
    };
    const Named named[] = {
        {"StandardName", StandardName, "Unknown",
         {kStdDvbS, kStdDvbS2, kStdDss, kStdDvbTurbo, kStdDcii, kStdDvbT, kStdDvbT2, kStdDvbC, kStdDvbC2, kStdAtsc,
          kStdIsdbT, kStdIsdbS}},
        {"ModulationName", ModulationName, "Unknown",
         {kModQpsk, kMod8Psk, kMod16Apsk, kMod32Apsk, kMod8Vsb, kMod16Vsb, kMod16Qam, kMod32Qam, kMod64Qam,
          kMod128Qam, kMod256Qam, kMod512Qam, kMod1024Qam, kMod4096Qam, kMod64Apsk, kMod128Apsk, kMod256Apsk,
          kMod8PskL, kMod16ApskL, kMod32ApskL, kMod64ApskL, kMod256ApskL}},
        {"FecName", FecName, "?/?",
         {kFec1_2,   kFec2_3,   kFec3_4,   kFec4_5,   kFec5_6,   kFec6_7,   kFec7_8,  kFec8_9,  kFec9_10,
          kFec1_4,   kFec1_3,   kFec2_5,   kFec3_5,   kFec5_9,   kFec7_9,   kFec8_15, kFec11_15, kFec13_18,
          kFec9_20,  kFec11_20, kFec23_36, kFec25_36, kFec13_45, kFec26_45, kFec28_45, kFec32_45, kFec77_90}},
        {"FftModeName", FftModeName, "AUTO", {kFft1k, kFft2k, kFft4k, kFft8k, kFft16k, kFft32k}},
        {"GuardIntervalName", GuardIntervalName, "AUTO",
         {kGuard1_32, kGuard1_16, kGuard1_8, kGuard1_4, kGuard1_128, kGuard19_128, kGuard19_256, kGuard1_64}},
        {"HierarchyAlphaName", HierarchyAlphaName, "NONE", {kHierarchyAlpha1, kHierarchyAlpha2, kHierarchyAlpha4}},
        {"SpectrumName", SpectrumName, "Unknown", {kSpectrumNormal, kSpectrumInverted}},
    };
    for (const Named& n : named) {
        for (uint32_t code : n.Codes) {
            SCOPED_TRACE(std::string(n.Mapping) + "(" + std::to_string(code) + ")");
            EXPECT_STRNE(n.Name(code), n.Default);
        }
    }
    // The unknown codes of the record give the default texts.
    EXPECT_STREQ(StandardName(kStdNone), "Unknown");
    EXPECT_STREQ(ModulationName(kModUnknown), "Unknown");
    EXPECT_STREQ(FecName(kFecUnknown), "?/?");
    EXPECT_STREQ(PilotPatternName(kPilotPatternUnknown), "PP?");
    EXPECT_STREQ(T2VersionName(kT2VersionUnknown), "?");
    EXPECT_STREQ(PayloadName(kPayloadTs), "TS");
    EXPECT_STREQ(S1SignalingName(kS1Miso), "MISO");
    EXPECT_STREQ(T2ModeName(kT2Lite), "Lite");
}

TEST(ValueNames, EveryCodeGivesItsText)
{
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(std::string(c.Mapping) + "(" + std::to_string(c.Code) + ")");
        const char* text = c.Name(c.Code);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.Expected);
    }
}

// No code, however large, yields a null text or reads past a table.
TEST(ValueNames, NoCodeGivesNull)
{
    const char* (*const mappings[])(uint32_t) = {
        FecName,         ModulationName, StandardName,    GuardIntervalName,     FftModeName,
        PilotPatternName, SpectrumName,  HierarchyAlphaName, S1SignalingName,   PayloadName,
        FrameLengthName, ExtendedBandwidthName, T2ModeName, T2VersionName,
    };
    for (auto* name : mappings) {
        for (uint32_t code = 0; code < 64; ++code)
            ASSERT_NE(name(code), nullptr) << code;
        for (uint32_t code : {0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu})
            ASSERT_NE(name(code), nullptr) << code;
    }
}

} // namespace
