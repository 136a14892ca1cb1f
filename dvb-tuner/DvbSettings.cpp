#include "DvbSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/Messages.h"

namespace tressel {
namespace dvb {

DvbSettings DefaultDvbSettings()
{
    DvbSettings settings = {};
    settings.LockMsDvbT = 1500;
    settings.LockMsDvbT2 = 3000;
    settings.LockMsCable = 1000;
    settings.LockMsAtsc = 1500;
    settings.LockMsIsdbT = 1500;
    settings.CarrierMs = 0;
    settings.Calibrate = 1;
    settings.MinWindowMs = 150;
    settings.MarginPercent = 10;
    // TR 101 290: a PAT at least every 0.5 s, a NIT every 10 s; the peers
    // wait 1 s and 12 s (w_scan, libdvbv5).
    settings.PatMs = 1000;
    settings.NitMs = 12000;
    settings.StrengthMs = 100;
    settings.FloorDb = 3;
    settings.Trace = 0;
    settings.SymbolRates[0] = 6900000;
    settings.SymbolRates[1] = 6875000;
    settings.SymbolRateCount = 2;
    return settings;
}

namespace {

// Parses a decimal number below 1000000; false when text is not one.
bool ParseNumber(const char* text, uint32_t* value)
{
    if (text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long parsed = strtoul(text, &end, 10);
    if (errno != 0 || parsed >= 1000000ul)
        return false;
    while (*end == ' ')
        ++end;
    if (*end != '\0' && *end != ',')
        return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

void Ignored(const char* name)
{
    MessageLine(kDvbTunerComponent, "%s is not a number (or a list of kS/s); the default stays", name);
}

void ReadNumber(const char* (*getValue)(const char* name), const char* name, uint32_t* target)
{
    const char* text = getValue(name);
    if (text == nullptr || text[0] == '\0')
        return;
    uint32_t value = 0;
    if (ParseNumber(text, &value))
        *target = value;
    else
        Ignored(name);
}

// "6900,6875": kS/s, comma-separated, replacing the default list.
void ReadSymbolRates(const char* (*getValue)(const char* name), DvbSettings* settings)
{
    const char* name = "TRESSEL_DVB_SYMBOL_RATES";
    const char* text = getValue(name);
    if (text == nullptr || text[0] == '\0')
        return;
    DvbSettings parsed = *settings;
    parsed.SymbolRateCount = 0;
    const char* at = text;
    while (*at != '\0') {
        while (*at == ' ')
            ++at;
        uint32_t kS = 0;
        if (!ParseNumber(at, &kS) || kS == 0 || parsed.SymbolRateCount == kMaxSymbolRates) {
            Ignored(name);
            return;
        }
        parsed.SymbolRates[parsed.SymbolRateCount++] = kS * 1000u;
        while (*at >= '0' && *at <= '9')
            ++at;
        while (*at == ' ')
            ++at;
        if (*at == ',')
            ++at;
    }
    if (parsed.SymbolRateCount > 0)
        *settings = parsed;
}

} // namespace

DvbSettings ReadDvbSettings(const char* (*getValue)(const char* name))
{
    DvbSettings settings = DefaultDvbSettings();
    const struct {
        const char* Name;
        uint32_t* Target;
    } numbers[] = {
        {"TRESSEL_DVB_LOCK_MS_DVBT", &settings.LockMsDvbT},   {"TRESSEL_DVB_LOCK_MS_DVBT2", &settings.LockMsDvbT2},
        {"TRESSEL_DVB_LOCK_MS_DVBC", &settings.LockMsCable},  {"TRESSEL_DVB_LOCK_MS_ATSC", &settings.LockMsAtsc},
        {"TRESSEL_DVB_LOCK_MS_ISDBT", &settings.LockMsIsdbT}, {"TRESSEL_DVB_CARRIER_MS", &settings.CarrierMs},
        {"TRESSEL_DVB_CALIBRATE", &settings.Calibrate},       {"TRESSEL_DVB_MIN_WINDOW_MS", &settings.MinWindowMs},
        {"TRESSEL_DVB_MARGIN_PERCENT", &settings.MarginPercent}, {"TRESSEL_DVB_PAT_MS", &settings.PatMs},
        {"TRESSEL_DVB_NIT_MS", &settings.NitMs},              {"TRESSEL_DVB_STRENGTH_MS", &settings.StrengthMs},
        {"TRESSEL_DVB_FLOOR_DB", &settings.FloorDb},          {"TRESSEL_DVB_TRACE", &settings.Trace},
    };
    for (const auto& number : numbers)
        ReadNumber(getValue, number.Name, number.Target);
    ReadSymbolRates(getValue, &settings);
    return settings;
}

} // namespace dvb
} // namespace tressel
