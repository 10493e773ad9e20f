// The context functions of the public interface, and the default context
// behind the original seven.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>

#include "player/context.h"
#include "player/duration.h"
#include "player/loader/song.h"
#include "player/playback.h"
#include "player/render.h"

namespace tundra {

// Carries the public calls on a playback context: making and ending one, pausing, seeking,
// reporting the position, and reading facts out of a song. A context plays in one of two ways,
// live while liveControl is set or as a render while render.running is, and the calls choose their
// state by that. A live position comes from the log entry at heardBlock, a rendered one from the
// render state itself. The functions named song... act on one shared context, built on first use,
// whose output rate of 0 marks it as not yet set up.
Player& defaultPlayer() {
    static Player player{};
    if (player.outputRate == 0) {
        player.outputRate = TUNDRA_DEFAULT_RATE;
        player.blockFrames = blockFramesAt(TUNDRA_DEFAULT_RATE);
    }
    return player;
}

namespace {

// Live playback and rendering both count here; callers that need one of the two test liveControl
// themselves.
bool playing(const Player& player) {
    return player.liveControl != nullptr || player.render.running;
}

// A text that does not fit is cut and still ends in a zero byte: a field of 10 bytes takes at most
// 9 characters.
void copyText(char* to, size_t size, const char* from) {
    std::snprintf(to, size, "%s", from);
}

} // namespace

} // namespace tundra

using namespace tundra;

const char* tundraVersion(void) {
    return TUNDRA_VERSION;
}

// Null for a rate out of range and for a failed allocation alike. The block length depends on the
// rate, so the two are set together.
TundraPlayer* tundraCreate(int32_t rate) {
    if (rate < TUNDRA_MIN_RATE || rate > TUNDRA_MAX_RATE) return nullptr;
    auto* player = new (std::nothrow) Player{};
    if (player == nullptr) return nullptr;
    player->outputRate = rate;
    player->blockFrames = blockFramesAt(rate);
    return player;
}

void tundraDestroy(TundraPlayer* player) {
    if (player == nullptr) return;
    // Stopped first, while the context that playback works on still exists.
    stopPlayback(*player);
    delete player;
}

// True for any context, even one that was not playing; only a null one gives false.
bool tundraStop(TundraPlayer* player) {
    if (player == nullptr) return false;
    stopPlayback(*player);
    return true;
}

bool tundraPause(TundraPlayer* player, bool paused) {
    // Only live playback can be paused: a render gets false.
    if (player == nullptr || player->liveControl == nullptr) return false;
    player->liveControl->pause(player, paused);
    return true;
}

bool tundraSeekOrder(TundraPlayer* player, int32_t order) {
    // The playing test comes before the song is read, so songLength is looked up only during
    // playback.
    if (player == nullptr || !playing(*player) || order < 0 || order >= player->song->songLength)
        return false;
    // Song time there: where the order position first starts when the song
    // plays from its beginning; for one never reached, the time it is now.
    if (!player->orderStartsKnown) {
        // The scan's result is kept in the context, so later seeks skip it while orderStartsKnown
        // stays set. A scan that fails leaves the flag false, and the next seek tries again.
        auto scan = std::make_unique<SongScan>();
        if (!scanSong(player->song, player->outputRate, 1, scanLimitFrames(player->outputRate), *scan))
            return false;
        std::copy(std::begin(scan->orderStart), std::end(scan->orderStart), player->orderStarts);
        player->orderStartsKnown = true;
    }
    TundraPosition now;
    tundraGetPosition(player, &now);
    // A negative entry marks an order the scan never reached: with orderStarts[7] at -1 and 88,200
    // frames played, a seek to order 7 carries on from 88,200.
    const int64_t orderFrames = player->orderStarts[order] >= 0 ? player->orderStarts[order] : now.frames;
    // Live playback leaves the whole seek to its control; what follows is for a render only.
    if (player->liveControl != nullptr) return player->liveControl->seek(player, order, orderFrames);
    seekToOrder(*player, order, orderFrames);
    // The rest of the block mixed ahead is dropped; the next frame comes from
    // the new place.
    RenderState& render = player->render;
    render.used = player->blockFrames;
    // Set at once, so that a position asked for before the next render already shows the new order
    // at row 0, tick 0. The count of ends passed is kept across the seek.
    render.block = BlockPosition{order, 0, 0, player->end.endsPassed, orderFrames, false};
    render.songFrames = orderFrames;
    return true;
}

bool tundraGetPosition(const TundraPlayer* player, TundraPosition* position) {
    if (position == nullptr) return false;
    *position = TundraPosition{};
    // The position was cleared above, so a caller that ignores the false result reads zeros and
    // not old values.
    if (player == nullptr || !playing(*player)) return false;
    const Song* song = player->song;
    BlockPosition block;
    if (player->liveControl != nullptr) {
        if (player->live.log == nullptr) return false;
        block = readLogEntry(player->live.log[player->live.heardBlock.load()]);
    } else {
        block = player->render.block;
        // A render reports its own songFrames in place of the count stored with the block; a seek
        // sets both to the same value.
        block.frames = player->render.songFrames;
    }
    position->order = block.order;
    // An order outside 0 to 255 never indexes the table and gives pattern 0, which cannot be told
    // from a real pattern 0.
    position->pattern = block.order >= 0 && block.order < 256 ? song->orders[block.order] : 0;
    position->row = block.row;
    position->tick = block.tick;
    position->frames = block.frames;
    position->endsPassed = block.endsPassed;
    return true;
}

