// Fuzz target: any bytes as the sections that a transponder's demux
// delivers to the DVB tuner library, the only parsers of broadcast input.
//
// The input is a run of sections, each as long as its own section_length
// says (3 + section_length bytes, or what is left): a section with table id
// 0x00 goes to the PAT's filter, every other one to the NIT's, in order.
// Each section is parsed on its own (the PAT's stream id, the NIT entry by
// stream id and by frequency, every entry for the band's hints), and then the whole run is read as the library
// reads a transponder's tables, from a scripted demux with a fake clock. What
// comes out must keep to the record's codes and capacities: codes the record
// knows, the PLP list within its 16 entries and without repeats, and a read
// that ends within its time.
//
// The seeds in tests/fuzz/corpus/dvb_tables are real sections with their
// CRCs: the PAT and NIT that the simulated frontend's section builder makes
// for examples/dvb-sim-band.ini (DVB-T with hierarchy, DVB-T2 with two PLPs,
// DVB-C), for the virtual tuner's built-in band (DVB-T2 with three PLPs) and
// for a band of 300 transponders (a NIT over five sections), and one made by
// hand after EN 300 468: a DVB-T2 descriptor with two frequencies per cell
// (tfs_flag) and a subcell, and a cable descriptor whose modulation byte is
// reserved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "DvbIo.h"
#include "DvbKernel.h"
#include "DvbTables.h"
#include "tuner/RecordCodes.h"

namespace {

using tressel::dvb::NitDelivery;

constexpr size_t kMaxQueued = 64;
constexpr uint32_t kPatMs = 1000;
constexpr uint32_t kNitMs = 12000;

struct Queue {
    const uint8_t* Section[kMaxQueued];
    size_t Length[kMaxQueued];
    size_t Count;
};

// The scripted demux: the sections of the input, on the filter's PID.
struct Demux {
    Queue Pat;
    Queue Nit;
    const Queue* Filter; // the started filter's queue, or null
    size_t Next;
    uint32_t NowMs;
};

Demux gDemux;

int FakeOpen(const char*, int)
{
    return 5;
}

int FakeClose(int)
{
    gDemux.Filter = nullptr;
    return 0;
}

int FakeIoctl(int, unsigned long request, void* argument)
{
    if (request != DMX_SET_FILTER)
        return -1;
    const dmx_sct_filter_params* params = static_cast<const dmx_sct_filter_params*>(argument);
    gDemux.Filter = params->pid == 0x0000 ? &gDemux.Pat : &gDemux.Nit;
    gDemux.Next = 0;
    return 0;
}

// A pending section is there at once; otherwise the wait takes its time.
int FakeWaitEvent(int, int timeoutMs)
{
    if (gDemux.Filter != nullptr && gDemux.Next < gDemux.Filter->Count)
        return 1;
    gDemux.NowMs += static_cast<uint32_t>(timeoutMs);
    return 0;
}

long FakeRead(int, void* buffer, size_t size)
{
    if (gDemux.Filter == nullptr || gDemux.Next >= gDemux.Filter->Count)
        return -1;
    size_t n = gDemux.Filter->Length[gDemux.Next];
    if (n > size)
        n = size;
    memcpy(buffer, gDemux.Filter->Section[gDemux.Next], n);
    ++gDemux.Next;
    return static_cast<long>(n);
}

uint32_t FakeNow()
{
    return gDemux.NowMs;
}

void FakeSleep(uint32_t ms)
{
    gDemux.NowMs += ms;
}

int FakeListDir(const char*, void (*)(const char*, void*), void*)
{
    return -1;
}

bool OneOf(uint32_t value, std::initializer_list<uint32_t> allowed)
{
    for (uint32_t a : allowed) {
        if (a == value)
            return true;
    }
    return false;
}

// What the parsers may hand on: only codes that the descriptors can name.
void Check(const NitDelivery& out)
{
    using namespace tressel;
    if (out.Found > 1 || out.PlpCount > 256 || out.S1Signaling > 1)
        abort();
    if (!OneOf(out.BandwidthKHz, {0, 1712, 5000, 6000, 7000, 8000, 10000}))
        abort();
    if (!OneOf(out.Modulation, {kModUnknown, kModQpsk, kMod16Qam, kMod32Qam, kMod64Qam, kMod128Qam, kMod256Qam}))
        abort();
    for (uint32_t fec : {out.Fec, out.FecLp}) {
        if (!OneOf(fec, {kFecUnknown, kFec1_2, kFec2_3, kFec3_4, kFec4_5, kFec5_6, kFec7_8, kFec8_9, kFec9_10,
                         kFec3_5}))
            abort();
    }
    if (out.TransmissionMode > kFft32k || out.GuardInterval > kGuard19_256 || out.Hierarchy > kHierarchyAlpha4)
        abort();
    if (out.SymbolRate > 999999900u) // seven BCD digits of 100 symbols per second
        abort();
    if (!OneOf(out.Standard, {kStdNone, kStdDvbT, kStdDvbT2, kStdDvbC}) ||
        out.FrequencyCount > tressel::dvb::kMaxNitFrequencies)
        abort();
    uint32_t listed = out.PlpCount < tressel::dvb::kMaxNitPlps ? out.PlpCount : tressel::dvb::kMaxNitPlps;
    for (uint32_t i = 0; i < listed; ++i) {
        for (uint32_t k = 0; k < i; ++k) {
            if (out.PlpIds[i] == out.PlpIds[k])
                abort();
        }
    }
}

// Every entry of the whole NIT, as the band's hints take them.
void CheckEntry(uint32_t tsid, const NitDelivery& delivery, void*)
{
    if (tsid > 0xffff || delivery.Found != 1)
        abort();
    Check(delivery);
}

// Frequencies at which the seeds' transponders lie, and the edges.
constexpr uint32_t kLockedKHz[] = {0, 306000, 474000, 490000, 4294967295u};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    memset(&gDemux, 0, sizeof gDemux);
    for (size_t at = 0; at < size && gDemux.Pat.Count + gDemux.Nit.Count < kMaxQueued;) {
        size_t length = size - at;
        if (length >= 3) {
            size_t declared = 3 + ((static_cast<size_t>(data[at + 1]) & 0x0f) << 8 | data[at + 2]);
            if (declared < length)
                length = declared;
        }
        Queue* queue = data[at] == 0x00 ? &gDemux.Pat : &gDemux.Nit;
        queue->Section[queue->Count] = data + at;
        queue->Length[queue->Count] = length;
        ++queue->Count;
        at += length;
    }

