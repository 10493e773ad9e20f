// xmrender: renders an XM or MOD song offline, exactly as the sound device would be
// given it, into raw PCM, a WAV file and a position listing. By default the
// whole song, from its start to its end.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "player/player.h"
#include "tools/cli/cli.h"
#include "tools/cli/output_file.h"
#include "tools/xmrender/sample_format.h"
#include "tools/xmrender/song_info.h"

namespace {

const char* const usage =
    "usage: xmrender SONG [--loops N | --seconds S | --blocks N | --end TIME] [--start TIME]\n"
    "                [--rate HZ] [--raw OUT.raw] [--wav OUT.wav] [--positions OUT.tsv] [--stems PREFIX]\n"
    "                [--format s16|s24|f32] [--mute LIST | --solo LIST] [--stereo-separation PERCENT]\n"
    "                [--tempo FACTOR] [--pitch FACTOR]\n"
    "                [--interpolation nearest|linear|cubic|sinc]\n"
    "       xmrender SONG --info\n"
    "\n"
    "Renders SONG (an XM or MOD file, told by its content), exactly the sound the\n"
    "player hands the sound device, as 16-bit stereo. By default the whole song:\n"
    "until it would go back to a row it has already played (a jump back, or the\n"
    "wrap to its restart).\n"
    "\n"
    "  --loops N          play on until the end has been passed N times (default 1)\n"
    "  --seconds S        render S seconds from the start (the fewest whole blocks\n"
    "                     that cover them)\n"
    "  --blocks N         render N blocks from the start (a block is 20 ms, 884\n"
    "                     frames at 44100 Hz)\n"
    "  --end TIME         end the output at TIME of the song (seconds, or m:ss.mmm)\n"
    "  --start TIME       begin the output at TIME of the song instead of its start:\n"
    "                     the output is the tail of the render without --start\n"
    "  --rate HZ          frames per second, 8000 to 192000 (default 44100; most\n"
    "                     sound cards run at 48000)\n"
    "  --raw OUT.raw      write little-endian stereo frames, left then right\n"
    "  --wav OUT.wav      write the same frames as a stereo WAV file\n"
    "  --positions OUT.tsv  write one line per block: block, order position, row\n"
    "                     (tab-separated), the position the block was mixed from\n"
    "  --stems PREFIX     write each channel alone to a WAV file of its own,\n"
    "                     PREFIX01.wav, PREFIX02.wav, ...\n"
    "  --format F         s16 (default: the player's exact 16-bit output), s24 or f32\n"
    "                     (both from the mix before it is rounded to 16 bits)\n"
    "  --mute LIST        silence the channels in LIST (from 1, e.g. 1,3,5-8)\n"
    "  --solo LIST        silence every channel not in LIST\n"
    "  --stereo-separation PERCENT  100 the song's panning (default), 0 mono\n"
    "  --tempo FACTOR     play the song FACTOR times as fast, 0.25 to 4, at the same\n"
    "                     pitch (default 1: as written); the song's length and every\n"
    "                     time given (--seconds, --start, --end) are in the time it\n"
    "                     then takes\n"
    "  --pitch FACTOR     play the song FACTOR times as high, 0.25 to 4 (2 is an\n"
    "                     octave up), at the same tempo (default 1)\n"
    "  --interpolation MODE  how samples are read between their frames: nearest\n"
    "                     (held, crisp), linear (default), cubic (a spline), sinc\n"
    "                     (a windowed sinc: the cleanest, no aliasing when pitched up)\n"
    "  --info             print what the song holds and render nothing\n"
    "  --version          print the version and the mixer kernel in use\n"
    "  --help             show this text\n"
    "\n"
    "OUT may be - for standard output. The outputs must name different files, and\n"
    "each is checked before anything is rendered. A file that exists is replaced\n"
    "only once every output is complete; devices and pipes are written as they are.\n"
    "Prints a summary on standard error, and the progress while it works when that\n"
    "is a terminal. Exit status: 0 on success, 1 when the song cannot be loaded or\n"
    "an output cannot be written, 2 for bad arguments.\n";

enum class Length { song, seconds, blocks, end };
enum { rawOutput, wavOutput, positionsOutput, outputCount };
const char* const outputOptions[outputCount] = {"--raw", "--wav", "--positions"};

struct Options {
    const char* song = nullptr;
    int32_t rate = TUNDRA_DEFAULT_RATE;
    Length length = Length::song;
    std::string lengthText; // the length option as given, for the summary
    int32_t loops = 1;
    int64_t blocks = 0; // for --blocks and --seconds
    const char* outputs[outputCount] = {};
    double startSeconds = 0; // --start
    const char* startText = nullptr;
    double endSeconds = 0; // --end
    SampleFormat format = SampleFormat::s16;
    uint32_t muted = 0;          // bit c: channel c + 1 silenced (--mute)
    uint32_t solo = 0;           // bit c: channel c + 1 kept (--solo); 0: none given
    const char* stems = nullptr; // --stems PREFIX
    int32_t separation = 100;
    double tempo = 1.0; // --tempo, 0.25..4
    double pitch = 1.0; // --pitch, 0.25..4
    int32_t interpolation = TUNDRA_INTERPOLATION_LINEAR;
    bool info = false;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "xmrender: %s\n", message.c_str());
    return 2;
}

