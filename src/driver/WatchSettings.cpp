#include "driver/WatchSettings.h"

#include "common/Messages.h"
#include "common/Text.h"
#include "platform/Platform.h"

namespace tressel {
namespace {

// A file name from [Options] into out (kPathCapacity). Returns 0, or -1 when
// it is longer than a path may be: cut, it could name another file.
int ReadFileName(const char* key, char* out, const char* configPath)
{
    char value[kPathCapacity + 1];
    uint32_t n = PlatformIniReadText("Options", key, "", value, sizeof value, configPath);
    if (n >= kPathCapacity) {
        WarnLine("the %s would be longer than %u characters: %.60s...", key,
                 static_cast<unsigned>(kPathCapacity - 1), value);
        return -1;
    }
    CopyText(out, kPathCapacity, value);
    return 0;
}

uint32_t ReadCount(const char* key, const char* configPath)
{
    int32_t value = PlatformIniReadInt("Options", key, 0, configPath);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

} // namespace

int ReadWatchSettings(ScanSettings* settings, const char* configPath)
{
    if (ReadFileName("History", settings->History, configPath) < 0 ||
        ReadFileName("Metrics", settings->Metrics, configPath) < 0)
        return -1;
    settings->ChangeThreshold = PlatformIniReadInt("Options", "ChangeThreshold", 3, configPath);
    settings->BandPicture = PlatformIniReadInt("Options", "BandPicture", 0, configPath);
    settings->PassInterval = ReadCount("PassInterval", configPath);
    settings->Passes = ReadCount("Passes", configPath);
    return 0;
}

} // namespace tressel
