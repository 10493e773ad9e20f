/* The peer side of the comparisons with other players: renders a song with
 * another XM and MOD library, as a black box through its public interface,
 * the way xmrender renders it (44,100 Hz, 16-bit stereo, linear
 * interpolation, the same number of frames, into memory), times whole
 * processes, and says how long a song plays and where it is.
 *
 *   peer-render xmp|openmpt SONG SECONDS [INTERPOLATION [OUT.raw]]
 *   peer-render time PROGRAM [ARGUMENTS...]
 *   peer-render length xmp|openmpt SONG
 *   peer-render positions xmp|openmpt SONG
 *   peer-render clock
 *
 * INTERPOLATION: for xmp nearest, linear (the default) or spline; for
 * openmpt the filter length 1, 2 (the default here: linear), 4 or 8, or
 * "default" for the library's own default. OUT.raw: the frames rendered, as
 * little-endian stereo 16-bit, for the quality benchmark.
 *
 * "time" runs the program and prints its user + system CPU seconds on
 * standard output; it fails when the program fails. "length" prints the
 * song's length in seconds as the library works it out. "positions" plays
 * the song once, to its end, and prints one line per 884-frame block as
 * xmrender --positions does: block, order position, row (tab-separated),
 * where the library says it is when the block is done. "clock" prints the
 * processor's clock in GHz as a chain of dependent additions measures it
 * (one a cycle), for machines whose guests see no cycle counter. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

enum { rate = 44100, blockFrames = 884, chunkFrames = 100 * blockFrames };

static int xmpInterpolation = XMP_INTERP_LINEAR;
static int openmptFilterLength = 2; /* 0: the library's default */
static FILE* rendered = NULL;

static int fail(const char* message, const char* what) {
    fprintf(stderr, "peer-render: %s%s\n", message, what);
    return 1;
}

/* xmrender's length: the fewest whole 884-frame blocks that cover it. */
static long framesFor(double seconds) {
    const double frames = seconds * rate;
    long blocks = (long)(frames / blockFrames);
    if ((double)blocks * blockFrames < frames) ++blocks;
    return (blocks < 1 ? 1 : blocks) * blockFrames;
}

