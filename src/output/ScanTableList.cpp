// The scan-table list: one line of blank-separated tuning parameters per
// transponder, or per physical layer pipe for a DVB-T2 or DVB-C2 transponder
// that carries several or one other than PLP 0.
#include "common/Text.h"
#include "output/CodeTables.h"
#include "output/TpListVariants.h"

namespace tressel {
namespace {

constexpr std::array<CodeText, 13> kCodeRates = {{
    {kFec1_2, "1/2"}, {kFec2_3, "2/3"},  {kFec3_4, "3/4"}, {kFec4_5, "4/5"}, {kFec5_6, "5/6"},
    {kFec6_7, "6/7"}, {kFec7_8, "7/8"},  {kFec8_9, "8/9"}, {kFec9_10, "9/10"}, {kFec1_4, "1/4"},
    {kFec1_3, "1/3"}, {kFec2_5, "2/5"},  {kFec3_5, "3/5"},
}};

// Only code 1 is written as QPSK: the satellite forms are no terrestrial or
// cable modulation.
constexpr std::array<CodeText, 10> kModulations = {{
    {kModQpsk, "QPSK"},
    {kMod8Vsb, "8VSB"},
    {kMod16Vsb, "16VSB"},
    {kMod16Qam, "QAM16"},
    {kMod32Qam, "QAM32"},
    {kMod64Qam, "QAM64"},
    {kMod128Qam, "QAM128"},
    {kMod256Qam, "QAM256"},
    {kMod512Qam, "QAM512"},
    {kMod1024Qam, "1024QAM"},
}};

constexpr std::array<FloorText, 4> kBandwidths = {{
    {8000, "8MHz"},
    {7000, "7MHz"},
    {6000, "6MHz"},
    {5000, "5MHz"},
}};

constexpr std::array<CodeText, 6> kFftModes = {{
    {kFft1k, "1k"}, {kFft2k, "2k"}, {kFft4k, "4k"}, {kFft8k, "8k"}, {kFft16k, "16k"}, {kFft32k, "32k"},
}};

// 1/64 has no text here: "AUTO".
constexpr std::array<CodeText, 7> kGuardIntervals = {{
    {kGuard1_32, "1/32"},    {kGuard1_16, "1/16"},     {kGuard1_8, "1/8"},       {kGuard1_4, "1/4"},
    {kGuard1_128, "1/128"}, {kGuard19_128, "19/128"}, {kGuard19_256, "19/256"},
}};

constexpr std::array<CodeText, 4> kHierarchies = {{
    {kHierarchyNone, "NONE"}, {kHierarchyAlpha1, "1"}, {kHierarchyAlpha2, "2"}, {kHierarchyAlpha4, "4"},
}};

void WriteScanTableHeader(FILE* out, const char* locName, uint32_t /*position*/,
                          const TransponderInfo* /*table*/, uint32_t count)
{
    fprintf(out, "# %s\n", locName);
    fprintf(out, "# %u transponders\n", count);
}

void FillScanTableFields(const TransponderInfo* record, TpLineFields* fields)
{
    CopyText(fields->HpText, sizeof fields->HpText, FindCodeText(kCodeRates, record->Fec, "AUTO"));
    CopyText(fields->LpText, sizeof fields->LpText, FindCodeText(kCodeRates, record->FecLp, "AUTO"));
    CopyText(fields->ModText, sizeof fields->ModText, FindCodeText(kModulations, record->Modulation, "AUTO"));
    CopyText(fields->BwText, sizeof fields->BwText, FindFloorText(kBandwidths, record->Bandwidth, "AUTO"));
    CopyText(fields->FftText, sizeof fields->FftText,
             FindCodeText(kFftModes, record->TransmissionMode, "AUTO"));
    CopyText(fields->GuardText, sizeof fields->GuardText,
             FindCodeText(kGuardIntervals, record->GuardInterval, "AUTO"));
    CopyText(fields->HierText, sizeof fields->HierText, FindCodeText(kHierarchies, record->Hierarchy, "AUTO"));
}

// DVB-T2 has no low-priority stream and no hierarchy: both read "NONE".
void WriteDvbT2Lines(FILE* out, const TpRecordLine* line, uint32_t frequencyHz)
{
    const TransponderInfo* record = line->Record;
    const TpLineFields* f = line->Fields;
    if (WritesWithoutPlpId(record)) {
        fprintf(out, "%s %u %s %s %s %s %s %s %s%s\n", f->SysText, frequencyHz, f->BwText, f->HpText, "NONE",
                f->ModText, f->FftText, f->GuardText, "NONE", f->CommentText);
        return;
    }
    uint32_t pipes = WrittenPlpCount(record);
    for (uint32_t k = 0; k < pipes; ++k)
        fprintf(out, "%s %u %s %s %s %s %s %s %s %d%s\n", f->SysText, frequencyHz, f->BwText, f->HpText, "NONE",
                f->ModText, f->FftText, f->GuardText, "NONE", static_cast<int>(record->PlpIds[k]),
                f->CommentText);
}

void WriteCableLines(FILE* out, const TpRecordLine* line, uint32_t frequencyHz)
{
    const TransponderInfo* record = line->Record;
    const TpLineFields* f = line->Fields;
    uint32_t symbolRate = line->SymbolRateKs * 1000;
    if (record->Standard == kStdDvbC || WritesWithoutPlpId(record)) {
        fprintf(out, "%s %u %u %s %s%s\n", f->SysText, frequencyHz, symbolRate, f->HpText, f->ModText,
                f->CommentText);
        return;
    }
    uint32_t pipes = WrittenPlpCount(record);
    for (uint32_t k = 0; k < pipes; ++k)
        fprintf(out, "%s %u %u %s %s %d%s\n", f->SysText, frequencyHz, symbolRate, f->HpText, f->ModText,
                static_cast<int>(record->PlpIds[k]), f->CommentText);
}

void WriteScanTableRecord(FILE* out, const TpRecordLine* line)
{
    const TransponderInfo* record = line->Record;
    const TpLineFields* f = line->Fields;
    uint32_t frequencyHz = record->Frequency * 1000;
    switch (record->Standard) {
    case kStdDvbT:
        fprintf(out, "%s %u %s %s %s %s %s %s %s%s\n", f->SysText, frequencyHz, f->BwText, f->HpText, f->LpText,
                f->ModText, f->FftText, f->GuardText, f->HierText, f->CommentText);
        break;
    case kStdDvbT2:
        WriteDvbT2Lines(out, line, frequencyHz);
        break;
    case kStdDvbC:
    case kStdDvbC2:
        WriteCableLines(out, line, frequencyHz);
        break;
    case kStdAtsc:
    case kStdIsdbT:
        fprintf(out, "%s %u %s%s\n", f->SysText, frequencyHz, f->ModText, f->CommentText);
        break;
    default:
        fprintf(out, "%u=%u,%u%s\n", line->Position, frequencyHz, record->Bandwidth / 1000, f->CommentText);
        break;
    }
}

} // namespace

const TpListVariant kScanTableVariant = {WriteScanTableHeader, FillScanTableFields, WriteScanTableRecord,
                                         nullptr};

} // namespace tressel
