#include "player/replay/channel.h"

Channel channelTable[channelCapacity];

void resetChannel(Channel*, const Sample*) {}