// The player's block at `rate`: 20 ms rounded up to a multiple of 4 frames.
int32_t blockFramesAt(int32_t rate) {
    return (rate * 20 / 1000 + 3) / 4 * 4;
}

bool parseWhole(const char* text, int64_t low, int64_t high, int64_t* value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

// The fewest whole blocks at `rate` whose frames reach `text` seconds.
bool parseSeconds(const char* text, int32_t rate, int64_t* blocks) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    const double frames = seconds * rate;
    const int32_t blockFrames = blockFramesAt(rate);
    if (errno != 0 || end == text || *end != '\0' || !(seconds > 0) || frames / blockFrames > INT32_MAX)
        return false;
    auto count = static_cast<int64_t>(frames / blockFrames);
    if (static_cast<double>(count) * blockFrames < frames) ++count;
    *blocks = count < 1 ? 1 : count;
    return true;
}

// Seconds, or minutes and seconds under 60 ("1:05.250"), at or after 0.
bool parseTime(const char* text, double* seconds) {
    double minutes = 0;
    const char* colon = std::strchr(text, ':');
    if (colon != nullptr) {
        int64_t whole = 0;
        if (!parseWhole(std::string(text, colon).c_str(), 0, 1000000, &whole)) return false;
        minutes = static_cast<double>(whole);
        text = colon + 1;
    }
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !(value >= 0 && value < 1e9) || (colon != nullptr && value >= 60))
        return false;
    *seconds = minutes * 60 + value;
    return true;
}

// A tempo or pitch factor, 0.25 to 4.
bool parseFactor(const char* text, double* factor) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(value >= 0.25 && value <= 4.0)) return false;
    *factor = value;
    return true;
}

// Channels from 1 to 32, as "1,3,5-8".
bool parseChannels(const char* text, uint32_t* channels) {
    *channels = 0;
    std::string list = text;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        const size_t dash = item.find('-');
        int64_t first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!parseWhole(item.c_str(), 1, 32, &first)) return false;
            last = first;
        } else if (!parseWhole(item.substr(0, dash).c_str(), 1, 32, &first) ||
                   !parseWhole(item.substr(dash + 1).c_str(), first, 32, &last)) {
            return false;
        }
        for (int64_t c = first; c <= last; ++c)
            *channels |= 1u << (c - 1);
        at = comma + 1;
    }
    return true;
}

