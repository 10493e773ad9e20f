/* two_songs: renders two XM songs at once, each in a playback context of its
 * own on a thread of its own, into raw 16-bit stereo files.
 *
 *   two_songs A.xm B.xm SECONDS OUT_A.raw OUT_B.raw
 *
 * Each song is rendered for SECONDS seconds at 44,100 frames a second,
 * rounded up to whole blocks of SONG_BLOCK_FRAMES frames, and written as
 * little-endian frames, left then right: the same bytes as
 * `xmrender SONG --seconds SECONDS --raw OUT`. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <tundra/player.h>

typedef struct Job {
    const char* songPath;
    const char* outPath;
    Song* song;
    int64_t frames;
    int ok;
} Job;

/* The whole file in memory; the song is then loaded from there. */
static Song* loadFromMemory(const char* path, char* error, size_t errorSize) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        snprintf(error, errorSize, "cannot open it");
        return NULL;
    }
    size_t size = 0, room = 1 << 16;
    unsigned char* bytes = malloc(room);
    size_t got;
    while (bytes != NULL && (got = fread(bytes + size, 1, room - size, file)) > 0) {
        size += got;
        if (size == room) {
            unsigned char* grown = realloc(bytes, room *= 2);
            if (grown == NULL) free(bytes);
            bytes = grown;
        }
    }
    fclose(file);
    if (bytes == NULL) {
        snprintf(error, errorSize, "out of memory");
        return NULL;
    }
    Song* song = tundraLoadMemory(bytes, size, error, errorSize);
    free(bytes); /* the player keeps its own copy of what it needs */
    return song;
}

static void* renderJob(void* data) {
    Job* job = data;
    job->ok = 0;
    TundraPlayer* player = tundraCreate(TUNDRA_DEFAULT_RATE);
    FILE* out = fopen(job->outPath, "wb");
    if (player != NULL && out != NULL && tundraStart(player, job->song)) {
        int16_t pcm[2 * SONG_BLOCK_FRAMES];
        unsigned char bytes[4 * SONG_BLOCK_FRAMES];
        job->ok = 1;
        for (int64_t done = 0; done < job->frames && job->ok; done += SONG_BLOCK_FRAMES) {
            tundraRender(player, pcm, SONG_BLOCK_FRAMES);
            for (int i = 0; i < 2 * SONG_BLOCK_FRAMES; ++i) {
                bytes[2 * i] = (unsigned char)(pcm[i] & 0xFF);
                bytes[2 * i + 1] = (unsigned char)((uint16_t)pcm[i] >> 8);
            }
            job->ok = fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
        }
    }
    if (out != NULL && fclose(out) != 0) job->ok = 0;
    tundraDestroy(player);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: two_songs A.xm B.xm SECONDS OUT_A.raw OUT_B.raw\n");
        return 2;
    }
    const double seconds = atof(argv[3]);
    if (!(seconds > 0 && seconds < 86400)) {
        fprintf(stderr, "two_songs: SECONDS must be a number of seconds above 0\n");
        return 2;
    }
    /* The fewest whole blocks that cover the time. */
    const double wanted = seconds * TUNDRA_DEFAULT_RATE;
    int64_t blocks = (int64_t)(wanted / SONG_BLOCK_FRAMES);
    if ((double)blocks * SONG_BLOCK_FRAMES < wanted) ++blocks;

    Job jobs[2] = {{argv[1], argv[4], NULL, 0, 0}, {argv[2], argv[5], NULL, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        char error[128];
        jobs[i].song = loadFromMemory(jobs[i].songPath, error, sizeof error);
        if (jobs[i].song == NULL) {
            fprintf(stderr, "two_songs: cannot load %s: %s\n", jobs[i].songPath, error);
            tundraFreeSong(jobs[0].song);
            return 1;
        }
        jobs[i].frames = blocks * SONG_BLOCK_FRAMES;
    }

    pthread_t threads[2];
    int started[2];
    for (int i = 0; i < 2; ++i) {
        started[i] = pthread_create(&threads[i], NULL, renderJob, &jobs[i]) == 0;
        if (!started[i]) renderJob(&jobs[i]); /* no thread to be had: here, then */
    }
    int status = 0;
    for (int i = 0; i < 2; ++i) {
        if (started[i]) pthread_join(threads[i], NULL);
        if (!jobs[i].ok) {
            fprintf(stderr, "two_songs: cannot write %s\n", jobs[i].outPath);
            status = 1;
        }
        tundraFreeSong(jobs[i].song);
    }
    return status;
}
