// Every key of the configuration file: its section, its name and the kind of
// value it takes, in one table. The checker of the configuration walks the
// file against it; the values themselves are read where they are used.
#pragma once

#include <cstddef>

namespace tressel {

enum class KeyKind {
    Integer,  // signed decimal, read as 32 bits
    Unsigned, // decimal, its 32 bits used as an unsigned number
    Text,     // any text, cut to its field
    Path,     // a file or directory name
};

struct ConfigKey {
    const char* Section; // "Options", "LocInfo", or kScanSections for every ScanN (compare the text)
    const char* Key;
    KeyKind Kind;
};

// Stands for the scan sections Scan0, Scan1, ... in the table.
constexpr const char* kScanSections = "ScanN";

extern const ConfigKey kConfigKeys[];
extern const size_t kConfigKeyCount;

// The section of the table that a section name of the file belongs to
// (case-insensitive): "Options", "LocInfo", kScanSections for "Scan" and a
// decimal number as the program names them (Scan0, Scan12; not Scan01), or
// null for a section the program never reads.
const char* KnownSection(const char* name);

// The table's entry for key in the table's section, or null.
const ConfigKey* FindConfigKey(const char* tableSection, const char* key);

} // namespace tressel
