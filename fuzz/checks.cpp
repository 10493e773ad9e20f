#include "fuzz/checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/loader/song.h"

namespace tundra::fuzz {

void fail(const char* rule) {
    std::fprintf(stderr, "fuzz: broken rule: %s\n", rule);
    std::abort();
}

Choices choicesOf(const uint8_t* data, size_t size) {
    Choices choices{};
    constexpr size_t nameOffset = 17; // after the magic text
    for (size_t i = 0; i < 20 && nameOffset + i < size; ++i)
        choices.bytes[i] = data[nameOffset + i];
    return choices;
}

int32_t rateOf(uint8_t choice) {
    static const int32_t rates[8] = {8000, 8000, 8000, 8000, 11025, 22050, 44100, 48000};
    return choice == 0xFF ? TUNDRA_MAX_RATE : rates[choice % 8];
}

int64_t framesForTicks(const Song* song, int32_t rate, int32_t ticks) {
    const int64_t fastest = std::max<int32_t>(255, song->defaultBpm);
    return ticks * std::max<int64_t>(1, int64_t{rate} * 5 / (2 * fastest));
}

bool endsWithin(const Song* song, int32_t rate, int32_t passes, int32_t ticks, SongScan& scan,
                int32_t tempoFactor) {
    require(scanSong(song, rate, passes, framesForTicks(song, rate, ticks), scan, tempoFactor),
            "the scan runs");
    return scan.found;
}

void checkPosition(const Song* song, const TundraPosition& position) {
    require(position.order >= 0 && position.order < song->songLength, "the order lies inside the song");
    require(position.pattern == song->orders[position.order], "the pattern is the one at the order position");
    // A pattern number past the stored ones plays as an empty pattern of 64 rows.
    const int32_t rows =
        position.pattern < song->patternCount ? song->patterns[position.pattern].rowCount : 64;
    require(position.row >= 0 && position.row < rows, "the row lies inside its pattern");
    // A row lasts its speed in ticks, and up to 15 times more with a pattern
    // delay; the header's speed may be far above what the speed effect sets.
    const int32_t speed = std::max<int32_t>(31, song->defaultSpeed);
    require(position.tick >= 0 && position.tick < 16 * speed, "the tick lies inside its row");
    require(position.frames >= 0, "song time is not negative");
    require(position.endsPassed >= 0, "passed ends are not negative");
}

void checkProgress(const TundraPosition& before, const TundraPosition& after) {
    require(after.frames >= before.frames, "song time does not go back");
    require(after.endsPassed >= before.endsPassed, "passed ends do not go back");
}

void checkRenderedPosition(const Song* song, const TundraPosition& position, int64_t from, int64_t frames) {
    checkPosition(song, position);
    require(position.frames == from + frames, "song time counts every frame rendered");
}

void checkFloatFrames(const float* frames, int32_t count, int32_t channels, int32_t interpolation) {
    // Each channel sounds through at most two voices (one fading out), each
    // at most at full scale, times what the interpolation's weights add up
    // to in magnitude: 1 between two frames or at one, 1.25 for the spline
    // (at half way: 1/16 + 9/16 + 9/16 + 1/16), at most 1.6 for the sinc's
    // filters (held by the mixer's tests); a little room for the ramps'
    // rounding.
    const float overshoot = interpolation == TUNDRA_INTERPOLATION_CUBIC  ? 1.25f
                            : interpolation == TUNDRA_INTERPOLATION_SINC ? 1.6f
                                                                         : 1.0f;
    const float limit = 2.0f * static_cast<float>(channels) * overshoot * 1.01f;
    for (int32_t i = 0; i < 2 * count; ++i)
        require(std::isfinite(frames[i]) && std::fabs(frames[i]) <= limit,
                "float frames are finite and in range");
}

void checkConverted(const int16_t* pcm, const float* frames, int32_t count) {
    for (int32_t i = 0; i < 2 * count; ++i) {
        const float rounded = std::nearbyint(frames[i] * 32768.0f);
        const int32_t expected = rounded > 32767.0f    ? 32767
                                 : rounded < -32768.0f ? -32768
                                                       : static_cast<int32_t>(rounded);
        require(pcm[i] == expected, "16-bit frames are the float frames rounded and clipped");
    }
}

} // namespace tundra::fuzz
