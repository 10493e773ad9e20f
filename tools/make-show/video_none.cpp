// make-show built without FFmpeg's libraries: no video.
#include <cstdio>

#include "tools/make-show/video.h"

int makeVideo(int, char**) {
    std::fprintf(stderr, "make-show: --video needs FFmpeg's libraries, which this build was made without\n");
    return 1;
}
