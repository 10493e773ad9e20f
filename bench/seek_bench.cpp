// How fast a seek runs through a song: tundraSeekFrame into the middle of
// the demo song, against rendering the same stretch. The counter "x_realtime"
// is song time passed per second of work; the seek is meant to stay above
// 100. The render also runs at a pitch and at a tempo factor (the
// arguments, in hundredths): the pitch factor is meant to cost nothing
// measurable, and a tempo factor f to cost what f times as much song per
// output frame does (more ticks and rows, shorter mix spans). Run
// <build>/bin/bench_seek on a Release build.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "player/player.h"
#include "tools/song/songs.h"

namespace {

struct Demo {
    Song* song;
    int64_t middle; // frames
    Demo() {
        const std::vector<uint8_t> bytes = demoSong().bytes();
        song = tundraLoadMemory(bytes.data(), bytes.size(), nullptr, 0);
        TundraDuration length{};
        tundraGetDuration(song, 44100, 1, &length);
        middle = length.frames / 2;
    }
};

const Demo& demo() {
    static const Demo d;
    return d;
}

void seekIntoTheMiddle(benchmark::State& state) {
    TundraPlayer* player = tundraCreate(44100);
    tundraStart(player, demo().song);
    for (auto _ : state)
        benchmark::DoNotOptimize(tundraSeekFrame(player, demo().middle));
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(demo().middle) / 44100.0,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    tundraDestroy(player);
}
BENCHMARK(seekIntoTheMiddle)->Unit(benchmark::kMillisecond);

void renderToTheMiddle(benchmark::State& state) {
    TundraPlayer* player = tundraCreate(44100);
    tundraSetTempoFactor(player, static_cast<double>(state.range(0)) / 100);
    tundraSetPitchFactor(player, static_cast<double>(state.range(1)) / 100);
    std::vector<int16_t> pcm(2 * 4096);
    for (auto _ : state) {
        tundraStart(player, demo().song);
        for (int64_t done = 0; done < demo().middle; done += 4096)
            tundraRender(player, pcm.data(), 4096);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(demo().middle) / 44100.0,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    tundraDestroy(player);
}
BENCHMARK(renderToTheMiddle)
    ->Args({100, 100})
    ->Args({100, 80})
    ->Args({137, 100})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
