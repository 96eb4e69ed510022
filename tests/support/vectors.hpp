#pragma once

#include <string>
#include <vector>

#include "runtime/simd.hpp"

namespace logutil::testing {

// The forms of the scans this build and this processor can run, narrowest first, each with its
// name: a test that runs each of them checks the plain loops and the SSE2 ones on a processor
// with AVX2 too.
struct VectorForm {
    Vectors vectors;
    const char* name;
};

inline std::vector<VectorForm> vectorforms() {
    std::vector<VectorForm> forms = {{Vectors::plain, "plain"}};
#ifdef LOGUTIL_SSE2
    forms.push_back({Vectors::sse2, "SSE2"});
#endif
    usevectors(Vectors::avx2);
    if (useavx2()) {
        forms.push_back({Vectors::avx2, "AVX2"});
    }
    return forms;
}

// Holds the scans to one form while it lives, and gives them back their widest then.
class VectorsUsed {
public:
    explicit VectorsUsed(Vectors vectors) { usevectors(vectors); }
    ~VectorsUsed() { usevectors(Vectors::avx2); }
    VectorsUsed(const VectorsUsed&) = delete;
    VectorsUsed& operator=(const VectorsUsed&) = delete;
};

}  // namespace logutil::testing
