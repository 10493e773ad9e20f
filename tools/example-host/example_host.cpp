// example-host: a host program embedding the player. It plays a song on the
// default sound device for a few seconds and prints where the sound being
// heard is in the song; without a sound device it renders offline instead.
//
//   example-host SONG.xm [SECONDS]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "player/player.h"

namespace {

// The player reads files only through these five hooks; here they are the
// standard buffered file functions.
void* openFile(const char* name) {
    return std::fopen(name, "rb");
}
int32_t closeFile(void* file) {
    return std::fclose(static_cast<FILE*>(file));
}
int32_t readFile(void* buffer, int32_t count, void* file) {
    if (count <= 0) return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), static_cast<FILE*>(file)));
}
int32_t seekFile(void* file, int32_t offset, int32_t origin) {
    return std::fseek(static_cast<FILE*>(file), offset, origin == 1 ? SEEK_CUR : SEEK_SET) == 0 ? 0 : -1;
}
int32_t tellFile(void* file) {
    return static_cast<int32_t>(std::ftell(static_cast<FILE*>(file)));
}

// Live playback: poll the heard position, as a display loop would once a frame.
void playLive(Song* song, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int32_t lastOrder = -1, lastRow = -1;
    while (std::chrono::steady_clock::now() < end) {
        const int32_t order = songGetOrder(song);
        const int32_t row = songGetRow(song);
        if (order != lastOrder || row != lastRow) std::printf("heard: order %d row %d\n", order, row);
        lastOrder = order;
        lastRow = row;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    songStop(song);
}

// Offline: the same sound, block by block, into memory.
bool renderOffline(Song* song, double seconds) {
    if (!songRenderStart(song)) return false;
    const int32_t blockFrames = SONG_BLOCK_FRAMES;
    const auto blocks = static_cast<int32_t>(seconds * 44100 / blockFrames) + 1;
    std::vector<int16_t> pcm(SONG_BLOCK_FRAMES * 2);
    int32_t peak = 0;
    PositionLogEntry position{}, last{255, 255};
    for (int32_t i = 0; i < blocks; ++i) {
        songRenderBlocks(pcm.data(), &position, 1);
        for (int16_t sample : pcm)
            peak = std::abs(sample) > peak ? std::abs(sample) : peak;
        if (position.order != last.order || position.row != last.row)
            std::printf("rendered: order %u row %u\n", position.order, position.row);
        last = position;
    }
    std::printf("rendered %d blocks, peak sample %d\n", blocks, peak);
    songStop(song);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: example-host SONG.xm [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : 3.0;
    if (!(seconds > 0 && seconds < 3600)) {
        std::fprintf(stderr, "example-host: SECONDS must be between 0 and 3600\n");
        return 2;
    }

    fileSetHooks(openFile, closeFile, readFile, seekFile, tellFile);
    Song* song = songLoad(argv[1], nullptr);
    if (song == nullptr) {
        std::fprintf(stderr, "example-host: cannot load %s: %s\n", argv[1], songLoadError());
        return 1;
    }

    // Two seconds of sound are ready when it returns. Without a device the
    // song plays in silence on a clock; this host renders offline instead.
    bool ok = songPlay(song);
    if (!ok) {
        std::fprintf(stderr, "example-host: cannot play %s: out of memory\n", argv[1]);
    } else if (songPlaysSilently(song)) {
        songStop(song);
        std::printf("no sound device; rendering offline instead\n");
        ok = renderOffline(song, seconds);
    } else {
        playLive(song, seconds);
    }
    songFree(song); // stops playback too, if it still runs
    return ok ? 0 : 1;
}
