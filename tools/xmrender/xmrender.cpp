// xmrender: renders an XM song offline, exactly as the sound device would be
// given it, into raw PCM, a WAV file and a position listing. By default the
// whole song, from its start to its end.

#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/player.h"
#include "tools/cli/cli.h"
#include "tools/xmrender/output_file.h"

namespace {

const char* const usage = "usage: xmrender SONG.xm [--loops N | --seconds S | --blocks N] [--rate HZ]\n"
                          "                [--raw OUT.raw] [--wav OUT.wav] [--positions OUT.tsv]\n"
                          "\n"
                          "Renders SONG.xm from its start, exactly the sound the player hands the sound\n"
                          "device, as 16-bit stereo. By default the whole song: until it would go back\n"
                          "to a row it has already played (a jump back, or the wrap to its restart).\n"
                          "\n"
                          "  --loops N          play on until the end has been passed N times (default 1)\n"
                          "  --seconds S        render the fewest whole blocks that cover S seconds\n"
                          "  --blocks N         render N blocks (a block is 20 ms, 884 frames at 44100 Hz)\n"
                          "  --rate HZ          frames per second, 8000 to 192000 (default 44100; most\n"
                          "                     sound cards run at 48000)\n"
                          "  --raw OUT.raw      write 16-bit little-endian stereo frames, left then right\n"
                          "  --wav OUT.wav      write the same frames as a 16-bit stereo WAV file\n"
                          "  --positions OUT.tsv  write one line per block: block, order position, row\n"
                          "                     (tab-separated), the position the block was mixed from\n"
                          "  --version          print the version and the mixer kernel in use\n"
                          "  --help             show this text\n"
                          "\n"
                          "OUT may be - for standard output. A file that exists is replaced only once\n"
                          "the new one is complete; devices and pipes are written as they are.\n"
                          "Prints a summary on standard error, and the progress while it works when that\n"
                          "is a terminal. Exit status: 0 on success, 1 when the song cannot be loaded or\n"
                          "an output cannot be written, 2 for bad arguments.\n";

enum class Length { song, seconds, blocks };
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

// Checks the option's value; 0 when it is good, else the exit status.
int takeValue(const std::string& option, const char* value, Options* options) {
    int64_t number = 0;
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
    if (!options->lengthText.empty()) return usageError("give one of --loops, --seconds and --blocks, once");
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
    } else {
        options->length = Length::seconds; // read once the rate is known
    }
    return 0;
}

bool takesValue(const std::string& option) {
    return option == "--loops" || option == "--seconds" || option == "--blocks" || option == "--rate" ||
           option == "--raw" || option == "--wav" || option == "--positions";
}

// The outputs must name different files, and only one may be standard output.
int checkOutputs(const Options& options) {
    for (int i = 0; i < outputCount; ++i) {
        for (int j = i + 1; j < outputCount; ++j) {
            const char *a = options.outputs[i], *b = options.outputs[j];
            if (a != nullptr && b != nullptr && std::strcmp(a, b) == 0)
                return usageError(std::string(outputOptions[i]) + " and " + outputOptions[j] + " both name " +
                                  a);
        }
    }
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
    if (seconds != nullptr && !parseSeconds(seconds, options->rate, &options->blocks))
        return usageError(std::string("--seconds wants a positive number of seconds, not '") + seconds + "'");
    return checkOutputs(*options);
}

// The 44-byte header of a WAV file of 16-bit stereo PCM: RIFF, a format
// chunk and the data chunk's header. The length is known before the first
// frame is written, so the file needs no second pass (and a pipe can take it).
void wavHeader(uint8_t* header, int32_t rate, uint64_t frames) {
    const uint64_t dataBytes = frames * 4;
    const uint32_t data = dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint32_t v) {
        header[at] = static_cast<uint8_t>(v);
        header[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(header, "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16); // format chunk size
    put16(20, 1);  // PCM
    put16(22, 2);  // channels
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate) * 4); // bytes per second
    put16(32, 4);                               // bytes per frame
    put16(34, 16);                              // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(40, data);
}

// Little-endian bytes, whatever the machine's order (on a little-endian
// machine, the samples' own bytes).
// The samples' bytes as files hold them: on a little-endian machine the
// samples themselves, else their bytes swapped into `bytes`.
const void* toLittleEndian(const int16_t* samples, size_t count, std::vector<uint8_t>& bytes) {
    if constexpr (std::endian::native == std::endian::little) return samples;
    bytes.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const auto value = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return bytes.data();
}

// What to render and why that much, for the summary.
struct Plan {
    int64_t frames;
    std::string reason;
};

std::string songEnd(const TundraDuration& d) {
    char text[96];
    std::snprintf(text, sizeof text, "order %d row %d, then back to order %d row %d", d.lastOrder, d.lastRow,
                  d.nextOrder, d.nextRow);
    return text;
}

Plan plan(const Options& options, const TundraDuration& duration) {
    char text[64];
    if (options.length == Length::song) {
        if (!duration.found) return {duration.frames, "no end found within 24 hours of song time"};
        std::string why = "the song's end (" + songEnd(duration) + ")";
        if (options.loops > 1) {
            std::snprintf(text, sizeof text, "the song's end, passed %d times (%s; ", options.loops,
                          options.lengthText.c_str());
            why = text + songEnd(duration) + ")";
        }
        return {duration.frames, why};
    }
    std::string why = "as asked (" + options.lengthText + "; ";
    if (duration.found) {
        std::snprintf(text, sizeof text, "the song lasts %.3f s)", duration.seconds);
        why += text;
    } else {
        why += "the song has no end within 24 hours)";
    }
    return {options.blocks * blockFramesAt(options.rate), why};
}

