#include "output/History.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/Console.h"
#include "common/Text.h"
#include "output/HistoryRows.h"
#include "tuner/ValueNames.h"

namespace tressel {
namespace {

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// For each record of table, the index of its previous-pass record or -1;
// prevUsed marks the previous records that were matched. Each record takes
// the nearest previous one not taken yet.
void MatchPasses(const HistoryLog* log, const TransponderInfo* table, uint32_t count, int32_t* match,
                 bool* prevUsed)
{
    for (uint32_t j = 0; j < log->LastCount; ++j)
        prevUsed[j] = false;
    for (uint32_t i = 0; i < count; ++i) {
        match[i] = -1;
        uint32_t best = kSameTransponderKHz;
        for (uint32_t j = 0; j < log->LastCount; ++j) {
            uint32_t d = Distance(table[i].Frequency, log->Last[j].Frequency);
            if (!prevUsed[j] && d < best) {
                best = d;
                match[i] = static_cast<int32_t>(j);
            }
        }
        if (match[i] >= 0)
            prevUsed[match[i]] = true;
    }
}

// The matches of the last comparison: one pass at a time, never on the stack.
int32_t gMatch[kTableCapacity];
bool gPrevUsed[kTableCapacity];

// True when this pass scanned the frequency of a previous record, so that
// missing it there means it was lost.
bool Scanned(const HistoryLog* log, const TransponderInfo* r)
{
    if (!log->LimitLost)
        return true;
    for (uint32_t k = 0; k < log->ScannedCount; ++k) {
        if (r->Frequency >= log->Scanned[k].Start && r->Frequency <= log->Scanned[k].Stop)
            return true;
    }
    return false;
}

// Starts a new pass in the ring, dropping the oldest when it is full.
HistoryPass* OpenPass(HistoryLog* log, const HistoryPassKey& key)
{
    if (log->PassCount == kHistoryPassCapacity) {
        log->First = (log->First + 1) % kHistoryPassCapacity;
        --log->PassCount;
    }
    HistoryPass* pass = &log->Passes[(log->First + log->PassCount) % kHistoryPassCapacity];
    ++log->PassCount;
    CopyText(pass->Stamp, sizeof pass->Stamp, key.Stamp);
    CopyText(pass->Run, sizeof pass->Run, log->HasRunColumn && key.Run != nullptr ? key.Run : "");
    pass->PassNumber = key.Number;
    pass->Count = 0;
    log->LastCount = 0;
    return pass;
}

// Adds a record to the newest pass: a found one to its points and to the
// records that the next pass compares with, a carried one to those only.
void AddRecord(HistoryLog* log, HistoryPass* pass, const TransponderInfo* r, bool found)
{
    if (log->LastCount == kTableCapacity)
        return;
    if (found)
        pass->Points[pass->Count++] = HistoryPoint{r->Frequency, r->Standard, r->Snr};
    log->Last[log->LastCount++] = *r;
}

// The change lines are printed or only counted.
struct ChangeSink {
    bool Print;
    uint32_t Lines;
};

void Say(ChangeSink* sink, const char* format, ...) TRESSEL_PRINTF(2, 3);
void Say(ChangeSink* sink, const char* format, ...)
{
    ++sink->Lines;
    if (!sink->Print)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    ConsolePrintf("%s\n", line);
}

// The parameters that a change line names, as a table of fields.
struct Parameter {
    const char* What;
    uint32_t TransponderInfo::*Field;
    const char* (*Name)(uint32_t);
};

constexpr Parameter kParameters[] = {
    {"standard", &TransponderInfo::Standard, StandardName},
    {"modulation", &TransponderInfo::Modulation, ModulationName},
    {"code rate", &TransponderInfo::Fec, FecName},
    {"low-priority code rate", &TransponderInfo::FecLp, FecName},
    {"FFT", &TransponderInfo::TransmissionMode, FftModeName},
    {"guard interval", &TransponderInfo::GuardInterval, GuardIntervalName},
};

// True when two records carry the same set of pipes, in whatever order.
bool SamePlps(const TransponderInfo* a, const TransponderInfo* b)
{
    if (ListedPlps(a) != ListedPlps(b))
        return false;
    for (uint32_t k = 0; k < ListedPlps(a); ++k) {
        if (memchr(b->PlpIds, a->PlpIds[k], ListedPlps(b)) == nullptr)
            return false;
    }
    return true;
}

// Compared in tenths of a dB, as the values are shown, so that 20.1 to 23.1
// is a move of 3 dB and not of 2.9999.
bool Moved(double before, double after, int32_t thresholdDb)
{
    double tenths = std::round(std::fabs(after - before) * 10);
    return tenths > 0 && tenths >= static_cast<double>(thresholdDb) * 10;
}

void PairChanges(ChangeSink* sink, const TransponderInfo* before, const TransponderInfo* now, int32_t thresholdDb)
{
    double mhz = now->Frequency / 1000.0;
    for (const Parameter& p : kParameters) {
        if (before->*p.Field != now->*p.Field)
            Say(sink, "Changed %.3f MHz %s: %s -> %s", mhz, p.What, p.Name(before->*p.Field), p.Name(now->*p.Field));
    }
    if (!SamePlps(before, now)) {
        char a[kPlpIdCapacity * 4 + 1];
        char b[kPlpIdCapacity * 4 + 1];
        HistoryPlpText(a, sizeof a, before);
        HistoryPlpText(b, sizeof b, now);
        Say(sink, "Changed %.3f MHz PLP IDs: %s -> %s", mhz, a[0] != '\0' ? a : "none", b[0] != '\0' ? b : "none");
    }
    double snr = RowSnr(now->Snr);
    if (Moved(before->Snr, snr, thresholdDb))
        Say(sink, "Changed %.3f MHz SNR: %.1f -> %.1f dB", mhz, before->Snr, snr);
    if (Moved(before->RfLevel, now->RfLevel, thresholdDb))
        Say(sink, "Changed %.3f MHz RF level: %d -> %d dBm", mhz, static_cast<int>(before->RfLevel),
            static_cast<int>(now->RfLevel));
}

// New, changed and lost transponders in the order of frequency.
uint32_t Changes(ChangeSink* sink, const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                 int32_t thresholdDb)
{
    if (!HistoryHasPreviousPass(log))
        return 0;
    MatchPasses(log, table, count, gMatch, gPrevUsed);
    uint32_t j = 0;
    for (uint32_t i = 0; i <= count; ++i) {
        for (; j < log->LastCount && (i == count || log->Last[j].Frequency < table[i].Frequency); ++j) {
            if (gPrevUsed[j] || !Scanned(log, &log->Last[j]))
                continue;
            const TransponderInfo* lost = &log->Last[j];
            Say(sink, "Lost transponder %.3f MHz %s %s", lost->Frequency / 1000.0, StandardName(lost->Standard),
                ModulationName(lost->Modulation));
        }
        if (i == count)
            break;
        const TransponderInfo* now = &table[i];
        if (gMatch[i] < 0)
            Say(sink, "New transponder %.3f MHz %s %s, SNR %.1f dB, RF level %d dBm", now->Frequency / 1000.0,
                StandardName(now->Standard), ModulationName(now->Modulation), now->Snr, static_cast<int>(now->RfLevel));
        else
            PairChanges(sink, &log->Last[gMatch[i]], now, thresholdDb);
    }
    return sink->Lines;
}

} // namespace

void ClearHistory(HistoryLog* log)
{
    memset(log, 0, sizeof *log);
    log->State = HistoryState::New;
    log->HasRunColumn = true;
}

bool HistoryHasPreviousPass(const HistoryLog* log)
{
    return log->State == HistoryState::Ours && log->PassCount > 0 && !log->LastPassDamaged;
}

const HistoryPass* HistoryPassAt(const HistoryLog* log, uint32_t i)
{
    if (i >= log->PassCount)
        return nullptr;
    return &log->Passes[(log->First + i) % kHistoryPassCapacity];
}

uint32_t FindMissedTransponders(const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                                MissedTransponder* out)
{
    if (!HistoryHasPreviousPass(log))
        return 0;
    MatchPasses(log, table, count, gMatch, gPrevUsed);
    uint32_t missed = 0;
    for (uint32_t j = 0; j < log->LastCount; ++j) {
        if (!gPrevUsed[j])
            out[missed++] = MissedTransponder{log->Last[j], Scanned(log, &log->Last[j])};
    }
    return missed;
}

int FormatHistoryRows(char* out, size_t cap, const HistoryLog* log, const TransponderInfo* table,
                      uint32_t count, const HistoryPassKey& key)
{
    if (cap == 0)
        return -1;
    out[0] = '\0';
    size_t used = 0;
    // A row cut short by a crash gets its line end, so that ours start a line.
    if (log->NeedsLineEnd) {
        if (cap < 3)
            return -1;
        memcpy(out, "\r\n", 3);
        used = 2;
    }
    if (log->State == HistoryState::New) {
        int n = FormatText(out + used, cap - used, "%s\r\n", log->HasRunColumn ? kHistoryHeader
                                                                                : kHistoryHeaderWithoutRun);
        if (n < 0)
            return -1;
        used += static_cast<size_t>(n);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!AppendHistoryRow(out, cap, &used, &table[i], key, log->HasRunColumn, RowState::Found))
            return -1;
    }
    static MissedTransponder missed[kTableCapacity];
    uint32_t missedCount = FindMissedTransponders(log, table, count, missed);
    // Carried rows go with the found ones into the next pass's 200.
    uint32_t kept = count;
    for (uint32_t j = 0; j < missedCount; ++j) {
        RowState state = missed[j].Lost ? RowState::Lost : RowState::Unscanned;
        if (state == RowState::Unscanned && kept++ >= kTableCapacity)
            continue;
        if (!AppendHistoryRow(out, cap, &used, &missed[j].Record, key, log->HasRunColumn, state))
            return -1;
    }
    return static_cast<int>(used);
}