bool tundraWatchRow(TundraPlayer* player, int32_t order, int32_t row) {
    if (player == nullptr || order < -1 || order > 255 || row < 0 || row > 255) return false;
    // Order and row share one integer, so a reader never sees the order of one request with the
    // row of another. Order 2, row 16 is stored as 1 + (512 | 16) = 529; the 1 keeps order 0, row
    // 0 apart from 0, which stands for no row watched.
    player->controls.watchedRow.store(order < 0 ? 0 : 1 + (order << 8 | row), std::memory_order_relaxed);
    return true;
}

bool tundraWatchedRowHeard(const TundraPlayer* player) {
    if (player == nullptr) return false;
    // Live playback keeps its own flag apart from the render's, and liveControl decides which of
    // them answers.
    if (player->liveControl != nullptr) return player->live.watchedRowHeard.load();
    return player->render.running && player->render.watchedRowHeard;
}

bool tundraPlaysSilently(const TundraPlayer* player) {
    return player != nullptr && player->liveControl != nullptr && player->live.silent.load();
}

bool tundraGetSongInfo(const Song* song, TundraSongInfo* info) {
    if (song == nullptr || info == nullptr) return false;
    *info = TundraSongInfo{};
    copyText(info->title, sizeof info->title, song->name);
    copyText(info->tracker, sizeof info->tracker, song->trackerName);
    info->channels = song->channelCount;
    info->orders = song->songLength;
    info->restart = song->restartPosition;
    info->patterns = song->patternCount;
    info->instruments = song->instrumentCount;
    // Sums the samples over the instruments, starting from the 0 the clearing left; a song without
    // an instrument table reports 0.
    for (int32_t i = 0; i < song->instrumentCount && song->instruments != nullptr; ++i)
        info->samples += song->instruments[i].sampleCount;
    info->linear = usesLinearTable(song);
    info->initialSpeed = song->defaultSpeed;
    info->initialBpm = song->defaultBpm;
    info->format = song->format;
    copyText(info->formatName, sizeof info->formatName, song->formatName);
    info->missingBytes = song->missingBytes;
    return true;
}

const char* tundraGetInstrumentName(const Song* song, int32_t instrument) {
    if (song == nullptr || instrument < 0 || instrument >= song->instrumentCount ||
        song->instruments == nullptr)
        return nullptr;
    // The song's own text, not a copy: the caller must not free it.
    return song->instruments[instrument].name;
}

const char* tundraGetSampleName(const Song* song, int32_t instrument, int32_t sample) {
    // Borrows the instrument lookup's checks: a null song, an instrument out of range and a
    // missing table all end here, before the instrument is read.
    if (tundraGetInstrumentName(song, instrument) == nullptr) return nullptr;
    const Instrument& ins = song->instruments[instrument];
    if (sample < 0 || sample >= ins.sampleCount) return nullptr;
    return ins.samples[sample]->name;
}

bool tundraGetSampleInfo(const Song* song, int32_t instrument, int32_t sample, TundraSampleInfo* info) {
    if (info == nullptr) return false;
    *info = TundraSampleInfo{};
    if (tundraGetSampleName(song, instrument, sample) == nullptr) return false;
    const Sample& s = *song->instruments[instrument].samples[sample];
    const bool loops = s.loopMode == loopForward || s.loopMode == loopPingPong;
    info->frames = static_cast<int32_t>(s.length);
    // Loop points are reported only for a sample that loops; otherwise both stay 0, whatever the
    // sample holds.
    info->loopStart = loops ? static_cast<int32_t>(s.loopStart) : 0;
    info->loopLength = loops ? static_cast<int32_t>(s.loopLength) : 0;
    // 0 is no loop, 1 a forward loop and 2 a ping-pong loop.
    info->loopKind = !loops ? 0 : s.loopMode == loopForward ? 1 : 2;
    info->bits = s.storedBits;
    info->volume = s.volume;
    info->finetune = s.finetune;
    info->panning = s.panning;
    info->relativeNote = s.relativeNote;
    return true;
}

bool songStop(Song* song) {
    if (song == nullptr) return false;
    // The song only has to be non-null: the default context is stopped whichever song it plays.
    Player& player = defaultPlayer();
    stopPlayback(player);
    // A stop with nothing playing still leaves the indices at 0.
    player.live.writeBlock.store(0, std::memory_order_release);
    player.live.heardBlock.store(0, std::memory_order_release);
    return true;
}

int32_t songGetOrder(Song* song) {
    TundraPosition position;
    const Player& player = defaultPlayer();
    // 0 is also the answer while nothing plays live, a render included, so it does not prove that
    // the first order is being heard.
    if (song == nullptr || player.liveControl == nullptr || !tundraGetPosition(&player, &position)) return 0;
    return position.order;
}

int32_t songGetRow(Song* song) {
    TundraPosition position;
    const Player& player = defaultPlayer();
    if (song == nullptr || player.liveControl == nullptr || !tundraGetPosition(&player, &position)) return 0;
    return position.row;
}

bool songWatchRow(Song* song, int32_t order, int32_t row) {
    return song != nullptr && tundraWatchRow(&defaultPlayer(), order, row);
}

bool songWatchedRowHeard(Song* song) {
    return song != nullptr && tundraWatchedRowHeard(&defaultPlayer());
}

bool songPlaysSilently(Song* song) {
    return song != nullptr && tundraPlaysSilently(&defaultPlayer());
}

bool songFree(Song* song) {
    if (song == nullptr) return false;
    Player& player = defaultPlayer();
    while (player.live.renderBusy.load()) {
    }
    songStop(song);
    // Released only after the stop. That stop covers the default context alone: any other context
    // playing this song must be stopped by the caller beforehand.
    songRelease(song);
    return true;
}