    // Each section alone.
    for (const Queue* queue : {&gDemux.Pat, &gDemux.Nit}) {
        for (size_t i = 0; i < queue->Count; ++i) {
            int tsid = tressel::dvb::ParsePatTsid(queue->Section[i], queue->Length[i]);
            if (tsid < -1 || tsid > 0xffff)
                abort();
            for (int byTsid : {-1, tsid < 0 ? 1 : tsid}) {
                for (uint32_t kHz : kLockedKHz) {
                    NitDelivery out = {};
                    int result = tressel::dvb::ParseNitSection(queue->Section[i], queue->Length[i], byTsid, kHz,
                                                               &out);
                    if (result != 0 && result != -1)
                        abort();
                    Check(out);
                }
            }
            int result = tressel::dvb::ForEachNitEntry(queue->Section[i], queue->Length[i], CheckEntry, nullptr);
            if (result != 0 && result != -1)
                abort();
        }
    }

    // The whole run, as the library reads a locked transponder's tables.
    tressel::dvb::DvbIo saved = tressel::dvb::gDvbIo;
    tressel::dvb::gDvbIo = tressel::dvb::DvbIo{FakeOpen, FakeClose, FakeIoctl, FakeWaitEvent,
                                               FakeRead, FakeNow,   FakeSleep, FakeListDir};
    for (uint32_t kHz : kLockedKHz) {
        gDemux.NowMs = 1000;
        NitDelivery out = {};
        tressel::dvb::TablesRead read = {};
        if (tressel::dvb::ReadTransponderTables("/dev/dvb/adapter0/demux0", kPatMs, kNitMs, kHz, &out, CheckEntry,
                                                nullptr, &read) != 0)
            abort();
        Check(out);
        // Each table's read ends within its time (and one pause between looks).
        if (gDemux.NowMs - 1000 > kPatMs + kNitMs + 2 * tressel::dvb::kMinLookGapMs || read.Tsid < -1 ||
            read.Tsid > 0xffff)
            abort();
    }
    tressel::dvb::gDvbIo = saved;
    return 0;
}
