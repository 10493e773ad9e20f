// The C interface for the listener's controls of a context: where the song
// ends, channel mutes and levels, stereo separation, interpolation, the
// tempo heard, and the tempo and pitch factors with the length they give.
#include <cstdint>

#include "player/context.h"
#include "player/duration.h"
#include "player/mixer/interpolation.h"

namespace tundra {

namespace {

// Keeps the listener's settings in the context's controls and reports what is being heard. The
// setters check a value and store it with relaxed ordering, so each setting stands alone and two
// set in a row may be seen in either order. They need no playing song, whereas levels and the
// tempo heard come from the meters of the heard block and do. Tempo and pitch factors are held as
// whole multiples of 1/unitFactor, converted on the way in and out.
bool isSongChannel(const Player& player, int32_t channel) {
    const Song* song = player.replayer.song;
    return channel >= 0 && channel < channelCapacity && (song == nullptr || channel < song->channelCount);
}

// A factor from 0.25 to 4 as a multiple of 1/unitFactor, rounded to the
// nearest (the scaling by a power of two is exact, so every platform gets
// the same integer); -1 outside the range or for NaN.
int32_t heldFactor(double factor) {
    const double scaled = factor * unitFactor;
    // Written as a negated test because any comparison with NaN is false: NaN fails it and gives
    // -1, where a plain "below or above" test would let it through to the cast.
    if (!(scaled >= minFactor && scaled <= maxFactor)) return -1;
    // The cast cuts towards zero, so adding a half first rounds a positive value: 300.4 becomes
    // 300 and 300.6 becomes 301.
    return static_cast<int32_t>(scaled + 0.5);
}

} // namespace

} // namespace tundra

using namespace tundra;

bool tundraSetRepeat(TundraPlayer* player, int32_t count) {
    // INT32_MAX is refused because the 1 added below would overflow.
    if (player == nullptr || count < -1 || count == INT32_MAX) return false;
    // Stored as ends and not repeats: no repeat is 1 end, 3 repeats are 4, and -1 becomes 0.
    player->controls.endsToPlay.store(count + 1, std::memory_order_relaxed);
    return true;
}

bool tundraSetChannelMute(TundraPlayer* player, int32_t channel, bool muted) {
    // Checked against the capacity and not the song's channel count, so a mute can be set before
    // any song plays.
    if (player == nullptr || channel < 0 || channel >= channelCapacity) return false;
    // One bit for each channel in a 32-bit mask, so channelCapacity must not exceed 32. Channel 5
    // is the value 32. The atomic or/and below changes that bit alone and loses no change made to
    // another channel at the same moment.
    const uint32_t bit = 1u << channel;
    if (muted)
        player->controls.mutedChannels.fetch_or(bit, std::memory_order_relaxed);
    else
        player->controls.mutedChannels.fetch_and(~bit, std::memory_order_relaxed);
    return true;
}

bool tundraGetChannelMute(const TundraPlayer* player, int32_t channel) {
    if (player == nullptr || channel < 0 || channel >= channelCapacity) return false;
    return (player->controls.mutedChannels.load(std::memory_order_relaxed) >> channel) & 1u;
}

int32_t tundraGetChannelLevels(const TundraPlayer* player, float* levels, int32_t count) {
    if (player == nullptr) return 0;
    // Asking for levels is what turns metering on, and it happens before the other checks: a call
    // with null levels, or before playback, returns 0 but still switches it on.
    player->controls.metering.store(true, std::memory_order_relaxed);
    if (levels == nullptr || count <= 0 || !playing(*player)) return 0;
    const BlockMeters meters = heardMeters(*player);
    int32_t written = 0;
    // Ends at the caller's count or the song's last channel, whichever comes first: room for 32
    // levels and a song of 8 channels give 8.
    for (; written < count && isSongChannel(*player, written); ++written)
        levels[written] = meters.levels[written];
    return written;
}

