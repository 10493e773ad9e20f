#include "tools/make-show/video.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/archive.h"
#include "app/schedule.h"
#include "player/context.h"
#include "player/player.h"
#include "tools/cli/cli.h"
#include "tools/make-show/video_encoder.h"

namespace {

const char* const usage =
    "usage: make-show --video OUT.mp4|OUT.webm|OUT.mkv DIR [--size WxH] [--fps N] [--loops N]\n"
    "\n"
    "Renders the show in DIR (its tundra.dat and tundra.xm) to a video file: each\n"
    "frame shows the picture the show would have on screen at that time, and the\n"
    "sound is the player's own, from the start until the show ends (order 7,\n"
    "row 63 heard) or, for a song that never gets there, until the song's end.\n"
    "\n"
    "  .mp4   H.264 and AAC, for every browser and phone\n"
    "  .webm  VP9 and Opus, the sound rendered at 48000 Hz\n"
    "  .mkv   lossless: FFV1 and FLAC, the sound exactly as xmrender renders it\n"
    "\n"
    "  --size WxH   the frame size, even numbers (default 1280x800; the pictures\n"
    "               are stretched to it as a screen of that shape would show them)\n"
    "  --fps N      frames per second, 1 to 240 (default 60)\n"
    "  --loops N    for a song that never reaches the show's end: play it N times\n"
    "               (default 1)\n";

struct VideoOptions {
    const char* output = nullptr;
    const char* folder = nullptr;
    int32_t width = 1280, height = 800;
    int32_t framesPerSecond = 60;
    int32_t loops = 1;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "make-show: %s\n", message.c_str());
    return 2;
}

