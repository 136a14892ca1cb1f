// The band-file reader's value parsers: numbers, times, lists and words,
// each checked as it arrives.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "BandValues.h"
#include "common/IniParse.h"
#include "common/Text.h"

namespace tressel {
namespace vt {
namespace bandfile {

// Reads an unsigned decimal number with no sign and no leading zero (the
// text that "%u" would write), so that [Transponder01] is not [Transponder1].
// Returns true and stores it when text is exactly that.
bool ParseSectionNumber(const char* text, uint32_t* number)
{
    if (text[0] < '0' || text[0] > '9' || (text[0] == '0' && text[1] != '\0'))
        return false;
    uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || value > 99999999u)
            return false;
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
    *number = value;
    return true;
}

// True when name is prefix (any case) followed by a section number.
bool ParseNumberedName(const char* name, const char* prefix, uint32_t* number)
{
    size_t length = strlen(prefix);
    if (strlen(name) <= length)
        return false;
    char head[kIniNameCapacity];
    CopyText(head, length + 1, name);
    return EqualsNoCase(head, prefix) && ParseSectionNumber(name + length, number);
}

// Each value check returns nullptr when the value is accepted, else the
// reason it is not.
const char* CheckLength(size_t length)
{
    return length >= kIniValueCapacity ? "value too long" : nullptr;
}

// A decimal integer, optionally signed, that fits 32 bits either as a signed
// or as an unsigned number; stored as its 32-bit two's complement.
const char* ParseInteger(const char* text, size_t length, uint32_t* value)
{
    if (const char* reason = CheckLength(length))
        return reason;
    int32_t bits = 0;
    if (IniParseIntStrict(text, &bits) == 0)
        return "not a number";
    errno = 0;
    long long wide = strtoll(text, nullptr, 10);
    if (errno == ERANGE || wide < -2147483648LL || wide > 4294967295LL)
        return "out of range";
    memcpy(value, &bits, sizeof *value);
    return nullptr;
}

// A time in milliseconds: an integer that is not negative (it would be
// read as a wait of weeks).
const char* ParseMs(const char* text, size_t length, uint32_t* ms)
{
    const char* reason = ParseInteger(text, length, ms);
    if (reason == nullptr && *ms > 0x7fffffffu)
        reason = "negative time";
    return reason;
}

const char* ParseSnr(const char* text, size_t length, double* snr)
{
    if (const char* reason = CheckLength(length))
        return reason;
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text || *end != '\0')
        return "not a number";
    *snr = value;
    return nullptr;
}

// Comma-separated identifiers 0-255, at most kPlpIdCapacity; blanks around
// them are allowed, and a blank value lists none.
const char* ParsePlpIds(const char* text, size_t length, TransponderInfo* record, uint32_t* count)
{
    if (const char* reason = CheckLength(length))
        return reason;
    uint8_t ids[kPlpIdCapacity] = {};
    uint32_t n = 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\0') {
        memcpy(record->PlpIds, ids, sizeof ids);
        *count = 0;
        return nullptr;
    }
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        char item[16];
        size_t used = 0;
        while (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t') {
            if (used + 1 >= sizeof item)
                return "identifier out of range 0-255";
            item[used++] = *p++;
        }
        item[used] = '\0';
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != '\0' && *p != ',')
            return "not a list of numbers";
        int32_t id = 0;
        if (IniParseIntStrict(item, &id) == 0)
            return "not a list of numbers";
        if (id < 0 || id > 255)
            return "identifier out of range 0-255";
        if (n == kPlpIdCapacity)
            return "more than 16 identifiers";
        ids[n++] = static_cast<uint8_t>(id);
        if (*p == '\0')
            break;
        ++p; // the comma
    }
    memcpy(record->PlpIds, ids, sizeof ids);
    *count = n;
    return nullptr;
}

// Reads a comma-separated list of delivery-system names.
const char* ParseSystems(const char* text, size_t length, DvbDevice* device)
{
    if (const char* reason = CheckLength(length))
        return reason;
    uint8_t systems[kMaxDeliverySystems] = {};
    uint32_t n = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        char item[32];
        size_t used = 0;
        while (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t') {
            if (used + 1 >= sizeof item)
                return "unknown delivery system";
            item[used++] = *p++;
        }
        item[used] = '\0';
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != '\0' && *p != ',')
            return "not a list of delivery systems";
        uint8_t system = DeliverySystemByName(item);
        if (system == 0)
            return "unknown delivery system";
        if (n == kMaxDeliverySystems)
            return "more than 16 delivery systems";
        systems[n++] = system;
        if (*p == '\0')
            break;
        ++p; // the comma
    }
    memcpy(device->Systems, systems, sizeof systems);
    device->SystemCount = n;
    return nullptr;
}

// One of the words of a choice key: its index in words, or a reason.
const char* ParseWord(const char* text, const char* const* words, uint32_t count, uint32_t* index)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (EqualsNoCase(text, words[i])) {
            *index = i;
            return nullptr;
        }
    }
    return "not one of the words this key takes";
}

} // namespace bandfile
} // namespace vt
} // namespace tressel
