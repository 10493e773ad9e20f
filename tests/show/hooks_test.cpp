#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "app/song.h"

namespace {

// A ten-byte file "0123456789" in the test's temporary folder.
class Hooks : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/tundra-hooks-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "0123456789", 10), 10);
        close(fd);
        path = name;
        handle = hostOpen(path.c_str());
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(hostClose(handle), 0);
        }
        std::remove(path.c_str());
    }
    std::string readAll(int32_t count) {
        char buffer[32] = {};
        const int32_t got = hostRead(buffer, count, handle);
        return std::string(buffer, got > 0 ? got : 0);
    }
    std::string path;
    void* handle = nullptr;
};

TEST(HooksOpen, MissingFileGivesNull) {
    EXPECT_EQ(hostOpen("/tmp/tundra-no-such-file/x.xm"), nullptr);
}

TEST_F(Hooks, ReadCountsBytesAndStopsShortAtTheEnd) {
    EXPECT_EQ(readAll(4), "0123");
    EXPECT_EQ(hostTell(handle), 4);
    EXPECT_EQ(readAll(20), "456789");
    EXPECT_EQ(hostTell(handle), 10);
    EXPECT_EQ(readAll(5), "");
}

TEST_F(Hooks, ReadOfNothingOrANegativeCountReadsNothing) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(hostRead(buffer, 0, handle), 0);
    EXPECT_EQ(hostRead(buffer, -1, handle), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(hostTell(handle), 0);
}

// The origin's low byte, as a signed value, picks the origin; the rest of
// the word is ignored.
TEST_F(Hooks, SeekTakesTheOriginAsASignedByte) {
    struct Case {
        int32_t start, offset, origin, result, position;
    };
    const Case cases[] = {
        {0, 3, 0, 0, 3},     // from the start
        {5, 2, 1, 0, 7},     // from the current position
        {5, -2, 1, 0, 3},    //
        {5, 3, 0x100, 0, 3}, // 0x100 is origin 0
        {5, 3, 0x101, 0, 8}, // 0x101 is origin 1
        {5, 1, -255, 0, 6},  // 0xffffff01: origin 1
        {5, -4, 2, 0, 6},    // from the end
        {5, 0, 0x80, 1, 5},  // -128 is no origin: fails, position kept
        {5, 0, -1, 1, 5},    //
        {5, -6, 1, 1, 5},    // before the start: fails
    };
    for (const Case& c : cases) {
        ASSERT_EQ(hostSeek(handle, c.start, 0), 0);
        const int32_t result = hostSeek(handle, c.offset, c.origin);
        EXPECT_EQ(result != 0, c.result != 0) << "offset " << c.offset << " origin " << c.origin;
        EXPECT_EQ(hostTell(handle), c.position) << "offset " << c.offset << " origin " << c.origin;
    }
}

TEST_F(Hooks, ReadFollowsSeek) {
    ASSERT_EQ(hostSeek(handle, 6, 0), 0);
    EXPECT_EQ(readAll(2), "67");
    ASSERT_EQ(hostSeek(handle, -5, 1), 0);
    EXPECT_EQ(readAll(3), "345");
}

} // namespace
