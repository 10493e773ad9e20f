// Damaged and hostile files, the stream layer, and real songs from disk.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "loader_support.h"
#include "player/loader/stream.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOADER_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LOADER_TEST_ASAN 1
#endif
#ifdef LOADER_TEST_ASAN
// clang ships this header; g++ does not, though its AddressSanitizer runtime
// has the function.
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

using namespace tundra;
#endif

namespace {

constexpr size_t allowedGrowth = size_t{256} << 20;

#ifdef LOADER_TEST_ASAN
// AddressSanitizer's allocator reserves its address space up front, so an
// address-space limit does not stop it; count the largest allocation instead.
size_t largestAllocation = 0;
void noteMalloc(const volatile void*, size_t size) {
    if (size > largestAllocation) largestAllocation = size;
}
void noteFree(const volatile void*) {}
#endif

// A song that uses every part of the format, ending with sample data.
xm::Module everything() {
    xm::Module m;
    m.channels = 3;
    m.orders = {0, 1, 4};
    m.pattern(0).rows = 4;
    m.pattern(0).cell(0, 0) = {49, 1, 0x40, 0x0C, 0x20};
    m.pattern(0).cell(3, 2) = {xm::keyOff};
    m.pattern(1).rows = 2;
    m.pattern(1).packing = xm::Packing::plain;
    m.pattern(1).cell(1, 1) = {50, 2};
    m.pattern(2).rows = 3; // stored empty
    m.instrument(1);       // no samples
    xm::Instrument& ins = m.instrument(2);
    ins.volumeEnvelope = xm::Envelope({{0, 64}, {10, 0}});
    ins.fadeout = 9;
    xm::Sample& a = ins.addSample();
    a.frames = {1, -2, 3, -4, 5, -6};
    a.loop = xm::Loop::forward;
    a.loopStart = 2;
    a.loopLength = 3;
    ins.addSample(); // no data
    xm::Sample& b = m.instrument(3).addSample();
    b.bits = 16;
    b.frames = {1000, -1000, 2000, -2000};
    b.loop = xm::Loop::pingPong;
    b.loopLength = 4;
    return m;
}

void deliverNothing(void*, int32_t, int32_t, int32_t, int32_t) {}

// What a cut song keeps of the whole one: every pattern's cells as they
// were up to where the cut one's stop (the rest empty), and every sample's
// frames as they were, up to a length that may be shorter.
void expectPrefixOf(const Song& cut, const Song& whole) {
    // A cut order table names fewer patterns.
    const int32_t patterns = std::min(cut.patternCount, whole.patternCount);
    for (int32_t p = 0; p < patterns; ++p) {
        const Pattern& a = cut.patterns[p];
        const Pattern& b = whole.patterns[p];
        if (a.rowCount != b.rowCount) {
            // A pattern whose header the file lacks plays as 64 empty rows.
            EXPECT_EQ(a.rowCount, 64) << "pattern " << p;
            continue;
        }
        const int32_t cells = a.rowCount * cut.channelCount;
        int32_t same = 0;
        while (same < cells && std::memcmp(&a.cells[same], &b.cells[same], sizeof(PatternCell)) == 0)
            ++same;
        for (int32_t k = same; k < cells; ++k)
            EXPECT_EQ(a.cells[k].note | a.cells[k].instrument | a.cells[k].effect, 0) << p << " " << k;
    }
    ASSERT_EQ(cut.instrumentCount, whole.instrumentCount);
    for (int32_t i = 0; i < cut.instrumentCount; ++i) {
        const Instrument& a = cut.instruments[i];
        EXPECT_LE(a.sampleCount, whole.instruments[i].sampleCount);
        for (int32_t j = 0; j < a.sampleCount; ++j) {
            const Sample& s = *a.samples[j];
            const Sample& t = *whole.instruments[i].samples[j];
            ASSERT_LE(s.length, t.length);
            for (uint32_t k = 0; k < s.length; ++k)
                ASSERT_EQ(s.data[k], t.data[k]) << i << " " << j << " " << k;
        }
    }
}

TEST(LoaderRobustness, EveryTruncationPlaysWhatItHolds) {
    const std::vector<uint8_t> whole = everything().bytes();
    SongPtr full = loadBytes(whole);
    ASSERT_NE(full, nullptr) << songLoadError();
    EXPECT_STREQ(full->warning, "");
    EXPECT_EQ(full->missingBytes, 0);
    for (SampleLoadCallback callback : {SampleLoadCallback{nullptr}, SampleLoadCallback{deliverNothing}}) {
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << "cut at " << cut);
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
            SongPtr song = loadBytes(part, callback);
            if (cut < 80) {
                // Without the fixed fields of the module header there is no song.
                EXPECT_EQ(song, nullptr);
                EXPECT_NE(std::string(songLoadError()).find(cut < 17 ? "not an XM or MOD" : "module header"),
                          std::string::npos)
                    << songLoadError();
                continue;
            }
            ASSERT_NE(song, nullptr) << songLoadError();
            EXPECT_TRUE(keepsLoaderGuarantees(*song));
            const std::string warning = song->warning;
            const int64_t missing = static_cast<int64_t>(whole.size() - cut);
            // The count is exact unless records of unknown size are missing.
            if (warning.find("at least") == std::string::npos) {
                EXPECT_EQ(song->missingBytes, missing) << warning;
            } else {
                EXPECT_GT(song->missingBytes, 0) << warning;
                EXPECT_LE(song->missingBytes, missing) << warning;
            }
            EXPECT_EQ(warning.rfind("the file ends ", 0), 0u) << warning;
            if (!callback) expectPrefixOf(*song, *full);
        }
    }
}

