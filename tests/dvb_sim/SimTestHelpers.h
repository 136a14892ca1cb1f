// Helpers of the simulator's tests: a band read from text, and readers of
// the sections and descriptors it builds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <linux/dvb/frontend.h>

#include "Band.h"
#include "Frontend.h"
#include "Sections.h"

namespace simtest {

constexpr uint64_t kT0 = 1000000000; // an arbitrary clock reading, microseconds
constexpr uint64_t kMs = 1000;

constexpr uint32_t kLock = FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC | FE_HAS_LOCK;
constexpr uint32_t kCarrier = FE_HAS_SIGNAL | FE_HAS_CARRIER;
constexpr uint32_t kSignal = FE_HAS_SIGNAL;

// The band that text (a band file) gives, read with the simulator's keys.
// Fails the test when the reader refuses it.
std::unique_ptr<tressel::vt::Band> BandFromText(const std::string& text);

// The reader's answer for text: 0, or -2 when refused.
int ReadBandText(const std::string& text, tressel::vt::Band* band, bool dvbKeys);

// One simulated frontend of a band, driven with an injected clock.
struct SimFrontend {
    std::unique_ptr<tressel::vt::Band> Band;
    tressel::dvbsim::FrontendState Fe;

    SimFrontend(const std::string& bandText, uint32_t device);

    int Set(uint32_t command, uint32_t data, uint64_t now = kT0);

    // DTV_CLEAR, the system, the frequency (kHz) and the extras, then DTV_TUNE.
    int Tune(uint32_t system, uint32_t khz, uint32_t symbolRate = 0, uint64_t now = kT0);

    uint32_t Status(uint64_t now);
    uint32_t Get(uint32_t command, uint64_t now);

    // The kernel's statistics record is packed: its fields are copied out.
    struct Statistic {
        uint8_t scale;
        uint64_t uvalue;
        int64_t svalue;
    };
    Statistic Stat(uint32_t command, uint64_t now);
};

// Every section of one pid of transponder index.
std::vector<tressel::dvbsim::Section> SectionsOf(const tressel::vt::Band& band, uint32_t index, uint16_t pid);

uint32_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);

// One descriptor: its tag and body.
struct Descriptor {
    uint8_t Tag;
    std::vector<uint8_t> Body;
};

// One entry of a NIT's transport-stream loop.
struct NitEntry {
    uint32_t Tsid;
    uint32_t OriginalNetwork;
    std::vector<Descriptor> Descriptors;
};

// The transport-stream loop of one NIT section.
std::vector<NitEntry> NitEntries(const tressel::dvbsim::Section& section);

// The descriptors of a loop of length bytes at p.
std::vector<Descriptor> Descriptors(const uint8_t* p, size_t length);

} // namespace simtest
