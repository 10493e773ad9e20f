/*
 * Tests the host file hooks, first one at a time on a small file, then underneath songLoad. The
 * direct tests share one open handle, whose position carries over from call to call, so the order
 * of reads and seeks within a test matters. The player tests install the hooks with fileSetHooks
 * before loading, with open and close wrapped by a shared counter that must be back at zero after
 * every load, whether the song was taken or refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/song.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

// A ten-byte file "0123456789" in the test's temporary folder.
class Hooks : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/tundra-hooks-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "0123456789", 10), 10);
        close(fd);
        path = name;
        handle = hostOpen(path.c_str());
        ASSERT_NE(handle, nullptr);
    }
    // GoogleTest runs this even when an ASSERT in SetUp failed, so the handle may still be null
    // here.
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(hostClose(handle), 0);
        }
        std::remove(path.c_str());
    }
    // The count may be at most 32, the size of the buffer. An error and the end of the file both
    // come back as an empty string.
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

// A FIFO with no writer would block an ordinary open for ever; these are no
// songs and are refused at once.
TEST(HooksOpen, OnlyRegularFilesOpen) {
    char folder[] = "/tmp/tundra-hooks-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/tundra.xm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string(folder), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        void* handle = hostOpen(path.c_str());
        EXPECT_EQ(handle, nullptr);
        // EXPECT carries on after a failure, so a handle that was wrongly given out is still
        // closed.
        if (handle != nullptr) hostClose(handle);
    }
    std::remove(fifo.c_str());
    rmdir(folder);
}

TEST_F(Hooks, ReadCountsBytesAndStopsShortAtTheEnd) {
    EXPECT_EQ(readAll(4), "0123");
    EXPECT_EQ(hostTell(handle), 4);
    // Asks for 20 with six bytes left: the read returns those six and the position stops at 10,
    // not 24.
    EXPECT_EQ(readAll(20), "456789");
    EXPECT_EQ(hostTell(handle), 10);
    EXPECT_EQ(readAll(5), "");
}

// A negative count must give 0, not an error value, and must not turn into a huge unsigned size.
// The untouched buffer and position show that nothing was read.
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
    // Each case first seeks to its own absolute start, so a seek that fails in one case can't
    // shift the next. The result is compared only as zero or not zero.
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
    // Reading two bytes from 6 left the position at 8, and five back from there is 3.
    ASSERT_EQ(hostSeek(handle, -5, 1), 0);
    EXPECT_EQ(readAll(3), "345");
}

// The player reads songs through the hooks: the song loaded from a file
// plays exactly as the same bytes served from memory, and every file the
// loader opened is closed again.
int openFiles = 0;
// The hooks take no context argument, so the count lives in a global. A failed open isn't counted,
// since it leaves no handle to close.
void* countingOpen(const char* name) {
    void* handle = hostOpen(name);
    if (handle != nullptr) ++openFiles;
    return handle;
}
int32_t countingClose(void* handle) {
    --openFiles;
    return hostClose(handle);
}

xm::Module smallSong() {
    xm::Module m;
    m.channels = 2;
    m.orders = {0, 1, 0};
    m.pattern(0).cell(0, 0) = {49, 1, 0, 0, 0};
    m.pattern(0).cell(8, 1) = {56, 1, 0x30, 0x04, 0x44};
    m.pattern(1).rows = 16;
    m.pattern(1).cell(0, 0) = {53, 1, 0, 0x0A, 0x02};
    xm::Instrument& ins = m.instrument(1);
    ins.volumeEnvelope.points = {{0, 64}, {20, 16}};
    ins.volumeEnvelope.on = true;
    xm::Sample& s = ins.addSample();
    s.bits = 16;
    // A sawtooth with a period of 50 frames, from -25000 to 24000, which fits 16 bits. The loop
    // below covers frames 50 to 199, three whole periods, and ends exactly where the sample does.
    for (int i = 0; i < 200; ++i)
        s.frames.push_back(static_cast<int16_t>((i % 50) * 1000 - 25000));
    s.loop = xm::Loop::forward;
    s.loopStart = 50;
    s.loopLength = 150;
    return m;
}

// Two samples per frame. Any failure gives an empty vector, so callers must check for that before
// comparing, or two failed renders would count as equal.
std::vector<int16_t> renderBlocks(Song* song, int blocks) {
    std::vector<int16_t> pcm(size_t(blocks) * SONG_BLOCK_FRAMES * 2);
    if (!songRenderStart(song) || songRenderBlocks(pcm.data(), nullptr, blocks) != blocks) pcm.clear();
    return pcm;
}

TEST(HooksWithThePlayer, FileSongPlaysAsTheSameBytesFromMemory) {
    const std::vector<uint8_t> bytes = smallSong().bytes();
    char name[] = "/tmp/tundra-song-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);

    Song* fromMemory = xm::loadSongFromBytes(bytes);
    ASSERT_NE(fromMemory, nullptr) << songLoadError();
    const std::vector<int16_t> expected = renderBlocks(fromMemory, 60);
    songFree(fromMemory);

    fileSetHooks(countingOpen, countingClose, hostRead, hostSeek, hostTell);
    Song* fromFile = songLoad(name, nullptr);
    std::remove(name);
    ASSERT_NE(fromFile, nullptr) << songLoadError();
    // Checked before rendering starts, so the loader must have closed the file by the time
    // songLoad returns.
    EXPECT_EQ(openFiles, 0);
    const std::vector<int16_t> heard = renderBlocks(fromFile, 60);
    songFree(fromFile);
    ASSERT_FALSE(expected.empty());
    // At least one sample must not be zero, otherwise two silent renders would pass as the same
    // song.
    ASSERT_NE(std::count(expected.begin(), expected.end(), int16_t{0}), std::ptrdiff_t(expected.size()));
    EXPECT_EQ(heard, expected);
}

TEST(HooksWithThePlayer, FilesThatAreNoSongAreRefused) {
    char name[] = "/tmp/tundra-song-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "Extended Mobile: not a song", 27), 27);
    close(fd);
    fileSetHooks(countingOpen, countingClose, hostRead, hostSeek, hostTell);
    // The first file opens and is refused for its content, so its handle must be closed on that
    // path; the missing file and the folder give no handle at all. The cast gives all the list's
    // entries one type, which the loop needs.
    for (const char* file : {static_cast<const char*>(name), "/tmp/tundra-no-such-file/tundra.xm", "/tmp"}) {
        Song* song = songLoad(file, nullptr);
        EXPECT_EQ(song, nullptr) << file;
        if (song != nullptr) songFree(song);
        EXPECT_EQ(openFiles, 0) << file;
    }
    std::remove(name);
}

} // namespace
