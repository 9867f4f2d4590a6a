// A whole busy score-attack game played through the game driver: fifteen clicks a second
// on the peach and, every five seconds, the dearest production building the count affords
// dropped on the next field cell. Returns the count the game ended with.
#pragma once

#include <cstdint>

#include "tests/game/GameDriver.h"

int32_t PlayBusyGame(GameDriver& driver);
