// The loader on its own: any bytes through tundraLoadMemory and, for inputs
// whose last byte is odd, through songLoad with the memory file hooks and a
// sample-load callback too; one input in sixteen also through a file and
// tundraLoadFile. Nothing is rendered, so it runs fast enough to try tens
// of millions of files. Besides crashes it holds the loader to its
// contract: a refusal always says why, the ways in agree, and a loaded
// song's counts lie in the ranges the header promises.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/checks.h"
#include "player/player.h"
#include "tools/xmwriter/xmwriter.h"

using tundra::fuzz::require;

namespace {

// Fills the buffer to the byte count it is told; ASan catches a buffer
// smaller than that.
void fillSample(void* buffer, int32_t byteCount, int32_t bits, int32_t instrument, int32_t sample) {
    std::memset(buffer, (bits + instrument + sample) & 0xFF, static_cast<size_t>(byteCount));
}

void checkSong(const Song* song) {
    TundraSongInfo info;
    require(tundraGetSongInfo(song, &info), "a loaded song has its info");
    require(info.channels >= 1 && info.channels <= 32, "1..32 channels");
    require(info.orders >= 1 && info.orders <= 256, "1..256 orders");
    require(info.restart >= 0 && info.restart < info.orders, "the restart lies inside the orders");
    require(info.patterns >= 1 && info.patterns <= 256, "1..256 patterns");
    require(info.instruments >= 0 && info.instruments <= 255, "0..255 instruments");
    require((info.missingBytes > 0) == (tundraGetSongWarning(song)[0] != '\0'),
            "a song says what it lacks exactly when it does");
    require(info.samples >= 0 && info.samples <= 16 * info.instruments, "at most 16 samples an instrument");
    require(info.initialBpm >= 1, "a tempo of at least 1");
    for (int32_t i = 0; i < info.instruments; ++i) {
        const char* name = tundraGetInstrumentName(song, i);
        require(name != nullptr && std::strlen(name) <= 22,
                "every instrument has a name of 22 bytes or less");
        for (int32_t j = 0; j < 16; ++j) {
            const char* sample = tundraGetSampleName(song, i, j);
            if (sample == nullptr) break;
            require(std::strlen(sample) <= 22, "every sample has a name of 22 bytes or less");
        }
        require(tundraGetSampleName(song, i, 16) == nullptr, "no 17th sample");
    }
    require(tundraGetInstrumentName(song, info.instruments) == nullptr, "no instrument past the count");
}

// The refusals no bytes decide: no data, no file hooks, a name the hooks
// do not know, a path that is no regular file. Once a process.
void refuseWithoutBytes() {
    static bool done = false;
    if (done) return;
    done = true;
    char error[160] = "";
    require(tundraLoadMemory(nullptr, 1, error, sizeof error) == nullptr && error[0],
            "no data, with a reason");
    fileSetHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
    require(songLoad("fuzz.xm", nullptr) == nullptr && songLoadError()[0], "no hooks, with a reason");
    xm::installMemoryHooks();
    require(songLoad("no such file", nullptr) == nullptr && songLoadError()[0],
            "an unknown name, with a reason");
    error[0] = '\0';
    require(tundraLoadFile("/", error, sizeof error) == nullptr && error[0], "a folder, with a reason");
}

// The bytes as a file on disk, loaded with tundraLoadFile: the same song or
// the same refusal as from memory.
void loadAsFile(const uint8_t* data, size_t size, const Song* fromMemory, const char* memoryError) {
    static char path[] = "/tmp/fuzz_load.XXXXXX";
    static const int fd = mkstemp(path); // one file a process, removed at exit
    static const bool removed = std::atexit([] { unlink(path); }) == 0;
    require(fd >= 0 && removed, "a temporary file");
    require(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
            "the file is written");
    char error[160];
    Song* song = tundraLoadFile(path, error, sizeof error);
    require((song != nullptr) == (fromMemory != nullptr), "a file loads what memory loads");
    if (song == nullptr)
        require(std::strcmp(error, memoryError) == 0, "a file and memory refuse for one reason");
    tundraFreeSong(song);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    refuseWithoutBytes();
    char error[160];
    Song* song = tundraLoadMemory(data, size, error, sizeof error);
    if (song != nullptr) {
        checkSong(song);
    } else {
        require(error[0] != '\0', "a refused song comes with a reason");
    }

    if (size > 0 && (data[size - 1] & 1)) {
        xm::installMemoryHooks();
        xm::setMemoryFile("fuzz.xm", std::vector<uint8_t>(data, data + size));
        Song* hooked = songLoad("fuzz.xm", fillSample);
        require((hooked != nullptr) == (song != nullptr), "the file hooks load what memory loads");
        if (hooked == nullptr)
            require(std::strcmp(songLoadError(), error) == 0, "both refuse for one reason");
        songFree(hooked);
        xm::clearMemoryFiles();
    }
    if (size > 0 && (data[size - 1] & 0x0F) == 0x0F) loadAsFile(data, size, song, error);
    tundraFreeSong(song);
    return 0;
}
