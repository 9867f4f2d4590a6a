#include "bench/game/GameBot.h"

#include "platform/InputDevice.h"
#include "platform/ScriptedInput.h"
#include "scene/S_Game.h"

namespace {

constexpr int kCycle = 300;

}  // namespace

void GameBot::Act(const S_Game& game) {
  const long step = Tick % kCycle;
  const long cycle = Tick / kCycle;
  ++Tick;
  if (step < 100) {
    // A click every eight frames.
    InjectMouseMove(80, 240);
    InjectMouseButton(MOUSE_INPUT_LEFT, step % 8 < 4);
  } else if (step < 104) {
    // Drag the first slot of the page shown onto the next cell.
    const ItemButton& slot = game.Menu.Items[(game.Menu.Scroll / 400) * 5];
    if (step == 100) InjectMouseMove(slot.ScreenX() + 20, slot.ScreenY() + 20);
    if (step == 101) InjectMouseMove(250 + 100 * (cycle % 4), 150 + 100 * ((cycle / 4) % 2));
    InjectMouseButton(MOUSE_INPUT_LEFT, step < 103);
  } else if (step < 200) {
    // Hover a slot: its label shows in the balloon.
    InjectMouseMove(300, 400);
  } else if (step < 202) {
    // Turn the page, forward for three cycles, then back.
    InjectMouseMove(cycle % 6 < 3 ? 620 : 170, 420);
    InjectMouseButton(MOUSE_INPUT_LEFT, step == 200);
  } else {
    InjectMouseMove(600, 300);
  }
}
