/*
 * Builds script text one line at a time, each naming a scene, an update of it and one input event.
 * The chained methods append in call order and return the object itself. Line shifts their play
 * frames by the opening updates, so FrameCount 240 is written as S_Game+271.
 */
#include "MatchScript.h"

const char* const kHostLobbyLines =
    "S_ConnectEntry+2 move 184 154\nS_ConnectEntry+3 down\nS_ConnectEntry+4 up\n"
    "S_ConnectEntry+300 move 20 20\nS_ConnectEntry+300 down\nS_ConnectEntry+301 up\n";
const char* const kGuestLobbyLines =
    "S_ConnectEntry+120 move 334 214\nS_ConnectEntry+121 down\nS_ConnectEntry+122 up\n";
const char* const kOnlineLobbyLines = "S_ConnectEntry+20 move 484 154\nS_ConnectEntry+20 down\nS_ConnectEntry+21 up\n";

void MatchScript::Line(int frameCount, const std::string& event) {
  Script += "S_Game+" + std::to_string(kOpeningUpdates + frameCount) + " " + event + "\n";
}

MatchScript& MatchScript::ClickPeach(int from, int to) {
  Line(from, "move 80 240");
  // A press is written only if its release also falls before to: from 240 to 245 presses at 240
  // and 242.
  for (int frame = from; frame + 1 < to; frame += 2) {
    Line(frame, "down");
    Line(frame + 1, "up");
  }
  return *this;
}

MatchScript& MatchScript::TurnPage(int at, bool right) {
  Line(at, right ? "move 625 420" : "move 175 420");
  Line(at, "down");
  Line(at + 1, "up");
  return *this;
}

MatchScript& MatchScript::Buy(int at, int place, int column, int row) {
  Line(at, "move " + std::to_string(230 + 80 * place) + " 400");
  Line(at, "down");
  // Place 3 to cell (3, 1) drags from (470, 400) to (550, 250).
  Line(at + 1, "move " + std::to_string(250 + 100 * column) + " " + std::to_string(150 + 100 * row));
  Line(at + 3, "up");
  return *this;
}
