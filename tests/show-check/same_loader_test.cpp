// make-show --check loads tundra.xm with tundraLoadFile, for the reason it
// gives per call; the show loads it with songLoad over its own file hooks.
// Both must take and refuse the same files, for the same reasons.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/song.h"
#include "tools/song/songs.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

// Takes the bytes by value, so the caller's song stays whole for the next case. A count above the
// size would pad with zeros rather than cut.
std::vector<uint8_t> firstBytes(std::vector<uint8_t> bytes, size_t count) {
    bytes.resize(count);
    return bytes;
}

xm::Module withChannelCount(int16_t channels) {
    xm::Module m;
    m.channelCountField = channels;
    return m;
}

// The magic used below differs from "Extended Module: " in one letter and has the same 17
// characters, so no later header field moves and the text alone is wrong.
xm::Module withMagic(const char* magic) {
    xm::Module m;
    m.magic = magic;
    return m;
}

TEST(SameLoader, TheCheckAndTheShowTakeAndRefuseTheSameSongs) {
    const std::vector<uint8_t> demo = demoSong().bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // One file that should load, then three cuts of it, from 100 bytes up to all but the last
    // byte, then two bad headers and a file of no bytes.
    const Case cases[] = {
        {"the demo song", demo},
        {"the demo song's first 100 bytes", firstBytes(demo, 100)},
        {"the demo song's first half", firstBytes(demo, demo.size() / 2)},
        {"the demo song but its last byte", firstBytes(demo, demo.size() - 1)},
        {"no XM magic", withMagic("Extended Modulx: ").bytes()},
        {"40 channels", withChannelCount(40).bytes()},
        {"an empty file", {}},
    };
    char folder[] = "/tmp/tundra-same-loader-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/tundra.xm";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(xm::writeFile(path, c.bytes));
        fileSetHooks(hostOpen, hostClose, hostRead, hostSeek, hostTell);
        Song* shown = songLoad(path.c_str(), nullptr);
        // Copied into a string before the second loader runs, so the comparison uses the text as
        // it stood right after songLoad.
        const std::string showReason = songLoadError();
        char reason[128] = "";
        Song* checked = tundraLoadFile(path.c_str(), reason, sizeof reason);
        EXPECT_EQ(shown != nullptr, checked != nullptr);
        // Compared when both loads succeed as well, so a reason left over on one side fails the
        // demo song's case too.
        EXPECT_EQ(showReason, reason);
        if (shown != nullptr) {
            TundraSongInfo a, b;
            ASSERT_TRUE(tundraGetSongInfo(shown, &a));
            ASSERT_TRUE(tundraGetSongInfo(checked, &b));
            EXPECT_STREQ(a.title, b.title);
            EXPECT_EQ(a.orders, b.orders);
            EXPECT_EQ(a.samples, b.samples);
        }
        songFree(shown);
        tundraFreeSong(checked);
    }
    // rmdir removes only an empty folder, so the song file has to go first.
    std::remove(path.c_str());
    rmdir(folder);
}

} // namespace
