// What a transponder's own tables say about it: the transport stream id from
// the PAT, and the delivery descriptors of its entry in the NIT (actual).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tressel {
namespace dvb {

constexpr uint32_t kMaxNitPlps = 16;
constexpr uint32_t kMaxNitFrequencies = 8;

// Parameters from delivery descriptors, already as record codes (0 where
// the descriptor does not say).
struct NitDelivery {
    uint32_t Found;         // a matching delivery descriptor was seen
    uint32_t Standard;      // kStdDvbT, kStdDvbT2 or kStdDvbC: the descriptors' system
    uint32_t Frequencies[kMaxNitFrequencies]; // kHz: where the descriptors say it is (the first few cells)
    uint32_t FrequencyCount;
    uint32_t BandwidthKHz;
    uint32_t SymbolRate;
    uint32_t Modulation;
    uint32_t Fec;
    uint32_t FecLp;
    uint32_t TransmissionMode;
    uint32_t GuardInterval;
    uint32_t Hierarchy;
    uint32_t S1Signaling;   // 1 MISO
    uint32_t PlpCount;      // DVB-T2: the number of PLPs (one descriptor each), all of them
    uint8_t PlpIds[kMaxNitPlps]; // the first kMaxNitPlps of them
    uint8_t PlpSeen[32];    // a bit for each PLP id already counted
};

// Transport stream id from a PAT section (table 0x00); -1 when the section
// is not a valid PAT.
int ParsePatTsid(const uint8_t* section, size_t length);

// Adds what one NIT section (table 0x40) says about the transponder: the
// transport-stream entry whose id is tsid (when tsid >= 0), or else the one
// whose delivery descriptor names a frequency within 1 MHz of lockedKHz.
// Returns 0, or -1 when the section is malformed.
int ParseNitSection(const uint8_t* section, size_t length, int tsid, uint32_t lockedKHz, NitDelivery* out);

// Calls onEntry for each transport stream of a NIT section that has a
// delivery descriptor, with what its descriptors say. Returns 0, or -1 when
// the section is malformed (entries before the fault may have been told).
typedef void (*NitEntryCallback)(uint32_t tsid, const NitDelivery& delivery, void* context);
int ForEachNitEntry(const uint8_t* section, size_t length, NitEntryCallback onEntry, void* context);

// Whether the delivery names a frequency within kSameTransponderKHz of kHz.
bool NamesFrequency(const NitDelivery& delivery, uint32_t kHz);

// What a read of the tables gave besides the transponder's own entry.
struct TablesRead {
    int Tsid;          // from the PAT, or -1
    uint32_t NitFound; // a NIT section came
    uint32_t NitWhole; // every section of the NIT came
    uint32_t PatMs;    // how long each took to come (or the wait)
    uint32_t NitMs;
};

// Reads the PAT (within patMs) and the NIT (within nitMs) from the demux at
// demuxPath and fills out with the transponder's own entry (out->Found stays
// 0 when nothing matched); every entry of the NIT also goes to onEntry (when
// not null). Returns 0, or -1 when the demux cannot be used.
int ReadTransponderTables(const char* demuxPath, uint32_t patMs, uint32_t nitMs, uint32_t lockedKHz,
                          NitDelivery* out, NitEntryCallback onEntry, void* context, TablesRead* read);

} // namespace dvb
} // namespace tressel
