// The replay of the last score-attack game, left by the game scene for the result scene to
// send with the score. Written only by the game scene.
#pragma once

#include "net/wire/Replay.h"

// A game started: no replay until it ends.
void ForgetFinishedReplay();
void KeepFinishedReplay(Replay replay);
// The kept replay, or nullptr when the last game was not a whole score attack.
const Replay* FinishedReplay();
