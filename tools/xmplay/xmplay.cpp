// xmplay: plays XM and MOD songs on the sound device from a terminal, one after
// another, with a status line of where the sound being heard is.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "player/player.h"
#include "tools/cli/cli.h"
#include "tools/xmplay/pattern_view.h"
#include "tools/xmplay/terminal.h"

namespace {

const char* const usage = "usage: xmplay [--loop] [--meters] [--pattern] [--interpolation MODE] SONG...\n"
                          "\n"
                          "Plays the songs (XM or MOD files) on the sound device, one after another,\n"
                          "each to its end.\n"
                          "\n"
                          "  --loop      play each song on past its end, for ever (n goes on)\n"
                          "  --meters    show each channel's level on a line under the status line\n"
                          "  --pattern   show the pattern being heard under the status line, as many\n"
                          "              channels as the terminal's width holds (a terminal too\n"
                          "              small for it gets the status line alone)\n"
                          "  --interpolation MODE  how samples are read between their frames:\n"
                          "              nearest (held, crisp), linear (default), cubic (a spline),\n"
                          "              sinc (a windowed sinc: the cleanest)\n"
                          "  --version   print the version and the mixer kernel in use\n"
                          "  --help      show this text\n"
                          "\n"
                          "Keys: space pauses and resumes, left and right go to the previous and\n"
                          "next order position, [ and ] 10 seconds back and on, 1-9 and 0 mute and\n"
                          "unmute channels 1-10, u unmutes them all, - and + make the tempo 0.05\n"
                          "slower and faster (keeping the pitch), < and > the pitch 0.05 lower and\n"
                          "higher (keeping the tempo), r sets both back to 1, i switches to the\n"
                          "next interpolation (shown in the status line unless linear), n goes to\n"
                          "the next song, q or Escape quits.\n"
                          "Without a terminal on standard input it plays without keys and writes\n"
                          "a line for each song and order position instead of the status line.\n"
                          "Without a sound device the songs play in silence, the device being tried\n"
                          "again twice a second.\n"
                          "Exit status: 0 when every song played, 1 when one could not be loaded\n"
                          "or playback could not start, 2 for bad arguments.\n";

constexpr int32_t rate = TUNDRA_DEFAULT_RATE;
constexpr int refreshMilliseconds = 50;

struct Options {
    bool loop = false;
    bool meters = false;
    bool pattern = false;
    int32_t interpolation = TUNDRA_INTERPOLATION_LINEAR;
    std::vector<const char*> songs;
};

// Returns 0 to go on, -1 to end with success (--help, --version), or the
// exit status to end with.
int parseArguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            return std::fputs(usage, stdout), -1;
        if (std::strcmp(arg, "--version") == 0) return cli::printVersion("xmplay"), -1;
        if (std::strcmp(arg, "--loop") == 0) {
            options->loop = true;
        } else if (std::strcmp(arg, "--meters") == 0) {
            options->meters = true;
        } else if (std::strcmp(arg, "--pattern") == 0) {
            options->pattern = true;
        } else if (std::strcmp(arg, "--interpolation") == 0) {
            if (i + 1 == argc || !cli::parseInterpolation(argv[i + 1], &options->interpolation)) {
                std::fprintf(stderr, "xmplay: --interpolation wants nearest, linear, cubic or sinc%s%s\n",
                             i + 1 == argc ? "" : ", not ",
                             i + 1 == argc ? "" : cli::printable(argv[i + 1]).c_str());
                return 2;
            }
            ++i;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "xmplay: unknown option %s (see --help)\n", arg);
            return 2;
        } else {
            options->songs.push_back(arg);
        }
    }
    if (options->songs.empty()) {
        std::fprintf(stderr, "xmplay: no song given (see --help)\n");
        return 2;
    }
    return 0;
}

// How the screen is written: one status line rewritten in place on a
// terminal, or plain lines when the output goes elsewhere.
struct Screen {
    bool keys = false;       // keys are read from the terminal
    bool statusLine = false; // the status line is drawn
    bool lineDrawn = false;  // a status line stands on the screen
    bool meters = false;     // a line of channel levels goes under it
    bool pattern = false;    // the pattern view goes under them
    // What the pattern view on the screen shows, so that it is drawn again
    // only when that changes; viewLines 0: none is drawn.
    int viewLines = 0;
    int32_t viewOrder = -1, viewRow = -1;
    uint32_t viewMuted = 0;
    int viewWidth = 0, viewHeight = 0;
    const Song* viewSong = nullptr;
};

