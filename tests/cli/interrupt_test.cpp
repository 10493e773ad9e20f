// Interrupts that end a program at once, or wait while it holds them to
// tidy up: each case runs in a child process, which the signal ends.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "tools/cli/cli.h"

namespace {

struct Ended {
    bool bySignal = false;
    int signal = 0;
    std::string said;  // on standard error
    std::string steps; // what the child got through, one letter a step
};

std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    return text;
}

// Runs `child` in a process of its own with its standard error and a
// `step` pipe read back.
template <typename Child> Ended runChild(Child child) {
    int err[2], steps[2];
    EXPECT_EQ(pipe(err), 0);
    EXPECT_EQ(pipe(steps), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(steps[0]);
        child([&](const char* step) { (void)!write(steps[1], step, std::strlen(step)); });
        _exit(0);
    }
    close(err[1]);
    close(steps[1]);
    Ended ended;
    ended.said = readAll(err[0]);
    ended.steps = readAll(steps[0]);
    close(err[0]);
    close(steps[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ended.bySignal = WIFSIGNALED(status);
    ended.signal = ended.bySignal ? WTERMSIG(status) : 0;
    return ended;
}

TEST(Interrupts, EndTheProgramAtOnceWithTheirLine) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const Ended ended = runChild([&](auto step) {
            cli::catchInterrupts();
            cli::endInterruptsAtOnce("tool: interrupted; out is as it was");
            step("a");
            std::raise(signal);
            step("b");
        });
        EXPECT_TRUE(ended.bySignal && ended.signal == signal) << "signal " << signal;
        EXPECT_EQ(ended.said, "tool: interrupted; out is as it was\n");
        EXPECT_EQ(ended.steps, "a");
    }
}

TEST(Interrupts, WaitWhileHeldThenEndTheProgram) {
    const Ended ended = runChild([](auto step) {
        cli::catchInterrupts();
        cli::endInterruptsAtOnce("tool: interrupted");
        {
            const cli::InterruptHold outer;
            {
                const cli::InterruptHold inner;
                std::raise(SIGINT);
                if (cli::interruption() == SIGINT) step("noted ");
            }
            step("tidied ");
        }
        step("went on");
    });
    EXPECT_TRUE(ended.bySignal && ended.signal == SIGINT);
    EXPECT_EQ(ended.steps, "noted tidied ");
    EXPECT_EQ(ended.said, "tool: interrupted\n");
}

// A program that never asks for the end at once (xmrender) sees the
// interruption and ends in its own way; holding changes nothing for it.
TEST(Interrupts, AreOnlyNotedUnlessEndedAtOnce) {
    const Ended ended = runChild([](auto step) {
        cli::catchInterrupts();
        {
            const cli::InterruptHold hold;
            std::raise(SIGTERM);
        }
        if (cli::interruption() == SIGTERM) step("noted");
    });
    EXPECT_FALSE(ended.bySignal);
    EXPECT_EQ(ended.steps, "noted");
    EXPECT_EQ(ended.said, "");
}

// One that came before the end at once was asked for ends the program then.
TEST(Interrupts, ComeToAnEndWhenTheEndAtOnceIsAskedFor) {
    const Ended ended = runChild([](auto step) {
        cli::catchInterrupts();
        std::raise(SIGINT);
        step("a");
        cli::endInterruptsAtOnce("tool: interrupted");
        step("b");
    });
    EXPECT_TRUE(ended.bySignal && ended.signal == SIGINT);
    EXPECT_EQ(ended.steps, "a");
}

} // namespace
