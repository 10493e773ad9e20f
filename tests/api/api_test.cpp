// The context interface, through the public header only: loading from memory
// and files, song information, rendering in any chunks, the duration and end
// of a song, seeking, and several contexts at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/player.h"
#include "tests/api/api_songs.h"
#include "tools/song/songs.h"
#include "tools/xmwriter/modwriter.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

// The string is checked twice, against the string macro and against one built from the three
// number macros, so changing one of them without the others fails here.
TEST(Version, MacroAndFunctionAgree) {
    EXPECT_STREQ(tundraVersion(), TUNDRA_VERSION);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d.%d.%d", TUNDRA_VERSION_MAJOR, TUNDRA_VERSION_MINOR,
                  TUNDRA_VERSION_PATCH);
    EXPECT_STREQ(tundraVersion(), expected);
}

// The accepted range is 8000 to 192000 with both ends included. Each end is tried together with
// its neighbour just outside, and 0 and a negative rate must give null instead of a context.
TEST(Create, RateMustBeInRange) {
    const struct {
        int32_t rate;
        bool made;
    } cases[] = {{0, false},    {7999, false},  {8000, true},    {44100, true},
                 {48000, true}, {192000, true}, {192001, false}, {-44100, false}};
    for (const auto& c : cases) {
        TundraPlayer* player = tundraCreate(c.rate);
        EXPECT_EQ(player != nullptr, c.made) << c.rate;
        // For a refused rate this destroys null, which has to be harmless; the call after the loop
        // checks the same thing on its own.
        tundraDestroy(player);
    }
    tundraDestroy(nullptr);
}

// Loads the whole song first, then the same bytes cut at chosen lengths. Every call must leave its
// own result in the buffer: a reason when it returns null, an empty string when it returns a song.
TEST(Load, FromMemoryReportsTheReasonPerCall) {
    const std::vector<uint8_t> bytes = melodySong().bytes();
    char error[128] = "untouched";
    Song* song = tundraLoadMemory(bytes.data(), bytes.size(), error, sizeof error);
    ASSERT_NE(song, nullptr) << error;
    EXPECT_STREQ(error, "");
    tundraFreeSong(song);

    // Cut inside the module header's fixed fields, the song fails with its
    // own reason, whatever the process-wide last error says; cut after
    // them, it plays what it holds and says what it lacks.
    const struct {
        // Bytes kept from the start of the file. The values sit on both sides of two borders: at
        // 17 the XM signature text is complete, so the data is recognised but its header is short,
        // and at 80 the fixed header fields are complete, so loading succeeds.
        size_t cut;
        // Null marks a cut that must still load, with a warning.
        const char* reason;
    } cuts[] = {{0, "not an XM or MOD file"},
                {10, "not an XM or MOD file"},
                {17, "the file ends inside the module header"},
                {79, "the file ends inside the module header"},
                {80, nullptr},
                {340, nullptr},
                {bytes.size() / 2, nullptr},
                {bytes.size() - 1, nullptr}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(::testing::Message() << "cut at " << c.cut);
        // Refilled before each call, so that an empty string afterwards proves the call cleared
        // the buffer and not that an earlier one did.
        std::snprintf(error, sizeof error, "untouched");
        Song* cut = tundraLoadMemory(bytes.data(), c.cut, error, sizeof error);
        if (c.reason != nullptr) {
            EXPECT_EQ(cut, nullptr);
            EXPECT_STREQ(error, c.reason);
            continue;
        }
        ASSERT_NE(cut, nullptr) << error;
        EXPECT_STREQ(error, "");
        TundraSongInfo info;
        ASSERT_TRUE(tundraGetSongInfo(cut, &info));
        // Holds even for the last cut, which lacks a single byte.
        EXPECT_GT(info.missingBytes, 0);
        // strstr returns the start of the warning itself when the phrase opens it, so this tests
        // for a prefix and not for the phrase somewhere inside.
        EXPECT_TRUE(std::strstr(tundraGetSongWarning(cut), "the file ends ") == tundraGetSongWarning(cut))
            << tundraGetSongWarning(cut);
        tundraFreeSong(cut);
    }
    // No buffer for the reason is fine, and a short one is cut, terminated.
    EXPECT_EQ(tundraLoadMemory(bytes.data(), 60, nullptr, 0), nullptr);
    // 60 bytes fall between the two borders above, so the load fails with the header reason. That
    // text is longer than the buffer, which must then hold 7 characters and the terminator.
    char tiny[8];
    EXPECT_EQ(tundraLoadMemory(bytes.data(), 60, tiny, sizeof tiny), nullptr);
    EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1);
    // The last cut loaded and left `error` empty, so any text found in it now was written by this
    // call.
    EXPECT_EQ(tundraLoadMemory(nullptr, 5, error, sizeof error), nullptr);
    EXPECT_STRNE(error, "");
}

