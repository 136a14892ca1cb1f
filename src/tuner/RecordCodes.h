// The codes of the coded fields of a TransponderInfo, by field, with their
// names. The tuner library writes them, the program reads them, the value
// names and the list writers turn them into texts; the DVB library, the
// simulated frontend and the tests speak in the same names, so that a code
// is written as a number once, here.
//
// Plain constants rather than enums: every field is a uint32_t of the
// library's record, compared and stored as such, and a value that no name
// below has is still a valid record value (it gets a default text).
#pragma once

#include <cstdint>

namespace tressel {

// Standard: the delivery system.
constexpr uint32_t kStdNone = 0; // tuning: any system; record: not known
constexpr uint32_t kStdDvbS = 1;
constexpr uint32_t kStdDvbS2 = 2;
constexpr uint32_t kStdDss = 3;
constexpr uint32_t kStdDvbTurbo = 4;
constexpr uint32_t kStdDcii = 5;
constexpr uint32_t kStdDvbT = 6;
constexpr uint32_t kStdDvbT2 = 7;
constexpr uint32_t kStdDvbC = 8;
constexpr uint32_t kStdDvbC2 = 9;
constexpr uint32_t kStdAtsc = 10; // 8VSB on air, and US cable QAM (Annex B)
constexpr uint32_t kStdIsdbT = 12;
constexpr uint32_t kStdIsdbS = 14;

// Modulation: the constellation. Several codes share a text (the
// satellite forms of QPSK, 8PSK and 16APSK); only the names used outside
// the value names are given here.
constexpr uint32_t kModUnknown = 0;
constexpr uint32_t kModQpsk = 1;
constexpr uint32_t kMod8Psk = 2;
constexpr uint32_t kMod16Apsk = 3;
constexpr uint32_t kMod32Apsk = 4;
constexpr uint32_t kMod8Vsb = 16;
constexpr uint32_t kMod16Vsb = 17;
constexpr uint32_t kMod16Qam = 18;
constexpr uint32_t kMod32Qam = 19;
constexpr uint32_t kMod64Qam = 20;
constexpr uint32_t kMod128Qam = 21;
constexpr uint32_t kMod256Qam = 22;
constexpr uint32_t kMod512Qam = 23;
constexpr uint32_t kMod1024Qam = 24;
constexpr uint32_t kMod4096Qam = 25;
constexpr uint32_t kMod64Apsk = 27;
constexpr uint32_t kMod128Apsk = 28;
constexpr uint32_t kMod256Apsk = 29;
constexpr uint32_t kMod8PskL = 30;
constexpr uint32_t kMod16ApskL = 31;
constexpr uint32_t kMod32ApskL = 32;
constexpr uint32_t kMod64ApskL = 33;
constexpr uint32_t kMod256ApskL = 34;

// Fec and FecLp: the code rate. Beware: the kernel's value 9 is AUTO, while
// code 9 here is 9/10.
constexpr uint32_t kFecUnknown = 0;
constexpr uint32_t kFec1_2 = 1;
constexpr uint32_t kFec2_3 = 2;
constexpr uint32_t kFec3_4 = 3;
constexpr uint32_t kFec4_5 = 4;
constexpr uint32_t kFec5_6 = 5;
constexpr uint32_t kFec6_7 = 6;
constexpr uint32_t kFec7_8 = 7;
constexpr uint32_t kFec8_9 = 8;
constexpr uint32_t kFec9_10 = 9;
constexpr uint32_t kFec1_4 = 10;
constexpr uint32_t kFec1_3 = 11;
constexpr uint32_t kFec2_5 = 12;
constexpr uint32_t kFec3_5 = 13;
constexpr uint32_t kFec5_9 = 14;
constexpr uint32_t kFec7_9 = 15;
constexpr uint32_t kFec8_15 = 16;
constexpr uint32_t kFec11_15 = 17;
constexpr uint32_t kFec13_18 = 18;
constexpr uint32_t kFec9_20 = 19;
constexpr uint32_t kFec11_20 = 20;
constexpr uint32_t kFec23_36 = 21;
constexpr uint32_t kFec25_36 = 22;
constexpr uint32_t kFec13_45 = 23;
constexpr uint32_t kFec26_45 = 24;
constexpr uint32_t kFec28_45 = 25;
constexpr uint32_t kFec32_45 = 26;
constexpr uint32_t kFec77_90 = 27;

// TransmissionMode: the OFDM FFT size.
constexpr uint32_t kFftUnknown = 0;
constexpr uint32_t kFft1k = 1;
constexpr uint32_t kFft2k = 2;
constexpr uint32_t kFft4k = 3;
constexpr uint32_t kFft8k = 4;
constexpr uint32_t kFft16k = 5;
constexpr uint32_t kFft32k = 6;

// GuardInterval.
constexpr uint32_t kGuardUnknown = 0;
constexpr uint32_t kGuard1_32 = 1;
constexpr uint32_t kGuard1_16 = 2;
constexpr uint32_t kGuard1_8 = 3;
constexpr uint32_t kGuard1_4 = 4;
constexpr uint32_t kGuard1_128 = 5;
constexpr uint32_t kGuard19_128 = 6;
constexpr uint32_t kGuard19_256 = 7;
constexpr uint32_t kGuard1_64 = 8;

// Hierarchy: DVB-T's alpha; any other value, 0 included, is none.
constexpr uint32_t kHierarchyNone = 0;
constexpr uint32_t kHierarchyAlpha1 = 1;
constexpr uint32_t kHierarchyAlpha2 = 2;
constexpr uint32_t kHierarchyAlpha4 = 3;

// Spectrum: spectral inversion; any other value names neither.
constexpr uint32_t kSpectrumUnknown = 0;
constexpr uint32_t kSpectrumNormal = 1;
constexpr uint32_t kSpectrumInverted = 2;

// The DVB-T2 details.
constexpr uint32_t kPilotPatternPP1 = 0;       // PP1 to PP8 are 0 to 7
constexpr uint32_t kPilotPatternUnknown = 0xFF; // any code above 7 reads "PP?"
constexpr uint32_t kS1Siso = 0;                 // any value but 1
constexpr uint32_t kS1Miso = 1;
constexpr uint32_t kPayloadGfps = 0;
constexpr uint32_t kPayloadGcs = 1;
constexpr uint32_t kPayloadGse = 2;
constexpr uint32_t kPayloadTs = 3; // any value above 2
constexpr uint32_t kT2Base = 0;    // any value but 1
constexpr uint32_t kT2Lite = 1;
constexpr uint32_t kT2Version111 = 0;
constexpr uint32_t kT2Version121 = 1;
constexpr uint32_t kT2Version131 = 2;
constexpr uint32_t kT2VersionUnknown = 0xFF; // any code above 2 reads "?"

// Two records within this distance are one transponder: the stepped scan's
// duplicate test, the history's comparison and a NIT entry's match.
constexpr uint32_t kSameTransponderKHz = 1000;

} // namespace tressel
