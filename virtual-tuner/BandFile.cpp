// Reading a band file: one streaming pass over the INI text, each value
// checked as it arrives and stored straight into the band.
//
// Keys are read the way the program reads its configuration: the first
// occurrence of a key counts and later repeats are ignored. A bad value only
// matters when its section is part of the band, which for [TransponderN]
// (the list ends at the first N without Frequency) and for the keys of device
// N (Count may come later) is known only at the end of the file; such errors
// wait until then.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "Band.h"
#include "BandReader.h"
#include "BandValues.h"
#include "common/IniParse.h"
#include "common/Limits.h"
#include "common/Messages.h"
#include "common/Text.h"

namespace tressel {
namespace vt {
namespace bandfile {

// Keys taken per transponder section; too large for the stack.
uint64_t sTransponderSeen[kMaxTransponders];

// Keeps the error line for a refused value, remembering where it stood.
void Hold(BandReader* reader, PendingError* error, uint32_t index, const char* section,
          const char* key, const char* reason, const char* value)
{
    error->Present = true;
    error->Order = reader->KeysVisited;
    error->Index = index;
    FormatText(error->Text, sizeof error->Text, "%s: [%s] %s: %s: \"%.200s\"", reader->Path,
               section, key, reason, value);
}

// Holds the error unless one of a lower number (or the same, earlier) is held.
void HoldNumbered(BandReader* reader, PendingError* error, uint32_t index, const char* section,
                  const char* key, const char* reason, const char* value)
{
    if (!error->Present || index < error->Index)
        Hold(reader, error, index, section, key, reason, value);
}

// Keeps the first error of the keys that always count.
void HoldGeneral(BandReader* reader, const char* section, const char* key, const char* reason,
                 const char* value)
{
    if (!reader->General.Present)
        Hold(reader, &reader->General, 0, section, key, reason, value);
}

// True the first time a general key is seen.
bool TakeGeneral(BandReader* reader, GeneralKey key)
{
    uint32_t bit = 1u << key;
    if ((reader->GeneralSeen & bit) != 0)
        return false;
    reader->GeneralSeen |= bit;
    return true;
}

namespace {

// Each Visit function takes one key of its section: the first occurrence is
// stored or its error held; repeats and unknown keys are skipped.
void VisitDevices(BandReader* reader, const char* section, const char* key, const char* value,
                  size_t length)
{
    Band* band = reader->Target;
    uint32_t n = 0;
    uint32_t number = 0;
    if (EqualsNoCase(key, "Count")) {
        if (!TakeGeneral(reader, kKeyCount))
            return;
        const char* reason = ParseInteger(value, length, &n);
        if (reason == nullptr && n > kMaxDevices)
            reason = "more than 256 devices";
        if (reason != nullptr)
            HoldGeneral(reader, section, key, reason, value);
        else
            band->DeviceCount = n;
        return;
    }
    uint32_t bit = 0;
    if (ParseNumberedName(key, "Name", &number))
        bit = kSeenName;
    else if (ParseNumberedName(key, "Caps", &number))
        bit = kSeenCaps;
    else if (ParseNumberedName(key, "Fails", &number))
        bit = kSeenFails;
    else if (reader->DvbKeys) {
        VisitDvbDevice(reader, section, key, value, length);
        return;
    }
    // Devices beyond the cap can never be reported: their keys do not matter.
    if (bit == 0 || number >= kMaxDevices || (reader->DeviceSeen[number] & bit) != 0)
        return;
    reader->DeviceSeen[number] |= bit;
    VirtualDevice* device = &band->Devices[number];
    const char* reason = nullptr;
    if (bit == kSeenName) {
        // A name longer than the field is cut, as a name the library reports.
        CopyText(device->Name, sizeof device->Name, value);
    } else {
        reason = ParseInteger(value, length, &n);
        if (reason == nullptr && bit == kSeenCaps)
            device->Caps = n;
        else if (reason == nullptr)
            device->Fails = n;
    }
    if (reason != nullptr)
        HoldNumbered(reader, &reader->Device, number, section, key, reason, value);
}

void VisitFaults(BandReader* reader, const char* section, const char* key, const char* value,
                 size_t length)
{
    FaultPlan* faults = &reader->Target->Faults;
    int32_t* target = nullptr;
    GeneralKey id;
    if (EqualsNoCase(key, "CheckForDVBEx")) {
        id = kKeyFaultCheck;
        target = &faults->CheckForDVBEx;
    } else if (EqualsNoCase(key, "SetChannel2Ex")) {
        id = kKeyFaultTune;
        target = &faults->SetChannel2Ex;
    } else if (EqualsNoCase(key, "SignalInfo2")) {
        id = kKeyFaultSignal;
        target = &faults->SignalInfo2;
    } else if (EqualsNoCase(key, "Tressel")) {
        id = kKeyFaultSweep;
        target = &faults->Tressel;
    } else if (EqualsNoCase(key, "CountWord")) {
        id = kKeyCountWord;
    } else {
        return;
    }
    if (!TakeGeneral(reader, id))
        return;
    uint32_t n = 0;
    if (const char* reason = ParseInteger(value, length, &n)) {
        HoldGeneral(reader, section, key, reason, value);
    } else if (target != nullptr) {
        memcpy(target, &n, sizeof n);
    } else {
        faults->HasCountWord = 1;
        faults->CountWord = n;
    }
}

void VisitTiming(BandReader* reader, const char* section, const char* key, const char* value,
                 size_t length)
{
    BandTiming* timing = &reader->Target->Timing;
    uint32_t* target = nullptr;
    GeneralKey id;
    if (EqualsNoCase(key, "TuneMs")) {
        id = kKeyTuneMs;
        target = &timing->TuneMs;
    } else if (EqualsNoCase(key, "SignalMs")) {
        id = kKeySignalMs;
        target = &timing->SignalMs;
    } else if (EqualsNoCase(key, "SweepMs")) {
        id = kKeySweepMs;
        target = &timing->SweepMs;
    } else {
        return;
    }
    if (!TakeGeneral(reader, id))
        return;
    uint32_t ms = 0;
    if (const char* reason = ParseMs(value, length, &ms))
        HoldGeneral(reader, section, key, reason, value);
    else
        *target = ms;
}

void VisitTransponder(BandReader* reader, uint32_t number, const char* section, const char* key,
                      const char* value, size_t length)
{
    if (number == kMaxTransponders) {
        // One past the capacity: it belongs to the band (and overflows it)
        // when every section before it has a Frequency too.
        if (EqualsNoCase(key, "Frequency") && !reader->TooMany.Present) {
            reader->TooMany.Present = true;
            reader->TooMany.Order = reader->KeysVisited;
            FormatText(reader->TooMany.Text, sizeof reader->TooMany.Text,
                       "%s: [%s] %s: more than %u transponders", reader->Path, section, key,
                       kMaxTransponders);
        }
        return;
    }
    TransponderInfo* record = &reader->Target->Transponders[number];
    uint64_t* seen = &sTransponderSeen[number];
    uint64_t bit = 0;
    const char* reason = nullptr;
    for (uint32_t i = 0; i < kIntegerFieldCount; ++i) {
        if (!EqualsNoCase(key, kIntegerFields[i].Name))
            continue;
        bit = uint64_t{1} << i;
        if ((*seen & bit) != 0)
            return;
        uint32_t n = 0;
        reason = ParseInteger(value, length, &n);
        if (reason == nullptr)
            memcpy(reinterpret_cast<unsigned char*>(record) + kIntegerFields[i].Offset, &n, sizeof n);
        break;
    }
    for (uint32_t i = 0; bit == 0 && reader->DvbKeys && i < kDvbIntegerFieldCount; ++i) {
        if (!EqualsNoCase(key, kDvbIntegerFields[i].Name))
            continue;
        bit = uint64_t{1} << (kFirstDvbSeenBit + i);
        if ((*seen & bit) != 0)
            return;
        uint32_t n = 0;
        reason = ParseInteger(value, length, &n);
        // The tables carry a 16-bit id: a larger one would alias another.
        if (reason == nullptr && kDvbIntegerFields[i].Offset == offsetof(DvbTransponder, Tsid) && n > 65535)
            reason = "out of range 0-65535";
        if (reason == nullptr) {
            unsigned char* extra =
                reinterpret_cast<unsigned char*>(&reader->Target->DvbTransponders[number]);
            memcpy(extra + kDvbIntegerFields[i].Offset, &n, sizeof n);
        }
    }
    for (uint32_t i = 0; bit == 0 && reader->DvbKeys && i < kCycleCount; ++i) {
        if (!EqualsNoCase(key, kTableKeyNames[i]))
            continue;
        bit = uint64_t{1} << (kFirstTableSeenBit + i);
        if ((*seen & bit) != 0)
            return;
        reason = ParseMs(value, length, &reader->Target->DvbTransponders[number].TableMs[i]);
    }
    if (bit == 0) {
        if (EqualsNoCase(key, "PlpIds"))
            bit = kSeenPlpIds;
        else if (EqualsNoCase(key, "PlpCount"))
            bit = kSeenPlpCount;
        else if (EqualsNoCase(key, "Snr"))
            bit = kSeenSnr;
        else
            return;
        if ((*seen & bit) != 0)
            return;
        uint32_t n = 0;
        if (bit == kSeenPlpIds) {
            reason = ParsePlpIds(value, length, record, &n);
            // The count defaults to the identifiers given; PlpCount may
            // already have set it.
            if (reason == nullptr && (*seen & kSeenPlpCount) == 0)
                record->PlpCount = n;
        } else if (bit == kSeenPlpCount) {
            reason = ParseInteger(value, length, &n);
            if (reason == nullptr)
                record->PlpCount = n;
        } else {
            reason = ParseSnr(value, length, &record->Snr);
        }
    }
    *seen |= bit;
    if (reason != nullptr)
        HoldNumbered(reader, &reader->Transponder, number, section, key, reason, value);
}

// The IniScan visitor: hands each key to its section. Never stops the scan.
int VisitBandKey(void* context, const char* section, const char* key, const char* value,
                 size_t length)
{
    BandReader* reader = static_cast<BandReader*>(context);
    ++reader->KeysVisited;
    uint32_t number = 0;
    if (EqualsNoCase(section, "Devices"))
        VisitDevices(reader, section, key, value, length);
    else if (EqualsNoCase(section, "Faults"))
        VisitFaults(reader, section, key, value, length);
    else if (EqualsNoCase(section, "Timing"))
        VisitTiming(reader, section, key, value, length);
    else if (reader->DvbKeys && EqualsNoCase(section, "Tables"))
        VisitTables(reader, section, key, value, length);
    else if (ParseNumberedName(section, "Transponder", &number) && number <= kMaxTransponders)
        VisitTransponder(reader, number, section, key, value, length);
    return 0; // read on: whether a held error counts is known only at the end
}

// The error to tell, if any: the earliest in the file of those that count.
const PendingError* ChooseError(const BandReader* reader, uint32_t transponderCount)
{
    const PendingError* candidates[] = {
        &reader->General,
        reader->Device.Index < reader->Target->DeviceCount ? &reader->Device : nullptr,
        reader->Transponder.Index < transponderCount ? &reader->Transponder : nullptr,
        transponderCount == kMaxTransponders ? &reader->TooMany : nullptr,
    };
    const PendingError* chosen = nullptr;
    for (const PendingError* e : candidates) {
        if (e != nullptr && e->Present && (chosen == nullptr || e->Order < chosen->Order))
            chosen = e;
    }
    return chosen;
}

// Writes one error line of the library to standard error.
void TellError(const BandReadOptions* options, const char* text)
{
    MessageLine(options->ErrorPrefix, "%s", text);
}

} // namespace

} // namespace bandfile

// The reader's record and its visitors.
using namespace bandfile;

int LoadBandFile(const char* path, Band* band)
{
    const BandReadOptions options = {kVirtualTunerComponent, false};
    return LoadBandFileWith(path, band, &options);
}

int LoadBandFileWith(const char* path, Band* band, const BandReadOptions* options)
{
    ClearBand(band);
    // Checked before the open: opening a FIFO blocks, and /dev/zero never ends.
    struct stat st;
    if (stat(path, &st) == 0 && (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxInputFileBytes)) {
        char text[kErrorCapacity];
        if (!S_ISREG(st.st_mode))
            FormatText(text, sizeof text, "%s: cannot open: not a regular file", path);
        else
            FormatText(text, sizeof text, "%s: cannot open: larger than %ld bytes", path,
                       static_cast<long>(kMaxInputFileBytes));
        TellError(options, text);
        return -2;
    }
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        int error = errno;
        char text[kErrorCapacity];
        FormatText(text, sizeof text, "%s: cannot open: %s", path, strerror(error));
        TellError(options, text);
        return -2;
    }

