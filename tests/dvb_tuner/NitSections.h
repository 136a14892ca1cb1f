// Building the PSI/SI sections that a scripted demux delivers: a PAT, and
// a NIT with DVB-T, DVB-T2 and DVB-C delivery descriptors.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace dvbtest {

using Bytes = std::vector<uint8_t>;

struct NitEntry {
    uint16_t Tsid;
    Bytes Descriptors;
};

// A NIT section (the CRC is not checked here: the demux checks it).
Bytes Nit(const std::vector<NitEntry>& entries, uint8_t number = 0, uint8_t last = 0);

// 0x5A: 10 Hz units; bandwidth 0 = 8 MHz; constellation 2 = 64QAM,
// hierarchy, code rates (0 1/2 .. 4 7/8), guard (0 1/32 .. 3 1/4), mode (1 8K).
Bytes Terrestrial(uint32_t kHz, uint8_t bandwidth, uint8_t constellation, uint8_t hierarchy, uint8_t hp, uint8_t lp,
                  uint8_t guard, uint8_t mode);

// 0x7F / 0x04 with one cell at kHz; siso_miso, bandwidth, guard, mode codes.
Bytes T2(uint8_t plp, uint32_t kHz, uint8_t misoFlag, uint8_t bandwidth, uint8_t guard, uint8_t mode);

// 0x7F / 0x04 without cells: the PLP and the T2 system only.
Bytes T2Short(uint8_t plp);

// 0x44: frequency in BCD 100 Hz units, modulation (3 = 64QAM, 5 = 256QAM),
// symbol rate in BCD 100 S/s, inner FEC.
Bytes Cable(uint32_t kHz, uint8_t modulation, uint32_t symbolRate, uint8_t fec);

Bytes Concat(std::initializer_list<Bytes> parts);

// A PAT of one program.
Bytes Pat(uint16_t tsid);

} // namespace dvbtest
