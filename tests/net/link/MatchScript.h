// Builds headless input scripts for a game scene: clicks on the peach, shop page turns and
// purchases, at play frames counted as the scene's FrameCount.
#pragma once

#include <string>

// Updates of S_Game before FrameCount starts counting (the opening iris).
inline constexpr int kOpeningUpdates = 31;
// FrameCount of the first play frame.
inline constexpr int kFirstPlayFrame = 240;

// Lobby lines that bring two games into a match. Direct link: the host listens at once and
// clicks to start at its lobby frame 300; the guest applies at its frame 120, so it is
// connected and waiting (up to 10 seconds) for the start block by then, even on a slow
// machine. Relay: both choose "オンライン対戦" at lobby frame 20.
extern const char* const kHostLobbyLines;
extern const char* const kGuestLobbyLines;
extern const char* const kOnlineLobbyLines;

class MatchScript {
 public:
  // Clicks on the peach every other frame from FrameCount from to to (exclusive).
  MatchScript& ClickPeach(int from, int to);
  // One page turn of the shop, to the right or to the left (27 frames to settle).
  MatchScript& TurnPage(int at, bool right);
  // Drags the shop slot shown at place 0..4 of the current page onto field cell
  // (column, row), starting at FrameCount at; the drop happens 3 frames later.
  MatchScript& Buy(int at, int place, int column, int row);

  const std::string& Text() const { return Script; }

 private:
  void Line(int frameCount, const std::string& event);
  std::string Script;
};
