// make-song: writes the show's song, or the end-to-end test's fixture song,
// as an XM file.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/cli/cli.h"
#include "tools/cli/output_file.h"
#include "tools/song/songs.h"

namespace {

void usage(std::FILE* to) {
    std::fputs("usage: make-song [--fixture] OUT.xm\n"
               "Writes the show's song (about a minute, synthesised instruments) to OUT.xm;\n"
               "with --fixture, the short song of the show's end-to-end test instead.\n",
               to);
}

} // namespace

// Exits with 0 after a written song or --help, 1 when building or writing the song fails, and 2
// for bad arguments.
int main(int argc, char** argv) {
    bool fixture = false;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        }
        // Arguments are judged from left to right, so --help after a bad one is not reached.
        // Anything else that starts with '-' is refused, a lone "-" included, so an output name
        // cannot begin with a dash; a second name is refused too.
        if (std::strcmp(argv[i], "--fixture") == 0) {
            fixture = true;
        } else if (argv[i][0] == '-' || out != nullptr) {
            std::fprintf(stderr, "make-song: unexpected argument '%s' (see --help)\n", argv[i]);
            return 2;
        } else {
            out = argv[i];
        }
    }
    if (out == nullptr) {
        usage(stderr);
        return 2;
    }
    cli::reportWriteFailures();
    cli::catchInterrupts();
    cli::endInterruptsAtOnce(std::string("make-song: interrupted; ") + cli::printable(out) + " is as it was");
    try {
        const xm::Module module = fixture ? fixtureSong() : demoSong();
        // The whole file is built in memory before the output is touched: an exception from
        // building or serialising the song goes to the handler below without writeOutputFile
        // having been called.
        const std::vector<uint8_t> bytes = module.bytes();
        std::string error;
        if (!writeOutputFile(out, bytes.data(), bytes.size(), &error)) {
            std::fprintf(stderr, "make-song: cannot write %s: %s\n", cli::printable(out).c_str(),
                         error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-song: %s\n", e.what());
        return 1;
    }
    return 0;
}
