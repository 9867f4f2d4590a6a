// A scripted player for whole simulated games: clicks the peach steadily, buys a
// PeachTree every five seconds, hovers the shop to show the balloon and turns pages.
#pragma once

class S_Game;

class GameBot {
 public:
  // Injects this frame's mouse input for the scene, before the frame's messages are
  // handled.
  void Act(const S_Game& game);

 private:
  long Tick = 0;
};
