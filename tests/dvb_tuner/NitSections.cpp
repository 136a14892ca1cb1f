#include "NitSections.h"

namespace dvbtest {

namespace {

void Put16(Bytes* b, uint32_t v)
{
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}

void Put32(Bytes* b, uint32_t v)
{
    Put16(b, v >> 16);
    Put16(b, v & 0xffff);
}

uint8_t Bcd2(uint32_t v)
{
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

} // namespace

// A NIT section (the CRC is not checked here: the demux checks it).
Bytes Nit(const std::vector<NitEntry>& entries, uint8_t number, uint8_t last)
{
    Bytes loop;
    for (const NitEntry& e : entries) {
        Put16(&loop, e.Tsid);
        Put16(&loop, 0x2114); // original network id
        Put16(&loop, 0xf000 | e.Descriptors.size());
        loop.insert(loop.end(), e.Descriptors.begin(), e.Descriptors.end());
    }
    Bytes body;
    Put16(&body, 0x3001);          // network id
    body.push_back(0xc1);          // version, current
    body.push_back(number);        // section number
    body.push_back(last);          // last section number
    Put16(&body, 0xf000);          // no network descriptors
    Put16(&body, 0xf000 | loop.size());
    body.insert(body.end(), loop.begin(), loop.end());
    Bytes section{0x40};
    Put16(&section, 0xf000 | (body.size() + 4));
    section.insert(section.end(), body.begin(), body.end());
    Put32(&section, 0); // CRC
    return section;
}

// 0x5A: 10 Hz units; bandwidth 0 = 8 MHz; constellation 2 = 64QAM,
// hierarchy, code rates (0 1/2 .. 4 7/8), guard (0 1/32 .. 3 1/4), mode (1 8K).
Bytes Terrestrial(uint32_t kHz, uint8_t bandwidth, uint8_t constellation, uint8_t hierarchy, uint8_t hp, uint8_t lp,
                  uint8_t guard, uint8_t mode)
{
    Bytes d{0x5A, 11};
    Put32(&d, kHz * 100u);
    d.push_back(static_cast<uint8_t>(bandwidth << 5 | 0x1f));
    d.push_back(static_cast<uint8_t>(constellation << 6 | hierarchy << 3 | hp));
    d.push_back(static_cast<uint8_t>(lp << 5 | guard << 3 | mode << 1));
    Put32(&d, 0xffffffff);
    return d;
}

// 0x7F / 0x04 with one cell at kHz; siso_miso, bandwidth, guard, mode codes.
Bytes T2(uint8_t plp, uint32_t kHz, uint8_t misoFlag, uint8_t bandwidth, uint8_t guard, uint8_t mode)
{
    Bytes d{0x7F, 0, 0x04, plp};
    Put16(&d, 0x0001); // T2 system id
    d.push_back(static_cast<uint8_t>(misoFlag << 6 | bandwidth << 2));
    d.push_back(static_cast<uint8_t>(guard << 5 | mode << 2));
    Put16(&d, 0x0042); // cell id
    Put32(&d, kHz * 100u);
    d.push_back(0); // no subcells
    d[1] = static_cast<uint8_t>(d.size() - 2);
    return d;
}

Bytes T2Short(uint8_t plp)
{
    return Bytes{0x7F, 4, 0x04, plp, 0x00, 0x01};
}

// 0x44: frequency in BCD 100 Hz units, modulation (3 = 64QAM, 5 = 256QAM),
// symbol rate in BCD 100 S/s, inner FEC.
Bytes Cable(uint32_t kHz, uint8_t modulation, uint32_t symbolRate, uint8_t fec)
{
    uint32_t f = kHz * 10u;
    Bytes d{0x44, 11, Bcd2(f / 1000000 % 100), Bcd2(f / 10000 % 100), Bcd2(f / 100 % 100), Bcd2(f % 100),
            0xff, 0xf2, modulation};
    uint32_t s = symbolRate / 100u; // 7 digits then the FEC nibble
    d.push_back(Bcd2(s / 100000 % 100));
    d.push_back(Bcd2(s / 1000 % 100));
    d.push_back(Bcd2(s / 10 % 100));
    d.push_back(static_cast<uint8_t>((s % 10) << 4 | fec));
    return d;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Pat(uint16_t tsid)
{
    return Bytes{0x00, 0xb0, 0x0d, static_cast<uint8_t>(tsid >> 8), static_cast<uint8_t>(tsid), 0xc1, 0x00, 0x00,
                 0x00, 0x01, 0xe1, 0x00, 0, 0, 0, 0};
}

} // namespace dvbtest
