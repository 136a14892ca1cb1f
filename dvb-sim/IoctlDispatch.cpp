// The ioctl calls on the fake nodes, dispatched to the frontend model or
// the demux: every other descriptor's ioctl goes to the C library.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>

#include "Interpose.h"

using namespace tressel;
using namespace tressel::dvbsim;

SIM_EXPORT int SimIoctl(int fd, unsigned long request, ...) __asm__("ioctl");

namespace {

// An ioctl the simulator does not know: ENOTTY, after a line that names it.
int Unhandled(const char* node, unsigned long request)
{
    char text[96];
    snprintf(text, sizeof text, "unhandled %s ioctl 0x%lx", node, request);
    Tell(text);
    return Fail(ENOTTY);
}

// With TRESSEL_DVB_SIM_TUNES naming a file, one line per tune is appended
// to it: the monotonic clock in ms, the adapter, the delivery system, the
// frequency in kHz and the transponder the tune reaches (-1: none), so that
// a benchmark can tell how long any program spends on each channel.
void LogTune(const FrontendState* fe, uint64_t now)
{
    static int sLog = -2; // not opened yet
    if (sLog == -2) {
        const char* path = getenv("TRESSEL_DVB_SIM_TUNES");
        sLog = path != nullptr && path[0] != '\0' ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (sLog < 0)
        return;
    char line[128];
    int n = snprintf(line, sizeof line, "%llu %u %u %u %d\n", static_cast<unsigned long long>(now / 1000u),
                     gBand.DvbDevices[fe->Device].Adapter, fe->Tuned.DeliverySystem, fe->Tuned.Frequency / 1000u,
                     fe->Transponder);
    if (n > 0)
        (void)write(sLog, line, static_cast<size_t>(n));
}

// FE_GET_EVENT: the oldest event; a blocking descriptor waits for one.
int GetEvent(int fd, OpenFile* file, dvb_frontend_event* event)
{
    int own = file->Own;
    bool blocking = (RealFcntl(fd, F_GETFL, 0) & O_NONBLOCK) == 0;
    for (;;) {
        ssize_t got = recv(own, event, sizeof *event, MSG_DONTWAIT);
        if (got == static_cast<ssize_t>(sizeof *event))
            return 0;
        if (got == 0 || gFrontends[file->Device].Gone)
            return Fail(ENODEV);
        if (!blocking)
            return Fail(EWOULDBLOCK);
        Unlock();
        struct pollfd p = {fd, POLLPRI, 0};
        SimPoll(&p, 1, -1);
        Lock();
        if (FileOf(fd) != file)
            return Fail(EBADF);
    }
}

// Returns when nothing holds the frontend: a blocking driver's tune holds
// the semaphore that every frontend call takes. -1 with EBADF when fd was
// closed meanwhile.
int WaitWhileHeld(int fd, OpenFile* file)
{
    const FrontendState* fe = &gFrontends[file->Device];
    for (;;) {
        uint64_t held = FrontendBusyUntil(fe, &gBand);
        uint64_t now = NowUs();
        if (held <= now)
            return 0;
        uint64_t ms = (held - now + 999u) / 1000u;
        Unlock();
        RealPoll(nullptr, 0, static_cast<int>(ms > 1000000 ? 1000000 : ms));
        Lock();
        if (FileOf(fd) != file)
            return Fail(EBADF);
    }
}

int FrontendIoctl(int fd, OpenFile* file, unsigned long request, void* arg)
{
    FrontendState* fe = &gFrontends[file->Device];
    if (WaitWhileHeld(fd, file) < 0)
        return -1;
    uint64_t now = NowUs();
    if (fe->Gone)
        return Fail(ENODEV);
    PumpAll(now);
    // A read-only open may only read.
    bool reads = _IOC_DIR(request) == _IOC_READ && request != FE_GET_EVENT;
    if (!file->Writer && !reads && request != FE_GET_PROPERTY)
        return Fail(EPERM);
    switch (request) {
    case FE_GET_INFO:
        FrontendInfo(fe, &gBand, static_cast<dvb_frontend_info*>(arg));
        return 0;
    case FE_READ_STATUS:
        *static_cast<fe_status_t*>(arg) = static_cast<fe_status_t>(FrontendStatus(fe, &gBand, now));
        return 0;
    case FE_READ_SIGNAL_STRENGTH:
        *static_cast<uint16_t*>(arg) = FrontendOldSignal(fe, &gBand, now);
        return 0;
    case FE_READ_SNR:
        *static_cast<uint16_t*>(arg) = FrontendOldSnr(fe, &gBand, now);
        return 0;
    case FE_READ_BER:
    case FE_READ_UNCORRECTED_BLOCKS:
        *static_cast<uint32_t*>(arg) = 0;
        return 0;
    case FE_SET_PROPERTY:
    case FE_GET_PROPERTY: {
        dtv_properties* props = static_cast<dtv_properties*>(arg);
        if (props->num == 0 || props->num > DTV_IOCTL_MAX_MSGS)
            return Fail(EINVAL);
        for (uint32_t i = 0; i < props->num; ++i) {
            dtv_property* p = &props->props[i];
            int result = 0;
            if (request == FE_GET_PROPERTY) {
                result = FrontendGet(fe, &gBand, p, now);
            } else {
                result = FrontendSet(fe, &gBand, p->cmd, p->u.data, now);
                if (result == 0 && p->cmd == DTV_TUNE) {
                    AfterTune(file->Device);
                    LogTune(fe, now);
                }
            }
            p->result = result;
            if (result < 0)
                return Fail(-result);
        }
        return 0;
    }
    case FE_GET_EVENT:
        return GetEvent(fd, file, static_cast<dvb_frontend_event*>(arg));
    case FE_SET_FRONTEND_TUNE_MODE:
        FrontendSetTuneMode(fe, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)));
        return 0;
    case FE_SET_TONE:
    case FE_SET_VOLTAGE:
    case FE_ENABLE_HIGH_LNB_VOLTAGE:
    case FE_DISEQC_RESET_OVERLOAD:
    case FE_DISEQC_SEND_MASTER_CMD:
    case FE_DISEQC_SEND_BURST:
        return 0;
    default:
        return Unhandled("frontend", request);
    }
}