// Clears the status line (and the meters and the view under it), so that
// a message can take its place.
void clearStatus(Screen& screen) {
    if (screen.lineDrawn) std::fputs("\r\033[J", stdout);
    std::fflush(stdout);
    screen.lineDrawn = false;
    screen.viewLines = 0;
    screen.viewSong = nullptr;
}

// What is playing and where it is.
struct Now {
    size_t index;
    size_t count;
    const char* file;
    const Song* song;
    TundraSongInfo info;
    TundraDuration duration;
    TundraPosition heard;
    bool paused;
    bool loop;
    int32_t speed; // of the sound heard
    int32_t bpm;
    bool silent; // the sound device is gone: the song plays on, unheard, until one is back
};

// "  muted 1,3" for the channels muted, or "".
std::string mutedChannels(const TundraPlayer* player, int32_t channels) {
    std::string list;
    for (int32_t c = 0; c < channels; ++c) {
        if (!tundraGetChannelMute(player, c)) continue;
        list += (list.empty() ? "  muted " : ",") + std::to_string(c + 1);
    }
    return list;
}

// One character per channel, from ' ' (silent) to '#' (full scale); 'm'
// for a muted channel.
std::string meterLine(const TundraPlayer* player, int32_t channels) {
    static const char steps[] = " .:-=+*#";
    float levels[32] = {};
    const int32_t count = tundraGetChannelLevels(player, levels, 32);
    std::string line = "levels |";
    for (int32_t c = 0; c < channels && c < 32; ++c) {
        const int step = c < count ? static_cast<int>(levels[c] * 7.0f + 0.999f) : 0;
        line += tundraGetChannelMute(player, c) ? 'm' : steps[step < 0 ? 0 : step > 7 ? 7 : step];
    }
    return line + "|";
}

// A line cut one column short of the terminal's width: one that fills it
// would wrap.
size_t lineWidth() {
    const auto width = static_cast<size_t>(terminalWidth());
    return width > 1 ? width - 1 : 0;
}

std::string fitted(std::string line) {
    if (line.size() > lineWidth()) line.resize(lineWidth());
    return line;
}

std::string totalTime(const Now& now) {
    return now.duration.found ? cli::clockTime(now.duration.seconds) : "--:--";
}

// The status line's parts, each with the spaces that lead it. Every byte is
// printable ASCII (cli::printable), so a byte is a column.
struct StatusParts {
    std::string index, file, title, position, tempo, time, factors, interpolation, muted, state;
    std::string line() const {
        return index + file + title + position + tempo + time + factors + interpolation + muted + state;
    }
};

// `text` cut from the front to `size` columns, "..." in front; at least
// its last five.
std::string keepEnd(const std::string& text, size_t size) {
    if (text.size() <= size) return text;
    const size_t kept = std::max<size_t>(size > 3 ? size - 3 : 0, 5);
    if (kept >= text.size()) return text;
    std::string cut = "...";
    cut.append(text, text.size() - kept, kept);
    return cut;
}

// The status line in `width` columns: the path gives way first (down to
// the end of its name), then the title, the tempo and the song's number,
// and the path takes the room left; then the name, the song's length and
// the position go. What the song is doing and the channels muted stay to
// the last, with the tempo and pitch factors when they are not 1.
std::string fitStatus(StatusParts parts, size_t width) {
    const auto fits = [&] { return parts.line().size() <= width; };
    if (fits()) return parts.line();
    const std::string path = parts.file;
    parts.file = keepEnd(path, 0);
    for (std::string* part : {&parts.title, &parts.tempo, &parts.index})
        if (!fits()) part->clear();
    if (fits()) parts.file = keepEnd(path, width - (parts.line().size() - parts.file.size()));
    if (!fits()) parts.file.clear();
    if (!fits()) parts.time = parts.time.substr(0, parts.time.find(" / "));
    if (!fits()) parts.position.clear();
    std::string line = parts.line();
    line.erase(0, line.find_first_not_of(' '));
    return line.size() > width ? line.substr(line.size() - width) : line;
}

