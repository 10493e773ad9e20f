// MOD files: the layouts told by their content, the samples, the notes from
// the stored periods, every effect as the same song in XM plays it, and
// files that end early.
#include <functional>

#include "loader_support.h"
#include "tools/xmwriter/from_song.h"
#include "tools/xmwriter/modwriter.h"

namespace {

// Goes through the same entry as the XM tests, so the format is found from the bytes alone. The
// check here does not end the test, so callers still assert before they use the song.
SongPtr loadMod(const mod::Module& m, SampleLoadCallback callback = nullptr) {
    SongPtr song = loadBytes(m.bytes(), callback);
    EXPECT_NE(song, nullptr) << songLoadError();
    return song;
}

// A sample of `words` words, a ramp, at full volume.
mod::Sample& addRamp(mod::Module& m, int number, int words) {
    // Sample numbers start at 1, as in the cells. A word is two bytes, each an 8-bit frame, and
    // the ramp runs -100, -93, -86 and so on, starting over when it would reach 100.
    mod::Sample& s = m.sample(number);
    for (int k = 0; k < 2 * words; ++k)
        s.data.push_back(static_cast<int8_t>((k * 7) % 200 - 100));
    return s;
}

// The four characters after the header decide the channel count: some are fixed names, others hold
// the number itself, as in 6CHN or 32CH.
TEST(Mod, SignaturesGiveTheChannels) {
    const struct {
        const char* signature;
        int channels;
    } cases[] = {
        {"M.K.", 4},  {"M!K!", 4},  {"M&K!", 4}, {"FLT4", 4}, {"N.T.", 4},
        {"FEST", 4},  {"1CHN", 1},  {"6CHN", 6}, {"8CHN", 8}, {"10CH", 10},
        {"16CN", 16}, {"32CH", 32}, {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        mod::Module m;
        m.signature = c.signature;
        m.channels = c.channels;
        // Uses the last channel of row 5, so a wrong channel count would put the note in another
        // cell. With 4 channels it is cell 5 x 4 + 3 = 23.
        m.pattern(0).cell(5, c.channels - 1) = {mod::period(49), 1, 0x0C, 0x20};
        addRamp(m, 1, 8);
        SongPtr song = loadMod(m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->format, TUNDRA_FORMAT_MOD);
        EXPECT_EQ(std::string(song->formatName), std::string("MOD ") + c.signature);
        EXPECT_EQ(song->channelCount, c.channels);
        // Each of the 31 sample headers becomes an instrument, whether it has data or not.
        EXPECT_EQ(song->instrumentCount, 31);
        const PatternCell& cell = song->patterns[0].cells[5 * c.channels + c.channels - 1];
        EXPECT_EQ(cell.note, 49);
        EXPECT_EQ(cell.instrument, 1);
        EXPECT_EQ(cell.effect, 0x0C);
        EXPECT_EQ(cell.param, 0x20);
        EXPECT_TRUE(keepsLoaderGuarantees(*song));
    }
}

// Signature and channel count are set separately, so a file can announce a layout other than the
// one it stores.
std::vector<uint8_t> withSignature(const char* signature, int channels = 4) {
    mod::Module m;
    m.signature = signature;
    m.channels = channels;
    return m.bytes();
}

// Recognised but unplayable files are refused with a reason of their own, and the rest with the
// general one.
TEST(Mod, RefusesWhatItCannotPlay) {
    std::vector<uint8_t> cut = mod::Module().bytes();
    // The signature lies at byte 1080, after 20 bytes of title, 31 sample headers of 30 bytes, the
    // length and restart bytes and 128 orders. A file of 1000 bytes never reaches it.
    cut.resize(1000);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"FLT8", withSignature("FLT8"), "the 8-channel layout of FLT8 files is not supported"},
        // The writer stores 32 channels; the signature is what counts.
        {"40 channels", withSignature("40CH", 32), "channel count 40 is above 32"},
        {"no channels", withSignature("0CHN", 1), "not an XM or MOD file"},
        {"an unknown signature", withSignature("ABCD"), "not an XM or MOD file"},
        {"a packed file", {'P', 'P', '2', '0', 1, 2, 3, 4}, "packed (it starts with PP20)"},
        {"cut before the signature", cut, "not an XM or MOD file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal means both a null song and an error text that contains the reason.
        expectRefused(c.file, c.reason);
    }
}

// A 15-sample file with one sample and a note.
mod::Module fifteen() {
    mod::Module m;
    m.fifteenSamples = true;
    m.title = "old song";
    addRamp(m, 1, 16).name = "piano";
    // Two orders play the one stored pattern, so the song length differs from the pattern count.
    m.orders = {0, 0};
    m.pattern(0).cell(0, 3) = {mod::period(37), 1};
    return m;
}

// These files have no signature, so the loader accepts one only if the whole header is plausible.
// The first half checks a good file, the second breaks one byte or the size and expects a refusal
// each time.
TEST(Mod, FifteenSampleFilesAreToldByTheirHeader) {
    SongPtr song = loadMod(fifteen());
    ASSERT_NE(song, nullptr);
    EXPECT_STREQ(song->formatName, "MOD, 15 samples");
    EXPECT_EQ(song->channelCount, 4);
    EXPECT_EQ(song->instrumentCount, 15);
    EXPECT_EQ(song->songLength, 2);
    EXPECT_STREQ(song->name, "old song");
    EXPECT_STREQ(song->instruments[0].name, "piano");
    EXPECT_EQ(song->patterns[0].cells[3].note, 37);
    // 16 words are 32 bytes and so 32 frames.
    EXPECT_EQ(firstSample(song.get()).length, 32u);

    // What such a header cannot hold.
    const struct {
        const char* what;
        // Changes the finished bytes in place. Sample header n, counted from 0, starts at 20 + 30
        // x n, with the length at +22, the finetune at +24 and the volume at +25. The song length
        // is byte 470 and the orders start at 472, so the header ends at 600. Lengths are in
        // words, high byte first: 0x8001 words are 65538 bytes, just over 64 KiB.
        std::function<void(std::vector<uint8_t>&)> damage;
    } damaged[] = {
        {"a volume above 64", [](auto& b) { b[20 + 30 * 3 + 25] = 65; }},
        {"a finetune byte", [](auto& b) { b[20 + 30 * 3 + 24] = 16; }},
        {"a control character in a name", [](auto& b) { b[20 + 30 * 2 + 4] = 7; }},
        {"a control character in the title", [](auto& b) { b[3] = 10; }},
        {"song length 0", [](auto& b) { b[470] = 0; }},
        {"song length 129", [](auto& b) { b[470] = 129; }},
        {"an order of 128", [](auto& b) { b[472 + 100] = 128; }},
        {"a sample above 64 KiB", [](auto& b) { b[20 + 22] = 0x80, b[20 + 23] = 1; }},
        {"less than the header", [](auto& b) { b.resize(599); }},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh bytes, so the one change made is the only reason for the
        // refusal.
        std::vector<uint8_t> bytes = fifteen().bytes();
        c.damage(bytes);
        expectRefused(bytes, "not an XM or MOD file");
    }
}

// A cell stores a period, not a note, and the loader picks the nearest note by ratio, with 428 as
// note 49. Halving the period goes up 12 notes: 856 is 37 and 428 is 49. Period 0 is no note, and
// 20, which would lie above the range, is held at 96.
TEST(Mod, NotesComeFromTheStoredPeriods) {
    const struct {
        uint16_t period;
        uint8_t note;
    } cases[] = {
        {0, 0},     {1712, 25}, {856, 37}, {428, 49}, {113, 72}, {57, 84},  {53, 85},
        {3424, 13}, {4095, 10}, {20, 96},  {430, 49}, {416, 49}, {415, 50}, // the middle of 428 and 404 is
                                                                            // 415.8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        mod::Module m;
        m.pattern(0).cell(0, 0).period = c.period;
        SongPtr song = loadMod(m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->patterns[0].cells[0].note, c.note);
    }
    // Every note a period can store comes back as itself.
    mod::Module m;
    // Lays the 87 notes out four to a row: note 10 is row 0, channel 0, and note 96 is row 21,
    // channel 2.
    for (int note = 10; note <= 96; ++note)
        m.pattern(0).cell((note - 10) / 4, (note - 10) % 4).period = mod::period(note);
    SongPtr song = loadMod(m);
    ASSERT_NE(song, nullptr);
    // With four channels, cell (note - 10) is just where the loop above put that note.
    for (int note = 10; note <= 96; ++note)
        EXPECT_EQ(song->patterns[0].cells[note - 10].note, note) << note;
}

// A cell stores the sample number in 8 bits, of which the format uses 5:
// above 128 it is none, as in an XM file.
TEST(Mod, SampleNumbersAboveTheLayout) {
    // High is the upper half of the sample number, already in its place in the byte, and low the
    // lower half. So 0x10 and 0xF make 31, and 0x80 and 0x1 make 129, which is above the limit and
    // loads as 0.
    const struct {
        uint8_t high, low;
        uint8_t instrument;
    } cases[] = {{0x10, 0xF, 31}, {0x40, 0x2, 66}, {0x80, 0x0, 128}, {0x80, 0x1, 0}, {0xF0, 0xF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instrument);
        mod::Module m;
        m.pattern(0).cell(0, 0) = {mod::period(49), 1, 0xC, 0x20};
        std::vector<uint8_t> bytes = m.bytes();
        // Byte 1084 is the first byte of the first cell. Its low four bits belong to the period
        // and must stay, or the note would change.
        bytes[1084] = static_cast<uint8_t>(c.high | (bytes[1084] & 0x0F));
        // The third byte of the cell holds the sample number's lower half next to the effect,
        // which is kept in the same way.
        bytes[1086] = static_cast<uint8_t>(c.low << 4 | (bytes[1086] & 0x0F));
        SongPtr song = loadBytes(bytes);
        ASSERT_NE(song, nullptr) << songLoadError();
        // Numbers such as 66 are kept although the song has just 31 instruments, so code that uses
        // the number must check it against the instrument count.
        EXPECT_EQ(song->patterns[0].cells[0].instrument, c.instrument);
        EXPECT_EQ(song->patterns[0].cells[0].note, 49);
        EXPECT_EQ(song->patterns[0].cells[0].effect, 0xC);
        EXPECT_TRUE(keepsLoaderGuarantees(*song));
    }
}

// Follows one sample header through the loader: finetune, volume and loop are converted, while
// panning and relative note get fixed values because the header has none.
TEST(Mod, SampleHeadersBecomeSamples) {
    // Loop values go in as words and come out as frames, so a start of 10 loads as 20. A length of
    // 0 or 1 word means no loop. The finetune is a signed 4-bit number times 16: 7 gives 112, 8
    // stands for -8 and gives -128, and 15 gives -16. With 15 samples, a start of 120 words would
    // be frame 240 of 200, but 120 bytes plus 80 end exactly at 200, so bytes are used.
    const struct {
        const char* what;
        bool fifteen;
        uint8_t finetune, volume;
        uint16_t loopStart, loopLength; // words
        int8_t loadedFinetune;
        uint8_t loadedVolume, loopMode;
        uint32_t loadedLoopStart, loadedLoopLength; // frames
    } cases[] = {
        {"no loop", false, 0, 64, 0, 1, 0, 64, loopNone, 0, 200},
        {"a loop length of 0 is no loop either", false, 0, 64, 10, 0, 0, 64, loopNone, 0, 200},
        {"a loop in words", false, 0, 64, 10, 40, 0, 64, loopForward, 20, 80},
        {"a loop past the end ends there", false, 0, 64, 90, 40, 0, 64, loopForward, 180, 20},
        {"finetune +7", false, 7, 64, 0, 1, 112, 64, loopNone, 0, 200},
        {"finetune -8", false, 8, 64, 0, 1, -128, 64, loopNone, 0, 200},
        {"finetune -1", false, 15, 64, 0, 1, -16, 64, loopNone, 0, 200},
        {"volume above 64", false, 0, 200, 0, 1, 0, 64, loopNone, 0, 200},
        // The oldest files give the loop start in bytes: read so when words
        // would run past the end and bytes do not.
        {"15 samples, loop start in bytes", true, 0, 64, 120, 40, 0, 64, loopForward, 120, 80},
        {"15 samples, loop start in words", true, 0, 64, 30, 40, 0, 64, loopForward, 60, 80},
        {"31 samples, loop start never in bytes", false, 0, 64, 120, 40, 0, 64, loopNone, 0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mod::Module m;
        m.fifteenSamples = c.fifteen;
        m.orders = {0, 1};
        // Fills sample 2 with 200 bytes and leaves sample 1 empty, which the check on the empty
        // sample at the end needs.
        mod::Sample& s = addRamp(m, 2, 100);
        s.name = "two";
        s.finetune = c.finetune;
        s.volume = c.volume;
        s.loopStartWords = c.loopStart;
        s.loopLengthWords = c.loopLength;
        SongPtr song = loadMod(m);
        ASSERT_NE(song, nullptr);
        const Instrument& ins = song->instruments[1];
        EXPECT_STREQ(ins.name, "two");
        ASSERT_EQ(ins.sampleCount, 1);
        const Sample& loaded = *ins.samples[0];
        EXPECT_STREQ(loaded.name, "");
        EXPECT_EQ(loaded.length, 200u);
        EXPECT_EQ(loaded.finetune, c.loadedFinetune);
        EXPECT_EQ(loaded.volume, c.loadedVolume);
        EXPECT_EQ(loaded.panning, 128);
        EXPECT_EQ(loaded.relativeNote, 0);
        // The file's depth is remembered on its own, since the data in memory is 16-bit.
        EXPECT_EQ(loaded.storedBits, 8);
        EXPECT_EQ(loaded.loopMode, c.loopMode);
        EXPECT_EQ(loaded.loopStart, c.loadedLoopStart);
        EXPECT_EQ(loaded.loopLength, c.loadedLoopLength);
        // Plain 8-bit data, not delta-coded, up to the loop's end, where the
        // guard frame lies (what follows a loop is never played).
        const uint32_t end = loaded.loopStart + loaded.loopLength;
        // Without a loop the loaded start is 0 and the loop length 200, so this covers the whole
        // sample, and the frame at the end lies in the zero room after it.
        for (uint32_t k = 0; k < end; ++k)
            ASSERT_EQ(loaded.data[k], s.data[k] * 256) << k;
        EXPECT_EQ(loaded.data[end], c.loopMode == loopForward ? loaded.data[loaded.loopStart] : 0);
        // An empty sample keeps its header's volume, for an instrument
        // change without a note.
        EXPECT_EQ(song->instruments[0].samples[0]->length, 0u);
        EXPECT_EQ(song->instruments[0].samples[0]->volume, 64);
        EXPECT_TRUE(keepsLoaderGuarantees(*song));
    }
}

// These hold the last call only, each call overwriting the one before. A test that loads two
// samples sees the arguments of the second.
int32_t deliveredBits, deliveredInstrument, deliveredSample, deliveredBytes;
// Fills the buffer with 0, 1, 2 and so on, which differs from the ramp the file holds.
void deliverRising(void* buffer, int32_t byteCount, int32_t bits, int32_t instrument, int32_t sample) {
    deliveredBits = bits, deliveredInstrument = instrument, deliveredSample = sample;
    deliveredBytes = byteCount;
    for (int32_t k = 0; k < byteCount; ++k)
        static_cast<int8_t*>(buffer)[k] = static_cast<int8_t>(k);
}

// Both samples with data cause a call, and the recorded arguments belong to sample 4, the later
// one.
TEST(Mod, TheSampleLoadCallbackGivesTheData) {
    mod::Module m;
    addRamp(m, 3, 5);
    addRamp(m, 4, 2); // read after the callback's sample: the file's data was passed over
    SongPtr song = loadMod(m, deliverRising);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(deliveredBits, 8);
    // The callback counts instruments from 0, so sample 4 is reported as 3. As each instrument has
    // one sample, the sample index is 0.
    EXPECT_EQ(deliveredInstrument, 3);
    EXPECT_EQ(deliveredSample, 0);
    EXPECT_EQ(deliveredBytes, 4);
    // Frame 9 of sample 3 is the callback's 9, widened to 2304. The file's own ramp has -37 there.
    EXPECT_EQ(song->instruments[2].samples[0]->data[9], 9 * 256);
}

// Checks the song-wide values, both those from the header and those a MOD file does not store:
// speed 6, tempo 125 and global volume 64.
TEST(Mod, SongSettings) {
    // An empty lengthField lets the writer count the orders. A restart counts only below the song
    // length: with three orders 1 is kept, while 3 and 127 become 0. The length itself is brought
    // into the range 1 to 128, so 0 loads as 1 and 200 as 128.
    const struct {
        const char* what;
        std::vector<uint8_t> orders;
        uint8_t restart;
        std::optional<uint8_t> lengthField;
        int16_t songLength, restartPosition;
    } cases[] = {
        {"the usual no restart", {0, 1, 0}, 127, {}, 3, 0},
        {"a restart inside the song", {0, 1, 0}, 1, {}, 3, 1},
        {"a restart past it", {0, 1, 0}, 3, {}, 3, 0},
        {"song length 0 plays one order", {0, 1}, 0, 0, 1, 0},
        {"song length above 128", {0, 1}, 0, 200, 128, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mod::Module m;
        m.title = "settings";
        m.orders = c.orders;
        m.restart = c.restart;
        m.songLengthField = c.lengthField;
        SongPtr song = loadMod(m);
        ASSERT_NE(song, nullptr);
        EXPECT_STREQ(song->name, "settings");
        EXPECT_STREQ(song->trackerName, "");
        EXPECT_EQ(song->songLength, c.songLength);
        EXPECT_EQ(song->restartPosition, c.restartPosition);
        EXPECT_EQ(song->defaultSpeed, 6);
        EXPECT_EQ(song->defaultBpm, 125);
        // MOD notes are periods, so the song must use the Amiga table and not the linear one.
        EXPECT_FALSE(usesLinearTable(song.get()));
        EXPECT_EQ(song->initialGlobalVolume, 64);
        EXPECT_EQ(song->patternCount, 2);
        EXPECT_TRUE(keepsLoaderGuarantees(*song));
    }
}

// The file does not say how many patterns it stores. The loader takes the highest of the 128
// orders, and falls back to the orders the song plays if the file is too small for that.
TEST(Mod, PatternsCountedFromEveryOrderUnlessTheFileLacksThem) {
    mod::Module m;
    m.orders = {0, 1};
    m.pattern(1).cell(0, 0) = {mod::period(49), 1};
    addRamp(m, 1, 10);
    std::vector<uint8_t> orders(128, 0);
    orders[1] = 1;
    orders[50] = 5; // past the song length
    // Replaces the whole order table while the song length stays 2, so order 50 names pattern 5
    // without being played.
    m.allOrdersField = orders;
    // Stored: the six patterns the orders name.
    SongPtr all = loadMod(m);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->patternCount, 6);
    EXPECT_EQ(all->usedPatternCount, 2);
    EXPECT_EQ(all->patterns[1].cells[0].note, 49);
    // The sample data starts right after the patterns, so a wrong pattern count would read pattern
    // bytes here. The second ramp value is 7 - 100 = -93.
    EXPECT_EQ(firstSample(all.get()).data[1], -93 * 256);
    EXPECT_STREQ(all->warning, "");
    // Stored: only the two the song plays (junk in the orders after it).
    std::vector<uint8_t> bytes = m.bytes();
    // Cuts out patterns 2 to 5. A pattern is 64 rows x 4 channels x 4 bytes = 1024 bytes, and the
    // patterns start at 1084.
    bytes.erase(bytes.begin() + 1084 + 2 * 1024, bytes.begin() + 1084 + 6 * 1024);
    SongPtr played = loadBytes(bytes);
    ASSERT_NE(played, nullptr) << songLoadError();
    EXPECT_EQ(played->patternCount, 2);
    EXPECT_EQ(played->patterns[1].cells[0].note, 49);
    EXPECT_EQ(firstSample(played.get()).data[1], -93 * 256);
    // With two patterns the file has exactly the size its header asks for, so it is not reported
    // as cut short.
    EXPECT_STREQ(played->warning, "");
}

// A file cut after its header still loads: whole patterns and the sample data present are kept,
// the rest is empty, and the warning says what is missing.
TEST(Mod, AFileThatEndsEarlyPlaysWhatItHolds) {
    mod::Module m;
    m.orders = {0, 1, 2};
    // Puts the only note in the last cell of each pattern, so that losing the final 4 bytes is
    // enough to cut the pattern.
    for (int p = 0; p < 3; ++p)
        m.pattern(p).cell(63, 3) = {mod::period(40 + p), 2, 0x0A, 0x01};
    addRamp(m, 2, 50);
    addRamp(m, 5, 30);
    const std::vector<uint8_t> whole = m.bytes();
    // The patterns follow the 1084 bytes of header, and the sample data follows three patterns of
    // 1024 bytes.
    const size_t patterns = 1084, samples = 1084 + 3 * 1024;
    // Cut is the number of bytes kept. The two samples have 100 and 60 bytes, so samples + 110
    // leaves sample 2 whole and 10 bytes of sample 5. A cut exactly at samples leaves the patterns
    // whole, and the warning names instrument 2 because it is the first with data.
    const struct {
        size_t cut;
        const char* warning;
        uint32_t length2, length5;
        int patternsWhole;
    } cases[] = {
        {patterns + 1024 + 1000,
         "pattern 1 is cut short; pattern 2 and after are empty, and so are the instruments", 0, 0, 1},
        {patterns + 3 * 1024 - 4, "pattern 2 is cut short; the instruments are empty", 0, 0, 2},
        {samples, "instrument 2 is cut short; the instruments after it are empty", 0, 0, 3},
        {samples + 30, "instrument 2 is cut short; the instruments after it are empty", 30, 0, 3},
        {samples + 100 + 10, "instrument 5 is cut short", 100, 10, 3},
        {whole.size(), "", 100, 60, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        SongPtr song =
            loadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.cut)));
        ASSERT_NE(song, nullptr) << songLoadError();
        // Every size is in the header: the count is exact.
        std::string count = std::to_string(whole.size() - c.cut);
        // The warning groups thousands: the first case lacks 4316 - 3108 bytes, written as 1,208.
        // One comma is enough, since the whole file has just 4316 bytes.
        if (count.size() > 3) count.insert(count.size() - 3, ",");
        const std::string expected =
            c.cut == whole.size() ? "" : "the file ends " + count + " bytes early: " + c.warning;
        EXPECT_EQ(song->warning, expected);
        EXPECT_EQ(song->missingBytes, static_cast<int64_t>(whole.size() - c.cut));
        // A cut sample is shortened to the frames the file holds, not filled up to the length in
        // its header.
        EXPECT_EQ(song->instruments[1].samples[0]->length, c.length2);
        EXPECT_EQ(song->instruments[4].samples[0]->length, c.length5);
        // Cell 63 x 4 + 3 = 255 is the last of the pattern. A pattern cut short shows no note
        // there, even if just that cell is missing.
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(song->patterns[p].cells[63 * 4 + 3].note, p < c.patternsWhole ? 40 + p : 0) << p;
        EXPECT_TRUE(keepsLoaderGuarantees(*song));
    }
}

