// Limits shared by the program and its libraries.
#pragma once

#include <cstdint>

namespace tressel {

// The largest configuration or band file read: a real one is a few KB, and
// this is far beyond any; /dev/zero or a FIFO is no file at all.
constexpr uint64_t kMaxInputFileBytes = 16u << 20;

} // namespace tressel
