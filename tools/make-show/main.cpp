// make-show: turns six pictures and a song into a show folder, checks a show
// folder, and takes an archive apart again.
#include <cstdio>
#include <cstring>

#include "tools/make-show/check.h"
#include "tools/make-show/video.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return checkShow(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "--video") == 0) return makeVideo(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: make-show --check DIR\n       make-show --video OUT DIR [--size WxH] [--fps "
                         "N] [--loops N]\n");
    return 2;
}
