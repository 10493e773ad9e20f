#include "player/output_thread.h"

#include "platform/thread.h"
#include "player/context.h"

namespace tundra {

namespace {

void feed(void* data) {
    Player& player = *static_cast<Player*>(data);
    raiseThreadPriority(); // best effort
    while (!player.output.stopRequested.load()) {
        catchUp(player);
        sleepMilliseconds(5);
    }
}

bool startThread(Player& player) {
    player.output.thread = threadStart(feed, &player);
    return player.output.thread != nullptr;
}

// The join is the one wait: it also covers a thread that has not yet run
// when the stop comes, and a block it is rendering.
void stopThread(Player& player) {
    Output& out = player.output;
    out.stopRequested.store(true);
    threadJoin(out.thread);
    out.thread = nullptr;
}

} // namespace

const OutputDriver threadDriver{startThread, stopThread};

} // namespace tundra