// Runs `body` in a child process whose address space may grow by only
// 256 MB (under AddressSanitizer: in which no allocation may reach 256 MB);
// true when `body` returned true and the limit held.
template <typename Body> bool inLimitedChild(Body body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + allowedGrowth;
        const rlimit r{limit, limit};
        if (pages == 0 || setrlimit(RLIMIT_AS, &r) != 0) _exit(3);
#ifdef LOADER_TEST_ASAN
        __sanitizer_install_malloc_and_free_hooks(noteMalloc, noteFree);
        const bool ok = body();
        _exit(ok && largestAllocation < allowedGrowth ? 0 : 1);
#else
        _exit(body() ? 0 : 1);
#endif
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LoaderRobustness, HugeClaimedSampleLoadsWithoutAllocatingIt) {
    struct Case {
        const char* what;
        int bits;
        uint32_t byteLength;
    };
    const Case cases[] = {
        {"2 GB of 8-bit data in a small file", 8, 0x7FFFFFF0u},
        {"4 GB of 16-bit data in a small file", 16, 0xFFFFFFFEu},
        {"1 GB within the seek range", 8, 0x40000000u},
        {"600 MB of 16-bit data", 16, 600u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Module m = everything();
        xm::Sample& s = m.instruments[2].samples[0];
        s.bits = c.bits;
        s.frames = {10, -10, 20, -20};
        s.lengthField = c.byteLength;
        s.loopLength = 0;
        const std::vector<uint8_t> bytes = m.bytes();
        // The file holds the four frames written; a 16-bit sample's odd byte is not data.
        const uint32_t heldFrames = 4;
        const int64_t heldBytes = c.bits / 8 * 4;
        const int64_t storedBytes = c.bits == 16 ? c.byteLength & ~1u : c.byteLength;
        for (SampleLoadCallback callback :
             {SampleLoadCallback{nullptr}, SampleLoadCallback{deliverNothing}}) {
            EXPECT_TRUE(inLimitedChild([&] {
                Song* song = xm::loadSongFromBytes(bytes, callback);
                const bool loaded =
                    song != nullptr && song->instruments[2].samples[0]->length == heldFrames &&
                    song->missingBytes == storedBytes - heldBytes &&
                    std::string(song->warning).find("instrument 3 is cut short at sample 1") !=
                        std::string::npos;
                if (!loaded)
                    std::fprintf(stderr, "load gave %p, reason \"%s\", warning \"%s\"\n", (void*)song,
                                 songLoadError(), song ? song->warning : "");
                songRelease(song);
                return loaded;
            }));
        }
    }
}

TEST(LoaderRobustness, LimitedChildCatchesALargeAllocation) {
    // The limit works: a plain 1 GB allocation fails in the child (or is
    // counted, under AddressSanitizer).
    EXPECT_FALSE(inLimitedChild([] {
        static void* volatile kept; // so the compiler cannot drop the allocation
        kept = std::malloc(size_t{1} << 30);
        const bool allocated = kept != nullptr;
        std::free(kept);
        return allocated;
    }));
}

TEST(StreamLayer, HooksAreInstalledAllOrNothing) {
    xm::installMemoryHooks();
    ASSERT_TRUE(streamHooksInstalled());
    fileSetHooks(streamHooks.open, streamHooks.close, nullptr, streamHooks.seek, streamHooks.tell);
    EXPECT_FALSE(streamHooksInstalled());
    EXPECT_EQ(streamHooks.open, nullptr);
    EXPECT_EQ(streamHooks.tell, nullptr);
}

TEST(StreamLayer, NullStreamsAndUnknownNames) {
    xm::installMemoryHooks();
    xm::clearMemoryFiles();
    EXPECT_EQ(streamOpen("nothing"), nullptr);
    EXPECT_EQ(xm::openMemoryHandles(), 0);
    uint8_t buffer[4];
    EXPECT_EQ(streamRead(buffer, 4, nullptr), 0);
    EXPECT_EQ(streamTell(nullptr), 0);
    EXPECT_NE(streamSeek(nullptr, 0, 0), 0);
    streamClose(nullptr);

    xm::setMemoryFile("f", {7, 8, 9});
    Stream* s = streamOpen("f");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(streamSeek(s, 1, 0), 0);
    EXPECT_EQ(streamRead(buffer, 4, s), 2);
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(streamTell(s), 3);
    streamClose(s);
    EXPECT_EQ(xm::openMemoryHandles(), 0);
}

// Plain file hooks over the C library, as a host would write them.
void* fileOpen(const char* name) {
    return std::fopen(name, "rb");
}
int32_t fileClose(void* f) {
    return std::fclose(static_cast<FILE*>(f));
}
int32_t fileRead(void* buffer, int32_t count, void* f) {
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), static_cast<FILE*>(f)));
}
int32_t fileSeek(void* f, int32_t offset, int32_t origin) {
    return std::fseek(static_cast<FILE*>(f), offset, origin == 0 ? SEEK_SET : SEEK_CUR);
}
int32_t fileTell(void* f) {
    return static_cast<int32_t>(std::ftell(static_cast<FILE*>(f)));
}