TEST(Load, FromAPathOpensOnlyRegularFiles) {
    const std::string dir = ::testing::TempDir() + "tundra_api_load";
    // The result is not checked, since the directory may remain from an earlier run that stopped
    // halfway.
    mkdir(dir.c_str(), 0700);
    const std::string song = dir + "/song.xm", fifo = dir + "/fifo.xm";
    ASSERT_TRUE(xm::writeFile(song, melodySong().bytes()));
    // mkfifo fails when the name exists, so a pipe left by an earlier run has to go first.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    char error[128];
    Song* loaded = tundraLoadFile(song.c_str(), error, sizeof error);
    ASSERT_NE(loaded, nullptr) << error;
    tundraFreeSong(loaded);

    const struct {
        std::string path, reason;
    } refused[] = {
        {fifo, "not a regular file"}, // a pipe without a writer: refused at once, never waited on
        {dir, "not a regular file"},
        {"/dev/null", "not a regular file"},
        {dir + "/missing.xm", "no such file or directory"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(tundraLoadFile(c.path.c_str(), error, sizeof error), nullptr) << c.path;
        // One side is a std::string, so the characters are compared and not the addresses.
        EXPECT_EQ(error, c.reason) << c.path;
    }
    // rmdir removes empty directories only, so both files go before it.
    unlink(fifo.c_str());
    unlink(song.c_str());
    rmdir(dir.c_str());
}

// A MOD whose name says XM, and an XM whose name says MOD: each is read as
// what it holds, through every way in.
TEST(Load, TheFormatIsToldByTheContentNotTheName) {
    // Six channels with a note in the last one, so the signature and the channel count agree.
    mod::Module m;
    m.title = "a mod";
    m.signature = "6CHN";
    m.channels = 6;
    m.sample(1).data.assign(64, 20);
    m.pattern(0).cell(0, 5) = {mod::period(49), 1};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t format;
        const char* formatName;
    } files[] = {{"mod.xm", m.bytes(), TUNDRA_FORMAT_MOD, "MOD 6CHN"},
                 {"xm.mod", melodySong().bytes(), TUNDRA_FORMAT_XM, "XM 1.04"}};
    const std::string dir = ::testing::TempDir();
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir + f.name;
        ASSERT_TRUE(xm::writeFile(path, f.bytes));
        // songLoad reads through the hooks and finds the bytes under the bare name, while
        // tundraLoadFile opens the real file by its path. Both therefore see the misleading
        // extension.
        xm::installMemoryHooks();
        xm::setMemoryFile(f.name, f.bytes);
        char error[128];
        Song* songs[] = {tundraLoadMemory(f.bytes.data(), f.bytes.size(), error, sizeof error),
                         tundraLoadFile(path.c_str(), error, sizeof error), songLoad(f.name, nullptr)};
        for (Song* song : songs) {
            TundraSongInfo info;
            // A failed load leaves null in the array, and tundraGetSongInfo answers false for
            // null, so this line catches that as well.
            ASSERT_TRUE(tundraGetSongInfo(song, &info));
            EXPECT_EQ(info.format, f.format);
            EXPECT_STREQ(info.formatName, f.formatName);
            // melodySong uses linear frequencies and the MOD does not, so the flag has to follow
            // the format found in the bytes.
            EXPECT_EQ(info.linear, f.format == TUNDRA_FORMAT_XM);
            tundraFreeSong(song);
        }
        unlink(path.c_str());
    }
}