uint32_t PrintHistoryChanges(const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                             int32_t thresholdDb)
{
    ChangeSink sink = {true, 0};
    return Changes(&sink, log, table, count, thresholdDb);
}

uint32_t CountHistoryChanges(const HistoryLog* log, const TransponderInfo* table, uint32_t count,
                             int32_t thresholdDb)
{
    ChangeSink sink = {false, 0};
    return Changes(&sink, log, table, count, thresholdDb);
}

void AddPassToHistory(HistoryLog* log, const TransponderInfo* table, uint32_t count, const HistoryPassKey& key)
{
    if (log->State == HistoryState::Foreign)
        return;
    // The records that the carried rows repeat, before the new pass replaces them.
    static MissedTransponder missed[kTableCapacity];
    uint32_t missedCount = FindMissedTransponders(log, table, count, missed);
    HistoryPass* pass = OpenPass(log, key);
    for (uint32_t i = 0; i < count; ++i) {
        TransponderInfo r = table[i];
        r.Snr = RowSnr(r.Snr);
        AddRecord(log, pass, &r, true);
    }
    for (uint32_t j = 0; j < missedCount; ++j) {
        if (!missed[j].Lost)
            AddRecord(log, pass, &missed[j].Record, false);
    }
    log->State = HistoryState::Ours;
    log->LastPassDamaged = false;
    log->NeedsLineEnd = false;
}

} // namespace tressel
