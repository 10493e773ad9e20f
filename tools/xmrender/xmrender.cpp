// xmrender: renders an XM song offline, block by block, exactly as the sound
// device would be given it, into raw PCM, a WAV file and a position listing.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/player.h"

namespace {

const char* const usage =
    "usage: xmrender SONG.xm [--blocks N | --seconds S] [--raw OUT.raw] [--wav OUT.wav]\n"
    "                [--positions OUT.tsv]\n"
    "\n"
    "Renders SONG.xm from the start of playback, block by block (884 frames a block,\n"
    "44100 frames a second, 16-bit stereo), exactly the sound the player hands the\n"
    "sound device.\n"
    "\n"
    "  --blocks N         render N blocks (default 3000, about 60 s)\n"
    "  --seconds S        render the fewest whole blocks that cover S seconds\n"
    "  --raw OUT.raw      write 16-bit little-endian stereo frames, left then right\n"
    "  --wav OUT.wav      write the same frames as a 16-bit stereo WAV file\n"
    "  --positions OUT.tsv  write one line per block: block, order position, row\n"
    "                     (tab-separated), the position the block was mixed from\n"
    "  --help             show this text\n"
    "\n"
    "Prints a one-line summary on standard error. Exit status: 0 on success,\n"
    "1 when the song cannot be loaded or an output cannot be written, 2 for bad\n"
    "arguments.\n";

constexpr int32_t blockFrames = SONG_BLOCK_FRAMES;
constexpr int32_t frameRate = 44100;
constexpr int32_t defaultBlocks = 3000;

// --- the host's file hooks, over the standard buffered file functions ---
void* openFile(const char* name) {
    return std::fopen(name, "rb");
}
int32_t closeFile(void* handle) {
    return std::fclose(static_cast<FILE*>(handle));
}
int32_t readFile(void* buffer, int32_t count, void* handle) {
    if (count <= 0) return 0;
    return static_cast<int32_t>(
        std::fread(buffer, 1, static_cast<size_t>(count), static_cast<FILE*>(handle)));
}
int32_t seekFile(void* handle, int32_t offset, int32_t origin) {
    return std::fseek(static_cast<FILE*>(handle), offset, origin == 1 ? SEEK_CUR : SEEK_SET) == 0 ? 0 : -1;
}
int32_t tellFile(void* handle) {
    return static_cast<int32_t>(std::ftell(static_cast<FILE*>(handle)));
}

struct Options {
    const char* song = nullptr;
    int64_t blocks = defaultBlocks;
    const char* raw = nullptr;
    const char* wav = nullptr;
    const char* positions = nullptr;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "xmrender: %s\n", message.c_str());
    return false;
}

bool parseBlocks(const char* text, int64_t* blocks) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > INT32_MAX)
        return fail(std::string("--blocks wants a whole number from 1 to 2147483647, not '") + text + "'");
    *blocks = value;
    return true;
}

bool parseSeconds(const char* text, int64_t* blocks) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(seconds > 0) || !std::isfinite(seconds) ||
        seconds * frameRate / blockFrames > INT32_MAX)
        return fail(std::string("--seconds wants a positive number of seconds, not '") + text + "'");
    // The fewest whole blocks whose frames reach S seconds.
    const double frames = seconds * frameRate;
    int64_t count = static_cast<int64_t>(frames / blockFrames);
    if (static_cast<double>(count) * blockFrames < frames) ++count;
    *blocks = count < 1 ? 1 : count;
    return true;
}

// Returns 0 to go on, or the exit status to end with.
int parseArguments(int argc, char** argv, Options* options) {
    bool sawLength = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return -1;
        }
        const bool takesValue = arg == "--blocks" || arg == "--seconds" || arg == "--raw" || arg == "--wav" ||
                                arg == "--positions";
        if (takesValue) {
            if (i + 1 >= argc) return fail(arg + " wants a value (see --help)"), 2;
            const char* value = argv[++i];
            if (arg == "--blocks" || arg == "--seconds") {
                if (sawLength) return fail("give --blocks or --seconds, once"), 2;
                sawLength = true;
                const bool ok = arg == "--blocks" ? parseBlocks(value, &options->blocks)
                                                  : parseSeconds(value, &options->blocks);
                if (!ok) return 2;
            } else if (arg == "--raw") {
                options->raw = value;
            } else if (arg == "--wav") {
                options->wav = value;
            } else {
                options->positions = value;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg + " (see --help)"), 2;
        } else if (options->song == nullptr) {
            options->song = argv[i];
        } else {
            return fail("one song at a time (see --help)"), 2;
        }
    }
    if (options->song == nullptr) return fail("no song given (see --help)"), 2;
    return 0;
}

// The 44-byte header of a WAV file of 16-bit stereo PCM: RIFF, a format
// chunk and the data chunk's header. The length is known before the first
// frame is written, so the file needs no second pass.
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
    put32(16, 16);       // format chunk size
    put16(20, 1);        // PCM
    put16(22, 2);        // channels
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate) * 4); // bytes per second
    put16(32, 4);        // bytes per frame
    put16(34, 16);       // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(40, data);
}

