#include "player/playback.h"

#include <cstddef>
#include <cstring>

#include "player/replay/sequencer.h"

namespace tundra {

namespace {

// Frames `from` to frames - 1 of `out` (when set) as silence.
void silence(float* out, int32_t from, int32_t frames) {
    if (out != nullptr && from < frames)
        std::memset(out + 2 * static_cast<ptrdiff_t>(from), 0,
                    sizeof(float) * 2 * static_cast<size_t>(frames - from));
}

} // namespace

void playbackStart(Replayer& replayer, Mixer& mixer, const ListenerControls& controls, const Song* song,
                   int32_t rate) {
    mixerStart(mixer, rate);
    replayerStart(replayer, song, rate, mixer.voices);
    replayer.state.watchedRow = controls.watchedRow.load(std::memory_order_relaxed);
}

void playbackRun(Replayer& replayer, Mixer& mixer, const ListenerControls& controls, float* out,
                 int32_t frames) {
    if (frames <= 0) return;
    if (replayer.song == nullptr) return silence(out, 0, frames);
    PlayState& state = replayer.state;
    mixer.mutedChannels = controls.mutedChannels.load(std::memory_order_relaxed);
    mixer.separationNarrowing = controls.separationNarrowing.load(std::memory_order_relaxed);
    mixer.metering = controls.metering.load(std::memory_order_relaxed);
    mixer.interpolation = static_cast<Interpolation>(controls.interpolation.load(std::memory_order_relaxed));
    const int32_t endsToPlay = controls.endsToPlay.load(std::memory_order_relaxed);
    // From the next tick on: the tick under way keeps its length, and the
    // voices their steps until their channel's next voice update.
    setTempoFactor(replayer, controls.tempoFactor.load(std::memory_order_relaxed));
    replayer.pitchFactor = controls.pitchFactor.load(std::memory_order_relaxed);
    int32_t left = state.tickSamplesLeft;
    int32_t done = 0;
    while (done < frames && !state.ended) {
        if (left <= 0) {
            const int32_t endsBefore = replayer.end.endsPassed;
            sequencerTick(replayer);
            // Noted where the row begins, so that a row shorter than a block,
            // which no block's position names, is still found.
            if (state.playedTick == 0 && state.watchedRow == 1 + (state.order << 8 | state.row))
                state.watchedRowBegan = true;
            // Only an end passed now counts, so a seek after the end plays on
            // to the next one.
            if (endsToPlay > 0 && replayer.end.endsPassed != endsBefore &&
                replayer.end.endsPassed >= endsToPlay) {
                state.ended = true;
                state.endedAt = state.songFrames + done;
                break;
            }
            left = tickFrames(replayer);
        }
        const int32_t span = left < frames - done ? left : frames - done;
        if (out != nullptr)
            writeVoices(mixer, out + 2 * static_cast<int64_t>(done), span);
        else
            advanceVoices(mixer, span);
        done += span;
        left -= span;
    }
    // Past the song's end.
    silence(out, done, frames);
    state.tickSamplesLeft = left;
    state.songFrames += frames;
}

} // namespace tundra
