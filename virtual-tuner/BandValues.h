// The value parsers of the band-file reader (BandFile.cpp and
// BandDvbKeys.cpp), internal to the reader. Each check returns nullptr when
// the value is accepted, else the reason it is not; the value is stored only
// when it is accepted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Band.h"

namespace tressel {
namespace vt {
namespace bandfile {

// True and the number stored when text is exactly an unsigned decimal number
// as "%u" writes it.
bool ParseSectionNumber(const char* text, uint32_t* number);

// True when name is prefix (any case) followed by a section number.
bool ParseNumberedName(const char* name, const char* prefix, uint32_t* number);

// "value too long" when the value filled the INI reader's value buffer.
const char* CheckLength(size_t length);

// A 32-bit decimal integer, signed or unsigned, as its two's complement.
const char* ParseInteger(const char* text, size_t length, uint32_t* value);

// A time in milliseconds that is not negative.
const char* ParseMs(const char* text, size_t length, uint32_t* ms);

// A signal-to-noise ratio in dB.
const char* ParseSnr(const char* text, size_t length, double* snr);

// A list of PLP identifiers into record->PlpIds; *count is how many.
const char* ParsePlpIds(const char* text, size_t length, TransponderInfo* record, uint32_t* count);

// A list of delivery-system names into device->Systems and SystemCount.
const char* ParseSystems(const char* text, size_t length, DvbDevice* device);

// One of count words (any case); *index is its position in words.
const char* ParseWord(const char* text, const char* const* words, uint32_t count, uint32_t* index);

} // namespace bandfile
} // namespace vt
} // namespace tressel
