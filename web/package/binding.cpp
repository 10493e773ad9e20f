// What the package's JavaScript calls besides the public functions it
// exports as they are: flat copies of the records it reads, so that the
// JavaScript side never depends on a struct's layout, and doubles where the
// interface has 64-bit integers (which a plain WebAssembly export cannot
// hand to JavaScript without BigInt); and the show's archive and schedule,
// for the show's element.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/archive.h"
#include "app/schedule.h"
#include "player/player.h"

extern "C" {

// numbers: channels, orders, restart, patterns, instruments, samples,
// linear (0 or 1), initial speed, initial BPM, format (TUNDRA_FORMAT_...),
// missing bytes. text: the title, the tracker and the format's name, each
// zero-terminated, at 0, 21 and 42.
EMSCRIPTEN_KEEPALIVE bool webSongInfo(const Song* song, double* numbers, char* text) {
    TundraSongInfo info;
    if (numbers == nullptr || text == nullptr || !tundraGetSongInfo(song, &info)) return false;
    const double values[] = {double(info.channels), double(info.orders),       double(info.restart),
                             double(info.patterns), double(info.instruments),  double(info.samples),
                             double(info.linear),   double(info.initialSpeed), double(info.initialBpm),
                             double(info.format),   double(info.missingBytes)};
    for (int32_t i = 0; i < 11; ++i)
        numbers[i] = values[i];
    std::snprintf(text, 21, "%s", info.title);
    std::snprintf(text + 21, 21, "%s", info.tracker);
    std::snprintf(text + 42, sizeof info.formatName, "%s", info.formatName);
    return true;
}

// out: frames and seconds until the song has passed its end `passes` times,
// and 1 when that end was found (0: the song plays on for a day or more).
EMSCRIPTEN_KEEPALIVE bool webDuration(const Song* song, int32_t rate, int32_t passes, double* out) {
    TundraDuration duration;
    if (out == nullptr || !tundraGetDuration(song, rate, passes, &duration)) return false;
    out[0] = static_cast<double>(duration.frames);
    out[1] = duration.seconds;
    out[2] = duration.found ? 1 : 0;
    return true;
}

// out: order, pattern, row, tick, song frames, ends passed.
EMSCRIPTEN_KEEPALIVE bool webPosition(const TundraPlayer* player, double* out) {
    TundraPosition position;
    if (out == nullptr || !tundraGetPosition(player, &position)) return false;
    out[0] = position.order;
    out[1] = position.pattern;
    out[2] = position.row;
    out[3] = position.tick;
    out[4] = static_cast<double>(position.frames);
    out[5] = position.endsPassed;
    return true;
}

// A frame count up to 2^53 (centuries of song time) arrives exactly.
EMSCRIPTEN_KEEPALIVE bool webSeekFrame(TundraPlayer* player, double frame) {
    return tundraSeekFrame(player, static_cast<int64_t>(frame));
}

// The show's slide schedule, for the <tundra-show> element: the picture the
// heard position (order, row) picks, 0..5 or 6 for the blank screen, or
// `current` where it picks none; and the end point, order << 8 | row.
EMSCRIPTEN_KEEPALIVE int32_t webSchedulePicture(int32_t order, int32_t row, int32_t current) {
    return schedulePicture(order, row, current);
}
EMSCRIPTEN_KEEPALIVE int32_t webScheduleEnd() {
    return scheduleEndOrder << 8 | scheduleEndRow;
}

// The most bytes of an archive the show reads: its six records.
EMSCRIPTEN_KEEPALIVE double webArchiveBytes() {
    return double(archiveBytes);
}

// Picture `index` (0..5) of the `size` bytes of an archive at `archive`, as
// the show reads it (bytes past the end count as zero), into 320 x 200
// pixels of red, green, blue and 255 at `rgba`, the top row first.
EMSCRIPTEN_KEEPALIVE void webArchivePicture(const uint8_t* archive, double size, int32_t index,
                                            uint8_t* rgba) {
    // 65 KB: kept off the stack. The instance runs on one thread.
    static PictureRecord record;
    std::memset(&record, 0, sizeof record);
    const size_t from = size_t(std::clamp(index, 0, pictureCount - 1)) * pictureRecordBytes;
    const size_t total = size_t(size);
    if (from < total) std::memcpy(&record, archive + from, std::min(total - from, pictureRecordBytes));
    for (int y = 0; y < pictureHeight; ++y) {
        const uint8_t* row = pictureRow(record, y);
        for (int x = 0; x < pictureWidth; ++x, rgba += 4) {
            std::memcpy(rgba, paletteColour(record, row[x]), 3);
            rgba[3] = 255;
        }
    }
}

} // extern "C"