// "  tempo x1.25  pitch x0.90" for the factors that are not 1, or "".
std::string factorsText(const TundraPlayer* player) {
    std::string text;
    for (const auto& [name, factor] : {std::pair{"tempo", tundraGetTempoFactor(player)},
                                       std::pair{"pitch", tundraGetPitchFactor(player)}}) {
        char part[32];
        std::snprintf(part, sizeof part, "  %s x%.2f", name, factor);
        if (factor != 1.0) text += part;
    }
    return text;
}

// The meters line and, when the heard row or what it looks like changed,
// the pattern view, under the status line; the cursor goes back to the
// status line.
void drawBelowStatus(Screen& screen, const Now& now, const TundraPlayer* player) {
    std::string below;
    int down = 0;
    if (screen.meters) {
        below.append("\n").append(fitted(meterLine(player, now.info.channels))).append("\033[K");
        ++down;
    }
    uint32_t muted = 0;
    for (int32_t c = 0; c < 32; ++c)
        muted |= tundraGetChannelMute(player, c) ? 1u << c : 0u;
    const int width = terminalWidth(), height = terminalHeight();
    const bool same = screen.viewSong == now.song && screen.viewOrder == now.heard.order &&
                      screen.viewRow == now.heard.row && screen.viewMuted == muted &&
                      screen.viewWidth == width && screen.viewHeight == height;
    if (screen.pattern && !same) {
        // Below the status line and the meters, a line kept free at the
        // bottom: the header and the rows.
        const std::vector<std::string> lines = patternLines(now.song, now.heard.order, now.heard.row, muted,
                                                            width, height - 3 - (screen.meters ? 1 : 0));
        for (const std::string& line : lines)
            below.append("\n").append(line).append("\033[K");
        // What a taller view left below it goes, and a view that no longer
        // fits goes whole.
        if (!lines.empty()) below += "\033[J";
        if (lines.empty() && screen.viewLines > 0) below += "\n\033[J\033[A";
        down += static_cast<int>(lines.size());
        screen.viewLines = static_cast<int>(lines.size());
        screen.viewSong = now.song;
        screen.viewOrder = now.heard.order;
        screen.viewRow = now.heard.row;
        screen.viewMuted = muted;
        screen.viewWidth = width;
        screen.viewHeight = height;
    }
    if (down > 0) below += "\033[" + std::to_string(down) + "A\r";
    std::fputs(below.c_str(), stdout);
}

// The interpolation, unless it is the default.
std::string interpolationPart(const TundraPlayer* player) {
    const int32_t mode = tundraGetInterpolation(player);
    if (mode == TUNDRA_INTERPOLATION_LINEAR) return "";
    return std::string("  ") + tundraInterpolationName(mode);
}

void drawStatus(Screen& screen, const Now& now, const TundraPlayer* player) {
    // (snprintf rather than string sums, which GCC 12 warns of wrongly)
    char index[48], position[64], tempo[48], time[64];
    std::snprintf(index, sizeof index, "[%zu/%zu] ", now.index + 1, now.count);
    std::snprintf(position, sizeof position, "  order %d/%d row %d", now.heard.order, now.info.orders,
                  now.heard.row);
    std::snprintf(tempo, sizeof tempo, "  speed %d at %d BPM", now.speed, now.bpm);
    std::snprintf(time, sizeof time, "  %s / %s",
                  cli::clockTime(static_cast<double>(now.heard.frames) / rate).c_str(),
                  totalTime(now).c_str());
    const StatusParts parts{index,
                            cli::printable(now.file),
                            " \"" + cli::printable(now.info.title) + "\"",
                            position,
                            tempo,
                            time,
                            factorsText(player),
                            interpolationPart(player),
                            mutedChannels(player, now.info.channels),
                            now.silent   ? "  (no sound device)"
                            : now.paused ? "  (paused)"
                            : now.loop   ? "  (loop)"
                                         : ""};
    std::printf("\r%s\033[K", fitStatus(parts, lineWidth()).c_str());
    drawBelowStatus(screen, now, player);
    std::fflush(stdout);
    screen.lineDrawn = true;
}