TEST(LoaderRealFiles, LoadsEverySongOfTheInstalledSoundtrack) {
    const std::filesystem::path folder = "/usr/share/games/heroes/mod";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent";
    fileSetHooks(fileOpen, fileClose, fileRead, fileSeek, fileTell);
    int songs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".xm") continue;
        ++songs;
        SCOPED_TRACE(entry.path().string());
        SongPtr song(songLoad(entry.path().c_str(), nullptr));
        ASSERT_NE(song, nullptr) << songLoadError();
        EXPECT_GE(song->channelCount, 1);
        EXPECT_LE(song->channelCount, 32);
        EXPECT_GE(song->songLength, 1);
        EXPECT_GE(song->patternCount, song->usedPatternCount);
        EXPECT_LE(song->patternCount, 256);
        EXPECT_GE(song->instrumentCount, 1);
        EXPECT_LE(song->instrumentCount, 128);
        EXPECT_GE(song->defaultBpm, 32);
        for (int p = 0; p < song->patternCount; ++p) {
            EXPECT_GE(song->patterns[p].rowCount, 1);
            EXPECT_LE(song->patterns[p].rowCount, 256);
            EXPECT_NE(song->patterns[p].cells, nullptr);
        }
        int32_t sounding = 0;
        for (int i = 0; i < song->instrumentCount; ++i) {
            const Instrument& ins = song->instruments[i];
            for (int j = 0; j < 16; ++j) {
                const Sample* s = ins.samples[j];
                ASSERT_NE(s, nullptr);
                if (j >= ins.sampleCount) continue;
                if (s->length > 0) ++sounding;
                EXPECT_LE(uint64_t{s->loopStart} + s->loopLength, s->length);
            }
        }
        EXPECT_GT(sounding, 0);
    }
    EXPECT_GT(songs, 0);
}

} // namespace