// Checks the option's value of the listening options; 0 when it is good,
// else the exit status. Sets *taken when `option` is one of them.
int takeListeningValue(const std::string& option, const char* value, Options* options, bool* taken) {
    *taken = true;
    int64_t number = 0;
    std::string given = "'";
    given.append(value).append("'");
    if (option == "--start") {
        if (!parseTime(value, &options->startSeconds))
            return usageError("--start wants a time in seconds or as m:ss.mmm, not " + given);
        options->startText = value;
    } else if (option == "--format") {
        if (!parseSampleFormat(value, &options->format))
            return usageError("--format wants s16, s24 or f32, not " + given);
    } else if (option == "--mute" || option == "--solo") {
        if (options->muted != 0 || options->solo != 0)
            return usageError("give one of --mute and --solo, once");
        if (!parseChannels(value, option == "--mute" ? &options->muted : &options->solo))
            return usageError(option + " wants channels from 1 to 32 such as 1,3,5-8, not " + given);
    } else if (option == "--stems") {
        if (value[0] == '\0' || std::strcmp(value, "-") == 0)
            return usageError("--stems wants the beginning of the files' names, not " + given);
        options->stems = value;
    } else if (option == "--tempo" || option == "--pitch") {
        if (!parseFactor(value, option == "--tempo" ? &options->tempo : &options->pitch))
            return usageError(option + " wants a factor from 0.25 to 4, not " + given);
    } else if (option == "--stereo-separation") {
        if (!parseWhole(value, 0, 100, &number))
            return usageError("--stereo-separation wants a percent from 0 to 100, not " + given);
        options->separation = static_cast<int32_t>(number);
    } else if (option == "--interpolation") {
        if (!cli::parseInterpolation(value, &options->interpolation))
            return usageError("--interpolation wants nearest, linear, cubic or sinc, not " + given);
    } else {
        *taken = false;
    }
    return 0;
}

// Checks the option's value; 0 when it is good, else the exit status.
int takeValue(const std::string& option, const char* value, Options* options) {
    int64_t number = 0;
    bool taken = false;
    if (const int status = takeListeningValue(option, value, options, &taken)) return status;
    if (taken) return 0;
    if (option == "--rate") {
        if (!parseWhole(value, TUNDRA_MIN_RATE, TUNDRA_MAX_RATE, &number))
            return usageError("--rate wants frames per second from 8000 to 192000, not '" +
                              std::string(value) + "'");
        options->rate = static_cast<int32_t>(number);
        return 0;
    }
    for (int i = 0; i < outputCount; ++i) {
        if (option == outputOptions[i]) {
            if (options->outputs[i] != nullptr) return usageError(option + " given twice");
            options->outputs[i] = value;
            return 0;
        }
    }
    if (!options->lengthText.empty())
        return usageError("give one of --loops, --seconds, --blocks and --end, once");
    options->lengthText = option + " " + value;
    if (option == "--loops") {
        if (!parseWhole(value, 1, 1000, &number))
            return usageError("--loops wants a whole number from 1 to 1000, not '" + std::string(value) +
                              "'");
        options->loops = static_cast<int32_t>(number);
    } else if (option == "--blocks") {
        if (!parseWhole(value, 1, INT32_MAX, &options->blocks))
            return usageError("--blocks wants a whole number from 1 to 2147483647, not '" +
                              std::string(value) + "'");
        options->length = Length::blocks;
    } else if (option == "--end") {
        if (!parseTime(value, &options->endSeconds))
            return usageError("--end wants a time in seconds or as m:ss.mmm, not '" + std::string(value) +
                              "'");
        options->length = Length::end;
    } else {
        options->length = Length::seconds; // read once the rate is known
    }
    return 0;
}

bool takesValue(const std::string& option) {
    return option == "--loops" || option == "--seconds" || option == "--blocks" || option == "--rate" ||
           option == "--raw" || option == "--wav" || option == "--positions" || option == "--start" ||
           option == "--format" || option == "--mute" || option == "--solo" || option == "--stems" ||
           option == "--stereo-separation" || option == "--end" || option == "--tempo" ||
           option == "--pitch" || option == "--interpolation";
}

// No sound to a terminal: it would only garble it.
int checkTerminal(const Options& options) {
    for (int i : {rawOutput, wavOutput}) {
        const char* name = options.outputs[i];
        if (name != nullptr && std::strcmp(name, "-") == 0 && cli::isTerminal(stdout))
            return usageError(std::string("no sound to a terminal: redirect standard output, or give ") +
                              outputOptions[i] + " a file");
    }
    return 0;
}

