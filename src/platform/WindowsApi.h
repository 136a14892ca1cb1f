// <windows.h> as the Windows platform files include it: the lean set of
// declarations, without the min and max macros that would break the C++
// library. Only the Windows platform files include this.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
