// MOD files: the bytes are loaded as they are and, when they are no song
// but hold a MOD header's room, again with the signature their byte 1080
// picks written in (so that nearly every input reaches the MOD reader). A
// loaded MOD must keep the loader's guarantees, render, and render exactly
// as the XM file written of it (tools/xmwriter/from_song.h), frame for
// frame; a file that ends early must say how much it lacks. The title's
// bytes carry no choices: a corpus file is a plain MOD file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/checks.h"
#include "player/loader/song.h"
#include "player/player.h"
#include "tools/xmwriter/from_song.h"

using tundra::fuzz::require;

namespace {

constexpr size_t signatureAt = 1080;
constexpr int32_t rate = 8000;
constexpr int32_t frames = 2000; // a quarter of a second: about 12 ticks at 125 BPM

std::vector<int16_t> render(const Song* song) {
    std::vector<int16_t> pcm(2 * frames);
    TundraPlayer* player = tundraCreate(rate);
    require(player != nullptr && tundraStart(player, song), "a loaded song starts");
    require(tundraRender(player, pcm.data(), frames) == frames, "a started song renders");
    tundraDestroy(player);
    return pcm;
}

// The bytes with a signature written in, chosen by what byte 1080 holds;
// some choices leave them as they are, for the 15-sample layout.
std::vector<uint8_t> withSignature(const uint8_t* data, size_t size) {
    static const char* const signatures[] = {"M.K.", "M!K!", "FLT4", "4CHN", "6CHN", "8CHN",
                                             "12CH", "32CN", "2CHN", "OKTA", "FLT8", "40CH"};
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t choice = data[signatureAt];
    if (choice % 16 < 12) std::memcpy(bytes.data() + signatureAt, signatures[choice % 16], 4);
    return bytes;
}

void check(const Song* song) {
    require(tundra::keepsLoaderGuarantees(*song), "a loaded song keeps the loader's guarantees");
    TundraSongInfo info;
    require(tundraGetSongInfo(song, &info), "a loaded song has its info");
    const char* warning = tundraGetSongWarning(song);
    require((info.missingBytes > 0) == (warning[0] != '\0'),
            "a song says what it lacks exactly when it does");
    if (info.format != TUNDRA_FORMAT_MOD) return;
    require(std::strncmp(info.formatName, "MOD", 3) == 0, "a MOD is named one");
    const std::vector<uint8_t> xmBytes = xm::moduleFromSong(*song).bytes();
    char error[160];
    Song* written = tundraLoadMemory(xmBytes.data(), xmBytes.size(), error, sizeof error);
    require(written != nullptr, "the XM file written of a MOD loads");
    require(render(song) == render(written), "the XM file written of a MOD plays as the MOD");
    tundraFreeSong(written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char error[160];
    Song* song = tundraLoadMemory(data, size, error, sizeof error);
    if (song == nullptr && size > signatureAt + 4) {
        const std::vector<uint8_t> bytes = withSignature(data, size);
        song = tundraLoadMemory(bytes.data(), bytes.size(), error, sizeof error);
    }
    if (song != nullptr)
        check(song);
    else
        require(error[0] != '\0', "a refused song comes with a reason");
    tundraFreeSong(song);
    return 0;
}