static void* readWhole(const char* name, long* size) {
    FILE* f = fopen(name, "rb");
    if (f == NULL) return NULL;
    void* data = NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (data = malloc((size_t)*size)) != NULL && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

static int renderXmp(const void* song, long size, long frames, int16_t* pcm) {
    xmp_context c = xmp_create_context();
    if (xmp_load_module_from_memory(c, song, size) != 0) return fail("libxmp cannot load the song", "");
    if (xmp_start_player(c, rate, 0) != 0) return fail("libxmp cannot start", "");
    xmp_set_player(c, XMP_PLAYER_INTERP, xmpInterpolation);
    for (long done = 0; done < frames; done += chunkFrames) {
        const long n = frames - done < chunkFrames ? frames - done : chunkFrames;
        /* Loop count 0: the song repeats, as in xmrender. */
        if (xmp_play_buffer(c, pcm, (int)(n * 4), 0) != 0) return fail("libxmp stopped early", "");
        if (rendered != NULL && fwrite(pcm, 4, (size_t)n, rendered) != (size_t)n)
            return fail("cannot write", "");
    }
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
    return 0;
}

static int renderOpenmpt(const void* song, long size, long frames, int16_t* pcm) {
    openmpt_module* m =
        openmpt_module_create_from_memory2(song, (size_t)size, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    if (m == NULL) return fail("libopenmpt cannot load the song", "");
    openmpt_module_set_repeat_count(m, -1);
    /* Filter length 2: linear interpolation. */
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, openmptFilterLength);
    for (long done = 0; done < frames; done += chunkFrames) {
        const long n = frames - done < chunkFrames ? frames - done : chunkFrames;
        if (openmpt_module_read_interleaved_stereo(m, rate, (size_t)n, pcm) != (size_t)n)
            return fail("libopenmpt stopped early", "");
        if (rendered != NULL && fwrite(pcm, 4, (size_t)n, rendered) != (size_t)n)
            return fail("cannot write", "");
    }
    openmpt_module_destroy(m);
    return 0;
}

/* Where a library is: order position and row. */
typedef struct {
    int order, row;
} Position;

static int lengthXmp(const void* song, long size) {
    xmp_context c = xmp_create_context();
    if (xmp_load_module_from_memory(c, song, size) != 0) return fail("libxmp cannot load the song", "");
    if (xmp_start_player(c, rate, 0) != 0) return fail("libxmp cannot start", "");
    struct xmp_frame_info info;
    xmp_get_frame_info(c, &info);
    printf("%.3f\n", info.total_time / 1000.0);
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
    return 0;
}

static int lengthOpenmpt(const void* song, long size) {
    openmpt_module* m =
        openmpt_module_create_from_memory2(song, (size_t)size, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    if (m == NULL) return fail("libopenmpt cannot load the song", "");
    printf("%.3f\n", openmpt_module_get_duration_seconds(m));
    openmpt_module_destroy(m);
    return 0;
}

static int positionsXmp(const void* song, long size) {
    xmp_context c = xmp_create_context();
    if (xmp_load_module_from_memory(c, song, size) != 0) return fail("libxmp cannot load the song", "");
    if (xmp_start_player(c, rate, 0) != 0) return fail("libxmp cannot start", "");
    xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    int16_t pcm[2 * blockFrames];
    struct xmp_frame_info info;
    /* Loop count 1: the song once; the call after its end says so. */
    for (long block = 0; xmp_play_buffer(c, pcm, (int)sizeof pcm, 1) == 0; ++block) {
        xmp_get_frame_info(c, &info);
        printf("%ld\t%d\t%d\n", block, info.pos, info.row);
    }
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
    return 0;
}

static int positionsOpenmpt(const void* song, long size) {
    openmpt_module* m =
        openmpt_module_create_from_memory2(song, (size_t)size, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    if (m == NULL) return fail("libopenmpt cannot load the song", "");
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    int16_t pcm[2 * blockFrames];
    for (long block = 0; openmpt_module_read_interleaved_stereo(m, rate, blockFrames, pcm) == blockFrames;
         ++block)
        printf("%ld\t%d\t%d\n", block, openmpt_module_get_current_order(m),
               openmpt_module_get_current_row(m));
    openmpt_module_destroy(m);
    return 0;
}

/* length|positions xmp|openmpt SONG */
static int describe(char** argv) {
    const int xmp = strcmp(argv[1], "xmp") == 0;
    if (!xmp && strcmp(argv[1], "openmpt") != 0) return fail("no such library: ", argv[1]);
    long size = 0;
    void* song = readWhole(argv[2], &size);
    if (song == NULL) return fail("cannot read ", argv[2]);
    int result;
    if (strcmp(argv[0], "length") == 0)
        result = xmp ? lengthXmp(song, size) : lengthOpenmpt(song, size);
    else
        result = xmp ? positionsXmp(song, size) : positionsOpenmpt(song, size);
    free(song);
    return result;
}

static int timeProgram(char** argv) {
    const pid_t child = fork();
    if (child < 0) return fail("cannot start ", argv[0]);
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return fail("lost ", argv[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("this failed: ", argv[0]);
    const double seconds = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 +
                           (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
    printf("%.6f\n", seconds);
    return 0;
}

static double cpuSeconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

/* Ten dependent additions a turn, each waiting for the one before: one a
 * cycle on every processor of the last two decades. The least time of five
 * runs of about 20 ms, in the process's own CPU time. */
static int measureClock(void) {
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    const long turns = 5000000;
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        unsigned long x = 0;
        const double start = cpuSeconds();
        for (long i = 0; i < turns; ++i) {
#if defined(__aarch64__)
#define ADD "add %0, %0, #1\n\t"
#else
#define ADD "add $1, %0\n\t"
#endif
            __asm__ volatile(ADD ADD ADD ADD ADD ADD ADD ADD ADD ADD : "+r"(x));
#undef ADD
        }
        const double seconds = cpuSeconds() - start;
        if (run == 0 || seconds < best) best = seconds;
    }
    printf("%.3f\n", 10.0 * turns / best * 1e-9);
    return 0;
#else
    return fail("no timing loop for this processor", "");
#endif
}

static int setInterpolation(const char* library, const char* name) {
    if (strcmp(library, "xmp") == 0) {
        if (strcmp(name, "nearest") == 0)
            xmpInterpolation = XMP_INTERP_NEAREST;
        else if (strcmp(name, "linear") == 0)
            xmpInterpolation = XMP_INTERP_LINEAR;
        else if (strcmp(name, "spline") == 0)
            xmpInterpolation = XMP_INTERP_SPLINE;
        else
            return 1;
        return 0;
    }
    if (strcmp(name, "default") == 0)
        openmptFilterLength = 0;
    else if (strcmp(name, "1") == 0 || strcmp(name, "2") == 0 || strcmp(name, "4") == 0 ||
             strcmp(name, "8") == 0)
        openmptFilterLength = name[0] - '0';
    else
        return 1;
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "time") == 0) return timeProgram(argv + 2);
    if (argc == 2 && strcmp(argv[1], "clock") == 0) return measureClock();
    if (argc == 4 && (strcmp(argv[1], "length") == 0 || strcmp(argv[1], "positions") == 0))
        return describe(argv + 1);
    if (argc < 4 || argc > 6 || (strcmp(argv[1], "xmp") != 0 && strcmp(argv[1], "openmpt") != 0))
        return fail("usage: peer-render xmp|openmpt SONG SECONDS [INTERPOLATION [OUT.raw]], "
                    "peer-render time PROGRAM [ARGS...], "
                    "peer-render length|positions xmp|openmpt SONG, or peer-render clock",
                    "");
    char* end = NULL;
    const double seconds = strtod(argv[3], &end);
    if (end == argv[3] || *end != '\0' || !(seconds > 0 && seconds < 1e6))
        return fail("bad length ", argv[3]);
    if (argc >= 5 && setInterpolation(argv[1], argv[4]) != 0) return fail("no such interpolation: ", argv[4]);
    if (argc == 6 && (rendered = fopen(argv[5], "wb")) == NULL) return fail("cannot write ", argv[5]);
    long size = 0;
    void* song = readWhole(argv[2], &size);
    if (song == NULL) return fail("cannot read ", argv[2]);
    int16_t* pcm = malloc((size_t)chunkFrames * 4);
    if (pcm == NULL) return fail("out of memory", "");
    const long frames = framesFor(seconds);
    const int result = strcmp(argv[1], "xmp") == 0 ? renderXmp(song, size, frames, pcm)
                                                   : renderOpenmpt(song, size, frames, pcm);
    free(pcm);
    free(song);
    if (rendered != NULL && fclose(rendered) != 0) return fail("cannot write ", argv[5]);
    return result;
}