// Compares what the interface reports with the module the song was built from. Trailing spaces of
// the title are dropped.
TEST(SongInfo, NamesCountsAndStart) {
    xm::Module m = melodySong();
    m.name = "Polar night   ";
    m.trackerName = "xmwriter";
    m.instrument(1).name = "lead";
    m.instrument(1).samples[0].name = "saw wave";
    m.instrument(2).name = "";
    Song* song = loadModuleBytes(m);
    ASSERT_NE(song, nullptr);

    TundraSongInfo info;
    ASSERT_TRUE(tundraGetSongInfo(song, &info));
    EXPECT_STREQ(info.title, "Polar night");
    EXPECT_STREQ(info.tracker, "xmwriter");
    EXPECT_EQ(info.channels, m.channels);
    EXPECT_EQ(info.orders, static_cast<int32_t>(m.orders.size()));
    EXPECT_EQ(info.restart, m.restart);
    EXPECT_EQ(info.patterns, static_cast<int32_t>(m.patterns.size()));
    EXPECT_EQ(info.instruments, 2);
    EXPECT_EQ(info.samples, 2);
    EXPECT_TRUE(info.linear);
    EXPECT_EQ(info.initialSpeed, m.speed);
    EXPECT_EQ(info.initialBpm, m.bpm);
    EXPECT_EQ(info.format, TUNDRA_FORMAT_XM);
    EXPECT_STREQ(info.formatName, "XM 1.04");
    EXPECT_EQ(info.missingBytes, 0);
    EXPECT_STREQ(tundraGetSongWarning(song), "");
    EXPECT_EQ(tundraGetSongWarning(nullptr), nullptr);

    // The writer numbers instruments from 1 and the interface from 0, so instrument(1) is index 0
    // here. An unnamed instrument gives an empty string, and an index outside the song gives null;
    // callers can tell the two apart.
    EXPECT_STREQ(tundraGetInstrumentName(song, 0), "lead");
    EXPECT_STREQ(tundraGetInstrumentName(song, 1), "");
    EXPECT_EQ(tundraGetInstrumentName(song, 2), nullptr);
    EXPECT_EQ(tundraGetInstrumentName(song, -1), nullptr);
    EXPECT_STREQ(tundraGetSampleName(song, 0, 0), "saw wave");
    EXPECT_EQ(tundraGetSampleName(song, 0, 1), nullptr);
    EXPECT_EQ(tundraGetSampleName(song, 5, 0), nullptr);
    EXPECT_FALSE(tundraGetSongInfo(nullptr, &info));
    EXPECT_FALSE(tundraGetSongInfo(song, nullptr));
    tundraFreeSong(song);
}

// Two patterns of other lengths, played out of order: order position 0 and
// 2 play pattern 1 (4 rows), order 1 plays pattern 0 (8 rows).
xm::Module cellSong() {
    xm::Module m;
    m.channels = 2;
    // Order positions and pattern numbers differ on purpose: code that took one for the other
    // would return the wrong cell or row count.
    m.orders = {1, 0, 1};
    m.pattern(0).rows = 8;
    m.pattern(1).rows = 4;
    // Large values in the last row and last channel, to show that the cell comes back unchanged up
    // to the pattern's far corner.
    m.pattern(0).cell(7, 1) = {96, 128, 0xFF, tundra::Effect::extraFinePortamento, 0x12};
    m.pattern(1).cell(0, 0) = {1, 1, 0x50, tundra::Effect::setSpeedOrTempo, 0x1F};
    m.pattern(1).cell(3, 1) = {xm::keyOff, 0, 0, 35, 0xFF};
    m.pattern(1).cell(2, 0) = {0, 0, 0, 36, 0x44};  // no such effect
    m.pattern(1).cell(2, 1) = {0, 0, 0, 255, 0x01}; // nor this
    return m;
}

bool sameCell(const TundraPatternCell& a, const TundraPatternCell& b) {
    return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume && a.effect == b.effect &&
           a.parameter == b.parameter;
}

TEST(PatternCell, AsWrittenByOrderRowAndChannel) {
    Song* song = loadModuleBytes(cellSong());
    ASSERT_NE(song, nullptr);
    struct Case {
        int32_t order, row, channel;
        TundraPatternCell cell;
    };
    // Effects are written as plain numbers here, which pins the values the public interface hands
    // out: setSpeedOrTempo must read as 0x0F and extraFinePortamento as 33. For an unknown effect
    // the parameter is zeroed too, so 36 with 0x44 reads as 0 and 0.
    const Case cases[] = {
        {0, 0, 0, {1, 1, 0x50, 0x0F, 0x1F}},  {2, 0, 0, {1, 1, 0x50, 0x0F, 0x1F}}, // the same pattern again
        {1, 0, 0, {0, 0, 0, 0, 0}},                                                // pattern 0's empty top
        {1, 7, 1, {96, 128, 0xFF, 33, 0x12}}, {0, 3, 1, {97, 0, 0, 35, 0xFF}},     // key off
        {0, 2, 0, {0, 0, 0, 0, 0}}, // effects the format does not have read as none
        {0, 2, 1, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "order " << c.order << " row " << c.row << " channel " << c.channel);
        TundraPatternCell cell;
        // No expected field is 0xAA, so one that the call leaves unwritten shows up as a mismatch.
        std::memset(&cell, 0xAA, sizeof cell);
        ASSERT_TRUE(tundraGetPatternCell(song, c.order, c.row, c.channel, &cell));
        EXPECT_TRUE(sameCell(cell, c.cell))
            << int(cell.note) << " " << int(cell.instrument) << " " << int(cell.volume) << " "
            << int(cell.effect) << " " << int(cell.parameter);
    }
    tundraFreeSong(song);
}