// Returns 0 to go on, -1 to end with success (--help, --version), or the
// exit status to end with.
int parseArguments(int argc, char** argv, Options* options) {
    const char* seconds = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        const char* value = nullptr;
        const size_t equals = option.find('=');
        if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = argv[i] + equals + 1;
            option.resize(equals);
        }
        if (option == "--help" || option == "-h") return std::fputs(usage, stdout), -1;
        if (option == "--version") return cli::printVersion("xmrender"), -1;
        if (option == "--info" && value == nullptr) {
            options->info = true;
            continue;
        }
        if (takesValue(option)) {
            if (value == nullptr && i + 1 >= argc) return usageError(option + " wants a value (see --help)");
            if (value == nullptr) value = argv[++i];
            if (const int status = takeValue(option, value, options)) return status;
            if (option == "--seconds") seconds = value;
        } else if (option.size() > 1 && option[0] == '-') {
            return usageError("unknown option " + option + " (see --help)");
        } else if (options->song == nullptr) {
            options->song = argv[i];
        } else {
            return usageError("one song at a time (see --help)");
        }
    }
    if (options->song == nullptr) return usageError("no song given (see --help)");
    const bool writes = options->outputs[rawOutput] != nullptr || options->outputs[wavOutput] != nullptr ||
                        options->outputs[positionsOutput] != nullptr || options->stems != nullptr;
    if (options->info && writes) return usageError("--info renders nothing: leave out the outputs");
    if (!options->info && !writes)
        return usageError("nothing to write: give --wav OUT.wav, --raw OUT.raw, --positions OUT.tsv or "
                          "--stems PREFIX (or --info to see what the song holds)");
    if (seconds != nullptr && !parseSeconds(seconds, options->rate, &options->blocks))
        return usageError(std::string("--seconds wants a positive number of seconds, not '") + seconds + "'");
    return checkTerminal(*options);
}

// What to render (song frames `from` to `to`) and why that much, for the
// summary.
struct Plan {
    int64_t from = 0, to = 0;
    std::string reason;
};

std::string songEnd(const TundraDuration& d) {
    char text[96];
    std::snprintf(text, sizeof text, "order %d row %d, then back to order %d row %d", d.lastOrder, d.lastRow,
                  d.nextOrder, d.nextRow);
    return text;
}

