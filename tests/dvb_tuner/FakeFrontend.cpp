#include "FakeFrontend.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace dvbtest {

namespace {

FakeFrontendState* gFake = nullptr;
tressel::dvb::DvbIo gSaved;

uint32_t StatusNow()
{
    uint32_t status = 0;
    if (gFake->Tunes == 0)
        return 0;
    for (const StatusStep& step : gFake->Timeline) {
        if (gFake->NowMs - gFake->TunedAtMs >= step.AfterMs)
            status = step.Status;
    }
    return status;
}

// The next moment after now at which the status changes, or 0.
uint32_t NextChange()
{
    uint32_t best = 0;
    for (const StatusStep& step : gFake->Timeline) {
        uint32_t at = gFake->TunedAtMs + step.AfterMs;
        if (at > gFake->NowMs && (best == 0 || at < best))
            best = at;
    }
    return best;
}

// The strength now: the timeline's step, else the value it had at the tune.
void StrengthNow(uint8_t* scale, int64_t* value)
{
    *scale = gFake->StrengthScale;
    *value = gFake->StrengthValue;
    for (const StrengthStep& step : gFake->StrengthTimeline) {
        if (gFake->Tunes > 0 && gFake->NowMs - gFake->TunedAtMs >= step.AfterMs) {
            *scale = step.Scale;
            *value = step.Value;
        }
    }
}

int Fail(int error)
{
    errno = error;
    return -1;
}

bool HasSystem(uint32_t system)
{
    for (uint32_t s : gFake->Systems) {
        if (s == system)
            return true;
    }
    return false;
}

int FakeIoctl(int, unsigned long request, void* argument)
{
    ++gFake->Calls[request];
    if (gFake->BusyUntilMs > gFake->NowMs)
        gFake->NowMs = gFake->BusyUntilMs;
    auto fail = gFake->Fails.find(request);
    if (fail != gFake->Fails.end() && fail->second != 0)
        return Fail(fail->second);
    switch (request) {
    case FE_SET_PROPERTY: {
        auto* list = static_cast<dtv_properties*>(argument);
        std::vector<uint32_t> commands;
        std::map<uint32_t, uint32_t> values;
        for (uint32_t i = 0; i < list->num; ++i) {
            commands.push_back(list->props[i].cmd);
            values[list->props[i].cmd] = list->props[i].u.data;
            if (list->props[i].cmd == DTV_DELIVERY_SYSTEM && !HasSystem(list->props[i].u.data))
                return Fail(EINVAL);
            if (list->props[i].cmd == DTV_DELIVERY_SYSTEM)
                gFake->ReadBack[DTV_DELIVERY_SYSTEM] = list->props[i].u.data;
        }
        gFake->SetCalls.push_back(commands);
        gFake->SetValues.push_back(values);
        if (values.count(DTV_TUNE) != 0) {
            // What a driver that measures now and then still holds.
            StrengthNow(&gFake->StrengthScale, &gFake->StrengthValue);
            ++gFake->Tunes;
            gFake->TunedAtMs = gFake->NowMs;
            if (gFake->OnTune)
                gFake->OnTune(*gFake, gFake->ReadBack[DTV_DELIVERY_SYSTEM], values[DTV_FREQUENCY],
                              values[DTV_SYMBOL_RATE]);
        }
        return 0;
    }
    case FE_GET_PROPERTY: {
        auto* list = static_cast<dtv_properties*>(argument);
        for (uint32_t i = 0; i < list->num; ++i) {
            dtv_property& p = list->props[i];
            if (p.cmd == DTV_STAT_SIGNAL_STRENGTH || p.cmd == DTV_STAT_CNR) {
                uint8_t scale = gFake->CnrScale;
                int64_t value = gFake->CnrValue;
                if (p.cmd == DTV_STAT_SIGNAL_STRENGTH)
                    StrengthNow(&scale, &value);
                p.u.st.len = 1;
                p.u.st.stat[0].scale = scale;
                p.u.st.stat[0].svalue = value;
            } else if (p.cmd == DTV_ENUM_DELSYS) {
                p.u.buffer.len = static_cast<uint32_t>(gFake->Systems.size());
                for (size_t k = 0; k < gFake->Systems.size(); ++k)
                    p.u.buffer.data[k] = static_cast<uint8_t>(gFake->Systems[k]);
            } else if (p.cmd == DTV_API_VERSION) {
                p.u.data = 0x050b;
            } else {
                auto value = gFake->ReadBack.find(p.cmd);
                p.u.data = value != gFake->ReadBack.end() ? value->second : 0;
            }
        }
        return 0;
    }
    case FE_GET_INFO: {
        auto* info = static_cast<dvb_frontend_info*>(argument);
        memset(info, 0, sizeof(*info));
        snprintf(info->name, sizeof info->name, "%s", "Fake DVB demodulator");
        info->frequency_min = gFake->MinHz;
        info->frequency_max = gFake->MaxHz;
        return 0;
    }
    case FE_READ_STATUS:
        ++gFake->StatusReads;
        *static_cast<fe_status_t*>(argument) = static_cast<fe_status_t>(StatusNow());
        return 0;
    case FE_GET_EVENT:
        return Fail(EWOULDBLOCK);
    case FE_SET_FRONTEND_TUNE_MODE:
        gFake->TuneMode = reinterpret_cast<unsigned long>(argument);
        return 0;
    case DMX_SET_FILTER:
        gFake->FilterPid = static_cast<dmx_sct_filter_params*>(argument)->pid;
        gFake->NextSection = 0;
        ++gFake->FiltersStarted;
        return 0;
    default:
        return Fail(ENOTTY);
    }
}

// Time passes only here: up to the timeout, or (with events) to the next
// status change.
int FakeWaitEvent(int fd, int timeoutMs)
{
    ++gFake->Waits;
    if (gFake->WaitEventAtOnce) {
        if (gFake->Waits % FakeFrontendState::kSpinLimit == 0)
            gFake->NowMs += 1000000;
        if (*gFake->WaitEventAtOnce < 0)
            errno = EINVAL;
        return *gFake->WaitEventAtOnce;
    }
    if (gFake->FilterPid >= 0) {
        const auto& queue = gFake->Sections[static_cast<uint16_t>(gFake->FilterPid)];
        if (gFake->NextSection < queue.size())
            return 1;
        gFake->NowMs += static_cast<uint32_t>(timeoutMs);
        return 0;
    }
    uint32_t until = gFake->NowMs + static_cast<uint32_t>(timeoutMs);
    uint32_t change = NextChange();
    if (fd >= 0 && gFake->SendsEvents && change != 0 && change <= until) {
        gFake->NowMs = change;
        return 1;
    }
    gFake->NowMs = until;
    return 0;
}

uint32_t FakeNow()
{
    return gFake->NowMs;
}

void FakeSleep(uint32_t ms)
{
    ++gFake->Sleeps;
    gFake->NowMs += ms;
}

int FakeOpen(const char* path, int flags)
{
    std::string node = path;
    const std::string prefix = "/dev/dvb/";
    if (node.compare(0, prefix.size(), prefix) == 0)
        node = node.substr(prefix.size());
    auto& errors = (flags & O_ACCMODE) == O_RDONLY ? gFake->ReadOnlyOpenErrors : gFake->ReadWriteOpenErrors;
    auto error = errors.find(node);
    if (error != errors.end())
        return Fail(error->second);
    return 7;
}

int FakeClose(int)
{
    gFake->FilterPid = -1;
    return 0;
}

long FakeRead(int, void* buffer, size_t size)
{
    if (gFake->FilterPid >= 0) {
        const auto& queue = gFake->Sections[static_cast<uint16_t>(gFake->FilterPid)];
        if (gFake->NextSection < queue.size()) {
            const auto& section = queue[gFake->NextSection++];
            size_t n = section.size() < size ? section.size() : size;
            memcpy(buffer, section.data(), n);
            return static_cast<long>(n);
        }
    }
    errno = EAGAIN;
    return -1;
}

// /dev/dvb lists the adapters of Nodes, /dev/dvb/adapterN their entries.
int FakeListDir(const char* path, void (*onEntry)(const char*, void*), void* context)
{
    std::string dir = path;
    std::vector<std::string> names{".", ".."};
    bool exists = false;
    for (const std::string& node : gFake->Nodes) {
        std::string adapter = node.substr(0, node.find('/'));
        std::string entry = node.substr(node.find('/') + 1);
        if (dir == "/dev/dvb") {
            exists = true;
            if (std::find(names.begin(), names.end(), adapter) == names.end())
                names.push_back(adapter);
        } else if (dir == "/dev/dvb/" + adapter) {
            exists = true;
            names.push_back(entry);
            names.push_back("demux" + entry.substr(8));
        }
    }
    if (!exists) {
        errno = ENOENT;
        return -1;
    }
    for (const std::string& name : names)
        onEntry(name.c_str(), context);
    return 0;
}

} // namespace

