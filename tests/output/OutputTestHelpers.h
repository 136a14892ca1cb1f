// Records, a fixed local time and file helpers for the output writers' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "support/TestSupport.h"
#include "tuner/TransponderInfo.h"

namespace outputtest {

// A record as the tuner library fills it, locked, every other field zero.
inline tressel::TransponderInfo Record(uint32_t standard, uint32_t frequencyKhz)
{
    tressel::TransponderInfo record;
    std::memset(&record, 0, sizeof record);
    record.Locked = 1;
    record.Standard = standard;
    record.Frequency = frequencyKhz;
    return record;
}

inline void SetPlps(tressel::TransponderInfo* record, std::initializer_list<uint8_t> ids)
{
    record->PlpCount = static_cast<uint32_t>(ids.size());
    uint32_t k = 0;
    for (uint8_t id : ids)
        record->PlpIds[k++] = id;
}

// The multiplexes of the watch-over-time tests: DVB-T 64QAM (2/3 and 1/2,
// 8K, 1/4) and DVB-T2 256QAM (3/5, 32K, 19/256, pipes 0 1 200), 8 MHz.
inline tressel::TransponderInfo DvbTMultiplex(uint32_t frequency, double snr, int32_t rf = -55)
{
    tressel::TransponderInfo r = Record(tressel::kStdDvbT, frequency);
    r.Bandwidth = 8000;
    r.Modulation = 20;
    r.Fec = 2;
    r.FecLp = 1;
    r.TransmissionMode = 4;
    r.GuardInterval = 4;
    r.Snr = snr;
    r.RfLevel = rf;
    r.BitRate = 24100000;
    return r;
}

inline tressel::TransponderInfo DvbT2Multiplex(uint32_t frequency, double snr)
{
    tressel::TransponderInfo r = Record(tressel::kStdDvbT2, frequency);
    r.Bandwidth = 8000;
    r.Modulation = 22;
    r.Fec = 13;
    r.TransmissionMode = 6;
    r.GuardInterval = 7;
    SetPlps(&r, {0, 1, 200});
    r.Snr = snr;
    r.RfLevel = -48;
    r.BitRate = 40200000;
    return r;
}

inline std::string GoldenFile(const std::string& name)
{
    return testsupport::ReadFile(std::string(TRESSEL_SOURCE_DIR) + "/tests/golden/" + name);
}

// The local time that the list writer's date stamp reads; 9:05 on 7 March
// 2014 unless a test sets another.
inline tressel::LocalTime gFakeNow = {2014, 3, 7, 9, 5};

inline int FakeLocalTime(tressel::LocalTime* out)
{
    *out = gFakeNow;
    return 0;
}

// Every output test runs on the fixed time and gets its own directory.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gFakeNow = {2014, 3, 7, 9, 5};
        tressel::gServices.LocalTimeNow = FakeLocalTime;
    }
    void TearDown() override { tressel::gServices = tressel::kPlatformServices; }

    std::string File(const std::string& name) const { return dir_.File(name); }

    testsupport::TempDir dir_;
};

// The lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace outputtest