// ---- every effect, as the same song in XM plays it ----------------------

// One note of a test song: the cell note (1..96) and the rest of its cell.
struct Note {
    // The order is also the pattern number, because both test songs play patterns 0, 1 and 2 in
    // turn.
    int order, row, channel;
    // A note of 0 leaves the cell without a note, and a sample of 0 without a sample number, so a
    // row can carry an effect alone.
    uint8_t note, sample, effect, param;
};

// The notes and effects of one short song, from which the test builds the MOD and the XM version
// alike.
struct EffectSong {
    const char* what;
    std::vector<Note> notes;
};

// Two samples: a looped ramp with finetune +3 and a short one-shot with
// finetune -3 at volume 40.
void addSamples(mod::Module& m) {
    mod::Sample& a = addRamp(m, 1, 300);
    a.finetune = 3;
    // In words: the loop covers frames 200 to 599 and so ends with the sample, which has 600
    // frames.
    a.loopStartWords = 100;
    a.loopLengthWords = 200;
    mod::Sample& b = addRamp(m, 2, 64);
    // The finetune is a signed 4-bit number, so -3 is stored as 16 - 3 = 13.
    b.finetune = 13;
    b.volume = 40;
}

// The same two samples as XM instruments, as the format reads them.
void addSamples(xm::Module& m) {
    // Takes the samples from the MOD version of this function, so a change there reaches the XM
    // song as well and the two cannot drift apart.
    const mod::Module source = [] {
        mod::Module s;
        addSamples(s);
        return s;
    }();
    for (int i = 0; i < 2; ++i) {
        const mod::Sample& from = source.samples[static_cast<size_t>(i)];
        xm::Sample& s = m.instrument(i + 1).addSample();
        s.frames.assign(from.data.begin(), from.data.end());
        s.volume = from.volume;
        // Does the loader's conversion by hand: 3 becomes 48, and 13 becomes (13 - 16) x 16 = -48.
        s.finetune = static_cast<int8_t>((from.finetune < 8 ? from.finetune : from.finetune - 16) * 16);
        // The value the loader gives to samples from a MOD file. Any other would place the sound
        // differently and make the renders differ.
        s.panning = 128;
        // A length of one word means no loop in a MOD file. The others are doubled from words to
        // frames, so 100 and 200 become 200 and 400.
        if (from.loopLengthWords > 1) {
            s.loop = xm::Loop::forward;
            s.loopStart = from.loopStartWords * 2u;
            s.loopLength = from.loopLengthWords * 2u;
        }
    }
}