void UseBand(FakeFrontendState& s, std::vector<FakeTransponder> band, FakeDriver driver)
{
    s.OnTune = [band, driver](FakeFrontendState& state, uint32_t system, uint32_t hz, uint32_t symbolRate) {
        state.TuneLog.push_back(std::to_string(system) + "@" + std::to_string(hz / 1000));
        state.Timeline.clear();
        state.ReadBack[DTV_FREQUENCY] = hz;
        state.ReadBack[DTV_BANDWIDTH_HZ] = driver.BandwidthHz;
        int32_t level = driver.FloorMilliDbm;
        for (const FakeTransponder& t : band) {
            uint32_t kHz = hz / 1000;
            uint32_t distance = kHz > t.KHz ? kHz - t.KHz : t.KHz - kHz;
            if (distance > 250)
                continue;
            level = t.MilliDbm;
            if (t.System != system) {
                if (driver.Energy)
                    state.Timeline = {{t.FirstBitMs, FE_HAS_SIGNAL}};
                continue;
            }
            state.Timeline = {{t.FirstBitMs, FE_HAS_SIGNAL | FE_HAS_CARRIER}};
            if (t.SymbolRate == 0 || t.SymbolRate == symbolRate) {
                state.Timeline.push_back({t.LockMs, FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_LOCK});
                state.ReadBack[DTV_FREQUENCY] = t.KHz * 1000;
                state.ReadBack[DTV_SYMBOL_RATE] = symbolRate;
            }
            break;
        }
        if (driver.StrengthBeforeLock)
            state.StrengthTimeline = {{driver.StrengthAfterMs, FE_SCALE_DECIBEL, level}};
        if (driver.BlockingTuneMs != 0) {
            uint32_t busy = driver.BlockingTuneMs;
            for (const StatusStep& step : state.Timeline) {
                if ((step.Status & FE_HAS_LOCK) != 0 && step.AfterMs < busy)
                    busy = step.AfterMs;
            }
            state.BusyUntilMs = state.TunedAtMs + busy;
        }
    };
}

FakeFrontend::FakeFrontend()
{
    gFake = new FakeFrontendState();
    gSaved = tressel::dvb::gDvbIo;
    tressel::dvb::gDvbIo =
        tressel::dvb::DvbIo{FakeOpen, FakeClose, FakeIoctl, FakeWaitEvent, FakeRead, FakeNow, FakeSleep, FakeListDir};
}

FakeFrontend::~FakeFrontend()
{
    tressel::dvb::gDvbIo = gSaved;
    delete gFake;
    gFake = nullptr;
}

FakeFrontendState& FakeFrontend::State()
{
    return *gFake;
}

} // namespace dvbtest
