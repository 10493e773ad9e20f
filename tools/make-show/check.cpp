#include "tools/make-show/check.h"

#include <cstdio>

int checkShow(const char* dir) {
    std::fprintf(stderr, "make-show: --check %s: not available in this build\n", dir);
    return 2;
}