bool parseWhole(const char* text, int64_t low, int64_t high, int32_t* value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool parseSize(const std::string& text, int32_t* width, int32_t* height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    return parseWhole(w.c_str(), 16, 8192, width) && parseWhole(h.c_str(), 16, 8192, height) && *width % 2 == 0 &&
           *height % 2 == 0;
}

// Returns 0 to go on, -1 after --help, or the exit status.
int parseVideoArguments(int argc, char** args, VideoOptions* options) {
    for (int i = 0; i < argc; ++i) {
        const std::string option = args[i];
        if (option == "--help") return std::fputs(usage, stdout), -1;
        if (option == "--size" || option == "--fps" || option == "--loops") {
            if (i + 1 >= argc) return usageError(option + " wants a value (see --video --help)");
            const char* value = args[++i];
            if (option == "--size" && !parseSize(value, &options->width, &options->height))
                return usageError("--size wants WIDTHxHEIGHT, even numbers from 16 to 8192, not '" +
                                  std::string(value) + "'");
            if (option == "--fps" && !parseWhole(value, 1, 240, &options->framesPerSecond))
                return usageError("--fps wants a whole number from 1 to 240, not '" + std::string(value) + "'");
            if (option == "--loops" && !parseWhole(value, 1, 1000, &options->loops))
                return usageError("--loops wants a whole number from 1 to 1000, not '" + std::string(value) + "'");
        } else if (option.size() > 1 && option[0] == '-') {
            return usageError("unknown option " + option + " for --video (see --video --help)");
        } else if (options->output == nullptr) {
            options->output = args[i];
        } else if (options->folder == nullptr) {
            options->folder = args[i];
        } else {
            return usageError("--video takes one output file and one show folder (see --video --help)");
        }
    }
    if (options->folder == nullptr) return usageError("--video wants OUT and a show folder (see --video --help)");
    VideoContainer container;
    if (!videoContainerOf(options->output, &container))
        return usageError(std::string(options->output) + ": the name must end in .mp4, .webm or .mkv");
    return 0;
}

std::string inFolder(const char* folder, const char* name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

// The six pictures as the show reads them, each as 320 x 200 RGB, top row
// first, and the plain white screen the schedule's picture 6 shows (the
// show draws the quad untextured). False when the show would say
// "tundra.dat not found!".
bool readShowPictures(const std::string& path, std::vector<std::vector<uint8_t>>* pictures, std::string* reason) {
    char why[128] = "";
    std::FILE* archive = openArchive(path.c_str(), why, sizeof why);
    if (archive == nullptr) {
        *reason = why;
        return false;
    }
    std::vector<uint8_t> palette(paletteBytes), pixels(pixelBytes);
    for (int p = 0; p < pictureCount; ++p) {
        readPictureRecord(archive, palette.data(), pixels.data());
        std::vector<uint8_t> rgb(3 * pixelBytes);
        for (int y = 0; y < pictureHeight; ++y) {
            // Stored bottom row first.
            const uint8_t* row = pixels.data() + size_t(pictureHeight - 1 - y) * pictureWidth;
            for (int x = 0; x < pictureWidth; ++x) {
                const uint8_t* colour = palette.data() + 4 * row[x];
                std::memcpy(rgb.data() + 3 * (size_t(y) * pictureWidth + x), colour, 3);
            }
        }
        pictures->push_back(std::move(rgb));
    }
    std::fclose(archive);
    pictures->push_back(std::vector<uint8_t>(3 * pixelBytes, 255));
    return true;
}

const char* describe(VideoContainer container) {
    switch (container) {
    case VideoContainer::mp4: return "H.264 and AAC";
    case VideoContainer::webm: return "VP9 and Opus";
    case VideoContainer::mkv: return "FFV1 and FLAC, lossless";
    }
    return "";
}

// The first video frame that starts at or after sound frame `soundFrame`.
int64_t firstFrameAtOrAfter(int64_t soundFrame, int32_t rate, int32_t framesPerSecond) {
    const int64_t scaled = soundFrame * framesPerSecond;
    return scaled / rate + (scaled % rate != 0 ? 1 : 0);
}

struct Render {
    const VideoOptions& options;
    VideoContainer container;
    int32_t rate;
    Song* song;
    std::vector<VideoPicture*> pictures; // by the schedule's number, 0..6
    VideoEncoder* encoder = nullptr;
    std::string error;
};

// The show, block by block, as it is heard: each block's position picks the
// picture with the show's own schedule; a picture is on screen from the
// first video frame at or after the block that brought it. Returns false
// with `render.error` set, or on an interruption.
bool renderShow(Render& render, int64_t* soundFrames, int64_t* videoFrames, bool* showEnds) {
    const int32_t blockFrames = tundra::blockFramesAt(render.rate);
    const int32_t fps = render.options.framesPerSecond;
    TundraDuration length;
    tundraGetDuration(render.song, render.rate, render.options.loops, &length);
    TundraPlayer* player = tundraCreate(render.rate);
    if (player == nullptr || !tundraStart(player, render.song)) {
        tundraDestroy(player);
        render.error = "out of memory";
        return false;
    }
    std::vector<int16_t> pcm(2 * size_t(blockFrames));
    int32_t picture = 1; // a song heard from its start shows picture 1 first
    int32_t shown = -1;
    // The change not yet stored: below 50 frames a second two blocks can
    // bring a picture each before the next frame, which shows the later.
    int32_t pendingPicture = -1;
    int64_t pendingFrame = -1;
    int64_t frames = 0;
    const bool progress = cli::isTerminal(stderr);
    bool ok = true;
    *showEnds = false;
    while (ok) {
        if (cli::interruption() != 0) {
            ok = false;
            break;
        }
        const int64_t left = length.frames - frames;
        const int32_t want = left < blockFrames ? static_cast<int32_t>(left) : blockFrames;
        if (want <= 0) break;
        tundraRender(player, pcm.data(), want);
        TundraPosition heard;
        tundraGetPosition(player, &heard);
        picture = schedulePicture(heard.order, heard.row, picture);
        if (picture != shown) {
            const int64_t frame = firstFrameAtOrAfter(frames, render.rate, fps);
            if (pendingPicture >= 0 && frame != pendingFrame)
                ok = videoShowFrom(render.encoder, render.pictures[size_t(pendingPicture)], pendingFrame,
                                   &render.error);
            pendingPicture = picture;
            pendingFrame = frame;
            shown = picture;
        }
        // The show draws the frame of its end point and stops; the sound
        // heard until then is what the video carries.
        if (scheduleIsEnd(heard.order, heard.row)) {
            *showEnds = true;
            break;
        }
        ok = ok && videoAddSound(render.encoder, pcm.data(), want, &render.error);
        frames += want;
        if (progress && frames / render.rate != (frames - want) / render.rate)
            std::fprintf(stderr, "\rmake-show: %s: %.0f s of sound", render.options.output, double(frames) / render.rate);
    }
    if (ok && pendingPicture >= 0)
        ok = videoShowFrom(render.encoder, render.pictures[size_t(pendingPicture)], pendingFrame, &render.error);
    if (progress) std::fputs("\r\033[K", stderr);
    tundraDestroy(player);
    *soundFrames = frames;
    // The frame that shows the end point is the last.
    *videoFrames = firstFrameAtOrAfter(frames, render.rate, fps) + (*showEnds ? 1 : 0);
    if (*videoFrames < 1) *videoFrames = 1;
    return ok;
}

} // namespace

int makeVideo(int argc, char** args) {
    VideoOptions options;
    if (const int status = parseVideoArguments(argc, args, &options)) return status < 0 ? 0 : status;
    VideoContainer container = VideoContainer::mp4;
    videoContainerOf(options.output, &container);

    // The folder as the show reads it, with the show's words for what stops it.
    const std::string archivePath = inFolder(options.folder, showArchiveName);
    std::vector<std::vector<uint8_t>> rgb;
    std::string reason;
    if (!readShowPictures(archivePath, &rgb, &reason)) {
        std::fprintf(stderr, "make-show: tundra.dat not found! (%s: %s)\n", archivePath.c_str(), reason.c_str());
        return 1;
    }
    const std::string songPath = inFolder(options.folder, "tundra.xm");
    char why[256] = "";
    Song* song = tundraLoadFile(songPath.c_str(), why, sizeof why);
    if (song == nullptr) {
        std::fprintf(stderr, "make-show: Error loading song (%s: %s)\n", songPath.c_str(), why);
        return 1;
    }
    TundraSongInfo info;
    tundraGetSongInfo(song, &info);

    // Opus runs at 48,000 Hz: the player renders at that rate rather than
    // have the sound resampled.
    const int32_t rate = container == VideoContainer::webm ? 48000 : TUNDRA_DEFAULT_RATE;
    Render render{options, container, rate, song, {}, nullptr, {}};
    const VideoSettings settings{options.output, options.width, options.height, options.framesPerSecond, rate,
                                 cli::printable(info.title)};
    cli::catchInterrupts();
    render.encoder = videoOpen(settings, &render.error);
    bool ok = render.encoder != nullptr;
    for (size_t p = 0; ok && p < rgb.size(); ++p) {
        VideoPicture* prepared = videoPreparePicture(render.encoder, rgb[p].data(), pictureWidth, pictureHeight,
                                                     &render.error);
        render.pictures.push_back(prepared);
        ok = prepared != nullptr;
    }
    int64_t soundFrames = 0, videoFrames = 0;
    bool showEnds = false;
    ok = ok && renderShow(render, &soundFrames, &videoFrames, &showEnds);
    if (ok) {
        ok = videoFinish(render.encoder, videoFrames, &render.error);
    } else {
        videoAbandon(render.encoder);
    }
    for (VideoPicture* picture : render.pictures)
        videoFreePicture(picture);
    tundraFreeSong(song);
    if (const int signal = cli::interruption()) cli::endByInterruption(signal);
    if (!ok) {
        std::fprintf(stderr, "make-show: %s\n", render.error.c_str());
        return 1;
    }
    std::fprintf(stderr, "make-show: %s: %lld frames at %d fps, %.3f s, %dx%d, %s; %s\n", options.output,
                 static_cast<long long>(videoFrames), options.framesPerSecond,
                 double(videoFrames) / options.framesPerSecond, options.width, options.height, describe(container),
                 showEnds ? "the show's end (order 7 row 63 heard)"
                          : "the song's end (it never reaches order 7 row 63)");
    return 0;
}
