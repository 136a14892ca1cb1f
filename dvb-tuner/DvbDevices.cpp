// Finding the frontends under /dev/dvb, opening and closing one, and what
// a device failure does.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DvbIo.h"
#include "DvbKernel.h"
#include "DvbState.h"
#include "common/Messages.h"

namespace tressel {
namespace dvb {

LibraryState gState = {{}, 0, {-1, 0, {}, 0}, {}, {}, {}, {}, 0};

void Complain(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    MessageLineV(kDvbTunerComponent, format, args);
    va_end(args);
}

void FrontendPath(const Device& device, char* out, size_t cap)
{
    snprintf(out, cap, "/dev/dvb/adapter%u/frontend%u", device.Adapter, device.Frontend);
}

void DemuxPath(const Device& device, char* out, size_t cap)
{
    snprintf(out, cap, "/dev/dvb/adapter%u/demux%u", device.Adapter, device.Frontend);
}

namespace {

constexpr uint32_t kMaxNumber = 256;

// Collects the numbers N of names "<prefix>N" in a directory, sorted.
struct NumberList {
    const char* Prefix;
    uint32_t Numbers[kMaxNumber];
    uint32_t Count;
};

// Adds number to the sorted list. A full list keeps its kMaxNumber lowest
// numbers whatever order they come in, so that adapter0 is never the one
// left out because the directory listed it late.
void KeepLowest(NumberList* list, uint32_t number)
{
    if (list->Count == kMaxNumber) {
        if (number >= list->Numbers[kMaxNumber - 1])
            return;
        --list->Count; // the highest number makes room
    }
    uint32_t at = list->Count++;
    while (at > 0 && list->Numbers[at - 1] > number) {
        list->Numbers[at] = list->Numbers[at - 1];
        --at;
    }
    list->Numbers[at] = number;
}

void CollectNumber(const char* name, void* context)
{
    NumberList* list = static_cast<NumberList*>(context);
    size_t prefix = strlen(list->Prefix);
    if (strncmp(name, list->Prefix, prefix) != 0 || name[prefix] < '0' || name[prefix] > '9')
        return;
    char* end = nullptr;
    unsigned long number = strtoul(name + prefix, &end, 10);
    if (*end != '\0' || number >= 100000)
        return;
    KeepLowest(list, static_cast<uint32_t>(number));
}

} // namespace

void FindDevices()
{
    gState.DeviceCount = 0;
    static NumberList adapters;
    adapters.Prefix = "adapter";
    adapters.Count = 0;
    if (gDvbIo.ListDir("/dev/dvb", CollectNumber, &adapters) < 0)
        return;
    for (uint32_t a = 0; a < adapters.Count; ++a) {
        char path[64];
        snprintf(path, sizeof(path), "/dev/dvb/adapter%u", adapters.Numbers[a]);
        static NumberList frontends;
        frontends.Prefix = "frontend";
        frontends.Count = 0;
        if (gDvbIo.ListDir(path, CollectNumber, &frontends) < 0)
            continue;
        for (uint32_t f = 0; f < frontends.Count && gState.DeviceCount < kMaxDevices; ++f)
            gState.Devices[gState.DeviceCount++] = Device{adapters.Numbers[a], frontends.Numbers[f]};
    }
}

// DTV_API_VERSION and DTV_ENUM_DELSYS of an open frontend; false when the
// frontend does not answer them.
bool ReadSystems(int fd, uint32_t* apiVersion, uint32_t* systems, uint32_t* count)
{
    dtv_property properties[2];
    memset(properties, 0, sizeof(properties));
    properties[0].cmd = DTV_API_VERSION;
    properties[1].cmd = DTV_ENUM_DELSYS;
    dtv_properties list = {2, properties};
    if (gDvbIo.Ioctl(fd, FE_GET_PROPERTY, &list) < 0)
        return false;
    *apiVersion = properties[0].u.data;
    uint32_t n = properties[1].u.buffer.len;
    if (n > sizeof(properties[1].u.buffer.data))
        n = sizeof(properties[1].u.buffer.data);
    if (n > kMaxSystems)
        n = kMaxSystems;
    for (uint32_t i = 0; i < n; ++i)
        systems[i] = properties[1].u.buffer.data[i];
    *count = n;
    return true;
}

void PermissionHint(const char* path)
{
    Complain("%s: permission denied; add your user to the video group (sudo usermod -aG video $USER) and log in "
             "again",
             path);
}

void CloseFrontend()
{
    if (gState.Open.Fd >= 0)
        gDvbIo.Close(gState.Open.Fd);
    gState.Open.Fd = -1;
    gState.Tuned.Valid = 0;
}

// A device failure ends the run: say what happened and let go of the device.
int DeviceFailed(const char* during)
{
    int error = errno;
    char path[64];
    FrontendPath(gState.Devices[gState.Open.Index], path, sizeof(path));
    Complain("%s failed during %s: %s", path, during, strerror(error));
    CloseFrontend();
    return 0;
}

} // namespace dvb
} // namespace tressel
