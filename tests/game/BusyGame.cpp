/*
 * Runs click cycles of four frames until the scene asks for a change, then returns the final count
 * from ResultPeachNum.
 */
#include "tests/game/BusyGame.h"

#include "game/FacilityId.h"
#include "scene/ResultPeachNum.h"

int32_t PlayBusyGame(GameDriver& driver) {
  S_Game& game = driver.Game();
  int nextCell = 0;
  // The scene is not updated once it has asked for the result screen, as in the game.
  const auto frame = [&driver] {
    if (driver.Changes.Requested.empty()) driver.Frame();
  };
  while (driver.Changes.Requested.empty()) {
    const bool playing = game.FrameCount >= S_Game::kCountInFrames && game.PlaySecond() < game.TimeLimit;
    // A pass without a drag takes four frames, so this window of four counts catches one pass in
    // 300: after 298 comes 302, and 302 % 300 = 2.
    if (playing && game.FrameCount % 300 < 4) {
      for (int id = kPeachIsland; id >= kPeachTree; --id) {
        if (!game.Menu.Items[id].Enabled) continue;
        driver.DragSlotToCell(id, nextCell % PlayerField::kColumns, nextCell / PlayerField::kColumns % PlayerField::kRows);
        ++nextCell;
        break;
      }
    }
    driver.MoveTo(80, 240);
    driver.Press();
    frame();
    driver.Release();
    frame();
    frame();
    frame();
  }
  return ResultPeachNum[0];
}
