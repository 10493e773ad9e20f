// The wave-out byte position extended past its 32-bit wrap: a table of
// readings, and a fake position source run through several wraps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/wrapping_count.h"

using namespace tundra;

namespace {

constexpr uint64_t wrap = uint64_t{1} << 32;

struct Readings {
    const char* name;
    std::vector<uint32_t> low;
    std::vector<uint64_t> extended;
};

TEST(WrappingCount, ExtendsEachReadingInTurn) {
    const Readings cases[] = {
        {"no wrap", {0, 1000, 1000, 70000000}, {0, 1000, 1000, 70000000}},
        {"wraps to exactly zero", {0xFFFFFF00u, 0}, {0xFFFFFF00u, wrap}},
        {"wraps past zero", {0xFFFFFFFCu, 0xFFFFFFFFu, 400}, {0xFFFFFFFCu, 0xFFFFFFFFu, wrap + 400}},
        {"high word kept after the wrap",
         {0xF0000000u, 16, 17, 0x80000000u},
         {0xF0000000u, wrap + 16, wrap + 17, wrap + 0x80000000u}},
        {"several wraps",
         {0xC0000000u, 0x40000000u, 0xC0000000u, 0x40000000u, 0, 5},
         {0xC0000000u, wrap + 0x40000000u, wrap + 0xC0000000u, 2 * wrap + 0x40000000u, 3 * wrap,
          3 * wrap + 5}},
        {"the same reading is no wrap",
         {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
         {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
    };
    for (const Readings& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.low.size(), c.extended.size());
        WrappingCount count{};
        for (size_t i = 0; i < c.low.size(); ++i)
            EXPECT_EQ(extendCount(count, c.low[i]), c.extended[i]) << "reading " << i;
    }
}

// A device playing at 176,400 bytes a second whose position register holds
// the low 32 bits of the bytes played, read at uneven intervals of up to a
// few minutes (at most one wrap between readings).
TEST(WrappingCount, FollowsAFakeDeviceThroughSeveralWraps) {
    uint64_t played = 0;
    WrappingCount count{};
    uint32_t step = 12345;
    int readings = 0;
    while (played < 5 * wrap + 123456) {
        // A simple congruential sequence: short and long gaps alike.
        step = step * 1103515245u + 12345u;
        played += step % (176400u * 240u);
        ASSERT_EQ(extendCount(count, static_cast<uint32_t>(played)), played)
            << "after " << readings << " readings";
        ++readings;
    }
    EXPECT_EQ(count.highWord, 5u);
}

// Read just once per wrap, the last moment before the counter catches up
// with the previous reading: still every wrap is seen.
TEST(WrappingCount, OneReadingPerWrapIsEnough) {
    WrappingCount count{};
    uint64_t played = 7;
    EXPECT_EQ(extendCount(count, static_cast<uint32_t>(played)), played);
    for (int i = 0; i < 4; ++i) {
        played += wrap - 1;
        EXPECT_EQ(extendCount(count, static_cast<uint32_t>(played)), played);
    }
}

} // namespace
