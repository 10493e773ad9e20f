#include "tools/make-show/video.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/archive.h"
#include "app/schedule.h"
#include "app/timeline.h"
#include "player/player.h"
#include "tools/cli/cli.h"
#include "tools/make-show/video_encoder.h"

namespace {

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
    return parseWhole(w.c_str(), 16, 8192, width) && parseWhole(h.c_str(), 16, 8192, height) &&
           *width % 2 == 0 && *height % 2 == 0;
}

// Returns 0 to go on, or the exit status of a usage error.
int parseVideoArguments(int argc, char** args, VideoOptions* options) {
    for (int i = 0; i < argc; ++i) {
        const std::string option = args[i];
        if (option == "--size" || option == "--fps" || option == "--loops") {
            if (i + 1 >= argc) return usageError(option + " wants a value (see --help)");
            const char* value = args[++i];
            if (option == "--size" && !parseSize(value, &options->width, &options->height))
                return usageError("--size wants WIDTHxHEIGHT, even numbers from 16 to 8192, not '" +
                                  std::string(value) + "'");
            if (option == "--fps" && !parseWhole(value, 1, 240, &options->framesPerSecond))
                return usageError("--fps wants a whole number from 1 to 240, not '" + std::string(value) +
                                  "'");
            if (option == "--loops" && !parseWhole(value, 1, 1000, &options->loops))
                return usageError("--loops wants a whole number from 1 to 1000, not '" + std::string(value) +
                                  "'");
        } else if (option.size() > 1 && option[0] == '-') {
            return usageError("unknown option " + option + " for --video (see --help)");
        } else if (options->output == nullptr) {
            options->output = args[i];
        } else if (options->folder == nullptr) {
            options->folder = args[i];
        } else {
            return usageError("--video takes one output file and one show folder (see --help)");
        }
    }
    if (options->folder == nullptr) return usageError("--video wants OUT and a show folder (see --help)");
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
bool readShowPictures(const std::string& path, std::vector<std::vector<uint8_t>>* pictures,
                      std::string* reason) {
    char why[128] = "";
    ArchiveContents archive;
    if (!readArchive(path.c_str(), &archive, why, sizeof why)) {
        *reason = why;
        return false;
    }
    for (const PictureRecord& record : archive.records) {
        std::vector<uint8_t> rgb(3 * pixelBytes);
        pictureToRgb(record, rgb.data());
        pictures->push_back(std::move(rgb));
    }
    pictures->push_back(std::vector<uint8_t>(3 * pixelBytes, 255));
    return true;
}

const char* describe(VideoContainer container) {
    switch (container) {
    case VideoContainer::mp4: return "H.264 and AAC";
    case VideoContainer::webm: return "VP9 and Opus";
    case VideoContainer::mkv: return "H.264 in RGB and FLAC, lossless";
    }
    return "";
}

// The first video frame that starts at or after frame `soundFrame` of sound
// at `rate`.
int64_t firstFrameAtOrAfter(int64_t soundFrame, int32_t rate, int32_t framesPerSecond) {
    const int64_t scaled = soundFrame * framesPerSecond;
    return scaled / rate + (scaled % rate != 0 ? 1 : 0);
}

struct Render {
    const VideoOptions& options;
    int32_t rate; // of the sound
    Song* song;
    std::vector<VideoPicture*> pictures; // by the schedule's number, 0..6
    VideoEncoder* encoder = nullptr;
    std::string error;
};

// What the video holds: from the show's timeline (the schedule over the
// heard positions, at the show's rate), the frame at which each picture
// comes on screen, and how long the video and its sound last.
struct VideoPlan {
    std::vector<std::pair<int64_t, int32_t>> pictures; // (video frame, picture), frames rising
    int64_t videoFrames = 0;
    int64_t soundFrames = 0; // at the render's rate
    bool showEnds = false;
};

bool planVideo(const Render& render, VideoPlan* plan) {
    const int32_t fps = render.options.framesPerSecond;
    // Far enough for the song's passes that --loops asks for.
    TimelineScan scan;
    scan.passes = std::max(scan.passes, render.options.loops + 1);
    scan.maxFrames = int64_t{24} * 3600 * TUNDRA_DEFAULT_RATE;
    ShowTimeline timeline;
    if (!computeShowTimeline(render.song, timeline, scan)) return false;
    int64_t heardEnd = 0; // at the show's rate
    plan->showEnds = timeline.ends;
    if (timeline.ends) {
        // The show stops when its end point is heard: the sound heard until
        // then is what the video carries.
        heardEnd = timeline.end.frame;
        plan->soundFrames = heardEnd * render.rate / TUNDRA_DEFAULT_RATE;
    } else {
        TundraDuration length;
        if (!tundraGetDuration(render.song, render.rate, render.options.loops, &length)) return false;
        plan->soundFrames = length.frames;
    }
    // The last frame is the one that holds the sound's last sample.
    plan->videoFrames = std::max<int64_t>(1, firstFrameAtOrAfter(plan->soundFrames, render.rate, fps));
    for (const PictureSwitch& change : timeline.switches) {
        const int64_t frame = firstFrameAtOrAfter(change.at.frame, TUNDRA_DEFAULT_RATE, fps);
        if (frame >= plan->videoFrames) break;
        // Below 50 frames a second two switches can come before one frame,
        // which shows the later.
        if (!plan->pictures.empty() && plan->pictures.back().first == frame)
            plan->pictures.back().second = change.picture;
        else
            plan->pictures.emplace_back(frame, change.picture);
    }
    return true;
}

// The sound, second by second, with each picture stored as its time comes,
// so that the file's streams stay interleaved. False with `render.error`
// set, or on an interruption.
bool renderShow(Render& render, const VideoPlan& plan) {
    TundraPlayer* player = tundraCreate(render.rate);
    if (player == nullptr || !tundraStart(player, render.song)) {
        tundraDestroy(player);
        render.error = "out of memory";
        return false;
    }
    const int32_t fps = render.options.framesPerSecond;
    const int32_t chunk = render.rate; // a second of sound at a time
    std::vector<int16_t> pcm(2 * size_t(chunk));
    const bool progress = cli::isTerminal(stderr);
    size_t next = 0; // the next picture to store
    bool ok = true;
    for (int64_t done = 0; ok && done < plan.soundFrames; done += chunk) {
        const int64_t until = std::min(done + chunk, plan.soundFrames);
        for (; ok && next < plan.pictures.size() && plan.pictures[next].first * render.rate <= until * fps;
             ++next)
            ok = videoShowFrom(render.encoder, render.pictures[size_t(plan.pictures[next].second)],
                               plan.pictures[next].first, &render.error);
        const int32_t frames = static_cast<int32_t>(until - done);
        tundraRender(player, pcm.data(), frames);
        ok = ok && videoAddSound(render.encoder, pcm.data(), frames, &render.error);
        // The frames that start within the sound so far.
        ok = ok && videoHoldUntil(render.encoder,
                                  std::min(plan.videoFrames, firstFrameAtOrAfter(until, render.rate, fps)),
                                  &render.error);
        if (cli::interruption() != 0) ok = false;
        if (progress)
            std::fprintf(stderr, "\rmake-show: %s: %.0f of %.0f s", render.options.output,
                         double(until) / render.rate, double(plan.soundFrames) / render.rate);
    }
    for (; ok && next < plan.pictures.size(); ++next)
        ok = videoShowFrom(render.encoder, render.pictures[size_t(plan.pictures[next].second)],
                           plan.pictures[next].first, &render.error);
    if (progress) std::fputs("\r\033[K", stderr);
    tundraDestroy(player);
    return ok;
}

} // namespace

