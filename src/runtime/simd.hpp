#pragma once

#include <atomic>

// The vector instructions the compiler may use for the scans over many bytes, decided once for
// every file: each scan has a plain loop too, for a processor without them. SSE2 is part of every
// 64-bit x86 processor, so a build for one has it without asking.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define LOGUTIL_SSE2 1
#include <emmintrin.h>
#endif

// AVX2 is not part of every such processor: a scan may have a form for it as well, compiled for
// it alone and chosen as the program runs where the processor has it.
#if defined(LOGUTIL_SSE2) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define LOGUTIL_AVX2 1
#include <immintrin.h>
#endif

namespace logutil {

// The forms of a scan, narrowest first: the plain loop, sixteen bytes at a time, thirty-two.
enum class Vectors : unsigned char { plain, sse2, avx2 };

namespace simd {

// The widest form the scans may take; a processor without it takes the widest it has. Every
// form is built where the compiler knows the instructions, so a test can narrow this to run
// each of them on any processor.
inline std::atomic<Vectors> widest{Vectors::avx2};

}  // namespace simd

// Lets the scans use no wider form than this from now on (the widest by default).
inline void usevectors(Vectors widest) {
    simd::widest.store(widest, std::memory_order_relaxed);
}

// Whether a scan takes its SSE2 form.
inline bool usesse2() {
#ifdef LOGUTIL_SSE2
    return simd::widest.load(std::memory_order_relaxed) >= Vectors::sse2;
#else
    return false;
#endif
}

// Whether a scan takes its AVX2 form: the processor has it, and the scans may use it.
inline bool useavx2() {
#ifdef LOGUTIL_AVX2
    // The compiler's check covers the operating system saving the wide registers too.
    static const bool has = __builtin_cpu_supports("avx2");
    return has && simd::widest.load(std::memory_order_relaxed) >= Vectors::avx2;
#else
    return false;
#endif
}

}  // namespace logutil
