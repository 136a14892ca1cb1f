#include "driver/ConfigCheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/IniParse.h"
#include "common/Messages.h"
#include "common/Text.h"
#include "driver/ConfigKeys.h"
#include "platform/Platform.h"

namespace tressel {
namespace {

// The TV bands lie within 42-1002 MHz: a Start or Stop in this range is
// surely MHz written where kHz are read ("Start=474" is 0.474 MHz).
constexpr uint32_t kLowestBandMHz = 42;
constexpr uint32_t kHighestBandMHz = 1002;

// Names are compared up to this many characters for the nearest one.
constexpr size_t kCompared = 64;

struct CheckState {
    const char* Path;
    char LastUnknown[kIniNameCapacity]; // the unknown section last named
    uint32_t Lines;
};

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The edit distance of two names, letters compared case-insensitively.
size_t Distance(const char* a, const char* b)
{
    size_t la = strlen(a) < kCompared ? strlen(a) : kCompared;
    size_t lb = strlen(b) < kCompared ? strlen(b) : kCompared;
    size_t row[kCompared + 1];
    for (size_t j = 0; j <= lb; ++j)
        row[j] = j;
    for (size_t i = 1; i <= la; ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= lb; ++j) {
            size_t above = row[j];
            size_t best = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
            if (above + 1 < best)
                best = above + 1;
            if (row[j - 1] + 1 < best)
                best = row[j - 1] + 1;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[lb];
}

// The known section nearest to name, written as it would stand in the file:
// a scan section keeps the number that name ends with.
void NearestSection(const char* name, char* out, size_t cap)
{
    size_t length = strlen(name);
    size_t digits = length;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    while (digits + 1 < length && name[digits] == '0') // "Scan01" is near Scan1, which is read
        ++digits;
    char scan[kIniNameCapacity];
    FormatText(scan, sizeof scan, "Scan%.10s", digits < length ? name + digits : "0");
    const char* candidates[] = {"Options", "LocInfo", scan};
    const char* best = candidates[0];
    for (const char* candidate : candidates) {
        if (Distance(name, candidate) < Distance(name, best))
            best = candidate;
    }
    CopyText(out, cap, best);
}

// The key of the table's section nearest to key.
const char* NearestKey(const char* tableSection, const char* key)
{
    const char* best = nullptr;
    size_t bestDistance = 0;
    for (size_t i = 0; i < kConfigKeyCount; ++i) {
        if (strcmp(kConfigKeys[i].Section, tableSection) != 0)
            continue;
        size_t d = Distance(key, kConfigKeys[i].Key);
        if (best == nullptr || d < bestDistance) {
            best = kConfigKeys[i].Key;
            bestDistance = d;
        }
    }
    return best;
}

// The table's entry for key in any section, or null.
const ConfigKey* KeyInAnySection(const char* key)
{
    for (size_t i = 0; i < kConfigKeyCount; ++i) {
        if (EqualsNoCase(kConfigKeys[i].Key, key))
            return &kConfigKeys[i];
    }
    return nullptr;
}

void Say(CheckState* state, const char* format, ...) TRESSEL_PRINTF(2, 3);

void Say(CheckState* state, const char* format, ...)
{
    char text[kMessageCapacity];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WarnLine("%s: %s", state->Path, text);
    ++state->Lines;
}

void CheckNumber(CheckState* state, const char* section, const ConfigKey* entry, const char* key,
                 const char* value)
{
    int32_t number = 0;
    if (IniParseIntStrict(value, &number) == 0) {
        Say(state, "[%s] %s=%.60s is not a whole number; it reads as %d", section, key, value,
            PlatformIniReadInt(section, key, 0, state->Path));
        return;
    }
    uint32_t kHz = static_cast<uint32_t>(number);
    bool frequency = strcmp(entry->Key, "Start") == 0 || strcmp(entry->Key, "Stop") == 0;
    if (frequency && kHz >= kLowestBandMHz && kHz <= kHighestBandMHz)
        Say(state, "[%s] %s=%u is kHz, below every TV band; %u MHz is %s=%u000", section, key, kHz, kHz, entry->Key,
            kHz);
}

int Visit(void* context, const char* section, const char* key, const char* value, size_t /*valueLength*/)
{
    CheckState* state = static_cast<CheckState*>(context);
    const char* tableSection = KnownSection(section);
    if (tableSection == nullptr) {
        // Once for a run of keys in the same section.
        if (!EqualsNoCase(state->LastUnknown, section)) {
            char nearest[kIniNameCapacity];
            NearestSection(section, nearest, sizeof nearest);
            Say(state, "unknown section [%s], never read (nearest known: [%s])", section, nearest);
            CopyText(state->LastUnknown, sizeof state->LastUnknown, section);
        }
        return 0;
    }
    state->LastUnknown[0] = '\0';
    const ConfigKey* entry = FindConfigKey(tableSection, key);
    if (entry == nullptr) {
        const ConfigKey* elsewhere = KeyInAnySection(key);
        char home[kIniNameCapacity];
        if (elsewhere != nullptr && strcmp(elsewhere->Section, kScanSections) == 0)
            CopyText(home, sizeof home, "a scan section ([Scan0], [Scan1], ...)");
        else if (elsewhere != nullptr)
            FormatText(home, sizeof home, "[%s]", elsewhere->Section);
        if (elsewhere != nullptr)
            Say(state, "%s in [%s] is never read: it belongs in %s", key, section, home);
        else
            Say(state, "unknown key %s in [%s], never read (nearest known: %s)", key, section,
                NearestKey(tableSection, key));
        return 0;
    }
    if (entry->Kind == KeyKind::Integer || entry->Kind == KeyKind::Unsigned)
        CheckNumber(state, section, entry, key, value);
    return 0;
}

} // namespace

uint32_t CheckConfiguration(const char* path, bool named)
{
    CheckState state = {path, "", 0};
    if (!PlatformFileExists(path)) {
        if (named)
            WarnLine("the configuration file %s does not exist; using the defaults, which scan nothing", path);
        else
            WarnLine("no configuration file (%s does not exist); using the defaults, which scan nothing", path);
        return 1;
    }
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        char reason[256];
        PlatformErrorText(PlatformLastError(), reason, sizeof reason);
        WarnLine("cannot read the configuration file %s: %s; using the defaults", path, reason);
        return 1;
    }
    IniScan(file, Visit, &state);
    fclose(file);
    if (PlatformIniReadInt("Scan0", "Start", 0, path) == 0 && PlatformIniReadInt("Scan0", "Stop", 0, path) == 0) {
        WarnLine("%s has no scan interval ([Scan0] with Start and Stop in kHz): nothing is scanned", path);
        ++state.Lines;
    }
    return state.Lines;
}

} // namespace tressel