    band->DeviceCount = 1;
    for (VirtualDevice& device : band->Devices)
        SetDefaultDevice(&device);
    for (TransponderInfo& record : band->Transponders)
        ClearTransponder(&record);
    for (uint32_t n = 0; n < kMaxDevices; ++n)
        SetDefaultDvbDevice(&band->DvbDevices[n], n);
    for (uint32_t n = 0; n < kMaxTransponders; ++n)
        SetDefaultDvbTransponder(&band->DvbTransponders[n], n);
    memset(sTransponderSeen, 0, sizeof sTransponderSeen);
    static BandReader reader; // its error texts are too large for the stack
    memset(&reader, 0, sizeof reader);
    reader.Target = band;
    reader.Path = path;
    reader.DvbKeys = options->DvbKeys;

    IniScan(file, VisitBandKey, &reader);
    bool readFailed = ferror(file) != 0;
    int readError = errno;
    fclose(file);
    if (readFailed) {
        char text[kErrorCapacity];
        FormatText(text, sizeof text, "%s: cannot read: %s", path, strerror(readError));
        TellError(options, text);
        ClearBand(band);
        return -2;
    }

    uint32_t count = 0;
    while (count < kMaxTransponders && (sTransponderSeen[count] & kSeenFrequency) != 0)
        ++count;
    if (const PendingError* error = ChooseError(&reader, count)) {
        TellError(options, error->Text);
        ClearBand(band);
        return -2;
    }
    band->TransponderCount = count;
    if (reader.DvbKeys)
        ResolveTableIntervals(&reader, count);
    SortByFrequency(band);
    return 0;
}

} // namespace vt
} // namespace tressel