bool tundraSetStereoSeparation(TundraPlayer* player, int32_t percent) {
    if (player == nullptr || percent < 0 || percent > 100) return false;
    // Held as the amount taken away: 100 percent is stored as 0 and 30 percent as 70.
    player->controls.separationNarrowing.store(100 - percent, std::memory_order_relaxed);
    return true;
}

bool tundraSetTempoFactor(TundraPlayer* player, double factor) {
    const int32_t held = heldFactor(factor);
    if (player == nullptr || held < 0) return false;
    player->controls.tempoFactor.store(held, std::memory_order_relaxed);
    return true;
}

bool tundraSetPitchFactor(TundraPlayer* player, double factor) {
    const int32_t held = heldFactor(factor);
    if (player == nullptr || held < 0) return false;
    player->controls.pitchFactor.store(held, std::memory_order_relaxed);
    return true;
}

double tundraGetTempoFactor(const TundraPlayer* player) {
    if (player == nullptr) return 0;
    // Gives the step that was stored, so a factor between two steps reads back slightly changed.
    // The 0 for a null context is below the smallest factor that can be set.
    return player->controls.tempoFactor.load(std::memory_order_relaxed) / static_cast<double>(unitFactor);
}

double tundraGetPitchFactor(const TundraPlayer* player) {
    if (player == nullptr) return 0;
    return player->controls.pitchFactor.load(std::memory_order_relaxed) / static_cast<double>(unitFactor);
}

bool tundraGetPlayerDuration(const TundraPlayer* player, const Song* song, int32_t passes,
                             TundraDuration* duration) {
    if (player == nullptr || song == nullptr || duration == nullptr || passes < 1) return false;
    // The tempo factor in force now goes into the measurement and the pitch factor does not. The
    // song need not be the one the context plays.
    return measureDuration(song, player->outputRate,
                           player->controls.tempoFactor.load(std::memory_order_relaxed), passes, *duration);
}

bool tundraSetInterpolation(TundraPlayer* player, int32_t mode) {
    if (player == nullptr || mode < 0 || mode >= interpolationCount) return false;
    // The filter tables are built here rather than at the first mix.
    if (static_cast<Interpolation>(mode) == Interpolation::sinc) sincFilterFor(0);
    player->controls.interpolation.store(mode, std::memory_order_relaxed);
    return true;
}

int32_t tundraGetInterpolation(const TundraPlayer* player) {
    // -1 and not 0, because 0 is a valid mode.
    if (player == nullptr) return -1;
    return player->controls.interpolation.load(std::memory_order_relaxed);
}

const char* tundraInterpolationName(int32_t mode) {
    if (mode < 0 || mode >= interpolationCount) return nullptr;
    return interpolationName(static_cast<Interpolation>(mode));
}

bool tundraGetTempo(const TundraPlayer* player, int32_t* speed, int32_t* bpm) {
    if (player == nullptr || !playing(*player)) return false;
    BlockMeters meters = heardMeters(*player);
    // Before the first block: the tempo the song starts with.
    if (meters.bpm == 0) {
        meters.speed = player->replayer.state.speed;
        meters.bpm = player->replayer.state.bpm;
    }
    // Either pointer may be null when the caller wants only the other value.
    if (speed != nullptr) *speed = meters.speed;
    if (bpm != nullptr) *bpm = meters.bpm;
    return true;
}

bool tundraWatchRow(TundraPlayer* player, int32_t order, int32_t row) {
    if (player == nullptr || order < -1 || order > 255 || row < 0 || row > 255) return false;
    // 0 means no row is watched, so real rows start at 1: order 0, row 0 is 1, and order 255, row
    // 255 is 65,536.
    player->controls.watchedRow.store(order < 0 ? 0 : 1 + (order << 8 | row), std::memory_order_relaxed);
    return true;
}

bool tundraWatchedRowHeard(const TundraPlayer* player) {
    // The playing test keeps a flag left over from playback that has ended from being reported.
    return player != nullptr && playing(*player) && player->output.watchedRowHeard.load();
}
