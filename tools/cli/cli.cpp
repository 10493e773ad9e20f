#include "tools/cli/cli.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

// Under node the C library takes every standard stream for a terminal;
// node itself knows.
EM_JS(int, nodeIsTerminal, (int fd), { return require("tty").isatty(fd) ? 1 : 0; });
#endif

namespace cli {

namespace {

// Shared with the handler, which on Windows runs on a thread of its own.
std::atomic<int> caught{0};
std::atomic<bool> endAtOnce{false};
std::atomic<int> holds{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs atomics without locks");
// Written before endAtOnce is set, read only after.
char endLine[512];
size_t endLineBytes = 0;

// Only what a signal handler may call.
[[noreturn]] void endNow(int signal) {
#if defined(_WIN32)
    _write(2, endLine, static_cast<unsigned>(endLineBytes));
#else
    (void)!write(STDERR_FILENO, endLine, endLineBytes);
#endif
    std::signal(signal, SIG_DFL);
#if !defined(_WIN32)
    // Blocked while its handler runs: let it through now.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
#endif
    std::raise(signal);
    std::_Exit(128 + signal); // only if the signal did not end the process
}

void noteSignal(int signal) {
    caught = signal;
    if (endAtOnce && holds == 0) endNow(signal);
#if defined(_WIN32)
    // The C library puts the handler back to the default before it calls it.
    std::signal(signal, noteSignal);
#endif
}

} // namespace

#if defined(_WIN32)

// Windows has Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK) and SIGTERM, and no
// way to ask whether one is ignored.
void catchInterrupts() {
    for (int signal : {SIGINT, SIGTERM, SIGBREAK})
        std::signal(signal, noteSignal);
}

#else

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked call returns at once
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // One that the caller ignores (nohup, a shell's background job) stays ignored.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

#endif

void endInterruptsAtOnce(const std::string& line) {
    // The handler reads the line only while endAtOnce is set.
    endAtOnce = false;
    endLineBytes = std::min(line.size(), sizeof endLine - 1);
    std::memcpy(endLine, line.data(), endLineBytes);
    endLine[endLineBytes++] = '\n';
    endAtOnce = true;
    if (caught != 0 && holds == 0) endNow(caught);
}

InterruptHold::InterruptHold() {
    ++holds;
}

InterruptHold::~InterruptHold() {
    if (--holds == 0 && endAtOnce && caught != 0) {
        std::fflush(nullptr);
        endNow(caught);
    }
}

void reportWriteFailures() {
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool isTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#elif defined(__EMSCRIPTEN__)
    return nodeIsTerminal(fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

int interruption() {
    return caught;
}

void endByInterruption(int signal) {
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal); // only if the signal did not end the process
}

std::string printable(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c)
        out += static_cast<unsigned char>(*c) >= 0x20 && static_cast<unsigned char>(*c) < 0x7F ? *c : '?';
    return out;
}

std::string clockTime(double seconds) {
    const auto whole = static_cast<long long>(seconds > 0 ? seconds : 0);
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace cli
