#include "output/HistoryRows.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Text.h"
#include "tuner/ValueNames.h"

namespace tressel {

// The columns of every history; a new one names the run at its end.
#define TRESSEL_HISTORY_COLUMNS                                                                                \
    "time,pass,state,frequency_khz,standard,standard_code,modulation,modulation_code,bandwidth_khz,"          \
    "symbol_rate,code_rate,code_rate_code,code_rate_lp,code_rate_lp_code,fft,fft_code,guard_interval,"       \
    "guard_interval_code,hierarchy,hierarchy_code,plp_ids,rf_level_dbm,snr_db,bit_rate"

const char* const kHistoryHeader = TRESSEL_HISTORY_COLUMNS ",run";
const char* const kHistoryHeaderWithoutRun = TRESSEL_HISTORY_COLUMNS;

#undef TRESSEL_HISTORY_COLUMNS

namespace {

// The columns of a row, in the header's order.
enum Column : uint32_t {
    kColTime, kColPass, kColState, kColFrequency, kColStandard, kColStandardCode, kColModulation,
    kColModulationCode, kColBandwidth, kColSymbolRate, kColFec, kColFecCode, kColFecLp, kColFecLpCode,
    kColFft, kColFftCode, kColGuard, kColGuardCode, kColHierarchy, kColHierarchyCode, kColPlpIds,
    kColRfLevel, kColSnr, kColBitRate, kColRun, kColumnCount,
};

constexpr const char* kRowStateNames[] = {"found", "lost", "unscanned"};

// Appends one field to the row at *used, quoted when it holds a comma, a
// quote or a line break. Returns false when it does not fit.
bool AppendField(char* out, size_t cap, size_t* used, const char* text, bool first)
{
    bool quote = strpbrk(text, ",\"\r\n") != nullptr;
    size_t need = strlen(text) + (first ? 0 : 1) + (quote ? 2 : 0);
    for (const char* c = text; quote && *c != '\0'; ++c)
        need += *c == '"' ? 1 : 0;
    if (*used + need >= cap)
        return false;
    char* p = out + *used;
    if (!first)
        *p++ = ',';
    if (quote)
        *p++ = '"';
    for (const char* c = text; *c != '\0'; ++c) {
        if (quote && *c == '"')
            *p++ = '"';
        *p++ = *c;
    }
    if (quote)
        *p++ = '"';
    *p = '\0';
    *used = static_cast<size_t>(p - out);
    return true;
}

// Splits one CSV line (its line end removed) into at most max fields, in
// place. Quoted fields lose their quotes and doubled quotes. Returns the
// number of fields, or -1 for a quote that is not closed or more fields.
int SplitFields(char* line, char** fields, int max)
{
    int n = 0;
    char* read = line;
    for (;;) {
        if (n == max)
            return -1;
        char* write = read;
        fields[n++] = write;
        if (*read == '"') {
            ++read;
            for (;;) {
                if (*read == '\0')
                    return -1;
                if (*read == '"' && read[1] == '"') {
                    *write++ = '"';
                    read += 2;
                } else if (*read == '"') {
                    ++read;
                    break;
                } else {
                    *write++ = *read++;
                }
            }
            if (*read != ',' && *read != '\0')
                return -1;
        } else {
            while (*read != ',' && *read != '\0')
                *write++ = *read++;
        }
        bool more = *read == ',';
        if (*read != '\0')
            ++read;
        *write = '\0';
        if (!more)
            return n;
    }
}

bool ParseUnsigned(const char* text, uint32_t* out)
{
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (*end != '\0' || errno != 0 || v > 0xffffffffULL)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool ParseSigned(const char* text, int32_t* out)
{
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool ParseDouble(const char* text, double* out)
{
    char* end = nullptr;
    *out = strtod(text, &end);
    return end != text && *end == '\0';
}

bool ParsePlps(const char* text, TransponderInfo* r)
{
    r->PlpCount = 0;
    const char* p = text;
    while (*p != '\0') {
        char* end = nullptr;
        if (*p < '0' || *p > '9')
            return false;
        unsigned long v = strtoul(p, &end, 10);
        if (v > 255 || r->PlpCount == kPlpIdCapacity || (*end != ' ' && *end != '\0'))
            return false;
        r->PlpIds[r->PlpCount++] = static_cast<uint8_t>(v);
        p = *end == ' ' ? end + 1 : end;
    }
    return true;
}

bool ParseState(const char* text, RowState* state)
{
    for (uint32_t k = 0; k < sizeof kRowStateNames / sizeof kRowStateNames[0]; ++k) {
        if (strcmp(text, kRowStateNames[k]) == 0) {
            *state = static_cast<RowState>(k);
            return true;
        }
    }
    return false;
}

// Text that goes into the picture's XML as it stands: a time stamp holds the
// marks of ISO 8601 only, a run letters and digits only.
bool OnlyOf(const char* text, const char* allowed, size_t capacity)
{
    size_t length = strlen(text);
    return length > 0 && length < capacity && strspn(text, allowed) == length;
}

constexpr const char* kRunCharacters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

} // namespace

uint32_t ListedPlps(const TransponderInfo* record)
{
    return record->PlpCount < kPlpIdCapacity ? record->PlpCount : kPlpIdCapacity;
}

void HistoryPlpText(char* out, size_t cap, const TransponderInfo* record)
{
    out[0] = '\0';
    size_t used = 0;
    for (uint32_t k = 0; k < ListedPlps(record); ++k) {
        int n = FormatText(out + used, cap - used, k == 0 ? "%u" : " %u", record->PlpIds[k]);
        if (n < 0)
            return;
        used += static_cast<size_t>(n);
    }
}

double RowSnr(double snr)
{
    char text[32];
    FormatText(text, sizeof text, "%.6g", snr);
    return strtod(text, nullptr);
}

bool AppendHistoryRow(char* out, size_t cap, size_t* used, const TransponderInfo* r, const HistoryPassKey& key,
                      bool withRun, RowState state)
{
    bool lost = state == RowState::Lost;
    char numbers[kColumnCount][24];
    FormatText(numbers[kColPass], 24, "%u", key.Number);
    FormatText(numbers[kColFrequency], 24, "%u", r->Frequency);
    FormatText(numbers[kColStandardCode], 24, "%u", r->Standard);
    FormatText(numbers[kColModulationCode], 24, "%u", r->Modulation);
    FormatText(numbers[kColBandwidth], 24, "%u", r->Bandwidth);
    FormatText(numbers[kColSymbolRate], 24, "%u", r->SymbolRate);
    FormatText(numbers[kColFecCode], 24, "%u", r->Fec);
    FormatText(numbers[kColFecLpCode], 24, "%u", r->FecLp);
    FormatText(numbers[kColFftCode], 24, "%u", r->TransmissionMode);
    FormatText(numbers[kColGuardCode], 24, "%u", r->GuardInterval);
    FormatText(numbers[kColHierarchyCode], 24, "%u", r->Hierarchy);
    FormatText(numbers[kColRfLevel], 24, "%d", static_cast<int>(r->RfLevel));
    FormatText(numbers[kColSnr], 24, "%.6g", r->Snr);
    FormatText(numbers[kColBitRate], 24, "%u", r->BitRate);
    char plps[kPlpIdCapacity * 4 + 1];
    HistoryPlpText(plps, sizeof plps, r);

    const char* fields[kColumnCount] = {
        key.Stamp, numbers[kColPass], kRowStateNames[static_cast<uint32_t>(state)], numbers[kColFrequency],
        StandardName(r->Standard), numbers[kColStandardCode], ModulationName(r->Modulation),
        numbers[kColModulationCode], numbers[kColBandwidth], numbers[kColSymbolRate], FecName(r->Fec),
        numbers[kColFecCode], FecName(r->FecLp), numbers[kColFecLpCode], FftModeName(r->TransmissionMode),
        numbers[kColFftCode], GuardIntervalName(r->GuardInterval), numbers[kColGuardCode],
        HierarchyAlphaName(r->Hierarchy), numbers[kColHierarchyCode], plps,
        lost ? "" : numbers[kColRfLevel], lost ? "" : numbers[kColSnr], lost ? "" : numbers[kColBitRate],
        key.Run != nullptr ? key.Run : "",
    };
    uint32_t columns = withRun ? kColumnCount : kColRun;
    for (uint32_t c = 0; c < columns; ++c) {
        if (!AppendField(out, cap, used, fields[c], c == 0))
            return false;
    }
    if (*used + 2 >= cap)
        return false;
    memcpy(out + *used, "\r\n", 3);
    *used += 2;
    return true;
}

bool ParseHistoryRow(char* line, bool withRun, HistoryRow* row)
{
    char* f[kColumnCount];
    int columns = withRun ? static_cast<int>(kColumnCount) : static_cast<int>(kColRun);
    if (SplitFields(line, f, columns) != columns)
        return false;
    memset(&row->Record, 0, sizeof row->Record);
    TransponderInfo* r = &row->Record;
    row->Stamp = f[kColTime];
    row->Run = withRun ? f[kColRun] : "";
    bool ok = OnlyOf(f[kColTime], "0123456789-+:.TZ ", kStampCapacity) &&
              (!withRun || OnlyOf(f[kColRun], kRunCharacters, kRunIdCapacity)) &&
              ParseState(f[kColState], &row->State) &&
              ParseUnsigned(f[kColPass], &row->PassNumber) && ParseUnsigned(f[kColFrequency], &r->Frequency) &&
              ParseUnsigned(f[kColStandardCode], &r->Standard) &&
              ParseUnsigned(f[kColModulationCode], &r->Modulation) &&
              ParseUnsigned(f[kColBandwidth], &r->Bandwidth) && ParseUnsigned(f[kColSymbolRate], &r->SymbolRate) &&
              ParseUnsigned(f[kColFecCode], &r->Fec) && ParseUnsigned(f[kColFecLpCode], &r->FecLp) &&
              ParseUnsigned(f[kColFftCode], &r->TransmissionMode) &&
              ParseUnsigned(f[kColGuardCode], &r->GuardInterval) &&
              ParseUnsigned(f[kColHierarchyCode], &r->Hierarchy) && ParsePlps(f[kColPlpIds], r);
    if (!ok)
        return false;
    if (row->State == RowState::Lost)
        return true; // a lost row's measurements are empty
    return ParseSigned(f[kColRfLevel], &r->RfLevel) && ParseDouble(f[kColSnr], &r->Snr) &&
           ParseUnsigned(f[kColBitRate], &r->BitRate);
}

} // namespace tressel