int makeVideo(int argc, char** args) {
    VideoOptions options;
    if (const int status = parseVideoArguments(argc, args, &options)) return status;
    VideoContainer container = VideoContainer::mp4;
    videoContainerOf(options.output, &container);
    // Until the file is being made, an interruption ends the program at once.
    cli::endInterruptsAtOnce("make-show: interrupted; " + cli::printable(options.output) + " is as it was");

    // The folder as the show reads it, with the show's words for what stops it.
    const std::string archivePath = inFolder(options.folder, showArchiveName);
    std::vector<std::vector<uint8_t>> rgb;
    std::string reason;
    if (!readShowPictures(archivePath, &rgb, &reason)) {
        std::fprintf(stderr, "make-show: tundra.dat not found! (%s: %s)\n", archivePath.c_str(),
                     reason.c_str());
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
    Render render{options, rate, song, {}, nullptr, {}};
    VideoPlan plan;
    if (!planVideo(render, &plan)) {
        tundraFreeSong(song);
        std::fprintf(stderr, "make-show: out of memory\n");
        return 1;
    }
    const VideoSettings settings{options.output,          options.width, options.height,
                                 options.framesPerSecond, rate,          cli::printable(info.title)};
    // From here the file is being made: an interruption waits until it is
    // given up (the render looks at it every second of sound), then ends
    // the program, when this function returns.
    const cli::InterruptHold hold;
    render.encoder = videoOpen(settings, &render.error);
    bool ok = render.encoder != nullptr;
    for (size_t p = 0; ok && p < rgb.size(); ++p) {
        VideoPicture* prepared =
            videoPreparePicture(render.encoder, rgb[p].data(), pictureWidth, pictureHeight, &render.error);
        render.pictures.push_back(prepared);
        ok = prepared != nullptr;
    }
    ok = ok && renderShow(render, plan);
    if (ok) {
        ok = videoFinish(render.encoder, plan.videoFrames, &render.error);
    } else {
        videoAbandon(render.encoder);
    }
    for (VideoPicture* picture : render.pictures)
        videoFreePicture(picture);
    tundraFreeSong(song);
    if (ok)
        cli::endInterruptsAtOnce("make-show: interrupted, after " + cli::printable(options.output) +
                                 " was written in full");
    if (cli::interruption() != 0) return 1;
    if (!ok) {
        std::fprintf(stderr, "make-show: %s\n", render.error.c_str());
        return 1;
    }
    const std::string endPoint =
        "order " + std::to_string(scheduleEndOrder) + " row " + std::to_string(scheduleEndRow);
    std::fprintf(stderr, "make-show: %s: %lld frames at %d fps, %.3f s, %dx%d, %s; %s\n", options.output,
                 static_cast<long long>(plan.videoFrames), options.framesPerSecond,
                 double(plan.videoFrames) / options.framesPerSecond, options.width, options.height,
                 describe(container),
                 (plan.showEnds ? "to the show's end (" + endPoint + " heard)"
                                : "to the song's end (the show never hears " + endPoint + ")")
                     .c_str());
    return 0;
}