void printSongLine(const Now& now) {
    std::printf("xmplay: %zu/%zu %s: \"%s\", %d order positions, %s\n", now.index + 1, now.count,
                cli::printable(now.file).c_str(), cli::printable(now.info.title).c_str(), now.info.orders,
                totalTime(now).c_str());
    std::fflush(stdout);
}

void printOrderLine(const Now& now) {
    std::printf("order %d (pattern %d) at %s\n", now.heard.order, now.heard.pattern,
                cli::clockTime(static_cast<double>(now.heard.frames) / rate).c_str());
    std::fflush(stdout);
}

enum class Outcome { next, quit };

// The factor 0.05 further up (`by` 1) or down (-1), from 0.25 to 4.
double steppedFactor(double factor, int by) {
    const long steps = std::clamp(std::lround(factor * 20) + by, 5L, 80L);
    return static_cast<double>(steps) / 20;
}

// Acts on one key; false when the song is to end.
bool handleKey(Key key, TundraPlayer* player, Now& now, Outcome* outcome) {
    switch (key) {
    case Key::pause:
        now.paused = !now.paused;
        tundraPause(player, now.paused);
        return true;
    case Key::previousOrder:
        tundraSeekOrder(player, now.heard.order > 0 ? now.heard.order - 1 : 0);
        return true;
    case Key::nextOrder:
        if (now.heard.order + 1 < now.info.orders) tundraSeekOrder(player, now.heard.order + 1);
        return true;
    case Key::seekBack:
    case Key::seekForward: {
        const int64_t step = int64_t{10} * rate * (key == Key::seekBack ? -1 : 1);
        const int64_t to = now.heard.frames + step;
        tundraSeekFrame(player, to > 0 ? to : 0);
        return true;
    }
    case Key::unmuteAll:
        for (int32_t c = 0; c < 32; ++c)
            tundraSetChannelMute(player, c, false);
        return true;
    case Key::slower:
    case Key::faster:
        tundraSetTempoFactor(player,
                             steppedFactor(tundraGetTempoFactor(player), key == Key::faster ? 1 : -1));
        tundraGetPlayerDuration(player, now.song, 1, &now.duration);
        return true;
    case Key::lower:
    case Key::higher:
        tundraSetPitchFactor(player,
                             steppedFactor(tundraGetPitchFactor(player), key == Key::higher ? 1 : -1));
        return true;
    case Key::resetFactors:
        tundraSetTempoFactor(player, 1.0);
        tundraSetPitchFactor(player, 1.0);
        tundraGetPlayerDuration(player, now.song, 1, &now.duration);
        return true;
    case Key::nextInterpolation: {
        // In the order of the modes' crispness: nearest, linear, cubic, sinc.
        static const int32_t order[] = {TUNDRA_INTERPOLATION_NEAREST, TUNDRA_INTERPOLATION_LINEAR,
                                        TUNDRA_INTERPOLATION_CUBIC, TUNDRA_INTERPOLATION_SINC};
        const int32_t mode = tundraGetInterpolation(player);
        size_t i = 0;
        while (i < 3 && order[i] != mode)
            ++i;
        tundraSetInterpolation(player, order[(i + 1) % 4]);
        return true;
    }
    case Key::nextSong: *outcome = Outcome::next; return false;
    case Key::quit: *outcome = Outcome::quit; return false;
    default: {
        const int32_t channel = static_cast<int32_t>(key) - static_cast<int32_t>(Key::channel1);
        if (channel >= 0 && channel < now.info.channels)
            tundraSetChannelMute(player, channel, !tundraGetChannelMute(player, channel));
        return true;
    }
    }
}