struct Outputs {
    OutputFile files[outputCount];
    bool open[outputCount] = {};
};

bool writeFailed(const OutputFile& file, const std::string& why) {
    // An interruption ends the program by its signal, without a message.
    if (cli::interruption() == 0)
        std::fprintf(stderr, "xmrender: cannot write %s: %s\n", file.name.c_str(), why.c_str());
    return false;
}

void abandonAll(Outputs& outputs) {
    for (int i = 0; i < outputCount; ++i) {
        if (outputs.open[i]) abandonOutput(outputs.files[i]);
        outputs.open[i] = false;
    }
}

bool openAll(const Options& options, int64_t frames, Outputs& outputs) {
    std::string why;
    for (int i = 0; i < outputCount; ++i) {
        if (options.outputs[i] == nullptr) continue;
        if (!openOutput(options.outputs[i], &outputs.files[i], &why))
            return writeFailed(outputs.files[i], why);
        outputs.open[i] = true;
    }
    if (outputs.open[wavOutput]) {
        uint8_t header[44];
        wavHeader(header, options.rate, static_cast<uint64_t>(frames));
        if (!writeOutput(outputs.files[wavOutput], header, sizeof header, &why))
            return writeFailed(outputs.files[wavOutput], why);
    }
    return true;
}

bool writeTo(Outputs& outputs, int which, const void* data, size_t size) {
    std::string why;
    if (!outputs.open[which] || size == 0) return true;
    return writeOutput(outputs.files[which], data, size, &why) || writeFailed(outputs.files[which], why);
}

bool finishAll(Outputs& outputs) {
    std::string why;
    for (int i = 0; i < outputCount; ++i) {
        if (!outputs.open[i]) continue;
        outputs.open[i] = false;
        if (!finishOutput(outputs.files[i], &why)) return writeFailed(outputs.files[i], why);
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

// Renders `frames` frames block by block (the positions are those of the
// player's blocks) and writes them in chunks of about 64 KB, small enough
// to stay in the cache and to need few fresh pages. Stops early, false, on
// a write failure or an interruption.
bool render(TundraPlayer* player, const Options& options, int64_t frames, Outputs& outputs,
            Rendered* rendered) {
    const int32_t blockFrames = blockFramesAt(options.rate);
    const int32_t chunkBlocks = (1 << 16) / (blockFrames * 4) + 1;
    const int64_t chunkFrames = int64_t{chunkBlocks} * blockFrames;
    std::vector<int16_t> pcm(static_cast<size_t>(chunkFrames) * 2);
    std::vector<uint8_t> bytes;
    std::string positions;
    Progress progress;
    int64_t block = 0;
    for (int64_t done = 0; done < frames && cli::interruption() == 0;) {
        const int64_t count = frames - done < chunkFrames ? frames - done : chunkFrames;
        positions.clear();
        for (int64_t at = 0; at < count; at += blockFrames, ++block) {
            const auto take = static_cast<int32_t>(count - at < blockFrames ? count - at : blockFrames);
            tundraRender(player, pcm.data() + 2 * at, take);
            tundraGetPosition(player, &rendered->last);
            char line[48];
            std::snprintf(line, sizeof line, "%lld\t%d\t%d\n", static_cast<long long>(block),
                          rendered->last.order, rendered->last.row);
            positions += line;
        }
        const size_t samples = static_cast<size_t>(count) * 2;
        const void* data = toLittleEndian(pcm.data(), samples, bytes);
        if (!writeTo(outputs, rawOutput, data, samples * 2) ||
            !writeTo(outputs, wavOutput, data, samples * 2) ||
            !writeTo(outputs, positionsOutput, positions.data(), positions.size())) {
            clearProgress(progress);
            return false;
        }
        done += count;
        rendered->frames = done;
        showProgress(progress, options.song, done, frames, options.rate);
    }
    clearProgress(progress);
    return cli::interruption() == 0;
}

int loadFailed(const Options& options, const char* why) {
    std::fprintf(stderr, "xmrender: cannot load %s: %s\n", options.song,
                 why[0] != '\0' ? why : "unknown error");
    return 1;
}

// Loads, renders and writes; the exit status.
int run(const Options& options) {
    char why[256] = "";
    Song* song = tundraLoadFile(options.song, why, sizeof why);
    if (song == nullptr) return loadFailed(options, why);
    TundraDuration duration{};
    TundraPlayer* player = tundraCreate(options.rate);
    if (!tundraGetDuration(song, options.rate, options.loops, &duration) || player == nullptr ||
        !tundraStart(player, song)) {
        tundraDestroy(player);
        tundraFreeSong(song);
        return loadFailed(options, "out of memory");
    }
    const Plan chosen = plan(options, duration);
    Outputs outputs;
    Rendered rendered;
    bool ok = openAll(options, chosen.frames, outputs) &&
              render(player, options, chosen.frames, outputs, &rendered) && finishAll(outputs);
    tundraDestroy(player);
    tundraFreeSong(song);
    if (!ok) {
        abandonAll(outputs);
        if (const int signal = cli::interruption()) cli::endByInterruption(signal);
        return 1;
    }
    const int32_t blockFrames = blockFramesAt(options.rate);
    std::fprintf(stderr, "xmrender: %s: %lld blocks, %lld frames, %.3f s at %d Hz, %s\n",
                 cli::printable(options.song).c_str(),
                 static_cast<long long>((rendered.frames + blockFrames - 1) / blockFrames),
                 static_cast<long long>(rendered.frames), static_cast<double>(rendered.frames) / options.rate,
                 options.rate, chosen.reason.c_str());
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
