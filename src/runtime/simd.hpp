#pragma once

// The vector instructions the compiler may use for the scans over many bytes, decided once for
// every file: each scan has a plain loop for a processor without them. SSE2 is part of every
// 64-bit x86 processor, so a build for one has it without asking.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define LOGUTIL_SSE2 1
#include <emmintrin.h>
#endif