TEST(PatternCell, FalseAndZeroedOutOfRange) {
    Song* song = loadModuleBytes(cellSong());
    ASSERT_NE(song, nullptr);
    struct Case {
        const Song* song;
        int32_t order, row, channel;
    };
    // Each limit is tried one past its end: order 3 of three, channel 2 of two, and row 4 at order
    // 0 or row 8 at order 1. Row 4 does exist in pattern 0, so the row limit must come from the
    // pattern that the order plays. The INT32 extremes would overflow index arithmetic done ahead
    // of the range checks.
    const Case cases[] = {
        {nullptr, 0, 0, 0}, {song, -1, 0, 0}, {song, 3, 0, 0},   {song, 255, 0, 0},
        {song, 0, -1, 0},   {song, 0, 4, 0},  {song, 1, 8, 0},   {song, 0, 0, -1},
        {song, 0, 0, 2},    {song, 0, 0, 32}, {song, 0, 256, 0}, {song, INT32_MIN, INT32_MAX, INT32_MIN},
    };
    const TundraPatternCell zero{};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "order " << c.order << " row " << c.row << " channel " << c.channel);
        TundraPatternCell cell;
        std::memset(&cell, 0xAA, sizeof cell);
        EXPECT_FALSE(tundraGetPatternCell(c.song, c.order, c.row, c.channel, &cell));
        // A refused call must overwrite the 0xAA fill with zeros, so a caller that ignores the
        // result reads an empty cell.
        EXPECT_TRUE(sameCell(cell, zero));
    }
    EXPECT_FALSE(tundraGetPatternCell(song, 0, 0, 0, nullptr));
    tundraFreeSong(song);
}

TEST(OrderPattern, ThePatternOfAnOrderPositionAndItsRows) {
    Song* song = loadModuleBytes(cellSong());
    ASSERT_NE(song, nullptr);
    int32_t pattern = -1, rows = -1;
    ASSERT_TRUE(tundraGetOrderPattern(song, 0, &pattern, &rows));
    EXPECT_EQ(pattern, 1);
    EXPECT_EQ(rows, 4);
    ASSERT_TRUE(tundraGetOrderPattern(song, 1, &pattern, &rows));
    EXPECT_EQ(pattern, 0);
    EXPECT_EQ(rows, 8);
    // Either output may be left out: here the pattern number is not wanted and the row count still
    // arrives.
    EXPECT_TRUE(tundraGetOrderPattern(song, 2, nullptr, &rows));
    EXPECT_EQ(rows, 4);
    for (int32_t order : {-1, 3, 256}) {
        // Set to -1 again for each order, so the zeros checked below must come from the refused
        // call.
        pattern = rows = -1;
        EXPECT_FALSE(tundraGetOrderPattern(song, order, &pattern, &rows)) << order;
        EXPECT_EQ(pattern, 0);
        EXPECT_EQ(rows, 0);
    }
    EXPECT_FALSE(tundraGetOrderPattern(nullptr, 0, &pattern, &rows));
    tundraFreeSong(song);
}