int DemuxIoctl(OpenFile* file, unsigned long request, void* arg)
{
    switch (request) {
    case DMX_SET_FILTER: {
        memcpy(&file->Filter, arg, sizeof file->Filter);
        file->HasFilter = true;
        file->Pes = false;
        file->Cursor = 0;
        Drain(file);
        file->Started = false;
        if ((file->Filter.flags & DMX_IMMEDIATE_START) != 0)
            StartFilter(file, NowUs());
        return 0;
    }
    case DMX_SET_PES_FILTER: {
        const dmx_pes_filter_params* pes = static_cast<const dmx_pes_filter_params*>(arg);
        file->HasFilter = true;
        file->Pes = true;
        Drain(file);
        file->Started = (pes->flags & DMX_IMMEDIATE_START) != 0;
        return 0;
    }
    case DMX_START:
        if (!file->HasFilter)
            return Fail(EINVAL);
        StartFilter(file, NowUs());
        return 0;
    case DMX_STOP:
        file->Started = false;
        Drain(file);
        return 0;
    case DMX_SET_BUFFER_SIZE:
    case DMX_ADD_PID:
    case DMX_REMOVE_PID:
        return 0;
    default:
        return Unhandled("demux", request);
    }
}

} // namespace

int SimIoctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    Lock();
    OpenFile* file = FileOf(fd);
    if (file == nullptr) {
        Unlock();
        using IoctlFn = int (*)(int, unsigned long, ...);
        NEXT(IoctlFn, ioctl);
        return real(fd, request, arg);
    }
    int result = 0;
    if (file->Kind == kNodeFrontend) {
        result = FrontendIoctl(fd, file, request, arg);
    } else if (gFrontends[file->Device].Gone) {
        result = Fail(ENODEV);
    } else if (file->Kind == kNodeDemux || request == DMX_SET_BUFFER_SIZE) {
        result = DemuxIoctl(file, request, arg);
    } else {
        result = Fail(ENOTTY);
    }
    int error = errno;
    Unlock();
    errno = error;
    return result;
}