std::string seconds(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

// Whether the render needs the song's length: to the song's end, or from a
// start that must lie before it. The scan for it would cost a render of a
// set length a few per cent (a day of song time for a song without an end),
// so that summary does without it.
bool needsSongLength(const Options& options) {
    return options.length == Length::song || options.startText != nullptr;
}

// The plan, or the exit status of a start or end that leaves nothing to
// render.
int planRender(const Options& options, const TundraDuration& duration, Plan* plan) {
    const std::string song = cli::printable(options.song);
    const std::string start = options.startText != nullptr ? std::string("--start ") + options.startText : "";
    plan->from = std::llround(options.startSeconds * options.rate);
    if (plan->from > 0 && plan->from >= duration.frames) {
        if (!duration.found) return usageError(start + " is past the 24 hours rendered of " + song);
        const std::string lasts = options.loops > 1
                                      ? std::to_string(options.loops) + " passes of " + song + " last "
                                      : song + " lasts ";
        return usageError(start + " is past the song's end: " + lasts + seconds(duration.seconds) + " (" +
                          cli::clockTime(duration.seconds) + ")");
    }
    const int64_t blockFrames = blockFramesAt(options.rate);
    std::string length = "as asked (" + options.lengthText;
    if (needsSongLength(options))
        length += duration.found ? "; the song lasts " + seconds(duration.seconds)
                                 : "; the song has no end within 24 hours";
    length += ")";
    switch (options.length) {
    case Length::song:
        plan->to = duration.frames;
        if (!duration.found) {
            plan->reason =
                "24 hours, the most a song that does not end is rendered for (use --seconds for less)";
        } else if (options.loops > 1) {
            plan->reason = "the song's end, passed " + std::to_string(options.loops) + " times (" +
                           options.lengthText + "; " + songEnd(duration) + ")";
        } else {
            plan->reason = "the song's end (" + songEnd(duration) + ")";
        }
        return 0;
    case Length::seconds:
    case Length::blocks:
        plan->to = plan->from + options.blocks * blockFrames;
        plan->reason = length;
        return 0;
    case Length::end:
        plan->to = std::llround(options.endSeconds * options.rate);
        if (plan->to <= plan->from)
            return usageError(options.lengthText + " is not after " +
                              (start.empty() ? std::string("the song's start") : start));
        plan->reason = length;
        return 0;
    }
    return 0;
}

// One render of the song: the mix, or one channel alone for a stem.
struct Pass {
    uint32_t muted = 0;                    // bit c: channel c + 1 silenced
    const char* names[outputCount] = {};   // the outputs it writes (null: none of that kind)
    const char* options[outputCount] = {}; // the options that named them, for messages
    OutputFile files[outputCount];
    bool open[outputCount] = {};
};

// Where an output leads, to tell whether two name the same file: the file
// itself when it exists (links followed), else the real path of its folder
// and its name.
struct Destination {
    bool exists = false;
    std::filesystem::path path;
};

Destination destinationOf(const char* name) {
    std::error_code error;
    const std::filesystem::path path(name);
    Destination where;
    where.exists = std::filesystem::exists(path, error);
    where.path = std::filesystem::absolute(path, error);
    if (!error) where.path = std::filesystem::weakly_canonical(where.path, error);
    if (error) where.path = path.lexically_normal();
    return where;
}

bool sameDestination(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    if (std::strcmp(a, "-") == 0 || std::strcmp(b, "-") == 0) return false;
    const Destination x = destinationOf(a), y = destinationOf(b);
    std::error_code error;
    if (x.exists && y.exists) return std::filesystem::equivalent(a, b, error);
    return !x.exists && !y.exists && x.path == y.path;
}

// Every output against every other, before anything is opened: writing two
// at once into one file would leave only the one renamed last.
int checkDestinations(const std::vector<Pass>& passes) {
    std::vector<std::pair<const char*, const char*>> all; // (option, name)
    for (const Pass& pass : passes)
        for (int i = 0; i < outputCount; ++i)
            if (pass.names[i] != nullptr) all.emplace_back(pass.options[i], pass.names[i]);
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            if (sameDestination(all[i].second, all[j].second)) {
                const std::string a = cli::printable(all[i].second), b = cli::printable(all[j].second);
                return usageError(
                    std::strcmp(all[i].first, all[j].first) == 0
                        ? std::string(all[i].first) + " names " + a + " and " + b + ", the same file"
                        : std::string(all[i].first) + " and " + all[j].first + " both name " + b);
            }
    return 0;
}

bool writeFailed(const OutputFile& file, const std::string& why) {
    // An interruption ends the program by its signal, without a message.
    if (cli::interruption() == 0)
        std::fprintf(stderr, "xmrender: cannot write %s: %s\n", file.name.c_str(), why.c_str());
    return false;
}

void abandonAll(std::vector<Pass>& passes) {
    for (Pass& pass : passes)
        for (int i = 0; i < outputCount; ++i) {
            if (pass.open[i]) abandonOutput(pass.files[i]);
            pass.open[i] = false;
        }
}

// Opens every output of every pass, each WAV file with its header, so that
// an output that cannot be written is found before anything is rendered.
bool openAll(const Options& options, int64_t frames, std::vector<Pass>& passes) {
    std::string why;
    for (Pass& pass : passes) {
        for (int i = 0; i < outputCount; ++i) {
            if (pass.names[i] == nullptr) continue;
            if (!openOutput(pass.names[i], &pass.files[i], &why)) return writeFailed(pass.files[i], why);
            pass.open[i] = true;
        }
        if (pass.open[wavOutput]) {
            uint8_t header[maxWavHeaderBytes];
            const size_t size =
                wavHeader(header, options.format, options.rate, static_cast<uint64_t>(frames));
            if (!writeOutput(pass.files[wavOutput], header, size, &why))
                return writeFailed(pass.files[wavOutput], why);
        }
    }
    return true;
}

bool writeTo(Pass& pass, int which, const void* data, size_t size) {
    std::string why;
    if (!pass.open[which] || size == 0) return true;
    return writeOutput(pass.files[which], data, size, &why) || writeFailed(pass.files[which], why);
}

// Completes the outputs only once every pass has rendered, so that a failure
// anywhere leaves every old file as it was.
bool finishAll(std::vector<Pass>& passes) {
    std::string why;
    for (Pass& pass : passes)
        for (int i = 0; i < outputCount; ++i) {
            if (!pass.open[i]) continue;
            pass.open[i] = false;
            if (!finishOutput(pass.files[i], &why)) return writeFailed(pass.files[i], why);
        }
    return true;
}

// The progress line, on a terminal only and once the render has taken a
// second; rewritten in place a few times a second.
struct Progress {
    bool shown = false;
    bool enabled = cli::isTerminal(stderr);
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next = start + std::chrono::seconds(1);
};

void showProgress(Progress& progress, const char* song, int64_t done, int64_t total, int32_t rate) {
    const auto now = std::chrono::steady_clock::now();
    if (!progress.enabled || now < progress.next) return;
    progress.next = now + std::chrono::milliseconds(250);
    progress.shown = true;
    const double percent = total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100;
    std::fprintf(stderr, "\rxmrender: %s: %s of %s (%.0f%%)\033[K", cli::printable(song).c_str(),
                 cli::clockTime(static_cast<double>(done) / rate).c_str(),
                 cli::clockTime(static_cast<double>(total) / rate).c_str(), percent);
}

void clearProgress(const Progress& progress) {
    if (progress.shown) std::fputs("\r\033[K", stderr);
}

struct Rendered {
    int64_t frames = 0;
    TundraPosition last{};
};

// Renders song frames `from` to `to` (the player stands at `from`) block by
// block, so that the positions are those of the player's blocks, and writes
// them in chunks of about 64 KB, small enough to stay in the cache and to
// need few fresh pages. Stops early, false, on a write failure or an
// interruption.
bool render(TundraPlayer* player, const Options& options, int64_t from, int64_t to, Pass& pass,
            Rendered* rendered) {
    const int32_t blockFrames = blockFramesAt(options.rate);
    const int32_t chunkBlocks = (1 << 16) / (blockFrames * 4) + 1;
    const int64_t chunkFrames = int64_t{chunkBlocks} * blockFrames;
    std::vector<int16_t> pcm(static_cast<size_t>(chunkFrames + blockFrames) * 2);
    // s24 and f32 come from the float mix.
    std::vector<float> mix(options.format == SampleFormat::s16 ? 0 : pcm.size());
    std::vector<uint8_t> bytes;
    std::string positions;
    // A line a block costs more than a little; only when it is written.
    const bool listPositions = pass.open[positionsOutput];
    Progress progress;
    for (int64_t at = from; at < to && cli::interruption() == 0;) {
        positions.clear();
        int64_t count = 0;
        while (count < chunkFrames && at < to) {
            const int64_t block = at / blockFrames;
            const auto take = static_cast<int32_t>(std::min(to, (block + 1) * blockFrames) - at);
            if (mix.empty())
                tundraRender(player, pcm.data() + 2 * count, take);
            else
                tundraRenderFloat(player, mix.data() + 2 * count, take);
            tundraGetPosition(player, &rendered->last);
            if (listPositions) {
                char line[48];
                std::snprintf(line, sizeof line, "%lld\t%d\t%d\n", static_cast<long long>(block),
                              rendered->last.order, rendered->last.row);
                positions += line;
            }
            count += take;
            at += take;
        }
        const size_t samples = static_cast<size_t>(count) * 2;
        const uint8_t* data = encodeSamples(options.format, pcm.data(), mix.data(), samples, bytes);
        const size_t size = samples * static_cast<size_t>(frameBytes(options.format) / 2);
        if (!writeTo(pass, rawOutput, data, size) || !writeTo(pass, wavOutput, data, size) ||
            !writeTo(pass, positionsOutput, positions.data(), positions.size())) {
            clearProgress(progress);
            return false;
        }
        rendered->frames += count;
        showProgress(progress, options.song, at - from, to - from, options.rate);
    }
    clearProgress(progress);
    return cli::interruption() == 0;
}

int loadFailed(const Options& options, const char* why) {
    std::fprintf(stderr, "xmrender: cannot load %s: %s\n", options.song,
                 why[0] != '\0' ? why : "unknown error");
    return 1;
}

// A context at the options' rate with their controls, at song frame `from`,
// with the channels in `muted` silenced; null when memory runs out.
TundraPlayer* startPlayer(const Song* song, const Options& options, uint32_t muted, int64_t from) {
    TundraPlayer* player = tundraCreate(options.rate);
    if (player == nullptr) return nullptr;
    tundraSetStereoSeparation(player, options.separation);
    tundraSetTempoFactor(player, options.tempo);
    tundraSetPitchFactor(player, options.pitch);
    tundraSetInterpolation(player, options.interpolation);
    for (int32_t c = 0; c < 32; ++c)
        tundraSetChannelMute(player, c, (muted >> c) & 1u);
    if (!tundraStart(player, song) || (from > 0 && !tundraSeekFrame(player, from))) {
        tundraDestroy(player);
        return nullptr;
    }
    return player;
}

// Renders song frames `from` to `to` for one pass into its open outputs;
// false after a failure.
bool renderPass(const Song* song, const Options& options, Pass& pass, int64_t from, int64_t to,
                Rendered* rendered) {
    TundraPlayer* player = startPlayer(song, options, pass.muted, from);
    if (player == nullptr) {
        std::fprintf(stderr, "xmrender: out of memory\n");
        return false;
    }
    const bool ok = render(player, options, from, to, pass, rendered);
    tundraDestroy(player);
    return ok;
}

// The channels the song plays, as bits.
uint32_t channelBits(int32_t channels) {
    return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

// Checks the channel lists against the song; 0 when they fit.
int checkChannels(const Options& options, const Song* song) {
    TundraSongInfo info{};
    tundraGetSongInfo(song, &info);
    const uint32_t named = options.muted | options.solo;
    if ((named & ~channelBits(info.channels)) == 0) return 0;
    return usageError(std::string(options.muted != 0 ? "--mute" : "--solo") +
                      " names a channel the song lacks: " + cli::printable(options.song) + " has " +
                      std::to_string(info.channels) + " channels");
}

// The renders the options ask for: the mix into --raw, --wav and
// --positions, then each channel alone into its stem. `stemNames` holds the
// stems' file names.
std::vector<Pass> passesFor(const Options& options, int32_t channels, std::vector<std::string>& stemNames) {
    std::vector<Pass> passes;
    const uint32_t all = channelBits(channels);
    if (options.outputs[rawOutput] != nullptr || options.outputs[wavOutput] != nullptr ||
        options.outputs[positionsOutput] != nullptr) {
        Pass mix;
        mix.muted = options.solo != 0 ? all & ~options.solo : options.muted;
        for (int i = 0; i < outputCount; ++i) {
            mix.names[i] = options.outputs[i];
            mix.options[i] = outputOptions[i];
        }
        passes.push_back(mix);
    }
    if (options.stems == nullptr) return passes;
    stemNames.resize(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d.wav", c + 1);
        stemNames[size_t(c)] = options.stems + std::string(number);
        Pass stem;
        stem.muted = all & ~(1u << c);
        stem.names[wavOutput] = stemNames[size_t(c)].c_str();
        stem.options[wavOutput] = "--stems";
        passes.push_back(stem);
    }
    return passes;
}

// The sound a render that reaches the 24-hour cap writes, said before it
// starts: a song that never ends fills a disk.
void warnOfCap(const Options& options, const std::vector<Pass>& passes, int64_t frames) {
    int files = 0;
    for (const Pass& pass : passes)
        files += (pass.names[rawOutput] != nullptr) + (pass.names[wavOutput] != nullptr);
    const double bytes = static_cast<double>(frames) * frameBytes(options.format) * files;
    std::string size = std::to_string(std::llround(bytes / 1e9)) + " GB";
    if (files == 1) size += passes[0].names[wavOutput] != nullptr ? " as WAV" : " as raw frames";
    if (files > 1) size += " in " + std::to_string(files) + " files";
    std::fprintf(stderr,
                 "xmrender: %s: this song does not end: it is rendered for 24 hours, %s; use --seconds\n",
                 cli::printable(options.song).c_str(), size.c_str());
}

// The song's length at the options' rate and tempo; false when memory runs
// out.
bool songLength(const Song* song, const Options& options, TundraDuration* duration) {
    TundraPlayer* player = tundraCreate(options.rate);
    const bool ok = player != nullptr && tundraSetTempoFactor(player, options.tempo) &&
                    tundraGetPlayerDuration(player, song, options.loops, duration);
    tundraDestroy(player);
    return ok;
}

// Loads, renders and writes; the exit status.
int run(const Options& options) {
    char why[256] = "";
    Song* song = tundraLoadFile(options.song, why, sizeof why);
    if (song == nullptr) return loadFailed(options, why);
    if (const char* warning = tundraGetSongWarning(song); warning[0] != '\0' && !options.info)
        std::fprintf(stderr, "xmrender: %s: %s\n", cli::printable(options.song).c_str(), warning);
    if (options.info) {
        printSongInfo(stdout, song, options.rate);
        tundraFreeSong(song);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    TundraSongInfo info{};
    tundraGetSongInfo(song, &info);
    TundraDuration duration{};
    Plan plan;
    std::vector<std::string> stemNames;
    std::vector<Pass> passes = passesFor(options, info.channels, stemNames);
    int status = checkChannels(options, song);
    if (status == 0 && needsSongLength(options) && !songLength(song, options, &duration))
        status = loadFailed(options, "out of memory");
    if (status == 0) status = planRender(options, duration, &plan);
    if (status == 0) status = checkDestinations(passes);
    if (status != 0) {
        tundraFreeSong(song);
        return status;
    }
    if (options.length == Length::song && !duration.found) warnOfCap(options, passes, plan.to - plan.from);
    Rendered rendered;
    bool ok = openAll(options, plan.to - plan.from, passes);
    for (size_t p = 0; ok && p < passes.size(); ++p) {
        Rendered pass;
        ok = renderPass(song, options, passes[p], plan.from, plan.to, &pass);
        if (p == 0) rendered = pass;
    }
    ok = ok && finishAll(passes);
    tundraFreeSong(song);
    if (!ok) {
        abandonAll(passes);
        if (const int signal = cli::interruption()) cli::endByInterruption(signal);
        return 1;
    }
    const int32_t blockFrames = blockFramesAt(options.rate);
    std::string extra;
    if (options.startText != nullptr) extra += ", from " + std::string(options.startText);
    for (const auto& [name, factor] :
         {std::pair{"tempo", options.tempo}, std::pair{"pitch", options.pitch}}) {
        char text[48];
        std::snprintf(text, sizeof text, ", %s x%g", name, factor);
        if (factor != 1.0) extra += text;
    }
    if (options.stems != nullptr)
        extra += ", and each of the " + std::to_string(info.channels) + " channels alone in " +
                 options.stems + "NN.wav";
    std::fprintf(stderr, "xmrender: %s: %lld blocks, %lld frames, %.3f s at %d Hz, %s%s\n",
                 cli::printable(options.song).c_str(),
                 static_cast<long long>((rendered.frames + blockFrames - 1) / blockFrames),
                 static_cast<long long>(rendered.frames), static_cast<double>(rendered.frames) / options.rate,
                 options.rate, plan.reason.c_str(), extra.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parseArguments(argc, argv, &options);
    if (parsed != 0) return parsed == -1 ? 0 : parsed;
    // Failures come back from the calls, so that the files are tidied up:
    // a closed pipe, a file size limit, Ctrl+C.
    cli::reportWriteFailures();
    cli::catchInterrupts();
    return run(options);
}
