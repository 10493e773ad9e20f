// make-show: turns six pictures and a song into a show folder, checks a
// show folder, takes an archive apart again and previews a show.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/archive.h"
#include "app/song.h"
#include "platform/file.h"
#include "player/player.h"
#include "tools/cli/cli.h"
#include "tools/make-show/check.h"
#include "tools/make-show/pack.h"
#include "tools/make-show/preview.h"
#include "tools/make-show/show_files.h"
#include "tools/make-show/summary.h"
#include "tools/make-show/video.h"
#include "tools/xmwriter/from_song.h"

namespace {

// Printed by main for --help or -h; usage errors only point to it with "see --help". The defaults
// it quotes (cover, #000000, diffusion) are those of PackOptions, and the option words are the
// ones parsePack compares with, so a change in either place has to be repeated here by hand.
const char* const usage =
    "usage: make-show OUT_DIR PICTURE1 ... PICTURE6 [--song SONG] [--fit cover|contain|stretch]\n"
    "                 [--background COLOR] [--dither none|diffusion] [--title TEXT]...\n"
    "       make-show --check DIR\n"
    "       make-show --extract DIR|TUNDRA.dat OUT_DIR\n"
    "       make-show --preview OUT.png DIR\n"
    "       make-show --video OUT.mp4|OUT.webm|OUT.mkv DIR [--size WxH] [--fps N] [--loops N]\n"
    "\n"
    "Packs six pictures (PNG, JPEG, GIF, BMP or WebP; at most 100 megapixels each)\n"
    "into OUT_DIR/tundra.dat, in the order given, and with --song copies a song the\n"
    "player can load to OUT_DIR/tundra.xm (a MOD is written as an XM that plays\n"
    "exactly as it does). OUT_DIR is made if it is missing; its old files are\n"
    "replaced only when everything has been read and written. One line then says\n"
    "what the show will be: how long it plays of its song, and how it ends.\n"
    "  --song SONG        the show's song: an XM or MOD file; without it, the\n"
    "                     tundra.xm already in OUT_DIR is kept (and none there is\n"
    "                     an error)\n"
    "  --fit MODE         how a picture becomes 320 x 200: cover (the default: fill it,\n"
    "                     cutting off what sticks out), contain (all of the picture,\n"
    "                     bands of the background colour beside it), stretch\n"
    "  --background COLOR #RRGGBB: the bands of contain and what shows through\n"
    "                     transparent pixels (default #000000)\n"
    "  --dither MODE      diffusion (the default) or none, for pictures whose colours\n"
    "                     must be cut down to 256\n"
    "  --title TEXT       the next picture's title (UTF-8; at most 53 bytes are kept,\n"
    "                     cut between two characters); up to six, in picture order;\n"
    "                     the others get the title their file carries, or else the\n"
    "                     file's name without its extension\n"
    "  --check DIR        say what the show will do with the folder DIR: a summary\n"
    "                     (the show's length, the song's, what of it is never heard,\n"
    "                     the white screen at the end), then the details; exit status\n"
    "                     3 for a show that only Escape ends, 1 for one that can only\n"
    "                     show an ERROR box\n"
    "  --extract          write the archive's pictures (of DIR/tundra.dat, or of the\n"
    "                     archive named) as picture1.png ... picture6.png (palette\n"
    "                     PNGs with each record's palette, indices and title)\n"
    "  --preview          draw DIR's six pictures side by side, numbered and titled\n"
    "  --video            render the show in DIR to a video file, each frame the picture\n"
    "                     the show has on screen then, with the player's exact sound,\n"
    "                     until the show ends (or, for a song that never gets there,\n"
    "                     the song's end): .mp4 is H.264 and AAC, .webm VP9 and Opus\n"
    "                     (the sound at 48000 Hz), .mkv lossless H.264 (RGB) and\n"
    "                     FLAC; a frame for every tick of the rate, as players expect\n"
    "  --size WxH         with --video: the frame size, even numbers (default 1280x800)\n"
    "  --fps N            with --video: frames per second, 1 to 240 (default 60)\n"
    "  --loops N          with --video: for a song that never reaches the show's end,\n"
    "                     how many times it plays (default 1)\n"
    "  --version          print the version\n"
    "  --help             show this text\n";

// Returns 2, so that a caller can report and leave in one statement. The message is printed as it
// stands, unlike the texts given to failure, which that function makes printable itself.
int usageError(const std::string& message) {
    std::fprintf(stderr, "make-show: %s\n", message.c_str());
    return 2;
}

// Returns 1 on both paths, so callers can write "return failure(...)" whether the step failed by
// itself or was interrupted.
int failure(const std::string& what, const std::string& reason) {
    // An interruption has a line of its own (see endInterruptsAtOnce).
    if (cli::interruption() != 0) return 1;
    std::fprintf(stderr, "make-show: %s: %s\n", cli::printableText(what.c_str()).c_str(),
                 cli::printableText(reason.c_str()).c_str());
    return 1;
}

// The line an interruption ends the program with, while nothing of it is on disk.
void sayInterruptions(const std::string& leftAsItWas) {
    // The text is put together now, so the name must be known before this is called; main
    // therefore calls it after parsing and before the work starts.
    cli::endInterruptsAtOnce("make-show: interrupted; " + cli::printable(leftAsItWas.c_str()) +
                             " is as it was");
}

// Joins with exactly one slash: "show" and "show/" both give "show/tundra.xm". An empty folder
// gives the bare name, not a path from the root.
std::string inFolder(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// What parsePack gathers from the command line and pack carries out. Options that were not given
// keep the defaults of PackOptions.
struct PackRequest {
    std::string outDir;
    std::vector<std::string> pictures;
    // Empty makes pack leave the tundra.xm in outDir alone and only describe it.
    std::string song;
    // Matched to pictures by index. The list may be shorter, and the pictures past its end get
    // defaultTitle.
    std::vector<std::string> titles;
    makeshow::PackOptions options;
};

// The leading # may be left out. *colour is written only on success, so a refused text leaves the
// default in place.
bool parseColour(const std::string& text, makeshow::Rgb8* colour) {
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    // This has to come before std::stoul, which would accept a sign, leading blanks or trailing
    // junk and throw on text without digits. Six hex digits also cannot overflow.
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    // "#FF8000" gives 0xFF8000: shifting by 16 leaves 0xFF (255), by 8 leaves 0xFF80, cut to 0x80
    // (128) by the cast, and the last cast keeps 0x00.
    const unsigned long value = std::stoul(hex, nullptr, 16);
    *colour = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return true;
}

// 0 to go on, or the exit status of a usage error.
int parsePack(int argc, char** argv, PackRequest* request) {
    // Arguments that are not options, in the order met. Options may stand between them; after the
    // loop the first is the folder and the rest are the pictures.
    std::vector<std::string> positional;
    // Kept apart from the values because a value equal to its default, such as --fit cover, could
    // not show that the option had already been given.
    bool songGiven = false, fitGiven = false, backgroundGiven = false, ditherGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only a leading "--" makes an option, so "-" or "-x.png" counts as a file name. The size
        // test sends empty and one-character arguments the same way.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        // Each option here takes a value, so this is tested before the name is looked at; an
        // unknown option in last place gets this message too.
        if (i + 1 >= argc) return usageError(arg + " wants a value (see --help)");
        // The extra step of i takes the value out of the loop, so a value that itself starts with
        // "--" is accepted as text, for example as a title.
        const std::string value = argv[++i];
        // True on the first call for a flag, which it also sets; a second call with the same flag
        // gives false and the option is refused.
        auto once = [&](bool& given) {
            const bool first = !given;
            given = true;
            return first;
        };
        if (arg == "--song") {
            if (!once(songGiven)) return usageError("--song given twice");
            request->song = value;
        } else if (arg == "--fit") {
            if (!once(fitGiven)) return usageError("--fit given twice");
            if (value == "cover")
                request->options.fit = makeshow::Fit::cover;
            else if (value == "contain")
                request->options.fit = makeshow::Fit::contain;
            else if (value == "stretch")
                request->options.fit = makeshow::Fit::stretch;
            else
                return usageError("--fit wants cover, contain or stretch, not '" +
                                  cli::printable(value.c_str()) + "'");
        } else if (arg == "--background") {
            if (!once(backgroundGiven)) return usageError("--background given twice");
            if (!parseColour(value, &request->options.background))
                return usageError("--background wants a colour as #RRGGBB, not '" +
                                  cli::printable(value.c_str()) + "'");
        } else if (arg == "--dither") {
            if (!once(ditherGiven)) return usageError("--dither given twice");
            if (value != "none" && value != "diffusion")
                return usageError("--dither wants none or diffusion, not '" + cli::printable(value.c_str()) +
                                  "'");
            // The value is one of the two words by now, so a single comparison settles it.
            request->options.diffuse = value == "diffusion";
        } else if (arg == "--title") {
            // The one option that may be repeated, so it has a count in place of a flag: a seventh
            // title is refused.
            if (request->titles.size() == pictureCount) return usageError("more than six titles");
            request->titles.push_back(value);
        } else {
            return usageError("unknown option " + cli::printable(arg.c_str()) + " (see --help)");
        }
    }
    if (positional.empty()) return usageError("no output folder given (see --help)");
    request->outDir = positional[0];
    // The step past begin() needs at least one element, which the empty test above ensures. A
    // folder alone leaves no pictures, and the message then says "not 0".
    request->pictures.assign(positional.begin() + 1, positional.end());
    if (request->pictures.size() != pictureCount)
        return usageError("a show takes exactly six pictures, not " +
                          std::to_string(request->pictures.size()) + " (see --help)");
    // Without a song the show could only say "Error loading song".
    std::error_code error;
    // symlink_status looks at the name itself, so a link counts as present even when its target is
    // gone. Whether the song can be loaded is found out later, in pack. The error_code form keeps
    // a file system error from throwing.
    if (!songGiven && !std::filesystem::exists(
                          std::filesystem::symlink_status(inFolder(request->outDir, showSongName), error)))
        return usageError("no --song given, and " + cli::printableText(request->outDir.c_str()) +
                          " holds no tundra.xm: a show needs a song (see --help)");
    return 0;
}

// Adds to *bytes without clearing it, so the caller passes an empty vector. After a failure it may
// hold the part that was read.
bool readWholeFile(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
    char reason[128];
    std::FILE* file = tundra::openRegularFile(path, reason, sizeof reason);
    if (file == nullptr) {
        *error = reason;
        return false;
    }
    uint8_t chunk[65536];
    size_t got;
    // fread gives 0 both at the end of the file and on an error; only the ferror below tells them
    // apart.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    // Asked before fclose, since the stream may not be used after it.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) *error = "cannot read the file";
    return !failed;
}

// What the show will make of `song`, for the summary line.
std::string showText(const Song* song) {
    makeshow::ShowSummary summary;
    // Running out of memory here costs only the summary: the caller gets a text to print and the
    // packing goes on.
    if (!makeshow::summarizeShow(song, &summary)) return "its length is unknown (out of memory)";
    return makeshow::showLengthText(summary);
}

// The show's tundra.xm from the song a person gives: an XM file as it is,
// a song of another format (a MOD) written as an XM that plays exactly as
// it does; and what the show will make of it. 0, or the exit status of a
// failure.
int readShowSong(const std::string& path, std::vector<uint8_t>* bytes, std::string* show) {
    char why[256];
    // The player's own loader judges the file first, so a song it refuses ends the run before
    // anything is written, even an XM whose bytes would just be copied.
    Song* song = tundraLoadFile(path.c_str(), why, sizeof why);
    if (song == nullptr) return failure("cannot load " + path, why);
    *show = showText(song);
    TundraSongInfo info;
    tundraGetSongInfo(song, &info);
    // A warning goes to standard error and does not change the exit status; an empty text means
    // there is none.
    if (const char* warning = tundraGetSongWarning(song); warning[0] != '\0')
        std::fprintf(stderr, "make-show: %s: %s\n", cli::printable(path.c_str()).c_str(), warning);
    std::string error;
    bool read = false;
    // The file is read a second time to get its exact bytes, so an XM reaches the show folder
    // unchanged and not rewritten from the loaded song.
    if (info.format == TUNDRA_FORMAT_XM) {
        read = readWholeFile(path.c_str(), bytes, &error);
    } else {
        // Exceptions are caught here so that control still reaches tundraFreeSong below and the
        // reason is reported like any other failure.
        try {
            *bytes = xm::moduleFromSong(*song).bytes();
            // Set only once the bytes are stored, so an exception leaves it false.
            read = true;
        } catch (const std::exception& e) {
            error = std::string("cannot write it as XM: ") + e.what();
        }
    }
    // Both branches come through here, after the conversion, which still needs the song. The error
    // text is a string of its own and outlives it.
    tundraFreeSong(song);
    return read ? 0 : failure("cannot read " + path, error);
}

// Writes every file of `files`, all or none, into `folder` (made when it
// is missing; "": none to make). A failure or an interruption leaves the
// old files as they were and no folder where there was none; an
// interruption then ends the program, once that is tidied up.
int writeFiles(const std::string& folder,
               const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    // Declared first so that it is destroyed last: on each return, set and made are cleaned up
    // while interruptions are still held back.
    const cli::InterruptHold hold;
    std::string error;
    // Until keep() is called, a return from this function lets its destructor undo a folder that
    // was made here.
    makeshow::OutputFolder made;
    if (!folder.empty() && !made.make(folder, &error))
        return failure("cannot make the folder " + folder, error);
    // Two steps: every file is staged with its full contents, and only then does commit give them
    // their names. A failure at the sixth picture thus leaves the first five old files untouched.
    makeshow::FileSet set;
    for (const auto& [path, bytes] : files)
        if (!set.stage(path, bytes, &error)) return failure("cannot write " + path, error);
    // The last point at which an interruption can still leave everything as it was. No message is
    // printed here.
    if (cli::interruption() != 0) return 1;
    std::string failed;
    if (!set.commit(&failed, &error)) return failure("cannot write " + failed, error);
    // Only after the commit has succeeded; earlier, a failure would leave a new folder behind.
    made.keep();
    // Only an interruption that came while the files took their names ends the program now.
    const std::string written = folder.empty() ? files.front().first : folder;
    // Replaces the line set by sayInterruptions, whose "is as it was" stopped being true with the
    // commit. Without a folder the first file is named, so such a caller must pass at least one
    // file.
    cli::endInterruptsAtOnce("make-show: interrupted, after " + cli::printable(written.c_str()) +
                             " was written in full");
    return 0;
}

int pack(const PackRequest& request) {
    // Everything is read and checked before anything is written.
    const tundra::DecodeSize decodeSize{2 * makeshow::showHeight, 2 * makeshow::showWidth};
    std::vector<uint8_t> archive;
    for (size_t i = 0; i < request.pictures.size(); ++i) {
        const char* path = request.pictures[i].c_str();
        tundra::DecodedImage image;
        std::string error;
        if (!tundra::loadImage(path, decodeSize, &image, &error))
            return failure("cannot read " + request.pictures[i], error);
        // With two titles given, pictures 1 and 2 use them and 3 to 6 take the default.
        const std::string title =
            i < request.titles.size() ? request.titles[i] : makeshow::defaultTitle(path, image);
        // Records are appended in command line order, which fixes their order in the archive.
        appendRecord(archive, makeshow::recordOf(title, makeshow::preparePicture(image, request.options)));
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back(inFolder(request.outDir, showArchiveName), std::move(archive));
    std::string song, show;
    if (!request.song.empty()) {
        std::vector<uint8_t> bytes;
        // A nonzero status has already been reported by readShowSong, so it is only passed on.
        if (const int status = readShowSong(request.song, &bytes, &show)) return status;
        // tundra.xm joins the set only when a song was given, so that archive and song are
        // replaced together; a kept song is never rewritten.
        files.emplace_back(inFolder(request.outDir, showSongName), std::move(bytes));
        song = "the song " + cli::printableText(request.song.c_str());
    } else {
        song = "the tundra.xm already there, kept";
        char why[256];
        // Loaded only to describe it. A kept song that fails to load is not an error: the archive
        // is still written and the report line carries the reason.
        Song* kept = tundraLoadFile(inFolder(request.outDir, showSongName).c_str(), why, sizeof why);
        show = kept != nullptr ? showText(kept)
                               : std::string("the player cannot load it (") + cli::printable(why) +
                                     "), so the show will only say \"Error loading song\"";
        tundraFreeSong(kept);
    }
    if (const int status = writeFiles(request.outDir, files)) return status;
    std::string pictures;
    for (const std::string& picture : request.pictures)
        pictures += (pictures.empty() ? "" : ", ") + cli::printableText(picture.c_str());
    // The run's one line of report, on standard output: a failure would
    // say so on standard error.
    std::printf("%s: six pictures (%s) and %s; %s\n", cli::printableText(request.outDir.c_str()).c_str(),
                pictures.c_str(), song.c_str(), show.c_str());
    // Flushing brings out a failed write to standard output while it can still change the exit
    // status. The show's files are already in place by then.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int extract(const std::string& from, const std::string& outDir) {
    // A show folder stands for its tundra.dat.
    std::error_code isFolder;
    // With an error_code, is_directory answers false for a path that does not exist; such a path
    // is then taken for an archive, and reading it gives the error message.
    const std::string archivePath =
        std::filesystem::is_directory(from, isFolder) ? inFolder(from, showArchiveName) : from;
    std::vector<makeshow::ArchivePicture> pictures;
    std::string error;
    if (!makeshow::readArchivePictures(archivePath.c_str(), &pictures, &error))
        return failure("cannot read " + archivePath, error);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::vector<uint8_t> png;
        const makeshow::PalettePicture& picture = pictures[i].picture;
        // All 256 palette entries are written, used or not, so the indices keep their meaning.
        // Packing such a PNG again takes the path in preparePicture that copies palette and
        // indices.
        if (!tundra::encodeIndexedPng(makeshow::showWidth, makeshow::showHeight, picture.palette, 256,
                                      picture.indices.data(), pictures[i].title, &png, &error))
            return failure("cannot make picture " + std::to_string(i + 1), error);
        files.emplace_back(inFolder(outDir, "picture" + std::to_string(i + 1) + ".png"), std::move(png));
    }
    // Reached only when every picture has been encoded, so a failure above leaves the folder
    // untouched.
    return writeFiles(outDir, files);
}

int preview(const std::string& outPath, const std::string& dir) {
    const std::string archivePath = inFolder(dir, showArchiveName);
    std::vector<makeshow::ArchivePicture> pictures;
    std::string error;
    if (!makeshow::readArchivePictures(archivePath.c_str(), &pictures, &error))
        return failure("cannot read " + archivePath, error);
    const makeshow::PreviewImage image = makeshow::drawPreview(pictures);
    std::vector<uint8_t> png;
    if (!tundra::encodeRgbPng(image.width, image.height, image.rgb.data(), &png, &error))
        return failure("cannot make " + outPath, error);
    // The empty folder name means that no folder is made for outPath; the set holds this one file.
    return writeFiles("", {{outPath, std::move(png)}});
}

} // namespace