// Plays the song from its start on a new player, so nothing carries over from an earlier render.
// The song stays with the caller and must live until this returns.
std::vector<int16_t> render(const Song* song) {
    // Three seconds. At speed 6 and tempo 125 a row takes 6 x 882 = 5292 frames, so this covers 25
    // rows, and a test song must place what it checks within them.
    constexpr int32_t frames = 3 * 44100;
    // Two values per frame, left and right.
    std::vector<int16_t> pcm(2 * frames);
    TundraPlayer* player = tundraCreate(44100);
    EXPECT_TRUE(tundraStart(player, song));
    EXPECT_EQ(tundraRender(player, pcm.data(), frames), frames);
    tundraDestroy(player);
    return pcm;
}

// Builds each song twice, as a MOD and as an XM file, and compares the sound sample by sample. The
// effects thus have to come through the MOD loader with their meaning unchanged.
TEST(Mod, EveryEffectPlaysAsTheSameSongInXm) {
    // Notes stand in the first rows because the render is short. Many songs follow an effect with
    // the same effect and param 0, which tests whether the earlier value is used again. The jump
    // in B and the break in D lead to notes in later patterns, so going to the wrong place is
    // heard.
    const std::vector<EffectSong> songs = {
        {"0 arpeggio", {{0, 0, 0, 49, 1, 0x0, 0x37}, {0, 1, 0, 0, 0, 0x0, 0x37}}},
        {"1 portamento up", {{0, 0, 0, 37, 1, 0x1, 0x08}, {0, 1, 0, 0, 0, 0x1, 0x00}}},
        {"2 portamento down", {{0, 0, 0, 61, 2, 0x2, 0x10}, {0, 1, 0, 0, 0, 0x2, 0x00}}},
        {"3 tone portamento", {{0, 0, 0, 37, 1, 0, 0}, {0, 2, 0, 49, 1, 0x3, 0x10}, {0, 3, 0, 0, 0, 0x3, 0}}},
        {"4 vibrato", {{0, 0, 1, 49, 1, 0x4, 0x48}, {0, 1, 1, 0, 0, 0x4, 0x00}, {0, 2, 1, 0, 0, 0x4, 0x82}}},
        {"5 tone portamento and volume slide", {{0, 0, 0, 49, 1, 0, 0}, {0, 1, 0, 37, 0, 0x5, 0x02}}},
        {"6 vibrato and volume slide", {{0, 0, 0, 49, 1, 0x4, 0x36}, {0, 1, 0, 0, 0, 0x6, 0x20}}},
        {"7 tremolo", {{0, 0, 2, 49, 1, 0x7, 0x4A}, {0, 1, 2, 0, 0, 0x7, 0x00}}},
        {"8 set panning", {{0, 0, 3, 49, 1, 0x8, 0x20}, {0, 2, 3, 52, 2, 0x8, 0xE0}}},
        {"9 sample offset", {{0, 0, 0, 49, 1, 0x9, 0x02}, {0, 2, 0, 49, 1, 0x9, 0x00}}},
        {"A volume slide", {{0, 0, 0, 49, 1, 0xA, 0x04}, {0, 2, 0, 0, 0, 0xA, 0x30}}},
        {"B position jump", {{0, 1, 0, 49, 1, 0xB, 0x02}, {1, 0, 0, 61, 1, 0, 0}, {2, 0, 0, 37, 2, 0, 0}}},
        {"C set volume, above 64 too", {{0, 0, 0, 49, 1, 0xC, 0x20}, {0, 2, 1, 52, 2, 0xC, 0x50}}},
        {"D pattern break", {{0, 2, 0, 49, 1, 0xD, 0x12}, {1, 12, 0, 56, 1, 0, 0}}},
        {"E0 and E3 do nothing", {{0, 0, 0, 49, 1, 0xE, 0x01}, {0, 1, 0, 0, 0, 0xE, 0x31}}},
        {"E1 and E2 fine portamento", {{0, 0, 0, 49, 1, 0xE, 0x14}, {0, 1, 0, 0, 0, 0xE, 0x22}}},
        {"E4 vibrato waveform", {{0, 0, 0, 49, 1, 0xE, 0x42}, {0, 1, 0, 0, 0, 0x4, 0x38}}},
        {"E5 finetune", {{0, 0, 0, 49, 1, 0xE, 0x57}, {0, 2, 0, 49, 1, 0, 0}}},
        {"E6 pattern loop", {{0, 1, 0, 49, 1, 0xE, 0x60}, {0, 3, 0, 52, 2, 0xE, 0x62}}},
        {"E7 tremolo waveform", {{0, 0, 0, 49, 1, 0xE, 0x71}, {0, 1, 0, 0, 0, 0x7, 0x38}}},
        {"E8 set panning", {{0, 0, 0, 49, 1, 0xE, 0x83}, {0, 1, 1, 49, 2, 0xE, 0x8C}}},
        {"E9 retrigger", {{0, 0, 0, 49, 2, 0xE, 0x92}}},
        {"EA and EB fine volume slides", {{0, 0, 0, 49, 1, 0xE, 0xA3}, {0, 1, 0, 0, 0, 0xE, 0xB9}}},
        {"EC note cut", {{0, 0, 0, 49, 1, 0xE, 0xC3}}},
        {"ED note delay", {{0, 0, 0, 49, 1, 0, 0}, {0, 1, 0, 56, 2, 0xE, 0xD4}}},
        {"EE pattern delay", {{0, 1, 0, 49, 1, 0xE, 0xE3}, {0, 2, 0, 52, 1, 0, 0}}},
        {"EF does nothing", {{0, 0, 0, 49, 1, 0xE, 0xF5}}},
        {"F speed", {{0, 0, 0, 49, 1, 0xF, 0x03}, {0, 4, 0, 52, 2, 0, 0}}},
        {"F tempo", {{0, 0, 0, 49, 1, 0xF, 0x40}, {0, 4, 0, 52, 2, 0xF, 0xFF}}},
        {"F00 goes on as before", {{0, 0, 0, 49, 1, 0xF, 0x03}, {0, 2, 0, 52, 2, 0xF, 0x00}}},
    };
    for (const EffectSong& song : songs) {
        SCOPED_TRACE(song.what);
        mod::Module m;
        m.orders = {0, 1, 2};
        addSamples(m);
        xm::Module x;
        x.flags = 0; // the Amiga frequency table
        x.orders = {0, 1, 2};
        for (int p = 0; p < 3; ++p)
            x.pattern(p);
        addSamples(x);
        for (const Note& n : song.notes) {
            // The MOD cell needs a period, so the note is converted, and note 0 must become period
            // 0, which stands for no note.
            m.pattern(n.order).cell(n.row, n.channel) = {n.note ? mod::period(n.note) : uint16_t{0}, n.sample,
                                                         n.effect, n.param};
            // The MOD loader holds the volume at 64, so the XM cell gets the held value: 0x50 is
            // 80 and becomes 64.
            const uint8_t param = n.effect == 0xC && n.param > 64 ? 64 : n.param;
            // F with param 0 changes nothing in a MOD song, so the XM cell gets no effect at all.
            // Its param is 0 as well, so the cell does not turn into an arpeggio.
            const uint8_t effect = n.effect == 0xF && n.param == 0 ? 0 : n.effect;
            x.pattern(n.order).cell(n.row, n.channel) = {n.note, n.sample, 0, effect, param};
        }
        SongPtr fromMod = loadMod(m);
        SongPtr fromXm = loadModule(x);
        ASSERT_NE(fromMod, nullptr);
        ASSERT_NE(fromXm, nullptr);
        const std::vector<int16_t> sound = render(fromMod.get());
        // The two must be equal to the last bit, without a tolerance: a difference of 1 in a
        // single sample fails.
        EXPECT_TRUE(sound == render(fromXm.get()));
        // Written as an XM file, the loaded MOD plays the same.
        SongPtr written = loadModule(xm::moduleFromSong(*fromMod));
        ASSERT_NE(written, nullptr);
        // Takes the loaded song through the XM writer and the XM loader once more. Anything the
        // conversion loses, such as a loop or a finetune, changes the sound if the song uses it.
        EXPECT_TRUE(sound == render(written.get()));
    }
}

} // namespace
