/* Loaded into the player by the soak run (LD_PRELOAD). Every few seconds of frames it
 * appends one line to $BEATLINE_SOAK_SAMPLES: seconds since the first frame, resident
 * memory in KiB, and the number of GL errors pending since the last line. The player
 * itself is unchanged: the probe wraps its buffer swap. */
#define _GNU_SOURCE
#include <GL/gl.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct SDL_Window SDL_Window;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static long residentKiB(void) {
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    if (!status) return -1;
    while (fgets(line, sizeof line, status))
        if (strncmp(line, "VmRSS:", 6) == 0) kib = strtol(line + 6, NULL, 10);
    fclose(status);
    return kib;
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    static void (*realSwap)(SDL_Window*) = NULL;
    static double start = 0, last = 0, every = 3.0;
    static FILE* out = NULL;
    if (!realSwap) {
        realSwap = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
        const char* path = getenv("BEATLINE_SOAK_SAMPLES");
        const char* seconds = getenv("BEATLINE_SOAK_EVERY");
        if (seconds) every = atof(seconds);
        out = path ? fopen(path, "w") : NULL;
        start = last = now();
    }
    const double t = now();
    if (out && t - last >= every) {
        long errors = 0;
        while (glGetError() != GL_NO_ERROR && errors < 1000)
            ++errors;
        fprintf(out, "%.1f %ld %ld\n", t - start, residentKiB(), errors);
        fflush(out);
        last = t;
    }
    realSwap(window);
}