// The output files, removed again if anything goes wrong.
struct Outputs {
    FILE* raw = nullptr;
    FILE* wav = nullptr;
    FILE* positions = nullptr;
    std::vector<const char*> created;

    bool open(const Options& options) {
        if (options.raw != nullptr) {
            raw = std::fopen(options.raw, "wb");
            if (raw == nullptr)
                return fail(std::string("cannot write ") + options.raw + ": " + std::strerror(errno));
            created.push_back(options.raw);
        }
        if (options.wav != nullptr) {
            wav = std::fopen(options.wav, "wb");
            if (wav == nullptr)
                return fail(std::string("cannot write ") + options.wav + ": " + std::strerror(errno));
            created.push_back(options.wav);
            uint8_t header[44];
            wavHeader(header, frameRate, static_cast<uint64_t>(options.blocks) * blockFrames);
            if (std::fwrite(header, 1, sizeof header, wav) != sizeof header)
                return fail(std::string("cannot write ") + options.wav + ": " + std::strerror(errno));
        }
        if (options.positions != nullptr) {
            positions = std::fopen(options.positions, "w");
            if (positions == nullptr)
                return fail(std::string("cannot write ") + options.positions + ": " + std::strerror(errno));
            created.push_back(options.positions);
        }
        return true;
    }

    // Closes every file; false when a close reported an error.
    bool close() {
        bool ok = true;
        if (raw != nullptr && std::fclose(raw) != 0) ok = false;
        if (wav != nullptr && std::fclose(wav) != 0) ok = false;
        if (positions != nullptr && std::fclose(positions) != 0) ok = false;
        raw = nullptr;
        wav = nullptr;
        positions = nullptr;
        return ok;
    }

    void removeAll() {
        close();
        for (const char* name : created)
            std::remove(name);
        created.clear();
    }
};

// Little-endian bytes, whatever the machine's order.
void toLittleEndian(const int16_t* samples, size_t count, uint8_t* bytes) {
    for (size_t i = 0; i < count; ++i) {
        const auto value = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
}

bool render(Song* song, const Options& options, Outputs* outputs, PositionLogEntry* last) {
    if (!songRenderStart(song)) return fail("cannot start rendering");
    constexpr int32_t chunkBlocks = 100;
    std::vector<int16_t> pcm(static_cast<size_t>(chunkBlocks) * blockFrames * 2);
    std::vector<uint8_t> bytes(pcm.size() * 2);
    std::vector<PositionLogEntry> positions(chunkBlocks);
    for (int64_t done = 0; done < options.blocks;) {
        const auto count =
            static_cast<int32_t>(options.blocks - done < chunkBlocks ? options.blocks - done : chunkBlocks);
        if (songRenderBlocks(pcm.data(), positions.data(), count) != count)
            return fail("rendering stopped early");
        const size_t samples = static_cast<size_t>(count) * blockFrames * 2;
        toLittleEndian(pcm.data(), samples, bytes.data());
        if (outputs->raw != nullptr && std::fwrite(bytes.data(), 1, samples * 2, outputs->raw) != samples * 2)
            return fail(std::string("cannot write ") + options.raw + ": " + std::strerror(errno));
        if (outputs->wav != nullptr && std::fwrite(bytes.data(), 1, samples * 2, outputs->wav) != samples * 2)
            return fail(std::string("cannot write ") + options.wav + ": " + std::strerror(errno));
        if (outputs->positions != nullptr) {
            for (int32_t i = 0; i < count; ++i) {
                if (std::fprintf(outputs->positions, "%lld\t%u\t%u\n", static_cast<long long>(done + i),
                                 positions[i].order, positions[i].row) < 0)
                    return fail(std::string("cannot write ") + options.positions + ": " +
                                std::strerror(errno));
            }
        }
        *last = positions[count - 1];
        done += count;
    }
    songStop(song);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parseArguments(argc, argv, &options);
    if (parsed == -1) return 0;
    if (parsed != 0) return parsed;

    fileSetHooks(openFile, closeFile, readFile, seekFile, tellFile);
    Song* song = songLoad(options.song, nullptr);
    if (song == nullptr) {
        const char* reason = songLoadError();
        std::fprintf(stderr, "xmrender: cannot load %s: %s\n", options.song,
                     reason != nullptr && reason[0] != '\0' ? reason : "unknown error");
        return 1;
    }

    Outputs outputs;
    PositionLogEntry last{};
    bool ok = outputs.open(options) && render(song, options, &outputs, &last);
    if (ok && !outputs.close()) ok = fail("cannot finish writing the output files");
    songFree(song);
    if (!ok) {
        outputs.removeAll();
        return 1;
    }
    const long long frames = options.blocks * blockFrames;
    std::fprintf(stderr, "xmrender: %s: %lld blocks, %lld frames, %.3f s, last block at order %u row %u\n",
                 options.song, static_cast<long long>(options.blocks), frames,
                 static_cast<double>(frames) / frameRate, last.order, last.row);
    return 0;
}
