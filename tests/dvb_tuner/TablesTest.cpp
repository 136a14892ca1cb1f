// Reading a transponder's parameters from its NIT: the DVB-T, DVB-T2 and
// DVB-C delivery descriptors, the entry chosen by transport stream id or by
// frequency, one PLP per DVB-T2 descriptor, and malformed sections refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DvbIo.h"
#include "DvbTables.h"
#include "FakeFrontend.h"
#include "NitSections.h"
#include "tuner/RecordCodes.h"

namespace {

using tressel::dvb::NitDelivery;
using Bytes = dvbtest::Bytes;
using namespace dvbtest;

NitDelivery Parse(const Bytes& section, int tsid, uint32_t kHz, int expectedResult = 0)
{
    NitDelivery out = {};
    EXPECT_EQ(tressel::dvb::ParseNitSection(section.data(), section.size(), tsid, kHz, &out), expectedResult);
    return out;
}

TEST(DvbNit, TerrestrialDescriptorOfTheTunedFrequency)
{
    Bytes nit = Nit({{1, Terrestrial(474000, 0, 2, 0, 1, 0, 3, 1)}, {2, Terrestrial(482000, 1, 1, 2, 0, 4, 0, 0)}});
    NitDelivery a = Parse(nit, -1, 474166); // off the raster, still within 1 MHz
    EXPECT_EQ(a.Found, 1u);
    EXPECT_EQ(a.BandwidthKHz, 8000u);
    EXPECT_EQ(a.Modulation, 20u);
    EXPECT_EQ(a.Fec, 2u);
    EXPECT_EQ(a.FecLp, 0u); // no hierarchy, no low-priority stream
    EXPECT_EQ(a.GuardInterval, 4u);
    EXPECT_EQ(a.TransmissionMode, 4u);
    EXPECT_EQ(a.Hierarchy, 0u);

    NitDelivery b = Parse(nit, 2, 0); // by transport stream id
    EXPECT_EQ(b.Found, 1u);
    EXPECT_EQ(b.BandwidthKHz, 7000u);
    EXPECT_EQ(b.Modulation, 18u);
    EXPECT_EQ(b.Hierarchy, 2u);
    EXPECT_EQ(b.Fec, 1u);
    EXPECT_EQ(b.FecLp, 7u);
    EXPECT_EQ(b.GuardInterval, 1u);
    EXPECT_EQ(b.TransmissionMode, 2u);

    EXPECT_EQ(Parse(nit, -1, 490000).Found, 0u);
    EXPECT_EQ(Parse(nit, 9, 474000).Found, 0u); // the stream id rules when known
}

TEST(DvbNit, T2DescriptorsGiveOnePlpEachAndTheOfdmParameters)
{
    Bytes nit = Nit({{5, Concat({T2(0, 490000, 1, 0, 6, 5), T2(1, 490000, 1, 0, 6, 5), T2(1, 490000, 1, 0, 6, 5)})},
                     {6, T2(7, 498000, 0, 1, 4, 1)}});
    NitDelivery a = Parse(nit, 5, 490000);
    EXPECT_EQ(a.Found, 1u);
    ASSERT_EQ(a.PlpCount, 2u); // a repeated id counts once
    EXPECT_EQ(a.PlpIds[0], 0u);
    EXPECT_EQ(a.PlpIds[1], 1u);
    EXPECT_EQ(a.S1Signaling, 1u);
    EXPECT_EQ(a.BandwidthKHz, 8000u);
    EXPECT_EQ(a.GuardInterval, 7u); // 19/256
    EXPECT_EQ(a.TransmissionMode, 6u); // 32K

    NitDelivery b = Parse(nit, -1, 498000); // by the cell's frequency
    ASSERT_EQ(b.PlpCount, 1u);
    EXPECT_EQ(b.PlpIds[0], 7u);
    EXPECT_EQ(b.S1Signaling, 0u);
    EXPECT_EQ(b.BandwidthKHz, 7000u);
    EXPECT_EQ(b.GuardInterval, 5u);
    EXPECT_EQ(b.TransmissionMode, 4u);

    // The short form names no frequency: only the stream id can match it.
    Bytes shortForm = Nit({{8, Concat({T2Short(3), T2Short(9)})}});
    EXPECT_EQ(Parse(shortForm, -1, 506000).Found, 0u);
    NitDelivery c = Parse(shortForm, 8, 506000);
    ASSERT_EQ(c.PlpCount, 2u);
    EXPECT_EQ(c.PlpIds[1], 9u);
}

TEST(DvbNit, CableDescriptorGivesModulationSymbolRateAndFec)
{
    Bytes nit = Nit({{1, Cable(306000, 3, 6900000, 3)}, {2, Cable(314000, 5, 6875000, 7)}});
    NitDelivery a = Parse(nit, -1, 306000);
    EXPECT_EQ(a.Found, 1u);
    EXPECT_EQ(a.Modulation, 20u);
    EXPECT_EQ(a.SymbolRate, 6900000u);
    EXPECT_EQ(a.Fec, 3u);
    NitDelivery b = Parse(nit, 2, 0);
    EXPECT_EQ(b.Modulation, 22u);
    EXPECT_EQ(b.SymbolRate, 6875000u);
    EXPECT_EQ(b.Fec, 13u); // 3/5
}

// The modulation byte of a cable descriptor: 0x01-0x05 are 16-256QAM;
// undefined and reserved values are unknown, never masked into a real one.
TEST(DvbNit, ReservedCableModulationsAreUnknown)
{
    for (uint8_t reserved : {0x00, 0x06, 0x09, 0x0d, 0xff}) {
        NitDelivery out = Parse(Nit({{1, Cable(306000, reserved, 6900000, 3)}}), -1, 306000);
        EXPECT_EQ(out.Found, 1u);
        EXPECT_EQ(out.Modulation, tressel::kModUnknown) << "modulation byte " << int(reserved);
        EXPECT_EQ(out.SymbolRate, 6900000u);
    }
}

// More pipes than the record's 16 identifiers: the count is the true one,
// the list the first 16; a pipe named twice counts once.
TEST(DvbNit, PlpCountCountsEveryPipeBeyondTheListsSixteen)
{
    Bytes descriptors;
    for (uint8_t plp = 0; plp < 20; ++plp)
        descriptors = Concat({descriptors, T2Short(plp)});
    descriptors = Concat({descriptors, T2Short(19), T2Short(0)});
    NitDelivery out = Parse(Nit({{8, descriptors}}), 8, 506000);
    EXPECT_EQ(out.PlpCount, 20u);
    for (uint8_t i = 0; i < tressel::dvb::kMaxNitPlps; ++i)
        EXPECT_EQ(out.PlpIds[i], i);
}

TEST(DvbNit, MalformedSectionsAreRefusedWithoutReadingPastThem)
{
    Bytes good = Nit({{1, Terrestrial(474000, 0, 2, 0, 1, 0, 3, 1)}});
    Bytes shortened(good.begin(), good.end() - 6);
    Bytes wrongTable = good;
    wrongTable[0] = 0x42;
    Bytes overlongDescriptor = good;
    overlongDescriptor[good.size() - 4 - 13 + 1] = 200; // the 0x5A descriptor's length
    for (const Bytes& bad : {shortened, wrongTable, overlongDescriptor, Bytes{0x40, 0x00}}) {
        NitDelivery out = {};
        EXPECT_EQ(tressel::dvb::ParseNitSection(bad.data(), bad.size(), -1, 474000, &out), -1);
        EXPECT_EQ(out.Found, 0u);
    }
}

void Collect(uint32_t tsid, const NitDelivery& delivery, void* context)
{
    static_cast<std::vector<std::pair<uint32_t, NitDelivery>>*>(context)->push_back({tsid, delivery});
}

// The whole NIT for the band's hints: every stream with its system, where
// it is (each cell of a DVB-T2 stream), its PLPs and parameters.
TEST(DvbNit, EveryStreamOfTheNitSaysItsSystemAndWhereItIs)
{
    const Bytes nit = Nit({{1, Terrestrial(474000, 0, 2, 0, 1, 0, 3, 1)},
                           {5, Concat({T2(0, 490000, 0, 0, 6, 5), T2(1, 490000, 0, 0, 6, 5), T2(1, 498000, 0, 0, 6, 5)})},
                           {7, Cable(306000, 5, 6875000, 3)},
                           {9, Bytes{0x41, 0}}}); // a stream without delivery descriptor
    std::vector<std::pair<uint32_t, NitDelivery>> entries;
    ASSERT_EQ(tressel::dvb::ForEachNitEntry(nit.data(), nit.size(), Collect, &entries), 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, 1u);
    EXPECT_EQ(entries[0].second.Standard, tressel::kStdDvbT);
    EXPECT_TRUE(tressel::dvb::NamesFrequency(entries[0].second, 474166));
    EXPECT_FALSE(tressel::dvb::NamesFrequency(entries[0].second, 482000));
    EXPECT_EQ(entries[1].second.Standard, tressel::kStdDvbT2);
    EXPECT_EQ(entries[1].second.PlpCount, 2u);
    EXPECT_EQ(entries[1].second.FrequencyCount, 2u);
    EXPECT_TRUE(tressel::dvb::NamesFrequency(entries[1].second, 498000));
    EXPECT_EQ(entries[2].second.Standard, tressel::kStdDvbC);
    EXPECT_EQ(entries[2].second.SymbolRate, 6875000u);
    const Bytes bad(nit.begin(), nit.end() - 20);
    EXPECT_EQ(tressel::dvb::ForEachNitEntry(bad.data(), bad.size(), Collect, &entries), -1);
}

void TellTsid(uint32_t tsid, const NitDelivery&, void* context)
{
    static_cast<std::vector<uint32_t>*>(context)->push_back(tsid);
}

// From the demux: the PAT's stream id picks the NIT entry, every section of
// the NIT counts once, the frequency decides where no entry has that id, and
// a missing NIT costs the bounded wait only.
TEST(DvbTransponderTables, ReadFromTheDemuxWithinTheirTime)
{
    struct TablesCase {
        const char* Name;
        std::vector<Bytes> Pat;
        std::vector<Bytes> Nit;
        uint32_t Found;
        uint32_t PlpCount;
        uint32_t ElapsedMs; // fake time spent
        std::vector<uint32_t> Told;
        uint32_t Whole;
    };
    const Bytes sectionA = Nit({{5, Concat({T2(0, 490000, 0, 0, 6, 5), T2(3, 490000, 0, 0, 6, 5)})},
                                {6, T2(9, 490000, 0, 0, 6, 5)}},
                               0, 1);
    const Bytes sectionB = Nit({{5, T2(4, 490000, 0, 0, 6, 5)}}, 1, 1);
    const TablesCase cases[] = {
        {"by stream id over two sections", {Pat(5)}, {sectionA, sectionB, sectionA}, 1, 3, 0, {5, 6, 5}, 1},
        {"no entry with the PAT's id: by frequency", {Pat(77)}, {sectionB, sectionA}, 1, 4, 0, {5, 5, 6}, 1},
        {"no PAT: by frequency, after the PAT's wait", {}, {sectionA, sectionB}, 1, 4, 600, {5, 6, 5}, 1},
        {"no NIT within the time", {Pat(5)}, {}, 0, 0, 1000, {}, 0},
    };
    for (const TablesCase& c : cases) {
        SCOPED_TRACE(c.Name);
        dvbtest::FakeFrontend fake;
        fake.State().Sections[0x0000] = c.Pat;
        fake.State().Sections[0x0010] = c.Nit;
        uint32_t before = fake.State().NowMs;
        NitDelivery out = {};
        tressel::dvb::TablesRead read = {};
        std::vector<uint32_t> told; // every entry's stream id, for the band's hints
        ASSERT_EQ(tressel::dvb::ReadTransponderTables("/dev/dvb/adapter0/demux0", 600, 1000, 490000, &out, TellTsid,
                                                      &told, &read),
                  0);
        EXPECT_EQ(out.Found, c.Found);
        EXPECT_EQ(told, c.Told);
        EXPECT_EQ(read.NitWhole, c.Whole);
        EXPECT_EQ(out.PlpCount, c.PlpCount);
        EXPECT_EQ(fake.State().NowMs - before, c.ElapsedMs);
        EXPECT_EQ(fake.State().FiltersStarted, 2u);
    }
}

// A demux whose poll fails or returns at once with nothing to read: the
// read still ends at its deadline, looking at a bounded rate.
TEST(DvbTransponderTables, AMisbehavingPollCannotMakeTheReadSpin)
{
    for (int atOnce : {0, 1}) {
        SCOPED_TRACE(atOnce);
        dvbtest::FakeFrontend fake;
        fake.State().WaitEventAtOnce = atOnce;
        uint32_t before = fake.State().NowMs;
        NitDelivery out = {};
        tressel::dvb::TablesRead read = {};
        ASSERT_EQ(tressel::dvb::ReadTransponderTables("/dev/dvb/adapter0/demux0", 0, 1000, 490000, &out, nullptr,
                                                      nullptr, &read),
                  0);
        EXPECT_EQ(out.Found, 0u);
        EXPECT_GE(fake.State().NowMs - before, 1000u);
        EXPECT_LT(fake.State().NowMs - before, 1000u + 2 * tressel::dvb::kMinLookGapMs);
        EXPECT_LE(fake.State().Waits, 1000u / tressel::dvb::kMinLookGapMs + 2u);
    }
}

TEST(DvbPat, TransportStreamIdOfAPat)
{
    Bytes pat{0x00, 0xb0, 0x0d, 0x12, 0x34, 0xc1, 0x00, 0x00, 0x00, 0x01, 0xe1, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(tressel::dvb::ParsePatTsid(pat.data(), pat.size()), 0x1234);
    pat[0] = 0x02;
    EXPECT_EQ(tressel::dvb::ParsePatTsid(pat.data(), pat.size()), -1);
}

} // namespace