// Plays the song that `player` has started until it ends, a key ends it
// or an interruption comes.
Outcome playSong(TundraPlayer* player, Screen& screen, Now& now) {
    int32_t lastOrder = -1;
    Outcome outcome = Outcome::next;
    int64_t endBlock = -1; // song time of the block heard when the end was first in it
    while (cli::interruption() == 0) {
        // Nothing plays any more when the device failed on a seek.
        if (!tundraGetPosition(player, &now.heard)) return Outcome::next;
        // The end lies inside the block where it is first seen: the song is
        // over once the block after it is heard.
        if (!now.loop && now.heard.endsPassed >= 1) {
            if (endBlock < 0) endBlock = now.heard.frames;
            if (now.heard.frames > endBlock) return Outcome::next;
        }
        tundraGetTempo(player, &now.speed, &now.bpm);
        now.silent = tundraPlaysSilently(player);
        if (screen.statusLine)
            drawStatus(screen, now, player);
        else if (now.heard.order != lastOrder)
            printOrderLine(now);
        lastOrder = now.heard.order;
        if (!screen.keys) {
            std::this_thread::sleep_for(std::chrono::milliseconds(refreshMilliseconds));
            continue;
        }
        for (Key key : waitForKeys(refreshMilliseconds)) {
            if (!handleKey(key, player, now, &outcome)) return outcome;
        }
    }
    return Outcome::quit;
}

void reportLoadFailure(Screen& screen, const char* file, const char* why) {
    clearStatus(screen);
    std::fprintf(stderr, "xmplay: cannot load %s: %s\n", cli::printable(file).c_str(), why);
}

// Plays every song in turn; the exit status.
int playAll(const Options& options, TundraPlayer* player, Screen& screen) {
    int status = 0;
    bool saidSilent = false;
    for (size_t i = 0; i < options.songs.size() && cli::interruption() == 0; ++i) {
        char why[256] = "";
        Song* song = tundraLoadFile(options.songs[i], why, sizeof why);
        if (song == nullptr) {
            reportLoadFailure(screen, options.songs[i], why[0] != '\0' ? why : "unknown error");
            status = 1;
            continue;
        }
        Now now{i,    options.songs.size(), options.songs[i], song, {}, {}, {}, false, options.loop, 0, 0,
                false};
        tundraGetSongInfo(song, &now.info);
        tundraGetPlayerDuration(player, song, 1, &now.duration);
        clearStatus(screen); // the next song's line takes its place
        // A file that ends early plays what it holds; the listener hears why it falls silent.
        if (const char* warning = tundraGetSongWarning(song); warning[0] != '\0')
            std::fprintf(stderr, "xmplay: %s: %s\n", cli::printable(options.songs[i]).c_str(), warning);
        if (!tundraPlay(player, song)) {
            tundraFreeSong(song);
            std::fprintf(stderr, "xmplay: playback could not start: out of memory\n");
            return 1;
        }
        // The status line says it for itself.
        if (!screen.statusLine && !saidSilent && tundraPlaysSilently(player)) {
            std::fprintf(stderr, "xmplay: no sound device: the songs play in silence until one opens\n");
            saidSilent = true;
        }
        if (!screen.statusLine) printSongLine(now);
        const Outcome outcome = playSong(player, screen, now);
        tundraStop(player);
        tundraFreeSong(song);
        if (outcome == Outcome::quit) break;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parseArguments(argc, argv, &options);
    if (parsed != 0) return parsed == -1 ? 0 : parsed;
    cli::catchInterrupts();
    TundraPlayer* player = tundraCreate(rate);
    if (player == nullptr) {
        std::fprintf(stderr, "xmplay: out of memory\n");
        return 1;
    }
    tundraSetInterpolation(player, options.interpolation);
    Screen screen;
    screen.keys = startKeys();
    screen.statusLine = screen.keys && cli::isTerminal(stdout);
    screen.meters = screen.statusLine && options.meters;
    screen.pattern = screen.statusLine && options.pattern;
    // Switches the meters on before the first block is mixed.
    if (screen.meters) tundraGetChannelLevels(player, nullptr, 0);
    const int status = playAll(options, player, screen);
    tundraDestroy(player);
    // The shell's next line starts below everything drawn.
    if (screen.lineDrawn)
        std::fputs(std::string(1 + (screen.meters ? 1 : 0) + screen.viewLines, '\n').c_str(), stdout);
    stopKeys();
    if (const int signal = cli::interruption()) cli::endByInterruption(signal);
    return status;
}
