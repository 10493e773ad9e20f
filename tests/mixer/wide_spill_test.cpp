// Wide vectors kept across a call are spilled to the stack. On 64-bit
// Windows the stack is aligned to 16 bytes only and GCC does not realign it,
// so such a spill is misaligned every other stack depth: the build must store
// it with unaligned moves, or the wide kernels would fault there. Each check
// runs at two depths 16 bytes apart, on the main thread and on a new one.
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "player/mixer/kernels.h"

#if defined(TUNDRA_MIXER_X86)
#include <immintrin.h>
#endif

using namespace tundra;

namespace {

#if defined(TUNDRA_MIXER_X86)

// Called through a volatile pointer, so nothing of it can be seen: every
// vector register may be clobbered by the call.
[[gnu::noinline]] int64_t touchStack(int64_t x) {
    volatile int64_t local = x;
    return local + 1;
}
int64_t (*volatile opaque)(int64_t) = touchStack;

// Four 256-bit vectors live across the call; their lanes summed afterwards.
[[gnu::noinline]] __attribute__((target("avx2"))) int64_t spillAvx2(int64_t seed) {
    __m256i v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = _mm256_add_epi64(_mm256_set1_epi64x(seed * (i + 1)), _mm256_setr_epi64x(0, 1, 2, 3));
    const int64_t after = opaque(seed);
    __m256i sum = _mm256_set1_epi64x(after);
    for (int i = 0; i < 4; ++i)
        sum = _mm256_add_epi64(sum, v[i]);
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The same with 512-bit vectors.
[[gnu::noinline]] __attribute__((target("avx512f"))) int64_t spillAvx512(int64_t seed) {
    __m512i v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = _mm512_add_epi64(_mm512_set1_epi64(seed * (i + 1)), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
    const int64_t after = opaque(seed);
    __m512i sum = _mm512_set1_epi64(after);
    for (int i = 0; i < 4; ++i)
        sum = _mm512_add_epi64(sum, v[i]);
    alignas(64) int64_t lanes[8];
    _mm512_store_si512(lanes, sum);
    int64_t total = 0;
    for (const int64_t lane : lanes)
        total += lane;
    return total;
}

// What the spilling functions must return: lanes of seed x (1 + 2 + 3 + 4)
// plus their lane numbers plus seed + 1 each.
int64_t expected(int64_t seed, int64_t lanes) {
    return lanes * (10 * seed + seed + 1) + 4 * (lanes * (lanes - 1) / 2);
}

// Calls `spill` with the stack moved down by `shift` x 16 bytes.
[[gnu::noinline]] int64_t atDepth(int64_t (*spill)(int64_t), int64_t seed, int shift) {
    volatile char* room = static_cast<volatile char*>(__builtin_alloca(16 * static_cast<size_t>(shift) + 16));
    room[0] = 0;
    return spill(seed) + room[0];
}

struct WideCase {
    const char* kernel; // the kernel whose instructions the spill uses
    int64_t (*spill)(int64_t);
    int64_t lanes;
};

TEST(WideSpill, VectorsKeptAcrossACallSurviveAtEveryStackAlignment) {
    const WideCase cases[] = {{"avx2", spillAvx2, 4}, {"avx512", spillAvx512, 8}};
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.kernel);
        if (findMixerKernel(c.kernel) == nullptr) {
            // Not built in, or not run by this CPU: nothing of it runs here.
            continue;
        }
        for (int shift = 0; shift < 2; ++shift) {
            EXPECT_EQ(atDepth(c.spill, 1000 + shift, shift), expected(1000 + shift, c.lanes))
                << "shift " << shift;
            int64_t onThread = 0;
            std::thread([&] { onThread = atDepth(c.spill, 7, shift); }).join();
            EXPECT_EQ(onThread, expected(7, c.lanes)) << "shift " << shift << " on a new thread";
        }
    }
}

TEST(WideSpill, EveryX86KernelIsBuiltIn) {
    // A build that loses the wide kernels (64-bit Windows without unaligned
    // vector moves, say) would still pass every render, quietly on SSE2.
    ASSERT_EQ(mixerKernelCount(), 5);
    EXPECT_STREQ(mixerKernel(1).name, "sse2");
    EXPECT_STREQ(mixerKernel(2).name, "avx2");
    EXPECT_STREQ(mixerKernel(3).name, "avx2-pairs");
    EXPECT_STREQ(mixerKernel(4).name, "avx512");
}

#endif

} // namespace
