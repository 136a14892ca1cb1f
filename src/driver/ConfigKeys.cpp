#include "driver/ConfigKeys.h"

#include <cstdint>

#include "common/Text.h"

namespace tressel {

// The README's configuration reference, key by key.
const ConfigKey kConfigKeys[] = {
    {"Options", "Device", KeyKind::Integer},
    {"Options", "FastScan", KeyKind::Integer},
    {"Options", "IniFormat", KeyKind::Integer},
    {"Options", "InfoFormat", KeyKind::Integer},
    {"Options", "ReportDir", KeyKind::Path},
    {"Options", "TPDir", KeyKind::Path},
    {"Options", "Loop", KeyKind::Integer},
    {"Options", "History", KeyKind::Path},
    {"Options", "ChangeThreshold", KeyKind::Integer},
    {"Options", "BandPicture", KeyKind::Integer},
    {"Options", "PassInterval", KeyKind::Integer},
    {"Options", "Passes", KeyKind::Integer},
    {"Options", "Metrics", KeyKind::Path},
    {"Options", "MinSNR1", KeyKind::Integer},
    {"Options", "MinSNR2", KeyKind::Integer},
    {"LocInfo", "LocPos", KeyKind::Integer},
    {"LocInfo", "LocName", KeyKind::Text},
    {kScanSections, "Start", KeyKind::Unsigned},
    {kScanSections, "Stop", KeyKind::Unsigned},
    {kScanSections, "Step", KeyKind::Unsigned},
    {kScanSections, "Std", KeyKind::Integer},
};

const size_t kConfigKeyCount = sizeof kConfigKeys / sizeof kConfigKeys[0];

const char* KnownSection(const char* name)
{
    if (EqualsNoCase(name, "Options"))
        return "Options";
    if (EqualsNoCase(name, "LocInfo"))
        return "LocInfo";
    // "Scan%u": digits without a leading zero (but "0" itself), at most the
    // ten digits of a 32-bit number.
    static constexpr char kScan[] = "scan";
    constexpr size_t kScanLength = sizeof kScan - 1;
    constexpr size_t kMostDigits = 10;
    for (size_t i = 0; i < kScanLength; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kScan[i])
            return nullptr;
    }
    const char* digits = name + kScanLength;
    size_t n = 0;
    unsigned long long value = 0;
    for (; digits[n] >= '0' && digits[n] <= '9' && n <= kMostDigits; ++n)
        value = value * 10u + static_cast<unsigned>(digits[n] - '0');
    if (n == 0 || n > kMostDigits || digits[n] != '\0' || (digits[0] == '0' && n > 1) || value > UINT32_MAX)
        return nullptr;
    return kScanSections;
}

const ConfigKey* FindConfigKey(const char* tableSection, const char* key)
{
    for (size_t i = 0; i < kConfigKeyCount; ++i) {
        if (EqualsNoCase(kConfigKeys[i].Section, tableSection) && EqualsNoCase(kConfigKeys[i].Key, key))
            return &kConfigKeys[i];
    }
    return nullptr;
}

} // namespace tressel
