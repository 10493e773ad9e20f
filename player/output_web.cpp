/*
 * Contexts sit in a fixed table that a start fills, a stop clears and the host's pump walks.
 */
#include "player/output_web.h"

#include "player/context.h"

namespace tundra {

namespace {

constexpr int maxPumped = 8; // the page plays one song
// No lock guards the slots, so start, stop and pump must share one thread.
Player* pumped[maxPumped];

bool startPumped(Player& player) {
    for (Player*& slot : pumped) {
        if (slot == nullptr) {
            slot = &player;
            return true;
        }
    }
    return false;
}

void stopPumped(Player& player) {
    // Clears every match, so a context started twice leaves no slot behind.
    for (Player*& slot : pumped)
        if (slot == &player) slot = nullptr;
}

} // namespace

const OutputDriver pumpDriver{startPumped, stopPumped};

void pumpLiveOutput() {
    for (Player* player : pumped)
        if (player != nullptr) catchUp(*player);
}

} // namespace tundra
