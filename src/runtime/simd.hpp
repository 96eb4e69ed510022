#pragma once

// The vector instructions the compiler may use for the scans over many bytes, decided once for
// every file: each scan has a plain loop for a processor without them. SSE2 is part of every
// 64-bit x86 processor, so a build for one has it without asking.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define LOGUTIL_SSE2 1
#include <emmintrin.h>
#endif

// AVX2 is not part of every such processor: a scan may have a form for it as well, compiled for
// it alone and chosen as the program runs where hasavx2() says the processor has it.
#if defined(LOGUTIL_SSE2) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define LOGUTIL_AVX2 1
#include <immintrin.h>

namespace logutil {

inline bool hasavx2() {
    // The compiler's check covers the operating system saving the wide registers too.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace logutil
#endif
