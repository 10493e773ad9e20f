/*
 * Writes a loaded song's facts as text lines: two queries fill the header lines, then a walk over
 * the instruments prints each one followed by its samples.
 */
#include "tools/xmrender/song_info.h"

#include "tools/cli/cli.h"

namespace {

const char* loopName(int32_t kind) {
    return kind == 1 ? "forward loop" : kind == 2 ? "ping-pong loop" : "no loop";
}

} // namespace

void printSongInfo(std::FILE* out, const Song* song, int32_t rate) {
    TundraSongInfo info{};
    tundraGetSongInfo(song, &info);
    TundraDuration length{};
    // Only the rate reaches this call, so --tempo and --loops given along with --info leave the
    // printed length unchanged.
    tundraGetDuration(song, rate, 1, &length);
    std::fprintf(out, "title: %s\n", cli::printable(info.title).c_str());
    std::fprintf(out, "tracker: %s\n", cli::printable(info.tracker).c_str());
    std::fprintf(out, "format: %s\n", info.formatName);
    // An empty warning means there is nothing to report; the pointer is read untested, so it must
    // not be null.
    if (const char* warning = tundraGetSongWarning(song); warning[0] != '\0')
        std::fprintf(out, "incomplete: %s\n", warning);
    std::fprintf(out, "channels: %d\n", info.channels);
    std::fprintf(out, "order positions: %d (restart at %d)\n", info.orders, info.restart);
    std::fprintf(out, "patterns: %d\n", info.patterns);
    std::fprintf(out, "frequencies: %s\n", info.linear ? "linear" : "Amiga periods");
    std::fprintf(out, "speed: %d ticks per row, %d BPM\n", info.initialSpeed, info.initialBpm);
    // Without an end, frames holds the 24-hour cap: at 44100 Hz that is 3,810,240,000 frames of 4
    // bytes, printed as 15 GB.
    if (length.found)
        std::fprintf(out, "length: %s (%.3f s, %lld frames at %d Hz)\n",
                     cli::clockTime(length.seconds).c_str(), length.seconds,
                     static_cast<long long>(length.frames), rate);
    else
        // What a whole render would then be, as 16-bit WAV.
        std::fprintf(
            out,
            "length: this song does not end: it is rendered for 24 hours, %.0f GB as WAV; use --seconds\n",
            static_cast<double>(length.frames) * 4 / 1e9);
    std::fprintf(out, "instruments: %d, samples: %d\n", info.instruments, info.samples);
    for (int32_t i = 0; i < info.instruments; ++i) {
        std::fprintf(out, "instrument %d: \"%s\"\n", i + 1,
                     cli::printable(tundraGetInstrumentName(song, i)).c_str());
        TundraSampleInfo sample{};
        // The query's false result ends the list, so an instrument without samples prints just its
        // own line.
        for (int32_t s = 0; tundraGetSampleInfo(song, i, s, &sample); ++s) {
            std::fprintf(out, "  sample %d: \"%s\", %d frames, %d-bit, %s", s + 1,
                         cli::printable(tundraGetSampleName(song, i, s)).c_str(), sample.frames, sample.bits,
                         loopName(sample.loopKind));
            // The second number is one past the loop's last frame: start 100 and length 50 print
            // 100..150.
            if (sample.loopKind != 0)
                std::fprintf(out, " %d..%d", sample.loopStart, sample.loopStart + sample.loopLength);
            std::fputc('\n', out);
        }
    }
}