int main(int argc, char** argv) {
    // Looked for in every position before anything else, so --help wins over a faulty command
    // line, and even when it stands as another option's value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return std::fputs(usage, stdout), 0;
        if (arg == "--version") return std::printf("make-show %s\n", tundraVersion()), 0;
    }
    // A full disk or a file size limit is a failed write, with its line,
    // and Ctrl+C ends the run at once, or (while files are being written)
    // as soon as they are tidied up.
    cli::reportWriteFailures();
    cli::catchInterrupts();
    // Without arguments the mode is empty and the run falls through to parsePack, which reports
    // the missing folder.
    const std::string mode = argc > 1 ? argv[1] : "";
    // makeVideo gets only what follows "--video", so its count and indices start at the first
    // operand and not at the program's name.
    if (mode == "--video") return makeVideo(argc - 2, argv + 2);
    // These words count only as the first argument; further on, parsePack meets them as unknown
    // options.
    if (mode == "--check" || mode == "--extract" || mode == "--preview") {
        // argc includes the program's name and the mode: 3 leaves one operand, 4 leaves two.
        const int wanted = mode == "--check" ? 3 : 4;
        if (argc != wanted)
            return usageError(mode +
                              (mode == "--check" ? " wants one folder" : " wants a file and a folder") +
                              " (see --help)");
        if (mode == "--check") {
            cli::endInterruptsAtOnce("make-show: --check interrupted");
            return checkShow(argv[2]);
        }
        // The operands are ordered differently: --extract names its output last, --preview first.
        // The line has to name the output, since that is what stays as it was.
        sayInterruptions(mode == "--extract" ? argv[3] : argv[2]);
        if (mode == "--extract") return extract(argv[2], argv[3]);
        return preview(argv[2], argv[3]);
    }
    PackRequest request;
    // Parsing comes before the interruption line because that line needs outDir.
    if (const int status = parsePack(argc, argv, &request); status != 0) return status;
    sayInterruptions(request.outDir);
    return pack(request);
}
