// Live playback on the manual-clock sound device: a song is played, the
// device's clock is moved on in steps the input chooses (the streaming
// thread renders every block the device has finished), and between steps
// the input pauses, resumes, seeks, stops, or plays the other song over the
// one playing, now and then with the device failing (the song then plays in
// silence, and is stopped); the positions read on
// the way are held to the song. Inputs are XM files, changed by the song
// mutator; the module name's bytes are the script (see Choices).
//
// The streaming thread polls the device every 5 ms, and a stop, a seek or a
// pause waits for it to wake and end; this target is linked with that sleep
// cut to a tenth (and without the thread's priority raised), so that an
// input costs milliseconds rather than tens of them.
#include <time.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "fuzz/checks.h"
#include "player/context.h"
#include "player/player.h"
#include "tests/support/audio_manual.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra::fuzz;

extern "C" {
void __real__ZN6tundra17sleepMillisecondsEi(int32_t ms);
void __wrap__ZN6tundra17sleepMillisecondsEi(int32_t ms) {
    if (ms <= 0) return;
    const timespec wait{0, static_cast<long>(ms) * 100000L};
    nanosleep(&wait, nullptr);
}
bool __wrap__ZN6tundra19raiseThreadPriorityEv() {
    return false;
}
}

namespace {

// A play or a seek mixes two seconds of sound before it returns; an input
// gets this many after its first play, so that it costs milliseconds.
constexpr int32_t restartsAllowed = 1;
// Ticks the bounded scan looks for the song's end in (see endsWithin): a
// song whose end lies further is not sought in.
constexpr int32_t scannedTicks = 400;

struct Live {
    TundraPlayer* player; // a context of its own, or the default one of the original interface
    bool isDefault;
    const Song* playing; // the song last played, while it plays
    uint64_t clock;      // bytes the device has played since its last start
    bool paused;
    bool havePosition; // `last` is a position of this playback
    TundraPosition last;
    int32_t restartsLeft;
    bool canSeek; // the song's end lies within scannedTicks
};

// How a start goes: the device works, or refuses to open, or to play.
enum class Device { works, failsOpen, failsPlay };

void start(Live& live, Song* song, Device device = Device::works) {
    tundra::manualFailOpen(device == Device::failsOpen);
    tundra::manualFailPlay(device == Device::failsPlay);
    const bool played = live.isDefault ? songPlay(song) : tundraPlay(live.player, song);
    tundra::manualFailOpen(false);
    tundra::manualFailPlay(false);
    if (device != Device::works) {
        // The song plays in silence on a clock of real time, which this
        // target does not drive: it is stopped at once.
        require(played, "a play goes on without its device");
        require(tundraPlaysSilently(live.player), "a play without its device plays in silence");
        TundraPosition position;
        require(tundraGetPosition(live.player, &position), "a play without its device has a position");
        if (live.isDefault)
            songStop(song);
        else
            tundraStop(live.player);
        require(!tundraPlaysSilently(live.player), "nothing plays after a stop");
        live.playing = nullptr;
        return;
    }
    require(played, "a loaded song plays on the manual device");
    live.playing = song;
    live.clock = 0; // the device counts from its start
    live.paused = false;
    live.havePosition = false;
}

// Moves the device's clock on by 1 to 32 quarter blocks; the streaming
// thread renders the blocks the device has finished on its own time.
void advance(Live& live, uint8_t choice) {
    if (!live.playing || live.paused) return; // a held device's clock stands still
    const auto blockFrames = static_cast<uint64_t>(live.player->output.blockFrames);
    live.clock += (1 + choice) * blockFrames; // 4 bytes a frame
    tundra::manualSetPosition(live.clock);
}

// Waits until the streaming thread has rendered every block the device has
// finished. Only here do the two threads hand over, which on a busy machine
// costs a scheduling delay each time.
void catchUp(const Live& live) {
    const auto blockFrames = static_cast<uint64_t>(live.player->output.blockFrames);
    const auto playingBlock =
        static_cast<int32_t>(live.clock / 4 % (blockFrames * tundra::ringBlocks) / blockFrames);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (live.player->output.writeBlock.load() != playingBlock) {
        require(std::chrono::steady_clock::now() < deadline, "the streaming thread keeps up with the device");
        std::this_thread::yield(); // the streaming thread may need this core
    }
}

void readPosition(Live& live) {
    if (live.playing) catchUp(live);
    TundraPosition position;
    const bool got = tundraGetPosition(live.player, &position);
    require(got == (live.playing != nullptr), "a position exactly while playing");
    if (!got) return;
    checkPosition(live.playing, position);
    if (live.havePosition) checkProgress(live.last, position);
    if (live.isDefault) {
        // Nothing is rendered while the clock stands still, so the heard block is the same.
        auto* song = const_cast<Song*>(live.playing);
        require(songGetOrder(song) == position.order && songGetRow(song) == position.row,
                "the original interface hears what the context hears");
    }
    live.last = position;
    live.havePosition = true;
}

void seek(Live& live, uint8_t choice) {
    if (!live.canSeek || live.restartsLeft == 0) return;
    --live.restartsLeft;
    const int32_t orders = live.playing ? live.playing->songLength : 1;
    const int32_t order = choice % (orders + 1);
    const bool expected = live.playing != nullptr && order < orders;
    require(tundraSeekOrder(live.player, order) == expected,
            "a seek succeeds exactly inside the orders while playing");
    if (!expected) return;
    live.clock = 0; // the device starts again on the new sound
    live.havePosition = false;
    TundraPosition position;
    require(tundraGetPosition(live.player, &position), "a position after a seek");
    checkPosition(live.playing, position);
}

void stop(Live& live) {
    require(tundraStop(live.player), "a stop succeeds");
    live.playing = nullptr;
    require(!tundraPause(live.player, true), "nothing to pause after a stop");
    require(!tundraSeekOrder(live.player, 0), "nothing to seek after a stop");
}

// One step of the script: the low three bits choose what, the rest of the
// byte how far.
void step(Live& live, uint8_t choice, Song* songs[2]) {
    switch (choice & 7) {
    case 0:
    case 1:
    case 2: advance(live, choice >> 3); break;
    case 3: readPosition(live); break;
    case 4:
        live.paused = !live.paused;
        require(tundraPause(live.player, live.paused) == (live.playing != nullptr),
                "a pause exactly while playing");
        if (!live.playing) live.paused = false;
        break;
    case 5: seek(live, choice >> 3); break;
    case 6: stop(live); break;
    default: // over the one playing, or after a stop
        if (live.restartsLeft == 0) break;
        --live.restartsLeft;
        // A start whose top bits are all set finds the device failing.
        const Device device = choice >> 5 != 7 ? Device::works
                              : choice & 0x10  ? Device::failsPlay
                                               : Device::failsOpen;
        start(live, songs[(choice >> 3) & 1], device);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char error[160];
    Song* first = tundraLoadMemory(data, size, error, sizeof error);
    if (first == nullptr) return 0;
    // A tempo above the set-tempo effect's 255 BPM makes ticks so short that
    // the two seconds a play mixes ahead hold thousands of them; fuzz_song
    // renders such songs, a bounded number of ticks.
    if (first->defaultBpm > 255) {
        tundraFreeSong(first);
        return 0;
    }
    Song* second = tundraLoadMemory(data, size, error, sizeof error);
    require(second != nullptr, "the same bytes load twice");
    const Choices choices = choicesOf(data, size);
    Live live{};
    // One input in 256 plays through the original interface, on the default
    // context (at 44,100 Hz, so five times the work of the lowest rate).
    live.isDefault = choices.at(0) == 0x3F;
    if (live.isDefault) {
        live.player = &tundra::defaultPlayer();
        xm::installMemoryHooks(); // songPlay wants file hooks, though the song is loaded
    } else {
        live.player = tundraCreate(rateOf(choices.at(0)));
    }
    require(live.player != nullptr, "a context is created");
    live.player->output.device = &tundra::manualSoundDevice();
    live.restartsLeft = restartsAllowed;
    tundra::SongScan scan;
    live.canSeek = endsWithin(first, live.player->outputRate, 1, scannedTicks, scan);
    Song* songs[2] = {first, second};
    start(live, first);
    for (size_t k = 1; k < 20; ++k)
        step(live, choices.at(k), songs);
    readPosition(live);
    if (live.isDefault) {
        songFree(second); // each stops whatever plays first
        songFree(first);
        return 0;
    }
    tundraDestroy(live.player);
    tundraFreeSong(second);
    tundraFreeSong(first);
    return 0;
}
