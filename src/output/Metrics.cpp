#include "output/Metrics.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/Limits.h"
#include "common/Text.h"
#include "output/HistoryRows.h"
#include "output/OutputFile.h"
#include "platform/Platform.h"
#include "tuner/ValueNames.h"

namespace tressel {
namespace {

// A label value after escaping: LocName's 99 characters, each at most two bytes.
constexpr size_t kLabelCapacity = 256;
constexpr size_t kMetricsLineCapacity = 1024;

// The transponders of one file: this pass's and the previous pass's.
constexpr uint32_t kEntryCapacity = 2 * kTableCapacity;

struct Entry {
    const MetricsTransponder* Transponder;
    uint32_t LabelKHz;
};

Entry gEntries[kEntryCapacity];
uint32_t gPrevious[kEntryCapacity]; // labels of the file's previous pass, kHz
bool gPreviousTaken[kEntryCapacity];

// True when text is UTF-8 as Prometheus reads it: no stray continuation
// byte, no overlong form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(const unsigned char* text)
{
    while (*text != '\0') {
        unsigned char c = *text;
        if (c < 0x80) {
            ++text;
            continue;
        }
        uint32_t more;
        uint32_t least;
        if ((c & 0xe0) == 0xc0) {
            more = 1;
            least = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2;
            least = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3;
            least = 0x10000;
        } else {
            return false;
        }
        uint32_t code = c & (0x3fu >> more);
        for (uint32_t k = 1; k <= more; ++k) {
            if ((text[k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (text[k] & 0x3fu);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        text += more + 1;
    }
    return true;
}

// text as a label value: backslash, quote and line feed escaped, other
// control characters as '?', and text that is not UTF-8 read as Latin-1
// (the configuration's code page on Windows) and written as UTF-8.
void LabelValue(char* out, size_t cap, const char* text)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    bool latin1 = !IsUtf8(in);
    size_t used = 0;
    for (; *in != '\0' && used + 3 < cap; ++in) {
        unsigned char c = *in;
        if (c == '\\' || c == '"') {
            out[used++] = '\\';
            out[used++] = static_cast<char>(c);
        } else if (c == '\n') {
            out[used++] = '\\';
            out[used++] = 'n';
        } else if (c < 0x20 || c == 0x7f) {
            out[used++] = '?';
        } else if (latin1 && c >= 0x80) {
            out[used++] = static_cast<char>(0xc0 | (c >> 6));
            out[used++] = static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out[used++] = static_cast<char>(c);
        }
    }
    out[used] = '\0';
}

// A measured value as the exposition format writes it, with digits
// significant digits.
void Value(char* out, size_t cap, double value, int digits)
{
    if (std::isnan(value))
        CopyText(out, cap, "NaN");
    else if (std::isinf(value))
        CopyText(out, cap, value > 0 ? "+Inf" : "-Inf");
    else
        FormatText(out, cap, "%.*g", digits, value);
}

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// The frequency labels of the transponders in the file as it stands, for
// location; none when there is no such file (or it is no regular file).
uint32_t ReadPreviousLabels(const char* path, const char* location)
{
    if (!PlatformIsSmallRegularFile(path, kMaxInputFileBytes))
        return 0;
    FILE* in = fopen(path, "rb");
    if (in == nullptr)
        return 0;
    char prefix[kLabelCapacity + 80];
    int prefixLength = FormatText(prefix, sizeof prefix, "tressel_transponder_found{location=\"%s\",frequency_hertz=\"",
                                  location);
    uint32_t count = 0;
    static char line[kMetricsLineCapacity];
    while (prefixLength > 0 && count < kEntryCapacity && fgets(line, sizeof line, in) != nullptr) {
        if (strncmp(line, prefix, static_cast<size_t>(prefixLength)) != 0)
            continue;
        unsigned long long hertz = 0;
        const char* p = line + prefixLength;
        for (; *p >= '0' && *p <= '9' && hertz < 1000000000000ull; ++p)
            hertz = hertz * 10 + static_cast<unsigned>(*p - '0');
        if (*p == '"' && hertz / 1000 <= 0xffffffffull)
            gPrevious[count++] = static_cast<uint32_t>(hertz / 1000);
    }
    fclose(in);
    return count;
}

// Gives each transponder its label: the nearest label of the previous pass
// within kSameTransponderKHz that no other has taken, else its own
// frequency. A transponder whose label another already has is left out.
uint32_t Label(const MetricsInput* in, uint32_t previousCount)
{
    for (uint32_t j = 0; j < previousCount; ++j)
        gPreviousTaken[j] = false;
    uint32_t entries = 0;
    for (uint32_t i = 0; i < in->Count && entries < kEntryCapacity; ++i) {
        uint32_t frequency = in->Transponders[i].Record->Frequency;
        uint32_t label = frequency;
        int32_t best = -1;
        uint32_t bestDistance = kSameTransponderKHz;
        for (uint32_t j = 0; j < previousCount; ++j) {
            if (!gPreviousTaken[j] && Distance(frequency, gPrevious[j]) < bestDistance) {
                bestDistance = Distance(frequency, gPrevious[j]);
                best = static_cast<int32_t>(j);
            }
        }
        if (best >= 0) {
            gPreviousTaken[best] = true;
            label = gPrevious[best];
        }
        bool taken = false;
        for (uint32_t k = 0; k < entries && !taken; ++k)
            taken = gEntries[k].LabelKHz == label;
        if (!taken)
            gEntries[entries++] = Entry{&in->Transponders[i], label};
    }
    return entries;
}

void Family(FILE* out, const char* name, const char* type, const char* help)
{
    fprintf(out, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

// One sample of a transponder's family.
void TransponderSample(FILE* out, const char* name, const char* location, const Entry& e, const char* value)
{
    fprintf(out, "%s{location=\"%s\",frequency_hertz=\"%llu\"} %s\n", name, location,
            static_cast<unsigned long long>(e.LabelKHz) * 1000ull, value);
}

void WriteTransponders(FILE* out, const char* location, uint32_t entries)
{
    char value[64];
    Family(out, "tressel_transponder_found", "gauge",
           "1 when the last pass that scanned the transponder's frequency found it, 0 when this pass missed it.");
    for (uint32_t k = 0; k < entries; ++k)
        TransponderSample(out, "tressel_transponder_found", location, gEntries[k], gEntries[k].Transponder->Found ? "1" : "0");

    struct Measure {
        const char* Name;
        const char* Help;
    };
    const Measure measures[] = {
        {"tressel_transponder_frequency_hertz", "The frequency at which the tuner found the transponder."},
        {"tressel_transponder_snr_decibels", "The transponder's signal-to-noise ratio."},
        {"tressel_transponder_rf_level_dbm", "The RF input level of the transponder, dBm."},
        {"tressel_transponder_data_rate_bytes_per_second", "The transponder's bit rate in bytes per second."},
    };
    for (uint32_t m = 0; m < sizeof measures / sizeof measures[0]; ++m) {
        Family(out, measures[m].Name, "gauge", measures[m].Help);
        for (uint32_t k = 0; k < entries; ++k) {
            if (!gEntries[k].Transponder->Found)
                continue;
            const TransponderInfo* r = gEntries[k].Transponder->Record;
            if (m == 0)
                FormatText(value, sizeof value, "%llu", static_cast<unsigned long long>(r->Frequency) * 1000ull);
            else if (m == 1)
                Value(value, sizeof value, r->Snr, 6);
            else if (m == 2)
                FormatText(value, sizeof value, "%d", static_cast<int>(r->RfLevel));
            else
                Value(value, sizeof value, r->BitRate / 8.0, 12);
            TransponderSample(out, measures[m].Name, location, gEntries[k], value);
        }
    }

    Family(out, "tressel_transponder_info", "gauge",
           "The transponder's transmission parameters as labels; the value is always 1.");
    for (uint32_t k = 0; k < entries; ++k) {
        if (!gEntries[k].Transponder->Found)
            continue;
        const TransponderInfo* r = gEntries[k].Transponder->Record;
        char plps[kPlpIdCapacity * 4 + 1];
        HistoryPlpText(plps, sizeof plps, r);
        fprintf(out,
                "tressel_transponder_info{location=\"%s\",frequency_hertz=\"%llu\",standard=\"%s\","
                "modulation=\"%s\",code_rate=\"%s\",code_rate_lp=\"%s\",fft=\"%s\",guard_interval=\"%s\","
                "plp_ids=\"%s\"} 1\n",
                location, static_cast<unsigned long long>(gEntries[k].LabelKHz) * 1000ull, StandardName(r->Standard),
                ModulationName(r->Modulation), FecName(r->Fec), FecName(r->FecLp), FftModeName(r->TransmissionMode),
                GuardIntervalName(r->GuardInterval), plps);
    }
}

void PassSample(FILE* out, const char* name, const char* type, const char* help, const char* location,
                const char* value)
{
    Family(out, name, type, help);
    fprintf(out, "%s{location=\"%s\"} %s\n", name, location, value);
}

void WritePass(FILE* out, const char* location, const MetricsInput* in)
{
    char value[64];
    if (in->HasEndTime) {
        FormatText(value, sizeof value, "%.3f", in->EndTime);
        PassSample(out, "tressel_pass_end_timestamp_seconds", "gauge", "When the last pass ended, seconds since 1970.",
                   location, value);
    }
    FormatText(value, sizeof value, "%.3f", in->Duration);
    PassSample(out, "tressel_pass_duration_seconds", "gauge", "How long the last pass scanned.", location, value);
    FormatText(value, sizeof value, "%u", in->FoundThisPass);
    PassSample(out, "tressel_pass_transponders", "gauge", "Transponders that the last pass found.", location, value);
    FormatText(value, sizeof value, "%u", in->Changes);
    PassSample(out, "tressel_pass_changes", "gauge",
               "Changes of the last pass against the pass before: new, lost and changed transponders.", location,
               value);
    FormatText(value, sizeof value, "%u", in->PassNumber);
    PassSample(out, "tressel_passes_total", "counter", "Passes of this run so far: the last pass's number.",
               location, value);
    FormatText(value, sizeof value, "%u", in->IntervalSeconds);
    PassSample(out, "tressel_pass_interval_seconds", "gauge",
               "PassInterval: from the start of one pass to the start of the next (0: at once).", location, value);
}

} // namespace

int WriteMetrics(const char* path, const MetricsInput* input)
{
    if (path == nullptr || input == nullptr || input->Location == nullptr)
        return -2;
    char location[kLabelCapacity];
    LabelValue(location, sizeof location, input->Location);
    uint32_t entries = Label(input, ReadPreviousLabels(path, location));

    OutputFile file;
    if (OpenOutputFile(&file, path) != 0)
        return -2;
    PlatformBinaryStream(file.Stream); // the exporters read LF line ends
    WriteTransponders(file.Stream, location, entries);
    WritePass(file.Stream, location, input);
    return CommitOutputFile(&file);
}

} // namespace tressel