// Renders one song three ways, in a single call, in random pieces and in whole blocks through the
// song functions, and expects identical samples. A piece that ends inside a mixed block must leave
// the rest of it for the next call.
TEST(Render, TheChunksDoNotMatter) {
    Song* song = loadModuleBytes(melodySong());
    ASSERT_NE(song, nullptr);
    const int32_t frames = 50000;
    const std::vector<int16_t> whole = renderAlone(song, 44100, frames);

    TundraPlayer* player = tundraCreate(44100);
    ASSERT_TRUE(tundraStart(player, song));
    std::vector<int16_t> pieces(2 * static_cast<size_t>(frames));
    // A fixed seed gives the same chunk sizes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int32_t done = 0; done < frames;) {
        // Sizes run from 1 to 3000 frames, and the minimum trims the last one: with 100 frames
        // left, a drawn 2500 becomes 100.
        const int32_t chunk = std::min<int32_t>(frames - done, 1 + static_cast<int32_t>(random() % 3000));
        // Two samples per frame, so the write position is twice the frames done.
        ASSERT_EQ(tundraRender(player, pieces.data() + 2 * static_cast<size_t>(done), chunk), chunk);
        done += chunk;
    }
    EXPECT_EQ(pieces, whole);

    // The same frames the original offline pair renders in whole blocks.
    xm::installMemoryHooks();
    xm::setMemoryFile("melody.xm", melodySong().bytes());
    Song* viaHooks = songLoad("melody.xm", nullptr);
    ASSERT_NE(viaHooks, nullptr);
    // The division drops a partial last block, so this route covers at most `frames` frames and
    // the comparison below stays within `whole`.
    const int32_t blocks = frames / SONG_BLOCK_FRAMES;
    std::vector<int16_t> blockwise(2 * static_cast<size_t>(blocks) * SONG_BLOCK_FRAMES);
    ASSERT_TRUE(songRenderStart(viaHooks));
    ASSERT_EQ(songRenderBlocks(blockwise.data(), nullptr, blocks), blocks);
    EXPECT_TRUE(std::equal(blockwise.begin(), blockwise.end(), whole.begin()));
    songFree(viaHooks);

    // The context keeps a pointer to the song it plays, so it is destroyed before the song is
    // freed.
    tundraDestroy(player);
    tundraFreeSong(song);
}

// Converts the float output to 16 bits in the test and expects exactly the integer render. Both
// start from the song's first frame in contexts of their own.
TEST(Render, FloatsAreTheMixBeforeRoundingAndClipping) {
    Song* song = loadModuleBytes(melodySong());
    ASSERT_NE(song, nullptr);
    const int32_t frames = 20000;
    const std::vector<int16_t> pcm = renderAlone(song, 44100, frames);
    TundraPlayer* player = tundraCreate(44100);
    ASSERT_TRUE(tundraStart(player, song));
    std::vector<float> floats(2 * static_cast<size_t>(frames));
    ASSERT_EQ(tundraRenderFloat(player, floats.data(), frames), frames);
    int32_t loud = 0;
    for (size_t i = 0; i < floats.size(); ++i) {
        const float scaled = floats[i] * 32768.0f;
        // Clamping comes before the conversion because 1.0 scales to 32768, one more than int16_t
        // holds; it becomes 32767. A value of 0.5 gives 16384.
        const float rounded = std::nearbyint(std::clamp(scaled, -32768.0f, 32767.0f));
        ASSERT_EQ(static_cast<int16_t>(rounded), pcm[i]) << i;
        // The comparison adds 0 or 1, counting samples beyond about 1638 on the 16-bit scale.
        loud += std::fabs(floats[i]) > 0.05f;
    }
    // Two silent renders would also agree, so more than 1000 of the 40000 samples must be clearly
    // audible for the match to mean anything.
    EXPECT_GT(loud, 1000) << "the song is silent";
    tundraDestroy(player);
    tundraFreeSong(song);
}

// Takes one context through its states, from not started to started to stopped. Render calls that
// cannot be served return 0 frames, and the other refused calls return false.
TEST(Render, RefusesWhatIsNotRendering) {
    Song* song = loadModuleBytes(melodySong());
    TundraPlayer* player = tundraCreate(44100);
    // Room for the 4 stereo frames asked for below.
    int16_t pcm[8];
    float out[8];
    EXPECT_EQ(tundraRender(player, pcm, 4), 0) << "not started";
    EXPECT_FALSE(tundraStart(nullptr, song));
    EXPECT_FALSE(tundraStart(player, nullptr));
    ASSERT_TRUE(tundraStart(player, song));
    EXPECT_EQ(tundraRender(player, nullptr, 4), 0);
    EXPECT_EQ(tundraRender(player, pcm, 0), 0);
    EXPECT_EQ(tundraRender(player, pcm, -1), 0);
    // The refused calls just before must not have disturbed the render: the same context still
    // delivers all 4 frames, now as floats.
    EXPECT_EQ(tundraRenderFloat(player, out, 4), 4);
    EXPECT_FALSE(tundraPause(player, true)) << "offline renders have nothing to hold";
    EXPECT_TRUE(tundraStop(player));
    EXPECT_EQ(tundraRender(player, pcm, 4), 0) << "stopped";
    TundraPosition position;
    // Stopping ends the position report together with the rendering.
    EXPECT_FALSE(tundraGetPosition(player, &position));
    EXPECT_FALSE(tundraStop(nullptr));
    tundraDestroy(player);
    tundraFreeSong(song);
}

} // namespace
